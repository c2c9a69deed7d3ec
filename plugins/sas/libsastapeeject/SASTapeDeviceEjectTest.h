// Rewinds a tape drive's cartridge and ejects it.
#ifndef SAS_SASTAPEDEVICEEJECTTEST_H
#define SAS_SASTAPEDEVICEEJECTTEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASTapeDeviceEjectTest : public TestObject
{
public:
    SASTapeDeviceEjectTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASTapeDeviceEjectTest() override = default;

    PluginResult runTest(int testParameter);

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
