/*
 * Maps a shared library only after its resolved path has passed ownership and permission checks,
 * then hands out its symbols by name. load() works in a fixed order: resolve links, check the
 * file, check its directory, dlopen, bind the symbols. A failed step throws LibraryLoadError,
 * which tryLoad() turns into null and a text. The resulting object owns the handle and closes it
 * in its destructor, so addresses from symbol() must not be used after that unless keepLoaded()
 * was called.
 */
#include <common/LibraryLoader.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace VornDiags
{
namespace Common
{

namespace
{

std::string ownerName(uid_t uid)
{
    return "uid " + std::to_string(uid);
}

} // namespace

std::string trustProblem(const std::string& path, const struct stat& st, const char* what,
                         bool ownUserTrusted)
{
    // With ownUserTrusted false, a file of uid 1000 fails even in a process that runs as uid 1000.
    if (st.st_uid != 0 && !(ownUserTrusted && st.st_uid == ::geteuid()))
        return std::string(what) + " " + path + " is owned by " + ownerName(st.st_uid) +
               ", not by root";
    // Mode 0755 passes; 0775 fails on the group bit and 0757 on the bit for others.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::string(what) + " " + path + " is writable by group or others";
    return std::string();
}

LibraryLoadError::LibraryLoadError(const std::string& path, const std::string& reason)
    : std::runtime_error("cannot load " + path + ": " + reason), m_path(path), m_reason(reason)
{
}

LoadedLibrary::LoadedLibrary(void* handle, std::string path, std::map<std::string, void*> symbols)
    : m_handle(handle), m_path(std::move(path)), m_symbols(std::move(symbols)), m_keep(false)
{
}

LoadedLibrary::~LoadedLibrary()
{
    if (!m_keep && m_handle != nullptr)
        ::dlclose(m_handle);
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::load(const std::string& path,
                                                   const std::vector<std::string>& symbols)
{
    if (path.empty() || path[0] != '/')
        throw LibraryLoadError(path, "not an absolute path");
    char resolvedBuffer[PATH_MAX];
    // The checks and dlopen below use the resolved path, so they concern the target of a link and
    // not the link.
    if (::realpath(path.c_str(), resolvedBuffer) == nullptr)
        throw LibraryLoadError(path, std::strerror(errno));
    const std::string resolved(resolvedBuffer);

    struct stat file;
    if (::stat(resolved.c_str(), &file) != 0)
        throw LibraryLoadError(path, resolved + ": " + std::strerror(errno));
    if (!S_ISREG(file.st_mode))
        throw LibraryLoadError(path, "file " + resolved + " is not a regular file");
    std::string problem = trustProblem(resolved, file, "file");
    if (!problem.empty())
        throw LibraryLoadError(path, problem);

    // An absolute path has a slash: /opt/x/liba.so gives /opt/x, while /liba.so, with its slash at
    // 0, needs the special case to give / and not an empty text.
    const std::string::size_type slash = resolved.rfind('/');
    const std::string directory = slash == 0 ? "/" : resolved.substr(0, slash);
    struct stat dir;
    if (::stat(directory.c_str(), &dir) != 0)
        throw LibraryLoadError(path, directory + ": " + std::strerror(errno));
    problem = trustProblem(directory, dir, "directory");
    if (!problem.empty())
        throw LibraryLoadError(path, problem);

    ::dlerror();
    void* handle = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror() may return null, from which no std::string can be built, hence the fixed text.
        const char* message = ::dlerror();
        throw LibraryLoadError(path,
                               message != nullptr ? message : "the dynamic loader refused it");
    }
    std::map<std::string, void*> bound;
    for (const std::string& name : symbols)
    {
        ::dlerror();
        void* address = ::dlsym(handle, name.c_str());
        // A symbol whose address is null counts as missing. No object owns the handle yet, so it
        // is closed here before the throw.
        if (address == nullptr)
        {
            ::dlclose(handle);
            throw LibraryLoadError(path, "it does not provide " + name);
        }
        bound[name] = address;
    }
    return std::unique_ptr<LoadedLibrary>(new LoadedLibrary(handle, resolved, std::move(bound)));
}

std::unique_ptr<LoadedLibrary> LoadedLibrary::tryLoad(const std::string& path,
                                                      const std::vector<std::string>& symbols,
                                                      std::string& error) noexcept
{
    try
    {
        error.clear();
        return load(path, symbols);
    }
    catch (const std::exception& failure)
    {
        // Copying the text can itself throw for lack of memory, which would end a noexcept
        // function; error then stays empty and the result is still null.
        try
        {
            error = failure.what();
        }
        catch (...)
        {
        }
    }
    catch (...)
    {
    }
    return nullptr;
}

void* LoadedLibrary::symbol(const std::string& name) const
{
    const auto found = m_symbols.find(name);
    return found == m_symbols.end() ? nullptr : found->second;
}

} // namespace Common
} // namespace VornDiags
