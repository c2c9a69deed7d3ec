#include "keyguard/DeviceClassLock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VornDiags
{
namespace BriskCli
{

std::string DeviceClassLock::m_namespace;
std::map<std::string, std::string> DeviceClassLock::m_keyLockNameMap;
std::map<std::string, std::vector<DeviceClassLock::HeldLeaf>> DeviceClassLock::m_currentMap;

namespace
{

const char LEAF_PREFIX = '_';

// A FIFO that this user owns, and nothing else, can be a leaf.
bool isOwnFifo(const struct stat& st)
{
    return S_ISFIFO(st.st_mode) && st.st_uid == geteuid();
}

} // namespace

DeviceClassLock::DeviceClassLock(int32_t value) : m_value(value) {}

DeviceClassLock::~DeviceClassLock() = default;

void DeviceClassLock::setNamespace(const std::string& directory)
{
    m_namespace = directory;
}

void DeviceClassLock::setKeyLockNames(const std::vector<std::string>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const std::string& entry = entries[i];
        const size_t eq = entry.find('=');
        if (eq == std::string::npos)
        {
            continue;
        }
        std::vector<std::string> leaves;
        std::vector<size_t> expanding{i};
        std::vector<bool> expanded(entries.size(), false);
        expandTokens(leaves, entry.substr(eq + 1), entries, expanding, expanded);

        std::string joined;
        for (const std::string& leaf : leaves)
        {
            if (!joined.empty())
            {
                joined += ',';
            }
            joined += leaf;
        }
        // emplace keeps the value of a key that is already loaded.
        m_keyLockNameMap.emplace(entry.substr(0, eq), joined);
    }
}

bool DeviceClassLock::testAndSet(const std::string& key)
{
    const auto loaded = m_keyLockNameMap.find(key);
    if (loaded == m_keyLockNameMap.end())
    {
        return true;
    }
    std::vector<std::string> leaves;
    tokenizeStr(loaded->second, leaves, ",");
    // Before a namespace is set there is no lock directory; the leaves would land in "/".
    if (m_namespace.empty() && !leaves.empty())
    {
        return false;
    }

    // Closes what this call opened unless the whole key is taken.
    struct Guard
    {
        std::vector<HeldLeaf> held;
        bool committed = false;
        ~Guard()
        {
            for (size_t i = 0; !committed && i < held.size(); ++i)
            {
                close(held[i].fd);
            }
        }
    } take;
    take.held.reserve(leaves.size());
    for (const std::string& leaf : leaves)
    {
        std::string path = m_namespace + "/" + leaf;
        int fd = -1;
        if (isHeldHere(path) || !takeLeaf(path, fd))
        {
            return false;
        }
        take.held.push_back(HeldLeaf{std::move(path), fd});
    }
    std::vector<HeldLeaf>& record = m_currentMap[key];
    record = std::move(take.held);
    take.committed = true;
    return true;
}

bool DeviceClassLock::release(const std::string& key)
{
    const auto current = m_currentMap.find(key);
    if (current == m_currentMap.end())
    {
        return true;
    }
    bool removed = true;
    for (const HeldLeaf& leaf : current->second)
    {
        if (unlink(leaf.path.c_str()) != 0)
        {
            removed = false;
        }
        close(leaf.fd);
    }
    m_currentMap.erase(current);
    return removed;
}

// A leaf this process holds is busy even when its FIFO has been removed and
// could be made anew.
bool DeviceClassLock::isHeldHere(const std::string& path)
{
    for (const auto& current : m_currentMap)
    {
        for (const HeldLeaf& leaf : current.second)
        {
            if (leaf.path == path)
            {
                return true;
            }
        }
    }
    return false;
}

// Takes one leaf: on success fd is the flocked read end of the FIFO.
bool DeviceClassLock::takeLeaf(const std::string& path, int& fd)
{
    if (mkfifo(path.c_str(), 0660) != 0 && errno != EEXIST)
    {
        return false;
    }
    // Only a FIFO of ours is opened at all, so a planted file or link is
    // never touched. Nobody else can swap a file we own in a sticky directory.
    struct stat before;
    if (lstat(path.c_str(), &before) != 0 || !isOwnFifo(before))
    {
        return false;
    }
    // The leaf is free only when nobody holds a read end.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (writer >= 0)
    {
        close(writer);
        return false;
    }
    if (errno != ENXIO)
    {
        return false;
    }
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (reader < 0)
    {
        return false;
    }
    struct stat after;
    // The flock settles a race with another process that tested the same
    // free leaf at the same time: only one of the two gets it.
    if (fstat(reader, &after) != 0 || !isOwnFifo(after) || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino || flock(reader, LOCK_EX | LOCK_NB) != 0)
    {
        close(reader);
        return false;
    }
    fd = reader;
    return true;
}

void DeviceClassLock::expandTokens(std::vector<std::string>& leaves, const std::string& tokenText,
                                   const std::vector<std::string>& entries,
                                   std::vector<size_t>& expanding, std::vector<bool>& expanded)
{
    std::vector<std::string> tokens;
    tokenizeStr(tokenText, tokens, ",");
    for (std::string& token : tokens)
    {
        trim(token);
        if (token.empty())
        {
            continue;
        }
        if (token[0] == LEAF_PREFIX)
        {
            if (!isLeafName(token))
            {
                throw LockException("Lock key entry invalid leaf - " + token, 0);
            }
            if (std::find(leaves.begin(), leaves.end(), token) == leaves.end())
            {
                leaves.push_back(token);
            }
            continue;
        }
        size_t match = entries.size();
        size_t matchEq = std::string::npos;
        for (size_t j = 0; j < entries.size(); ++j)
        {
            const size_t eq = entries[j].find('=');
            if (eq != std::string::npos &&
                cmp_case_n(entries[j].substr(0, eq), token, token.size()) == 0)
            {
                match = j;
                matchEq = eq;
                break;
            }
        }
        if (match == entries.size())
        {
            throw LockException("Lock key entry not found - " + token, 0);
        }
        if (std::find(expanding.begin(), expanding.end(), match) != expanding.end())
        {
            throw LockException("Lock key entry cycle - " + token, 0);
        }
        // An entry reached again has given its leaves already, and would find no fault
        // that its first expansion did not; expanding it again costs time that grows
        // exponentially with the depth of references.
        if (expanded[match])
        {
            continue;
        }
        expanding.push_back(match);
        expandTokens(leaves, entries[match].substr(matchEq + 1), entries, expanding, expanded);
        expanding.pop_back();
        expanded[match] = true;
    }
}

void DeviceClassLock::tokenizeStr(const std::string& text, std::vector<std::string>& parts,
                                  const std::string& delimiters)
{
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos)
    {
        const size_t end = text.find_first_of(delimiters, start);
        parts.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

void DeviceClassLock::trimRight(std::string& text)
{
    const size_t last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void DeviceClassLock::trimLeft(std::string& text)
{
    text.erase(0, text.find_first_not_of(' '));
}

void DeviceClassLock::trim(std::string& text)
{
    trimLeft(text);
    trimRight(text);
}

int DeviceClassLock::cmp_case_n(const std::string& a, const std::string& b, size_t n)
{
    size_t i = 0;
    for (; i < n && i < a.size() && i < b.size(); ++i)
    {
        const signed char x = static_cast<signed char>(a[i]);
        const signed char y = static_cast<signed char>(b[i]);
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    if (i == n)
    {
        return 0;
    }
    return static_cast<int>(b.size()) - static_cast<int>(a.size());
}

// One plain file name in the namespace: letters, digits, "_", "-", ".".
bool DeviceClassLock::isLeafName(const std::string& leaf)
{
    if (leaf.empty() || leaf == "." || leaf == "..")
    {
        return false;
    }
    return std::all_of(leaf.begin(), leaf.end(),
                       [](char c)
                       {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
                       });
}

} // namespace BriskCli
} // namespace VornDiags
