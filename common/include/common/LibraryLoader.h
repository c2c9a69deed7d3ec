// Loading a library at run time without trusting the file system: a program that runs
// as root must never map code that someone else could have planted or changed.
#ifndef COMMON_LIBRARYLOADER_H
#define COMMON_LIBRARYLOADER_H

#include <sys/stat.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace VornDiags
{
namespace Common
{

// Empty when the file or directory at path, as stat() describes it, may be trusted with
// code: owned by root (or, when ownUserTrusted, by the process's effective user) and
// writable by neither group nor others; otherwise what is wrong with it, naming what
// ("file", "directory") and path.
std::string trustProblem(const std::string& path, const struct stat& st, const char* what,
                         bool ownUserTrusted = true);

// Why a library could not be loaded; what() names the file and what failed.
class LibraryLoadError : public std::runtime_error
{
public:
    LibraryLoadError(const std::string& path, const std::string& reason);
    const std::string& path() const { return m_path; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_path;
    std::string m_reason;
};

// One library, loaded with every symbol of its list bound.
class LoadedLibrary
{
public:
    // Loads the library at path, which must be absolute. Symbolic links are resolved
    // first; the file they lead to must be a regular file, and it and its directory
    // must be owned by root (or by the process's own effective user, which is root for
    // the programs that run as root) and writable by neither group nor others. The
    // library is loaded with RTLD_NOW | RTLD_LOCAL (every reference it makes resolved at
    // once, none of its symbols lent to others), then every name of symbols is looked
    // up; a missing one unloads it again. Throws LibraryLoadError naming the check or
    // the symbol that failed, or the dynamic loader's message.
    static std::unique_ptr<LoadedLibrary> load(const std::string& path,
                                               const std::vector<std::string>& symbols);
    // The same without exceptions: null, with error set to the text of the
    // LibraryLoadError, when the library cannot be loaded.
    static std::unique_ptr<LoadedLibrary> tryLoad(const std::string& path,
                                                  const std::vector<std::string>& symbols,
                                                  std::string& error) noexcept;

    // Unloads the library unless keepLoaded() was called.
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The address bound at load for a name of the list; null for any other name.
    void* symbol(const std::string& name) const;
    template <typename Function>
    Function function(const std::string& name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }

    // The resolved path that was loaded.
    const std::string& path() const { return m_path; }
    // The library stays mapped after this object is gone (for callers that never unload).
    void keepLoaded() { m_keep = true; }

private:
    LoadedLibrary(void* handle, std::string path, std::map<std::string, void*> symbols);

    void* m_handle;
    std::string m_path;
    std::map<std::string, void*> m_symbols;
    bool m_keep;
};

} // namespace Common
} // namespace VornDiags

#endif
