#include "SASTapeDeviceEjectTest.h"

namespace SASTest
{

const TestTraits SASTapeDeviceEjectTest::TRAITS = {"SASTapeDeviceEjectTest", LogKind::DebugFile,
                                                   false, false};

SASTapeDeviceEjectTest::SASTapeDeviceEjectTest(SASProgressCallback callback, void* context,
                                               GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASTapeDeviceEjectTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_STEP_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
