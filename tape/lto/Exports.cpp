// The exported C functions of libtapecheck: each calls the module's core and lets no
// exception cross into the host.
#include "VornDiag.h"
#include "tapecheck.h"

#include <common/CBoundary.h>

using VornDiags::Common::guardedCall;

// C linkage keeps the exported names unmangled. The TapeCheck:: qualifier in each body is
// essential: the bare name would mean the exported function itself and call it again without end.
extern "C"
{

    int InitVornDiagDLL(void)
    {
        return guardedCall(1, [] { return TapeCheck::InitVornDiagDLL(); });
    }

    int CleanupVornDiagDLL(void)
    {
        return guardedCall(1, [] { return TapeCheck::CleanupVornDiagDLL(); });
    }

    void GetDllVersion(char out[8])
    {
        // This form takes no fallback value, because the function returns nothing.
        guardedCall([out] { TapeCheck::GetDllVersion(out); });
    }

    void ActivateLogging(void)
    {
        guardedCall([] { TapeCheck::ActivateLogging(); });
    }

    int GetUniqueDeviceNum(int address[4])
    {
        return guardedCall(0, [address] { return TapeCheck::GetUniqueDeviceNum(address); });
    }

    int GetDeviceScsiAddress(int device, int address[4])
    {
        return guardedCall(0, [=] { return TapeCheck::GetDeviceScsiAddress(device, address); });
    }

    int StartSubTest(int testId, int device, int parameter, int* handle)
    {
        // The lambda copies the pointers, not what they point to, so the core works directly on
        // the host's `handle`.
        return guardedCall(0, [=]
                           { return TapeCheck::StartSubTest(testId, device, parameter, handle); });
    }

    int GetSubTestStatus(int handle, int* percent)
    {
        // The fallback is -1 here and 203 in GetSubtestError, unlike the 0 of the neighbouring
        // calls; keep each value, since hosts see it as the result.
        return guardedCall(-1, [=] { return TapeCheck::GetSubTestStatus(handle, percent); });
    }

    int GetSubtestError(int handle)
    {
        return guardedCall(203, [=] { return TapeCheck::GetSubtestError(handle); });
    }

    int CancelSubTest(int* handle)
    {
        return guardedCall(0, [=] { return TapeCheck::CancelSubTest(handle); });
    }

} // extern "C"
