#ifndef VORNDIAGS_BRISKCLI_DEVICECLASSLOCK_H
#define VORNDIAGS_BRISKCLI_DEVICECLASSLOCK_H

#include "keyguard/LockException.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

// Named locks between processes. A lock key stands for a set of leaves; each
// leaf is a FIFO in the namespace directory, held for as long as this process
// keeps its read end open (and flocked). Keys come from lock-name entries
// "key=token,token,...": a token beginning with "_" is a leaf, any other token
// names the first entry of the same list whose key begins with it.
//
// All state is process-wide and unguarded: callers serialise the operations.
class DeviceClassLock
{
public:
    explicit DeviceClassLock(int32_t value);
    virtual ~DeviceClassLock();

    // The directory that holds the FIFOs, used by every later take.
    static void setNamespace(const std::string& directory);

    // Loads the entries in order; a key already loaded keeps its first leaves.
    // Throws LockException for a reference that names no entry, a cycle of
    // references or a leaf that is not a plain file name; the entries before
    // the failing one stay loaded.
    static void setKeyLockNames(const std::vector<std::string>& entries);

    // Takes every leaf of the key: false when one is held by any process (this
    // one included) or cannot be taken; then nothing of this call stays open.
    // True for a key that no entry defines.
    static bool testAndSet(const std::string& key);

    // Why the last take failed when what lies at a leaf refused it: the leaf's path and
    // the reason ("<path>: not a FIFO of this user (a regular file)", "<path>: cannot
    // make the FIFO: Permission denied", ...). Empty after a take that succeeded or
    // found a leaf held by a process.
    static std::string getLastError();

    // Removes the key's FIFOs and closes their descriptors; false when a FIFO
    // could not be removed. True when this process holds nothing of the key.
    static bool release(const std::string& key);

private:
    struct HeldLeaf
    {
        std::string path;
        int fd;
    };

    static void expandTokens(std::vector<std::string>& leaves, const std::string& tokenText,
                             const std::vector<std::string>& entries,
                             std::vector<size_t>& expanding, std::vector<bool>& expanded);
    static void tokenizeStr(const std::string& text, std::vector<std::string>& parts,
                            const std::string& delimiters);
    static void trimRight(std::string& text);
    static void trimLeft(std::string& text);
    static void trim(std::string& text);
    static int cmp_case_n(const std::string& a, const std::string& b, size_t n);
    static bool isLeafName(const std::string& leaf);
    static bool isHeldHere(const std::string& path);
    static bool takeLeaf(const std::string& path, int& fd, std::string& why);

    [[maybe_unused]] int32_t m_value; // no operation reads it

    static std::string m_namespace;
    static std::string m_lastError;
    static std::map<std::string, std::string> m_keyLockNameMap;
    static std::map<std::string, std::vector<HeldLeaf>> m_currentMap;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
