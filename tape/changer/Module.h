// The module's interface operations; the shared library exports them under their C names.
#ifndef TAPE_CHANGER_MODULE_H
#define TAPE_CHANGER_MODULE_H

#include "Records.h"

namespace changer
{

int initModule();
int cleanupModule();
void dllVersion(char* out);
int uniqueDeviceNum(const int* address);
int deviceScsiAddress(int device, int* address);
int startSubTest(int testId, int device, const int* parameter, int* handle);
int subTestStatus(int handle, int* percent);
int subtestError(int handle);
int cancelSubTest(const int* handle);

// The device scan over /dev/sg0 to /dev/sg255; false when it stopped early.
bool scanDevices();

// How long Cleanup waits for running sub-tests: walks of 100 milliseconds.
constexpr int CLEANUP_WALKS = 600;

} // namespace changer

#endif
