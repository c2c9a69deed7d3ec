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

    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
