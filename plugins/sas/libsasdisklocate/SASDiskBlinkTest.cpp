/*
 * Switches a disk's locate indication on, holds it for a fixed time and switches it off again.
 * runTest first asks for the disk's information, so a disk that doesn't answer is not sent the
 * start command. A progress thread reports meanwhile and is stopped before each return.
 */
#include "SASDiskBlinkTest.h"

#include "sas/OSSpecifics.h"

#include <cstring>

namespace SASTest
{

namespace
{

constexpr unsigned int LOCATE_MS = 30000;
// Eight steps of 7 end at 56 percent. The last report comes about 14 seconds after the thread
// starts, well inside the 30 second hold.
constexpr int PROGRESS_STEPS = 8;
constexpr int PROGRESS_STEP = 7;
constexpr unsigned int PROGRESS_WAIT_MS = 2000;

} // namespace

const TestTraits SASDiskBlinkTest::TRAITS = {"SASDiskBlinkTest", LogKind::DebugFile, false, true};

SASDiskBlinkTest::SASDiskBlinkTest(SASProgressCallback callback, void* context,
                                   GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

void SASDiskBlinkTest::updateProgress(TestObject* test)
{
    SASDiskBlinkTest* self = static_cast<SASDiskBlinkTest*>(test);
    int32_t percent = 0;
    for (int i = 0; i < PROGRESS_STEPS; ++i)
    {
        percent += PROGRESS_STEP;
        self->reportProgress(percent);
        OSSpecifics::SleepForMS(PROGRESS_WAIT_MS);
    }
}

// The three commands differ only in the command code: each carries the disk's reference and the
// same info buffer, so start and stop are sent with what the first query left there.
int SASDiskBlinkTest::sendDiskCommand(uint8_t cmd, MR_PD_INFO& info)
{
    uint8_t reference[8];
    deviceReference(reference);
    return Talker::SASStoreLibTalker::ProcessLibCommand(
        SL_CMD_TYPE_PD, cmd, m_device.ctrlId, reference, &info, sizeof info, Talker::NO_PARAMETER);
}

PluginResult SASDiskBlinkTest::runTest(int /*testParameter*/)
{
    log("Disk Blink Test: Entering runTest()\n", LOG_DETAIL);
    if (!startProgressThread(updateProgress))
        log("Disk Blink Test: Could not create thread \t\t\t\t\tfor handling progress update\n",
            LOG_FAILURE);

    MR_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    int status = sendDiskCommand(SL_GET_PD_INFO, info);
    if (status != SL_SUCCESS)
    {
        log("Disk Blink Test Get PD Info command failed: %d\n", LOG_FAILURE, status);
        terminateThread();
        return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    log("Disk Blink Test Get PD Info Successful\n", LOG_DETAIL);

    status = sendDiskCommand(SL_PD_LOCATE_START, info);
    if (status != SL_SUCCESS)
    {
        log("Disk Blink Test: Start Locate PD command failed: %d \n", LOG_FAILURE, status);
        terminateThread();
        return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    log("Disk Blink Test start blinking Successful\n", LOG_DETAIL);

    // Blocks the calling thread for the full time; abortTest does not shorten it.
    OSSpecifics::SleepForMS(LOCATE_MS);

    status = sendDiskCommand(SL_PD_LOCATE_STOP, info);
    // A failed stop is reported as a warning even though the disk was located, since the
    // indication may still be on.
    if (status != SL_SUCCESS)
    {
        log("Disk Blink Test: Stop Locate PD command failed: %d\n", LOG_FAILURE, status);
        terminateThread();
        return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    log("Disk Blink Test: stop blinking Successful\n", LOG_DETAIL);
    terminateThread();
    return doReturn(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION);
}

} // namespace SASTest
