// The exported interface of libsasdisklocate: the test on a physical disk (device type 61 or 63)
// whose attribute word is not 121.
#include "SASDiskBlinkTest.h"

#include "sas/PluginInterface.h"

extern "C"
{

    PluginResult run(GenericSASDevice* device, int testParameter, SASProgressCallback callback,
                     void* context)
    {
        return SASTest::runPlugin<SASTest::SASDiskBlinkTest>(device, testParameter, callback,
                                                             context, SASTest::MSG_STEP_FAILED,
                                                             SASTest::MSG_STEP_FAILED);
    }

    int isDeviceSupported(GenericSASDevice* device)
    {
        if (device == nullptr)
            return 0;
        return (device->deviceType == 61 || device->deviceType == 63) &&
                       device->deviceAttribute != 121
                   ? 1
                   : 0;
    }

    void Cleanup(GenericSASDevice* device)
    {
        SASTest::cleanupPlugin(device);
    }

    void abortTest(GenericSASDevice* device)
    {
        SASTest::abortPlugin<SASTest::SASDiskBlinkTest>(device);
    }

    void suspendTest(void) {}

    void resumeTest(void) {}
}
