#ifndef KEYGUARD_TESTS_LOCKTESTSUPPORT_H
#define KEYGUARD_TESTS_LOCKTESTSUPPORT_H

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace keyguardtest
{

// A private lock namespace, removed with everything in it.
using TempNamespace = ::TempDir;
using ::namesIn;

// Descriptors open in this process.
inline size_t openDescriptors()
{
    return namesIn("/proc/self/fd").size();
}

inline bool isFifo(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Whether some process keeps a read end of the FIFO open.
inline bool hasReader(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    close(fd);
    return true;
}

} // namespace keyguardtest

#endif
