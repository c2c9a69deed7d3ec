// The update package marks its installation with a lock file; both front ends refuse to
// work while it exists.
#ifndef COMMON_UPDATEPACKAGE_H
#define COMMON_UPDATEPACKAGE_H

#include <string>

namespace VornDiags
{
namespace Common
{

// "/var/lock/.qlinst"
extern const char* const UPDATE_PACKAGE_LOCK_FILE;

// True while an update package is being installed: the lock file can be opened for
// reading (without blocking, as it could be a FIFO, and never through a symbolic link).
// Its content is not read. Programs pass UPDATE_PACKAGE_LOCK_FILE; tests pass a file of
// their own.
bool isUpdatePackageInstalling(const std::string& lockFile);

} // namespace Common
} // namespace VornDiags

#endif
