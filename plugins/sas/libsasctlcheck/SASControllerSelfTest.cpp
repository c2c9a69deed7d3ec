#include "SASControllerSelfTest.h"

namespace SASTest
{

const TestTraits SASControllerSelfTest::TRAITS = {"SASControllerSelfTest", LogKind::DebugFile, true,
                                                  true};

SASControllerSelfTest::SASControllerSelfTest(SASProgressCallback callback, void* context,
                                             GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASControllerSelfTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
