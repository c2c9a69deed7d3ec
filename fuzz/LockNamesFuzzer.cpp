// Lock-name entries: any list loads exactly what the entry format says, or fails with the
// text of its first bad token, and every lock it defines is a set of FIFOs directly in the
// lock directory that a take creates and a release removes. Input: one entry a line.
//
// Loaded keys stay for the life of the process and the first load of a key counts, so the
// expected keys are kept here the same way, across inputs; keys are cut to three bytes to
// keep that set small however long the fuzzer runs.
#include "FuzzSupport.h"

#include "keyguard/DeviceClassLock.h"
#include "keyguard/LockException.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::BriskCli::DeviceClassLock;
using VornDiags::BriskCli::LockException;

namespace
{

const std::size_t MAX_ENTRIES = 16;
const std::size_t KEY_BYTES = 3;

std::string s_lockDirectory;

void removeLockDirectory()
{
    ::rmdir(s_lockDirectory.c_str());
}

const std::string& lockDirectory()
{
    if (s_lockDirectory.empty())
    {
        const std::string directory = ScratchFile::directory() + "/locks";
        if (::mkdir(directory.c_str(), 0700) != 0)
            fail("cannot make the lock directory", {directory});
        s_lockDirectory = directory;
        std::atexit(removeLockDirectory);
        DeviceClassLock::setNamespace(directory);
    }
    return s_lockDirectory;
}

std::set<std::string> namesIn(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        fail("cannot list the lock directory", {directory});
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return names;
}

// The entries as the format reads them.
class EntryModel
{
public:
    explicit EntryModel(const std::vector<std::string>& entries) : m_entries(entries) {}

    // The leaves of entry i in the order first reached; throws the failure text.
    std::vector<std::string> leaves(std::size_t i) const
    {
        std::vector<std::string> found;
        std::vector<std::size_t> path{i};
        std::set<std::size_t> done;
        expand(i, path, done, found);
        return found;
    }

private:
    static std::string trimmed(const std::string& text)
    {
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(' ') + 1 - first);
    }

    static bool isLeaf(const std::string& token)
    {
        for (unsigned char c : token)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.'))
                return false;
        return true;
    }

    // An entry reached a second time adds no leaf and finds no fault that the first time
    // would not have found first, so it is expanded once.
    void expand(std::size_t i, std::vector<std::size_t>& path, std::set<std::size_t>& done,
                std::vector<std::string>& found) const
    {
        const std::string& entry = m_entries[i];
        std::string tokens = entry.substr(entry.find('=') + 1) + ",";
        std::size_t start = 0;
        for (std::size_t comma; (comma = tokens.find(',', start)) != std::string::npos;
             start = comma + 1)
        {
            const std::string token = trimmed(tokens.substr(start, comma - start));
            if (token.empty())
                continue;
            if (token[0] == '_')
            {
                if (!isLeaf(token))
                    throw std::string("Lock key entry invalid leaf - " + token);
                if (std::find(found.begin(), found.end(), token) == found.end())
                    found.push_back(token);
                continue;
            }
            std::size_t named = m_entries.size();
            for (std::size_t j = 0; j < m_entries.size() && named == m_entries.size(); ++j)
            {
                const std::size_t eq = m_entries[j].find('=');
                if (eq != std::string::npos && eq >= token.size() &&
                    m_entries[j].compare(0, token.size(), token) == 0)
                    named = j;
            }
            if (named == m_entries.size())
                throw std::string("Lock key entry not found - " + token);
            if (std::find(path.begin(), path.end(), named) != path.end())
                throw std::string("Lock key entry cycle - " + token);
            if (done.count(named) != 0)
                continue;
            path.push_back(named);
            expand(named, path, done, found);
            path.pop_back();
            done.insert(named);
        }
    }

    const std::vector<std::string>& m_entries;
};

// Every key loaded in this process and its leaves.
std::map<std::string, std::set<std::string>> s_loaded;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& directory = lockDirectory();
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> entries;
    std::set<std::string> keys;
    for (std::size_t start = 0; start <= input.size() && entries.size() < MAX_ENTRIES;)
    {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string entry = input.substr(start, end - start);
        start = end + 1;
        const std::size_t eq = entry.find('=');
        if (eq != std::string::npos && eq > KEY_BYTES)
            entry.erase(KEY_BYTES, eq - KEY_BYTES);
        if (eq != std::string::npos)
            keys.insert(entry.substr(0, entry.find('=')));
        entries.push_back(entry);
    }

    std::string expectedError;
    std::map<std::string, std::set<std::string>> loadedNow;
    const EntryModel model(entries);
    for (std::size_t i = 0; i < entries.size() && expectedError.empty(); ++i)
    {
        const std::size_t eq = entries[i].find('=');
        if (eq == std::string::npos)
            continue;
        try
        {
            const std::vector<std::string> leaves = model.leaves(i);
            loadedNow.emplace(entries[i].substr(0, eq),
                              std::set<std::string>(leaves.begin(), leaves.end()));
        }
        catch (const std::string& error)
        {
            expectedError = error;
        }
    }

    std::string error;
    try
    {
        DeviceClassLock::setKeyLockNames(entries);
    }
    catch (const LockException& e)
    {
        error = e.getText();
        expect(!error.empty() && e.getCode() == 0, "lock failure without text or with a code");
    }
    expect(error == expectedError, "load failed differently", {error, expectedError});
    for (const auto& key : loadedNow)
        s_loaded.insert(key);

    for (const std::string& key : keys)
    {
        const auto loaded = s_loaded.find(key);
        const std::set<std::string> leaves =
            loaded == s_loaded.end() ? std::set<std::string>() : loaded->second;
        expect(DeviceClassLock::testAndSet(key), "a free lock was refused", {key});
        expect(namesIn(directory) == leaves, "the lock took other leaves than its entry names",
               {key});
        for (const std::string& leaf : leaves)
        {
            struct stat info;
            expect(::lstat((directory + "/" + leaf).c_str(), &info) == 0 && S_ISFIFO(info.st_mode),
                   "a leaf is not a FIFO", {leaf});
        }
        expect(DeviceClassLock::release(key), "release failed", {key});
        expect(namesIn(directory).empty(), "release left leaves behind", {key});
    }
    return 0;
}
