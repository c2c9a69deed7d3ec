/*
 * Builds a private directory tree with bin and packages side by side, filled from the stage when
 * stageCopyBin is first called; later calls return the same path, and the destructor of the static
 * object deletes the tree.
 */
#include "StageCopy.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace
{

class Copy
{
public:
    Copy()
    {
        std::string pattern = (fs::temp_directory_path() / "zorbixdata.XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable buffer, which afterwards
        // holds the real path.
        if (mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_root = pattern;
        m_bin = m_root + "/bin";
        // The data only: the programs and libraries stay where they were built.
        fs::create_directory(m_bin);
        for (const char* name : {"zorbix.cfg", "tessel.cfg", "xsl", "help"})
            fs::copy(fs::path(ZORBIX_STAGE_BIN) / name, fs::path(m_bin) / name,
                     fs::copy_options::recursive);
        fs::create_directory(m_root + "/packages");
        for (const fs::directory_entry& entry : fs::directory_iterator(ZORBIX_STAGE_PACKAGES))
            if (entry.path().extension() == ".pkg")
                fs::copy(entry.path(), fs::path(m_root) / "packages" / entry.path().filename());
    }
    ~Copy()
    {
        std::error_code ignored;
        // The overload with an error code reports failures without throwing, which a destructor
        // must not do.
        fs::remove_all(m_root, ignored);
    }
    const std::string& bin() const { return m_bin; }

private:
    std::string m_root;
    std::string m_bin;
};

} // namespace

const std::string& stageCopyBin()
{
    static const Copy copy;
    return copy.bin();
}
