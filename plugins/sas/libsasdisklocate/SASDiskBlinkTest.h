// Makes a physical disk show its locate indication for 30 seconds.
#ifndef SAS_SASDISKBLINKTEST_H
#define SAS_SASDISKBLINKTEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASDiskBlinkTest : public TestObject
{
public:
    SASDiskBlinkTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASDiskBlinkTest() override = default;

    // Locate on for 30 seconds, then off; progress 7 % to 56 % from a thread of its own.
    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}

    static const TestTraits TRAITS;

private:
    static void updateProgress(TestObject* test);
    int sendDiskCommand(uint8_t cmd, MR_PD_INFO& info);
};

} // namespace SASTest

#endif
