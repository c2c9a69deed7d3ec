// Checks a tape drive's firmware level against the level the host expects.
#ifndef SAS_SASTAPEDEVICEFIRMWARETEST_H
#define SAS_SASTAPEDEVICEFIRMWARETEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASTapeDeviceFirmwareTest : public TestObject
{
public:
    SASTapeDeviceFirmwareTest(SASProgressCallback callback, void* context,
                              GenericSASDevice* device);
    ~SASTapeDeviceFirmwareTest() override = default;

    PluginResult runTest(int testParameter);

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
