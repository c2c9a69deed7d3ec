/*
 * Turns C calls into DeviceClassLock operations. Null texts become empty strings, and one mutex is
 * held across each lock operation because DeviceClassLock's static state has no guard of its own.
 * Exceptions end here, as false or, for the namespace, without a sign. The process query goes to
 * ProcessUtil without the mutex, as it touches no lock state.
 */
#include "keyguard/KeyguardBridge.h"

#include "keyguard/DeviceClassLock.h"
#include "keyguard/ProcessUtil.h"

#include <mutex>
#include <string>
#include <vector>

using VornDiags::BriskCli::DeviceClassLock;
using VornDiags::BriskCli::ProcessUtil;

namespace
{

std::string textOf(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}

// The lock state is process-wide: the callers' threads take turns on it.
std::mutex s_lockState;

} // namespace

// Nothing may unwind into the caller: every failure becomes the documented
// answer.
extern "C" void Keyguard_setNamespace(const char* directory)
{
    try
    {
        // Taken inside the try, since locking can itself throw std::system_error; the guard also
        // unlocks when the operation throws.
        std::lock_guard<std::mutex> guard(s_lockState);
        DeviceClassLock::setNamespace(textOf(directory));
    }
    catch (...)
    {
    }
}

extern "C" bool Keyguard_setKeyLockNames(const char* const* entries, size_t count)
{
    // A null list passes with count 0, when the loop below reads no element.
    if (entries == nullptr && count > 0)
    {
        return false;
    }
    try
    {
        std::lock_guard<std::mutex> guard(s_lockState);
        std::vector<std::string> list;
        list.reserve(count);
        for (size_t i = 0; i < count; ++i)
        {
            list.push_back(textOf(entries[i]));
        }
        DeviceClassLock::setKeyLockNames(list);
        return true;
    }
    catch (...) // LockException: an entry refused
    {
        return false;
    }
}

extern "C" bool Keyguard_testAndSet(const char* key)
{
    try
    {
        std::lock_guard<std::mutex> guard(s_lockState);
        // False covers a busy leaf, a refused one and an exception alike.
        return DeviceClassLock::testAndSet(textOf(key));
    }
    catch (...)
    {
        return false;
    }
}

extern "C" bool Keyguard_release(const char* key)
{
    try
    {
        std::lock_guard<std::mutex> guard(s_lockState);
        return DeviceClassLock::release(textOf(key));
    }
    catch (...)
    {
        return false;
    }
}

extern "C" int32_t ProcessUtil_isProcessRunning(const char* processName, const char* argument)
{
    if (processName == nullptr)
    {
        return -1;
    }
    return ProcessUtil::isProcessRunning(processName, argument);
}
