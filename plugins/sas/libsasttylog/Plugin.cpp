// The exported interface of libsasttylog: the test on a storage controller (device type 1, 2 or 3).
#include "SASControllerTTYLogTest.h"

#include "sas/PluginInterface.h"

// C linkage keeps the names unmangled, so that they can be looked up by name in the loaded
// library.
extern "C"
{

    PluginResult run(GenericSASDevice* device, int testParameter, SASProgressCallback callback,
                     void* context)
    {
        return SASTest::runPlugin<SASTest::SASControllerTTYLogTest>(
            device, testParameter, callback, context, SASTest::MSG_CONTROLLER_FAILED,
            SASTest::MSG_CONTROLLER_FAILED);
    }

    int isDeviceSupported(GenericSASDevice* device)
    {
        // A missing device counts as unsupported; the check must come before deviceType is read.
        if (device == nullptr)
            return 0;
        return device->deviceType == 1 || device->deviceType == 2 || device->deviceType == 3 ? 1
                                                                                             : 0;
    }

    void Cleanup(GenericSASDevice* device)
    {
        SASTest::cleanupPlugin(device);
    }

    // Passes the abort on for this test's type, whereas abortTest of the tape plug-ins does
    // nothing.
    void abortTest(GenericSASDevice* device)
    {
        SASTest::abortPlugin<SASTest::SASControllerTTYLogTest>(device);
    }

    void suspendTest(void) {}

    void resumeTest(void) {}
}
