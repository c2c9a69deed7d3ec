/*
 * Compares the firmware revision a tape drive reports with the expected level in its device
 * record. runTest sends a test unit ready, reads the revision and leaves the verdict to
 * firmwareLevelPasses. Progress goes 25, 50, 75 as these stages end, and a return before the
 * comparison carries an error event.
 */
#include "SASTapeDeviceFirmwareTest.h"

#include "FirmwareLevel.h"

#include "sas/TapeCommands.h"

#include <string>

namespace SASTest
{

const TestTraits SASTapeDeviceFirmwareTest::TRAITS = {"SASTapeDeviceFirmwareTest",
                                                      LogKind::DebugFile, false, false};

SASTapeDeviceFirmwareTest::SASTapeDeviceFirmwareTest(SASProgressCallback callback, void* context,
                                                     GenericSASDevice* device)
    : TestObject(TRAITS, callback, context, device)
{
}

PluginResult SASTapeDeviceFirmwareTest::runTest(int /*testParameter*/)
{
    Talker::SASStoreLibTalker& talker = *m_talker;
    int32_t code = 0;
    int32_t type = 0;
    // A drive that is not ready but answers the inquiry is still checked.
    if (Talker::SendTURForTape(talker, false, code, type) != 0)
    {
        log("SASTapeDeviceFirmwareTest::runTest SendTestUnitReady() \t\t\t\tFailed - err=%d \n",
            LOG_FAILURE, code);
        // Code 0 means the failure gave no code to report; the test ends here and no inquiry is
        // sent.
        if (code == 0)
            return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    reportTalkerProgress(25);

    std::string revision;
    if (Talker::GetTapeFirmware(talker, revision, false) != 0)
    {
        log("GetTapeFirmware failed\n", LOG_FAILURE);
        return doReturn(MSG_STEP_FAILED, TEST_WARNING, EVENT_ERROR);
    }
    reportTalkerProgress(50);
    const std::string expected = expectedFirmwareLevel(m_device.expectedFirmware);
    log("Config file fw is %s", LOG_DETAIL, expected.c_str());
    log("Current Inq fw is %s", LOG_DETAIL, revision.c_str());

    const bool passed = firmwareLevelPasses(expected, revision);
    reportTalkerProgress(75);
    if (passed)
    {
        log("Firmware check PASSED\n", LOG_DETAIL);
        return doReturn(MSG_TEST_PASSED, TEST_PASSED, EVENT_INFORMATION);
    }
    log("Firmware check FAILED\n", LOG_DETAIL);
    // A level that is too low is a warning with an information event, unlike a failed command,
    // which raises an error event.
    return doReturn(MSG_FIRMWARE_MISMATCH, TEST_WARNING, EVENT_INFORMATION);
}

} // namespace SASTest
