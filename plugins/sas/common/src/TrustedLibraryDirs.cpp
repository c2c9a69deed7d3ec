/*
 * Gives a fixed, null-terminated list of library directories in static storage: on x86 the 32-bit
 * or 64-bit ones come first, then /lib and /usr/lib.
 */
#include "sas/LibraryDirs.h"

namespace Talker
{

const char* const* trustedLibraryDirs()
{
    static const char* const dirs[] = {
#if defined(__i386__)
        "/lib/i386-linux-gnu",
        "/usr/lib/i386-linux-gnu",
        "/lib32",
        "/usr/lib32",
#elif defined(__x86_64__)
        "/lib/x86_64-linux-gnu",
        "/usr/lib/x86_64-linux-gnu",
        "/lib64",
        "/usr/lib64",
#endif
        "/lib",
        "/usr/lib",
        nullptr
    };
    return dirs;
}

} // namespace Talker
