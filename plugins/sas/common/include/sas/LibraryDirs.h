// The trusted library directories that the vendor library is looked up in when the package
// directory does not hold it. Chosen at link time: the system's standard directories for
// the plug-ins, a directory of the build for the binding tests.
#ifndef SAS_LIBRARYDIRS_H
#define SAS_LIBRARYDIRS_H

namespace Talker
{

// Null-terminated list of absolute directories, searched in order.
const char* const* trustedLibraryDirs();

} // namespace Talker

#endif
