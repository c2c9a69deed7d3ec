// The seam over the real kernel: every call is the system call of the same name.
#include "tapeplatform/Os.h"

#include <dirent.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <thread>

namespace TapePlatform
{
namespace
{

EntryType typeOfMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return EntryType::Directory;
    if (S_ISREG(mode))
        return EntryType::Regular;
    if (S_ISLNK(mode))
        return EntryType::Symlink;
    if (S_ISCHR(mode))
        return EntryType::CharDevice;
    if (S_ISBLK(mode))
        return EntryType::BlockDevice;
    return EntryType::Other;
}

// A file system may leave d_type unset. That case stays Unknown, apart from Other, so a caller can
// tell "ask stat()" from "a pipe or a socket".
EntryType typeOfDirent(unsigned char type)
{
    switch (type)
    {
    case DT_DIR:
        return EntryType::Directory;
    case DT_REG:
        return EntryType::Regular;
    case DT_LNK:
        return EntryType::Symlink;
    case DT_CHR:
        return EntryType::CharDevice;
    case DT_BLK:
        return EntryType::BlockDevice;
    case DT_UNKNOWN:
        return EntryType::Unknown;
    default:
        return EntryType::Other;
    }
}

// ioctl() restarted when a signal interrupts it before it starts.
int retryIoctl(int fd, unsigned long request, void* arg)
{
    int rc;
    do
    {
        // Only EINTR is retried; any other failure goes back to the caller as -1 with errno as the
        // driver set it.
        rc = ::ioctl(fd, request, arg);
    } while (rc == -1 && errno == EINTR);
    return rc;
}

// Holds no data of its own: the state lives in the kernel and in the descriptors the callers keep,
// so one shared object can serve the whole module.
class LinuxOs final : public Os
{
public:
    int open(const std::string& path, OpenMode mode) override
    {
        // O_CLOEXEC keeps the descriptor from leaking into a program the host process may start.
        // O_CREAT is not among the flags, so a missing path fails instead of becoming a plain
        // file.
        int flags = O_CLOEXEC;
        switch (mode)
        {
        case OpenMode::ReadWriteNonBlocking:
            flags |= O_RDWR | O_NONBLOCK;
            break;
        case OpenMode::ReadOnly:
            flags |= O_RDONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= O_RDWR;
            break;
        case OpenMode::ReadOnlyNonBlocking:
            flags |= O_RDONLY | O_NONBLOCK;
            break;
        }
        return ::open(path.c_str(), flags);
    }

    // Not repeated on EINTR as the ioctls are: Linux has already released the number by then, and
    // a second close could hit a descriptor another thread has just opened.
    int close(int fd) override { return ::close(fd); }

    int sgGetVersionNum(int fd, int* version) override
    {
        return retryIoctl(fd, SG_GET_VERSION_NUM, version);
    }
    int sgGetScsiId(int fd, sg_scsi_id* id) override { return retryIoctl(fd, SG_GET_SCSI_ID, id); }
    int sgIo(int fd, sg_io_hdr* hdr) override { return retryIoctl(fd, SG_IO, hdr); }
    // This ioctl takes its argument by address, so the pointer goes to the local copy in what.
    int sgScsiReset(int fd, int what) override { return retryIoctl(fd, SG_SCSI_RESET, &what); }
    int scsiGetIdLun(int fd, IdLun* idlun) override
    {
        return retryIoctl(fd, SCSI_IOCTL_GET_IDLUN, idlun->word);
    }

    // The system call checks with the real user and group, not the effective ones, which matters
    // in a set-user-ID program.
    bool access(const std::string& path, int mode) override
    {
        return ::access(path.c_str(), mode) == 0;
    }

    // *status is filled only on success; after a failure it still holds what the caller put there.
    bool stat(const std::string& path, FileStatus* status) override
    {
        struct stat st
        {
        };
        if (::stat(path.c_str(), &st) != 0)
            return false;
        status->type = typeOfMode(st.st_mode);
        status->device = st.st_dev;
        status->rawDevice = st.st_rdev;
        return true;
    }

    bool listDirectory(const std::string& path, std::vector<DirEntry>* entries) override
    {
        DIR* dir = ::opendir(path.c_str());
        if (!dir)
            return false;
        // Emptied only once the directory is open, so a failed open leaves the caller's old list
        // alone.
        entries->clear();
        errno = 0;
        while (struct dirent* d = ::readdir(dir))
        {
            DirEntry entry;
            entry.name = d->d_name;
            entry.type = typeOfDirent(d->d_type);
            if (entry.type == EntryType::Symlink)
            {
                struct stat st
                {
                };
                std::string full = path + "/" + entry.name;
                entry.linkToDirectory = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            entries->push_back(std::move(entry));
        }
        int err = errno;
        ::closedir(dir);
        errno = err;
        return err == 0;
    }

    // Reads until end of file rather than asking for the size first, since files under /proc and
    // /sys do not report a usable one. Content beyond maxBytes is cut off without an error, and
    // after a read error *contents keeps the part already read.
    bool readFile(const std::string& path, std::string* contents, std::size_t maxBytes) override
    {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        contents->clear();
        char buffer[4096];
        while (contents->size() < maxBytes)
        {
            // Never asks for more than the limit still allows: with maxBytes 5000 and full reads,
            // 4096 bytes come first and then 904.
            std::size_t want = std::min(sizeof buffer, maxBytes - contents->size());
            ssize_t got = ::read(fd, buffer, want);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                // close() may overwrite errno, so the reason the read failed is put back
                // afterwards.
                int err = errno;
                ::close(fd);
                errno = err;
                return false;
            }
            if (got == 0)
                break;
            contents->append(buffer, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return true;
    }

    // The text goes out in a single write because the kernel takes each write to such a file as a
    // request of its own; a remainder sent later would be read as a second request. O_NOFOLLOW
    // makes the open fail when the last part of the path is a symbolic link.
    bool writeRequest(const std::string& path, const std::string& text) override
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        if (fd < 0)
            return false;
        ssize_t written;
        do
        {
            written = ::write(fd, text.data(), text.size());
        } while (written < 0 && errno == EINTR);
        int err = errno;
        bool whole = written == static_cast<ssize_t>(text.size());
        // A failing close counts only after a complete write, and errno is then the one close()
        // set. Otherwise the write's own failure is the one reported below.
        if (::close(fd) != 0 && whole)
            return false;
        if (!whole)
        {
            // A short write, say 3 of 10 bytes, sets no errno, so EIO stands in for it.
            errno = written < 0 ? err : EIO;
            return false;
        }
        return true;
    }

    void sleepFor(std::chrono::milliseconds duration) override
    {
        std::this_thread::sleep_for(duration);
    }
    std::chrono::steady_clock::time_point steadyNow() override
    {
        return std::chrono::steady_clock::now();
    }
    std::time_t wallClock() override { return std::time(nullptr); }
};

} // namespace

Os& os()
{
    // Never destroyed: the module's unload-time objects still close their nodes through it.
    // Built in the module's own storage, not on the heap: once the module is unloaded
    // nothing would point at a heap copy any more, and it would be a leak.
    alignas(LinuxOs) static unsigned char storage[sizeof(LinuxOs)];
    // The byte array has no destructor to run at exit, and the static reference makes the
    // placement new happen exactly once, even when several threads make the first call together.
    static LinuxOs& instance = *::new (storage) LinuxOs;
    return instance;
}

} // namespace TapePlatform
