// The diagnostic-module interface of libtapecheck, as C++ functions; the shared library
// exports them under their C names (Exports.cpp).
#pragma once

#include <cstdint>

namespace TapeCheck
{

constexpr int VERSION_MAJOR = 3;
constexpr int VERSION_MINOR = 52;
// How long CleanupVornDiagDLL waits at most for running sub-tests to end.
constexpr int CLEANUP_WAIT_SECONDS = 120;

int InitVornDiagDLL();
int CleanupVornDiagDLL();
void GetDllVersion(char* out);
void ActivateLogging();
int GetUniqueDeviceNum(const int* address);
int GetDeviceScsiAddress(int device, int* address);
int StartSubTest(int testId, int device, std::int32_t parameter, int* handle);
int GetSubTestStatus(int handle, int* percent);
int GetSubtestError(int handle);
int CancelSubTest(const int* handle);

// The drive filter of InitVornDiagDLL: an LTO model of the system maker, serial not yet
// listed (empty serials are never taken for duplicates).
bool isSupportedModel(const char* model);
bool checkDeviceList(const char* serial);

} // namespace TapeCheck
