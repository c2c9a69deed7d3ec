#ifndef XFORMUTIL_TESTS_XFORMTESTSUPPORT_H
#define XFORMUTIL_TESTS_XFORMTESTSUPPORT_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

namespace xformtest
{

// A private directory for style sheets and what they might write; removed
// with everything in it.
class TempDir
{
public:
    TempDir()
    {
        char dir[] = "/tmp/xformutil-XXXXXX";
        if (mkdtemp(dir) == nullptr)
        {
            ADD_FAILURE() << "mkdtemp: " << errno;
            return;
        }
        m_path = dir;
    }
    ~TempDir()
    {
        if (!m_path.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string at(const std::string& name) const { return m_path + "/" + name; }

    // Writes a file and returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = at(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    bool exists(const std::string& name) const
    {
        struct stat st;
        return lstat(at(name).c_str(), &st) == 0;
    }

private:
    std::string m_path;
};

// The names in a directory.
inline std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        names.insert(entry.path().filename().string());
    }
    return names;
}

inline std::string styleSheet(const std::string& body,
                              const std::string& output = "<xsl:output method=\"text\"/>",
                              const std::string& extraNamespaces = "")
{
    return "<xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
           extraNamespaces + ">" + output + body + "</xsl:stylesheet>";
}

} // namespace xformtest

#endif
