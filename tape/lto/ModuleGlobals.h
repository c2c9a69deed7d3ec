// The module's load-time objects, created in this order when the module is loaded (after the
// logger) and destroyed in the reverse order when it is unloaded.
#pragma once

#include "DeviceController.h"
#include "iMutex.h"

#include <atomic>
#include <chrono>
#include <vector>

extern iMutex locker;                          // guards StatusSubtests
extern DeviceController deviceController;      // every device the scan found
extern std::vector<ScsiTarget*> listOfDevices; // the supported drives; index = number - 1
extern iMutex init;                            // serialises InitVornDiagDLL
extern bool initAlreadyDone;

void diagInit(); // the load-time hook (empty)
void diagFini(); // the unload-time hook: empties the drive list, closes the devices

namespace TapeCheck
{

// Sub-test and progress threads that have not ended yet.
extern std::atomic<int> liveThreads;

// Starts `body(argument)` on a detached thread; false when no thread could be created.
// Replaceable by the module's own tests only (the symbol is not exported).
using ThreadStarter = bool (*)(void* (*body)(void*), void* argument);
extern ThreadStarter startDetachedThread;

} // namespace TapeCheck
