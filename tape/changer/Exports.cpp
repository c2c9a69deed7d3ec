// The exported interface of libchangercheck: C entry points over the core, with every
// exception stopped here.
#include "Module.h"

#include "changercheck.h"

#include <exception>

namespace
{

template <typename F>
auto guarded(int onFailure, F f) noexcept -> int
{
    try
    {
        return f();
    }
    catch (...)
    {
        return onFailure;
    }
}

} // namespace

extern "C"
{

    int InitVornDiagDLL(void)
    {
        return guarded(0, [] { return changer::initModule(); });
    }

    int CleanupVornDiagDLL(void)
    {
        return guarded(1, [] { return changer::cleanupModule(); });
    }

    void GetDllVersion(char* out)
    {
        if (out != nullptr)
        {
            changer::dllVersion(out);
        }
    }

    int GetUniqueDeviceNum(int* address)
    {
        if (address == nullptr)
        {
            return 0;
        }
        return guarded(0, [&] { return changer::uniqueDeviceNum(address); });
    }

    int GetDeviceScsiAddress(int device, int* address)
    {
        if (address == nullptr)
        {
            return 0;
        }
        return guarded(0, [&] { return changer::deviceScsiAddress(device, address); });
    }

    int StartSubTest(int testId, int device, int* parameter, int* handle)
    {
        int ignored = 0;
        int* out = handle != nullptr ? handle : &ignored;
        return guarded(0, [&] { return changer::startSubTest(testId, device, parameter, out); });
    }

    int GetSubTestStatus(int handle, int* percent)
    {
        int ignored = 0;
        int* out = percent != nullptr ? percent : &ignored;
        return guarded(3, [&] { return changer::subTestStatus(handle, out); });
    }

    int GetSubtestError(int handle)
    {
        return guarded(403, [&] { return changer::subtestError(handle); });
    }

    int CancelSubTest(int* handle)
    {
        if (handle == nullptr)
        {
            return 3;
        }
        return guarded(3, [&] { return changer::cancelSubTest(handle); });
    }
}
