#include "SASTapeDriveMediaTest.h"

namespace SASTest
{

const TestTraits SASTapeDriveMediaTest::TRAITS = {"SASTapeDriveMediaTest", LogKind::DebugFile,
                                                  false, false};

SASTapeDriveMediaTest::SASTapeDriveMediaTest(SASProgressCallback callback, void* context,
                                             GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASTapeDriveMediaTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_STEP_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
