// The exported interface of libsasctlcheck: the test on a storage controller (device type 1, 2 or
// 3).
#include "SASControllerSelfTest.h"

#include "sas/PluginInterface.h"

extern "C"
{

    PluginResult run(GenericSASDevice* device, int testParameter, SASProgressCallback callback,
                     void* context)
    {
        return SASTest::runPlugin<SASTest::SASControllerSelfTest>(
            device, testParameter, callback, context, SASTest::MSG_CONTROLLER_FAILED,
            SASTest::MSG_CONTROLLER_FAILED);
    }

    int isDeviceSupported(GenericSASDevice* device)
    {
        if (device == nullptr)
            return 0;
        return device->deviceType == 1 || device->deviceType == 2 || device->deviceType == 3 ? 1
                                                                                             : 0;
    }

    void Cleanup(GenericSASDevice* device)
    {
        SASTest::cleanupPlugin(device);
    }

    void abortTest(GenericSASDevice* device)
    {
        SASTest::abortPlugin<SASTest::SASControllerSelfTest>(device);
    }

    void suspendTest(void) {}

    void resumeTest(void) {}
}
