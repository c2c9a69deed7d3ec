// The whole-program tests run zorbix as root. So that no test touches the machine's lock
// directories, the test program moves itself into a private mount namespace with empty
// file systems of its own on /var/tmp (device-class locks) and /var/lock (the update
// package's lock file) before any test runs, and refuses to go on when it cannot.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

const long TMPFS_MAGIC_NUMBER = 0x01021994;

[[noreturn]] void refuse(const char* what)
{
    std::fprintf(stderr, "zorbix program tests: %s: %s\n", what, std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(2);
}

bool isEmptyTmpfs(const char* path)
{
    struct statfs fs;
    if (::statfs(path, &fs) != 0 || fs.f_type != TMPFS_MAGIC_NUMBER)
        return false;
    DIR* dir = ::opendir(path);
    if (dir == nullptr)
        return false;
    int entries = 0;
    while (::readdir(dir) != nullptr)
        ++entries;
    ::closedir(dir);
    return entries == 2; // "." and ".."
}

class PrivateNamespace : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (::geteuid() != 0)
        {
            errno = EPERM;
            refuse("the tests run zorbix as root and must be started as root");
        }
        if (::unshare(CLONE_NEWNS) != 0)
            refuse("unshare(CLONE_NEWNS)");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            refuse("making the mounts private");
        for (const char* dir : {"/var/tmp", "/var/lock"})
        {
            if (::mount("tmpfs", dir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
                refuse(dir);
            if (!isEmptyTmpfs(dir))
            {
                errno = ENOTEMPTY;
                refuse(dir);
            }
        }
    }
};

const ::testing::Environment* const s_namespace =
    ::testing::AddGlobalTestEnvironment(new PrivateNamespace);

} // namespace
