// The exported operations of every plug-in, handed to the plug-in's definition.
#include "sas/PluginDefinition.h"
#include "sas/PluginInterface.h"

extern "C"
{

    PluginResult run(GenericSASDevice* device, int testParameter, SASProgressCallback callback,
                     void* context)
    {
        return SASTest::PLUGIN.run(device, testParameter, callback, context);
    }

    int isDeviceSupported(GenericSASDevice* device)
    {
        // The definition takes a reference, so a null record must be answered here, as not
        // supported.
        return device != nullptr ? SASTest::PLUGIN.isDeviceSupported(*device) : 0;
    }

    void Cleanup(GenericSASDevice* device)
    {
        SASTest::cleanupPlugin(device);
    }

    void abortTest(GenericSASDevice* device)
    {
        // A plug-in without an abort leaves this pointer null, and the request then has no effect.
        if (SASTest::PLUGIN.abortTest != nullptr)
            SASTest::PLUGIN.abortTest(device);
    }

    // Suspend and resume do nothing: a test keeps running through both.
    void suspendTest(void) {}

    void resumeTest(void) {}
}
