#include "ModuleGlobals.h"

#include "Logger.h"
#include "StatusSubtests.h"

#include <pthread.h>

// Load order: the logger (priority 200, Logger.cpp), locker, the controller, the drive list,
// init, then the hooks; unload runs diagFini first and destroys the rest in reverse order.
// locker, init, deviceController and logger are the module's exported data.
#define TAPECHECK_DATA __attribute__((visibility("default")))
TAPECHECK_DATA iMutex locker __attribute__((init_priority(201)));
TAPECHECK_DATA DeviceController deviceController __attribute__((init_priority(202)));
std::vector<ScsiTarget*> listOfDevices __attribute__((init_priority(203)));
TAPECHECK_DATA iMutex init __attribute__((init_priority(204)));
bool initAlreadyDone = false;

void diagInit() {}

void diagFini()
{
    listOfDevices.clear();
    deviceController.clearDeviceList();
}

namespace
{
struct Hooks
{
    Hooks() { diagInit(); }
    ~Hooks() { diagFini(); }
} s_hooks __attribute__((init_priority(205)));

bool startWithPthreads(void* (*body)(void*), void* argument)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    bool started = pthread_create(&thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}
} // namespace

namespace TapeCheck
{
std::atomic<int> liveThreads{0};
ThreadStarter startDetachedThread = startWithPthreads;
} // namespace TapeCheck
