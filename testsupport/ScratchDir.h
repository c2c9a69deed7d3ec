// A private temporary directory (mode 0700) for one test, removed with everything in it,
// and whole-file reads and writes.
#ifndef TESTSUPPORT_SCRATCHDIR_H
#define TESTSUPPORT_SCRATCHDIR_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace TestSupport
{

// Owns the directory from construction to destruction, so paths from file() are of use only while
// the object lives.
class ScratchDir
{
public:
    ScratchDir()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/zorbix-test-XXXXXX";
        if (::mkdtemp(name) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = name;
    }
    ~ScratchDir()
    {
        // The overload with an error code reports failures there instead of throwing from the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the directory while the other object still used it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline std::string readWholeFile(const std::string& path)
{
    // A file that cannot be opened reads as "".
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeWholeFile(const std::string& path, const std::string& text)
{
    // Replaces existing content; the temporary stream closes at the end of the statement, so the
    // text is written out before returning.
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace TestSupport

#endif
