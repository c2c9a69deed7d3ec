#include "SASDiskBlinkTest.h"

namespace SASTest
{

const TestTraits SASDiskBlinkTest::TRAITS = {"SASDiskBlinkTest", LogKind::DebugFile, false, true};

SASDiskBlinkTest::SASDiskBlinkTest(SASProgressCallback callback, void* context,
                                   GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASDiskBlinkTest::runTest(int /*testParameter*/)
{
    // The steps of this test are not built yet: until they are, every run reports a failure.
    return doReturn(MSG_STEP_FAILED, TEST_FAILED, EVENT_ERROR);
}

} // namespace SASTest
