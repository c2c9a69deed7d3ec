// The exported interface of libchangercheck: C entry points over the core, with every
// exception stopped here.
#include "Module.h"

#include "changercheck.h"

#include <common/CBoundary.h>

using VornDiags::Common::guardedCall;

// Each failure value handed to guardedCall is one the core function also returns itself, such as 3
// or 403 for an unknown handle, so callers need no extra case for an exception.
extern "C"
{

    int InitVornDiagDLL(void)
    {
        return guardedCall(0, [] { return changer::initModule(); });
    }

    int CleanupVornDiagDLL(void)
    {
        return guardedCall(1, [] { return changer::cleanupModule(); });
    }

    // The buffer must hold 8 bytes; nothing adds a terminator.
    void GetDllVersion(char* out)
    {
        if (out != nullptr)
        {
            changer::dllVersion(out);
        }
    }

    // A null address gives 0, the same answer as an address that matches no changer.
    int GetUniqueDeviceNum(int* address)
    {
        if (address == nullptr)
        {
            return 0;
        }
        return guardedCall(0, [&] { return changer::uniqueDeviceNum(address); });
    }

    int GetDeviceScsiAddress(int device, int* address)
    {
        if (address == nullptr)
        {
            return 0;
        }
        return guardedCall(0, [&] { return changer::deviceScsiAddress(device, address); });
    }

    // The handle is optional: without it the test still starts, but its number goes to a local and
    // the caller cannot query or cancel it.
    int StartSubTest(int testId, int device, int* parameter, int* handle)
    {
        int ignored = 0;
        int* out = handle != nullptr ? handle : &ignored;
        return guardedCall(0,
                           [&] { return changer::startSubTest(testId, device, parameter, out); });
    }

    int GetSubTestStatus(int handle, int* percent)
    {
        int ignored = 0;
        int* out = percent != nullptr ? percent : &ignored;
        return guardedCall(3, [&] { return changer::subTestStatus(handle, out); });
    }

    int GetSubtestError(int handle)
    {
        return guardedCall(403, [&] { return changer::subtestError(handle); });
    }

    // The handle is only read, so it keeps its value after the cancel.
    int CancelSubTest(int* handle)
    {
        if (handle == nullptr)
        {
            return 3;
        }
        return guardedCall(3, [&] { return changer::cancelSubTest(handle); });
    }
}
