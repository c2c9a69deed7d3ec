// The plug-in libsasdisklocate: the locate test of a physical disk (device type 61 or 63) whose
// attribute word is not 121.
#include "SASDiskBlinkTest.h"

#include "sas/PluginDefinition.h"

namespace SASTest
{

namespace
{

int supports(const GenericSASDevice& device)
{
    return (device.deviceType == 61 || device.deviceType == 63) && device.deviceAttribute != 121
               ? 1
               : 0;
}

} // namespace

const PluginDefinition PLUGIN =
    definePlugin<SASDiskBlinkTest, MSG_STEP_FAILED, AbortReachesTest::Yes>(supports);

} // namespace SASTest
