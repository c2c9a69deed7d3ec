// The exported interface of libsastapefw: the test on a tape drive (device type 71 or 72).
#include "SASTapeDeviceFirmwareTest.h"

#include "sas/PluginInterface.h"

extern "C"
{

    PluginResult run(GenericSASDevice* device, int testParameter, SASProgressCallback callback,
                     void* context)
    {
        return SASTest::runPlugin<SASTest::SASTapeDeviceFirmwareTest>(
            device, testParameter, callback, context, SASTest::MSG_STEP_FAILED,
            SASTest::MSG_STEP_FAILED);
    }

    int isDeviceSupported(GenericSASDevice* device)
    {
        if (device == nullptr)
            return 0;
        return device->deviceType == 71 || device->deviceType == 72 ? 1 : 0;
    }

    void Cleanup(GenericSASDevice* device)
    {
        SASTest::cleanupPlugin(device);
    }

    void abortTest(GenericSASDevice* /*device*/)
    {
        // The tape tests offer no abort.
    }

    void suspendTest(void) {}

    void resumeTest(void) {}
}
