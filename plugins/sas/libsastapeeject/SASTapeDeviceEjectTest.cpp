/*
 * Ejects a cartridge through a chain of SCSI commands: ready test, load, second ready test,
 * rewind, allow removal, unload. Codes 653 and 655 mean there is nothing to load or rewind, so the
 * steps that need a cartridge are skipped, while allow removal and unload are still sent. Another
 * failure ends the test with a warning that carries the code of the failed command, with 669 from
 * the first ready test as the exception.
 */
#include "SASTapeDeviceEjectTest.h"

#include "sas/TapeCommands.h"

namespace SASTest
{
namespace
{

// Codes after which the drive holds no cartridge to load or rewind.
bool nothingToLoad(int32_t code)
{
    return code == 653 || code == 655;
}

} // namespace

const TestTraits SASTapeDeviceEjectTest::TRAITS = {"SASTapeDeviceEjectTest", LogKind::DebugFile,
                                                   false, false};

SASTapeDeviceEjectTest::SASTapeDeviceEjectTest(SASProgressCallback callback, void* context,
                                               GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASTapeDeviceEjectTest::runTest(int /*testParameter*/)
{
    Talker::SASStoreLibTalker& talker = *m_talker;
    // Both variables are set back to these defaults before each later command, so a code left by
    // an earlier step can't be reported for a later one.
    int32_t code = MSG_STEP_FAILED;
    int32_t type = EVENT_ERROR;
    // Captures by reference, so it returns the code and type as they stand when it is called, not
    // as they are here.
    auto failed = [&]() { return doReturn(code, TEST_WARNING, type); };

    bool skipLoad = false;
    if (Talker::SendTURForTape(talker, false, code, type) != 0)
    {
        log("SASTapeDeviceEjectTest::runTest SendTestUnitReady()\t\t\t\tFailed %d\n", LOG_FAILURE,
            code);
        // Code 0 means a failure without a code of its own, so MSG_STEP_FAILED is returned in its
        // place. Code 669 is let through to the load command.
        if (nothingToLoad(code))
            skipLoad = true;
        else if (code == 0)
            return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
        else if (code != 669)
            return failed();
    }
    reportTalkerProgress(20);

    // Starts from the first ready test and may still become true below, when the load or the
    // second ready test finds no cartridge.
    bool skipRewind = skipLoad;
    if (skipLoad)
    {
        log("SASTapeDeviceEjectTest::runTest Bypassing load and TUR II\t\t\t\t                "
            "         \n",
            LOG_DETAIL);
        // The 30 percent report belongs to the load step, so on this path progress goes from 20
        // straight to 40.
        reportTalkerProgress(40);
    }
    else
    {
        bool skipTur = false;
        code = MSG_STEP_FAILED;
        type = EVENT_ERROR;
        if (Talker::SendLoad(talker, false, code, type) != 0)
        {
            log("SASTapeDeviceEjectTest::runTest Load failed                                  "
                "       \n",
                LOG_FAILURE);
            if (!nothingToLoad(code))
                return failed();
            // With no cartridge found by the load, a second ready test and a rewind have nothing
            // to act on.
            skipTur = true;
            skipRewind = true;
        }
        else
        {
            log("SASTapeDeviceEjectTest::runTest SendLoad() Passed\n", LOG_DETAIL);
        }
        reportTalkerProgress(30);
        if (skipTur)
        {
            log("SASTapeDeviceEjectTest::runTest Bypassing TUR II\n", LOG_DETAIL);
        }
        else
        {
            code = MSG_STEP_FAILED;
            type = EVENT_ERROR;
            if (Talker::SendTURForTape(talker, false, code, type) != 0)
            {
                log("SASTapeDeviceEjectTest::runTest SendTestUnitReady II()                     "
                    "                      Failed %d\n",
                    LOG_FAILURE, code);
                // Unlike after the first ready test, 669 is a failure here, because the load has
                // already been done.
                if (nothingToLoad(code))
                    skipRewind = true;
                else if (code == 0)
                    return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
                else
                    return failed();
            }
            else
            {
                log("SASTapeDeviceEjectTest::runTest SendTUR II Passed\n", LOG_DETAIL);
            }
        }
        reportTalkerProgress(40);
    }

    if (skipRewind)
    {
        log("SASTapeDeviceEjectTest::runTest Bypassing Rewind op\t\t\t\t                       "
            "  \n",
            LOG_DETAIL);
    }
    else
    {
        code = MSG_STEP_FAILED;
        type = EVENT_ERROR;
        if (Talker::SendRewind(talker, false, code, type) != 0)
        {
            log("SASTapeDeviceEjectTest::runTest Rewind failed\n", LOG_FAILURE);
            return failed();
        }
        log("SASTapeDeviceEjectTest::runTest Rewind Passed\n", LOG_DETAIL);
    }

    reportTalkerProgress(60);
    code = MSG_STEP_FAILED;
    type = EVENT_ERROR;
    // Must come before the unload: a SCSI drive told to prevent medium removal refuses to eject
    // until removal is allowed again.
    if (Talker::SendAllowMediumRemoval(talker, false, code, type) != 0)
    {
        log("SASTapeDeviceEjectTest::runTest Allow medium failed\n", LOG_FAILURE);
        return failed();
    }
    log("SASTapeDeviceEjectTest::runTest Allow medium removal passed\n", LOG_DETAIL);

    reportTalkerProgress(80);
    code = MSG_STEP_FAILED;
    type = EVENT_ERROR;
    if (Talker::SendUnload(talker, false, code, type) != 0)
    {
        log("SASTapeDeviceEjectTest::runTest UnLoad failed\n", LOG_FAILURE);
        return failed();
    }
    log("SASTapeDeviceEjectTest::runTest SCSI Unload Passed\n", LOG_DETAIL);
    reportTalkerProgress(95);
    log("Tape Eject test PASSED\n", LOG_DETAIL);
    return doReturn(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION);
}

} // namespace SASTest
