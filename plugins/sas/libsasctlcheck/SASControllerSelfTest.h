// Runs the storage controller's own diagnostic and reviews its event log and battery.
#ifndef SAS_SASCONTROLLERSELFTEST_H
#define SAS_SASCONTROLLERSELFTEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASControllerSelfTest : public TestObject
{
public:
    SASControllerSelfTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASControllerSelfTest() override = default;

    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
