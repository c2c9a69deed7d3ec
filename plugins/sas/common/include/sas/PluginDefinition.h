// What sets one plug-in apart from the others: its test class, the code of its
// talker-invalid result, the devices it takes and whether abortTest reaches the test
// object. Each plug-in defines SASTest::PLUGIN once (with definePlugin); the exported run,
// isDeviceSupported, Cleanup, abortTest, suspendTest and resumeTest are common
// (src/PluginOperations.cpp) and hand each call to it.
#ifndef SAS_PLUGINDEFINITION_H
#define SAS_PLUGINDEFINITION_H

#include "sas/SASTypes.h"
#include "sas/TestObject.h"

namespace SASTest
{

struct PluginDefinition
{
    PluginResult (*run)(GenericSASDevice* device, int parameter, SASProgressCallback callback,
                        void* context);
    // 1 when the plug-in tests the device, else 0.
    int (*isDeviceSupported)(const GenericSASDevice& device);
    // Null where the plug-in's abortTest is empty.
    void (*abortTest)(GenericSASDevice* device);
};

extern const PluginDefinition PLUGIN;

enum class AbortReachesTest
{
    No,
    Yes
};

template <class Test, int TalkerInvalidCode>
PluginResult runTestOf(GenericSASDevice* device, int parameter, SASProgressCallback callback,
                       void* context)
{
    return runPlugin<Test>(device, parameter, callback, context, TalkerInvalidCode,
                           TalkerInvalidCode);
}

template <class Test, int TalkerInvalidCode, AbortReachesTest Abort>
constexpr PluginDefinition definePlugin(int (*isDeviceSupported)(const GenericSASDevice&))
{
    if constexpr (Abort == AbortReachesTest::Yes)
        return {&runTestOf<Test, TalkerInvalidCode>, isDeviceSupported, &abortPlugin<Test>};
    else
        return {&runTestOf<Test, TalkerInvalidCode>, isDeviceSupported, nullptr};
}

} // namespace SASTest

#endif
