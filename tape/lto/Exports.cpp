// The exported C functions of libtapecheck: each calls the module's core and lets no
// exception cross into the host.
#include "VornDiag.h"
#include "tapecheck.h"

namespace
{

template <class F, class R>
R guarded(F call, R failure)
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failure;
    }
}

} // namespace

extern "C"
{

    int InitVornDiagDLL(void)
    {
        return guarded([] { return TapeCheck::InitVornDiagDLL(); }, 1);
    }

    int CleanupVornDiagDLL(void)
    {
        return guarded([] { return TapeCheck::CleanupVornDiagDLL(); }, 1);
    }

    void GetDllVersion(char out[8])
    {
        guarded(
            [out]
            {
                TapeCheck::GetDllVersion(out);
                return 0;
            },
            0);
    }

    void ActivateLogging(void)
    {
        guarded(
            []
            {
                TapeCheck::ActivateLogging();
                return 0;
            },
            0);
    }

    int GetUniqueDeviceNum(int address[4])
    {
        return guarded([address] { return TapeCheck::GetUniqueDeviceNum(address); }, 0);
    }

    int GetDeviceScsiAddress(int device, int address[4])
    {
        return guarded([=] { return TapeCheck::GetDeviceScsiAddress(device, address); }, 0);
    }

    int StartSubTest(int testId, int device, int parameter, int* handle)
    {
        return guarded([=] { return TapeCheck::StartSubTest(testId, device, parameter, handle); },
                       0);
    }

    int GetSubTestStatus(int handle, int* percent)
    {
        return guarded([=] { return TapeCheck::GetSubTestStatus(handle, percent); }, -1);
    }

    int GetSubtestError(int handle)
    {
        return guarded([=] { return TapeCheck::GetSubtestError(handle); }, 203);
    }

    int CancelSubTest(int* handle)
    {
        return guarded([=] { return TapeCheck::CancelSubTest(handle); }, 0);
    }

} // extern "C"
