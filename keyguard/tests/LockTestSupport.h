#ifndef KEYGUARD_TESTS_LOCKTESTSUPPORT_H
#define KEYGUARD_TESTS_LOCKTESTSUPPORT_H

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
class TempNamespace
{
public:
    TempNamespace()
    {
        char dir[] = "/tmp/keyguard-ns-XXXXXX";
        if (mkdtemp(dir) == nullptr)
        {
            ADD_FAILURE() << "mkdtemp: " << errno;
            return;
        }
        m_path = dir;
    }
    ~TempNamespace()
    {
        if (!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TempNamespace(const TempNamespace&) = delete;
    TempNamespace& operator=(const TempNamespace&) = delete;

    const std::string& path() const { return m_path; }
    std::string at(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The names in a directory.
inline std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (dirent* e = readdir(d))
        {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
            {
                names.insert(name);
            }
        }
        closedir(d);
    }
    return names;
}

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
