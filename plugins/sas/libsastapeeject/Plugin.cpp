// The plug-in libsastapeeject: the eject test of a tape drive of device type 71; its abortTest is
// empty.
#include "SASTapeDeviceEjectTest.h"

#include "sas/PluginDefinition.h"

namespace SASTest
{

namespace
{

int supports(const GenericSASDevice& device)
{
    return device.deviceType == 71 ? 1 : 0;
}

} // namespace

const PluginDefinition PLUGIN =
    definePlugin<SASTapeDeviceEjectTest, MSG_STEP_FAILED, AbortReachesTest::No>(supports);

} // namespace SASTest
