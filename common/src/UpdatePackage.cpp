/*
 * Reports an installation by whether the lock file opens; a failed open, be it a missing file or
 * refused permission, counts as none.
 */
#include <common/UpdatePackage.h>

#include <fcntl.h>
#include <unistd.h>

namespace VornDiags
{
namespace Common
{

const char* const UPDATE_PACKAGE_LOCK_FILE = "/var/lock/.qlinst";

bool isUpdatePackageInstalling(const std::string& lockFile)
{
    const int fd = ::open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace Common
} // namespace VornDiags
