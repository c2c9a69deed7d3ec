// Runs a tape drive's own media diagnostic.
#ifndef SAS_SASTAPEDRIVEMEDIATEST_H
#define SAS_SASTAPEDRIVEMEDIATEST_H

#include "sas/TestObject.h"

namespace SASTest
{

class SASTapeDriveMediaTest : public TestObject
{
public:
    SASTapeDriveMediaTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASTapeDriveMediaTest() override = default;

    PluginResult runTest(int testParameter);

    static const TestTraits TRAITS;
};

} // namespace SASTest

#endif
