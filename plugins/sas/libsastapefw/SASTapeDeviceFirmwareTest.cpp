#include "SASTapeDeviceFirmwareTest.h"

namespace SASTest
{

const TestTraits SASTapeDeviceFirmwareTest::TRAITS = {"SASTapeDeviceFirmwareTest",
                                                      LogKind::DebugFile, false, false};

SASTapeDeviceFirmwareTest::SASTapeDeviceFirmwareTest(SASProgressCallback callback, void* context,
                                                     GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASTapeDeviceFirmwareTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_STEP_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
