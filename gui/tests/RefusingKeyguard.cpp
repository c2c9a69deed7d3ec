// A test-only libKeyguard that refuses every list of lock-name entries; never staged.
#include "keyguard/KeyguardBridge.h"

extern "C"
{

    void Keyguard_setNamespace(const char*) {}

    bool Keyguard_setKeyLockNames(const char* const*, size_t)
    {
        return false;
    }

    bool Keyguard_testAndSet(const char*)
    {
        return true;
    }

    bool Keyguard_release(const char*)
    {
        return true;
    }

    int32_t ProcessUtil_isProcessRunning(const char*, const char*)
    {
        return -1;
    }
}
