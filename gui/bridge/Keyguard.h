// Client of libKeyguard: named locks between processes on FIFOs in /var/tmp.
#pragma once

#include "keyguard/KeyguardBridge.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZorbixGui
{

struct KeyguardOperations
{
    Keyguard_setNamespace_fn setNamespace = nullptr;
    Keyguard_setKeyLockNames_fn setKeyLockNames = nullptr;
    Keyguard_testAndSet_fn testAndSet = nullptr;
    Keyguard_release_fn release = nullptr;

    // Binds the four operations of libKeyguard; LibraryLoadError when one is missing.
    static KeyguardOperations load();
};

class Keyguard
{
public:
    // The singleton; the first call loads libKeyguard and sets the namespace "/var/tmp".
    static Keyguard& getInstance();
    // True once the singleton exists (the library could be loaded).
    static bool exists();
    static void setLoaderForTests(std::function<KeyguardOperations()> loader);

    virtual ~Keyguard() = default;

    // Each call is serialised on this object's lock.
    void setNamespace(const std::string& directory);
    bool setKeyLockNames(const std::vector<std::string>& entries);
    bool testAndSet(const std::string& key);
    bool release(const std::string& key);

    static const char* const LOCK_NAMESPACE;

private:
    explicit Keyguard(KeyguardOperations operations);

    const KeyguardOperations m_operations;
    std::mutex m_lock;
};

} // namespace ZorbixGui
