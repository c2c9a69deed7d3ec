// The plug-in libsasctlcheck: the self test of a storage controller (device type 1, 2 or 3).
#include "SASControllerSelfTest.h"

#include "sas/PluginDefinition.h"

namespace SASTest
{

namespace
{

int supports(const GenericSASDevice& device)
{
    return device.deviceType == 1 || device.deviceType == 2 || device.deviceType == 3 ? 1 : 0;
}

} // namespace

const PluginDefinition PLUGIN =
    definePlugin<SASControllerSelfTest, MSG_CONTROLLER_FAILED, AbortReachesTest::Yes>(supports);

} // namespace SASTest
