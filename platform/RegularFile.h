// How the stand-ins open their files: without blocking, and only when the name holds a
// regular file, so that a FIFO or device planted under it neither hangs nor feeds them.
#ifndef PLATFORM_REGULARFILE_H
#define PLATFORM_REGULARFILE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace VornDiags
{
namespace Platform
{

// The descriptor of path opened with flags (blocking again once checked), or -1 with why
// set ("not a regular file" or the system's text).
inline int openRegularFile(const std::string& path, int flags, int mode, std::string& why)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
    {
        // A FIFO without a reader, or a device without its driver, refuses a writer so.
        why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        why = "not a regular file";
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The whole text of the regular file at path; false with why set otherwise.
inline bool readRegularFile(const std::string& path, std::string& text, std::string& why)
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
        if (got <= 0)
        {
            if (got < 0)
                why = std::strerror(errno);
            ::close(fd);
            if (got < 0)
                text.clear();
            return got == 0;
        }
        text.append(buffer, static_cast<size_t>(got));
    }
}

} // namespace Platform
} // namespace VornDiags

#endif
