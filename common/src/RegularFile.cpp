/*
 * Opens, reads and writes files through raw descriptors. openRegularFile() gives its caller a
 * descriptor to close; readRegularFile() builds on it and closes its own on success and on a read
 * error. writeAll() takes a descriptor that is already open and leaves it open.
 */
#include <common/RegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace VornDiags
{
namespace Common
{

int openRegularFile(const std::string& path, int flags, int mode, std::string& why)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
    {
        // A FIFO without a reader, or a device without its driver, refuses a writer so.
        why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    // fstat examines the file that was opened, not the name again, so replacing the name in
    // between does not change the answer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool readRegularFile(const std::string& path, std::string& text, std::string& why)
{
    text.clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, why);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            why = std::strerror(errno);
            ::close(fd);
            // Parts read before the error are dropped, so a failure does not leave a truncated
            // text.
            text.clear();
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

bool writeAll(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure, since retrying it could loop forever.
        if (written <= 0)
            return false;
        // With 100 bytes to write and 60 taken, the next round sends the last 40.
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

} // namespace Common
} // namespace VornDiags
