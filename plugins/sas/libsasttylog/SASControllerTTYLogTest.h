// Copies the storage controller's TTY log into the output text file.
#ifndef SAS_SASCONTROLLERTTYLOGTEST_H
#define SAS_SASCONTROLLERTTYLOGTEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASControllerTTYLogTest : public TestObject
{
public:
    SASControllerTTYLogTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASControllerTTYLogTest() override = default;

    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
