/*
 * Builds the private /dev step by step and stops at the first failure, leaving the earlier steps
 * in place.
 */
#include "PrivateDev.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace TestSupport
{

const char* enterPrivateDev()
{
    if (::unshare(CLONE_NEWNS) != 0)
        return "unshare(CLONE_NEWNS)";
    // Must come before the tmpfs mount, which could otherwise propagate to the namespace the
    // process came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "making the mounts private";
    if (::mount("tmpfs", "/dev", "tmpfs", MS_NOSUID, "mode=755") != 0)
        return "tmpfs on /dev";
    if (::mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) != 0)
        return "/dev/null";
    // The link makes /dev/ptmx open terminals in this new devpts instance.
    if (::mkdir("/dev/pts", 0755) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC,
                "newinstance,ptmxmode=0666,mode=620") != 0 ||
        ::symlink("pts/ptmx", "/dev/ptmx") != 0)
        return "/dev/pts";
    return nullptr;
}

} // namespace TestSupport
