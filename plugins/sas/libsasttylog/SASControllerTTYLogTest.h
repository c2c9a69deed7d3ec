// Copies the storage controller's TTY log into the output text file.
#ifndef SAS_SASCONTROLLERTTYLOGTEST_H
#define SAS_SASCONTROLLERTTYLOGTEST_H

#include "sas/TestObject.h"

#include <cstdint>

namespace SASTest
{

class SASControllerTTYLogTest : public TestObject
{
public:
    SASControllerTTYLogTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASControllerTTYLogTest() override = default;

    // The controller's TTY log, chunk by chunk, into the output text file.
    PluginResult runTest(int testParameter);
    // Changes nothing a running test can observe.
    void abortTest() {}

    static const TestTraits TRAITS;
};

// The reply buffer: the reply and a terminating NUL.
constexpr size_t TTY_BUFFER_SIZE = sizeof(MR_TTY_LOG_REPLY) + 1;
// The most of a controller's log that one run copies; a longer log ends the copy with a
// warning.
constexpr uint32_t MAX_TTY_LOG_BYTES = 16u * 1024 * 1024;

} // namespace SASTest

#endif
