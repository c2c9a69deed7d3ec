#include "SASControllerTTYLogTest.h"

namespace SASTest
{

const TestTraits SASControllerTTYLogTest::TRAITS = {"SASControllerTTYLogTest", LogKind::Formatter,
                                                    false, true};

SASControllerTTYLogTest::SASControllerTTYLogTest(SASProgressCallback callback, void* context,
                                                 GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASControllerTTYLogTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_CONTROLLER_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
