// The plug-in libsastapemedia: the media test of a tape drive (device type 71 or 72); its abortTest
// is empty.
#include "SASTapeDriveMediaTest.h"

#include "sas/PluginDefinition.h"

namespace SASTest
{

namespace
{

int supports(const GenericSASDevice& device)
{
    return device.deviceType == 71 || device.deviceType == 72 ? 1 : 0;
}

} // namespace

const PluginDefinition PLUGIN =
    definePlugin<SASTapeDriveMediaTest, MSG_STEP_FAILED, AbortReachesTest::No>(supports);

} // namespace SASTest
