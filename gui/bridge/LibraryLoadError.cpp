/*
 * Finds the directory the program's libraries are loaded from and builds the error that names a
 * library which could not be loaded. The directory is worked out once from the running executable
 * and kept under a mutex.
 */
#include "gui/bridge/LibraryLoadError.h"

#include <unistd.h>

#include <climits>
#include <mutex>

namespace ZorbixGui
{

namespace
{

std::mutex s_directoryMutex;
std::string s_directory; // guarded by s_directoryMutex; empty until first asked or set

std::string programDirectory()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    std::string exe(path, static_cast<std::size_t>(length));
    const std::size_t slash = exe.rfind('/');
    // "/opt/app/prog" gives "/opt/app", while "/prog" keeps its slash and gives "/".
    return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

LibraryLoadError::LibraryLoadError(const std::string& libraryName, const std::string& message)
    : std::runtime_error("library " + libraryName + " could not be loaded: " + message),
      m_libraryName(libraryName), m_message(message)
{
}

std::string libraryDirectory()
{
    std::lock_guard<std::mutex> lock(s_directoryMutex);
    // A failed lookup leaves the text empty, so the next call looks again.
    if (s_directory.empty())
        s_directory = programDirectory();
    return s_directory;
}

void setLibraryDirectoryForTests(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(s_directoryMutex);
    s_directory = directory;
}

std::string libraryPath(const std::string& loadingName)
{
    return libraryDirectory() + "/lib" + loadingName + ".so";
}

} // namespace ZorbixGui
