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

private:
    // The talker's percentage set and reported at once.
    void progress(int32_t percent);
};

} // namespace SASTest

#endif
