// A library of the program, or one of its operations, is missing.
#pragma once

#include <stdexcept>
#include <string>

namespace ZorbixGui
{

class LibraryLoadError : public std::runtime_error
{
public:
    // The library's loading name ("ZRMInterface", "Keyguard", "XformUtil") and the
    // loader's message.
    LibraryLoadError(const std::string& libraryName, const std::string& message);

    const std::string& libraryName() const { return m_libraryName; }
    const std::string& message() const { return m_message; }

private:
    std::string m_libraryName;
    std::string m_message;
};

// Where the program's libraries are loaded from: the directory of the running program
// (from /proc/self/exe). Tests in the same process may name another directory.
std::string libraryDirectory();
void setLibraryDirectoryForTests(const std::string& directory);

// The absolute file of a loading name in that directory: lib + name + .so.
std::string libraryPath(const std::string& loadingName);

} // namespace ZorbixGui
