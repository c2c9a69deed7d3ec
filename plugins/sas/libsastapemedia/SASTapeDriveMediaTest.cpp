/*
 * Runs a tape drive's media diagnostic while a second thread sends estimated progress to the host.
 * The commands go out in a fixed order, test unit ready, mode sense, rewind and send diagnostic,
 * and a failure of any of them but the mode sense ends the test. Every return of runTest goes
 * through finish, which joins the progress thread before it builds the result. The two threads
 * share m_stop, which is atomic for that reason.
 */
#include "SASTapeDriveMediaTest.h"

#include "sas/OSSpecifics.h"
#include "sas/TapeCommands.h"

#include <memory>
#include <new>

namespace SASTest
{
namespace
{

// The send-diagnostic parameter list: page 80h, reserved, page length 4, the page bytes.
const uint8_t kDiagnosticPage[8] = {0x80, 0x00, 0x00, 0x04, 0x01, 0x02, 0x01, 0x00};

} // namespace

const TestTraits SASTapeDriveMediaTest::TRAITS = {"SASTapeDriveMediaTest", LogKind::DebugFile,
                                                  false, false};

SASTapeDriveMediaTest::SASTapeDriveMediaTest(SASProgressCallback callback, void* context,
                                             GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

SASTapeDriveMediaTest::~SASTapeDriveMediaTest()
{
    // runTest joins before every return; this covers a test object that never got there,
    // before the flag the thread reads is gone.
    stopProgressThread();
}

void SASTapeDriveMediaTest::updateProgress(TestObject* test)
{
    auto* self = static_cast<SASTapeDriveMediaTest*>(test);
    int32_t percent = 0;
    // The percentages follow the clock, not the drive: 24 updates of 4 end at 96, and 24 waits of
    // 30 seconds take 12 minutes. During a longer diagnostic the progress stays at 96.
    for (int updates = 0; updates < PROGRESS_UPDATES && !self->m_stop; ++updates)
    {
        percent += PROGRESS_STEP;
        self->reportProgress(percent);
        OSSpecifics::SleepForMS(PROGRESS_WAIT_MS);
    }
}

void SASTapeDriveMediaTest::stopProgressThread()
{
    // The flag must be set before the join, or the thread would first run through its remaining
    // updates, and cleared only after it, or the thread could miss the stop.
    m_stop = true;
    terminateThread();
    m_stop = false;
}

PluginResult SASTapeDriveMediaTest::finish(int msgCode, int testResult, int eventType)
{
    stopProgressThread();
    return doReturn(msgCode, testResult, eventType);
}

PluginResult SASTapeDriveMediaTest::runTest(int /*testParameter*/)
{
    // Without the thread the test still runs, just with no progress reports.
    if (!startProgressThread(&SASTapeDriveMediaTest::updateProgress))
        log("Tape Media Test: Failed create progress thread\n", LOG_FAILURE);

    Talker::SASStoreLibTalker& talker = *m_talker;
    // Preset so that a command that fails without setting them still yields an error. They are
    // preset again before each later command, so no earlier value carries over.
    int32_t code = MSG_STEP_FAILED;
    int32_t type = EVENT_ERROR;
    if (Talker::SendTURForTape(talker, false, code, type) != 0)
    {
        log("SASTapeDriveMediaTest::runTest SendTestUnitReady() \t\t\t\tFAILED - err = %d \n",
            LOG_FAILURE, code);
        // Two codes are reported as one: 669 reaches the host as 606, with the type the command
        // gave.
        if (code == 606 || code == 669)
            return finish(606, TEST_WARNING, type);
        if (code == 0)
            return finish(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
        return finish(code, TEST_WARNING, type);
    }
    log("SASTapeDriveMediaTest::runTest SendTUR() passed\n", LOG_DETAIL);

    // A failed mode sense is no error: the test goes on.
    bool worm = false;
    code = MSG_STEP_FAILED;
    type = EVENT_ERROR;
    // A write-once medium ends the test here with a warning, before the rewind and the diagnostic
    // are sent.
    if (Talker::SendModeSense(talker, false, worm, code, type) == 0 && worm)
        return finish(657, TEST_WARNING, EVENT_WARNING);

    code = MSG_STEP_FAILED;
    type = EVENT_ERROR;
    const int rewound = Talker::SendRewind(talker, false, code, type);
    if (rewound != 0)
    {
        log("SASTapeDriveMediaTest::runTest SendRewind() failed %d\n", LOG_FAILURE, rewound);
        return finish(code, TEST_WARNING, type);
    }
    log("SASTapeDriveMediaTest::runTest SendRewind() passed\n", LOG_DETAIL);

    std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[sizeof kDiagnosticPage]);
    if (!page)
    {
        log("SASTapeDriveMediaTest::Malloc for page_in failed\n", LOG_FAILURE);
        return finish(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    std::copy(kDiagnosticPage, kDiagnosticPage + sizeof kDiagnosticPage, page.get());

    code = MSG_STEP_FAILED;
    type = EVENT_ERROR;
    const int diagnosed =
        Talker::SendDiagnosticForTape(talker, 0, page.get(), sizeof kDiagnosticPage, code, type);
    page.reset();
    if (diagnosed != 0)
    {
        log("SASTapeDriveMediaTest::runTest SendDiag() failed %d\n", LOG_FAILURE, diagnosed);
        return finish(code, TEST_WARNING, type);
    }
    return finish(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION);
}

} // namespace SASTest
