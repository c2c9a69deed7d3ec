// Runs a tape drive's own media diagnostic, with a progress thread for the host.
#ifndef SAS_SASTAPEDRIVEMEDIATEST_H
#define SAS_SASTAPEDRIVEMEDIATEST_H

#include "sas/TestObject.h"

#include <atomic>

namespace SASTest
{

class SASTapeDriveMediaTest : public TestObject
{
public:
    SASTapeDriveMediaTest(SASProgressCallback callback, void* context, GenericSASDevice* device);
    ~SASTapeDriveMediaTest() override;

    PluginResult runTest(int testParameter);

    static const TestTraits TRAITS;

    // Updates of the progress thread, 4 % each, one every PROGRESS_WAIT_MS.
    static constexpr int PROGRESS_UPDATES = 24;
    static constexpr int PROGRESS_STEP = 4;
    static constexpr unsigned int PROGRESS_WAIT_MS = 30000;

private:
    static void updateProgress(TestObject* test);
    // Sets the stop flag, joins the progress thread and clears the flag.
    void stopProgressThread();
    PluginResult finish(int msgCode, int testResult, int eventType);

    // Set by the host's thread, read by the progress thread between its waits.
    std::atomic<bool> m_stop{false};
};

} // namespace SASTest

#endif
