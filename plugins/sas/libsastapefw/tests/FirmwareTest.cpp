// The firmware-level test run as the host runs it, on the simulated drive.
#include "TapeWorld.h"

#include "sas/PluginInterface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Each run goes through the exported run and Cleanup, with m_progress as the callback's context,
// so a test can check result, log, commands and percentages together.
class FirmwareTest : public TapeWorld::Fixture
{
protected:
    // Copies raw bytes, so that all eight can be used without a terminator. The length must not
    // exceed the field, since memcpy does not check it; the cleared rest ends a shorter level with
    // a NUL.
    PluginResult runWith(const char* expected, size_t length)
    {
        std::memset(m_device.expectedFirmware, 0, sizeof m_device.expectedFirmware);
        std::memcpy(m_device.expectedFirmware, expected, length);
        // The table test runs several times on one fixture; without this the percentages of
        // earlier cases would pile up.
        m_progress.percents.clear();
        const PluginResult r = run(&m_device, 0, &TapeWorld::Progress::callback, &m_progress);
        Cleanup(&m_device);
        return r;
    }

    // Leaves out the terminator, which the cleared field supplies for levels under eight
    // characters.
    PluginResult runWith(const char* expected) { return runWith(expected, std::strlen(expected)); }

    TapeWorld::Progress m_progress;
};

struct Level
{
    const char* expected;
    const char* drive;
    bool passes;
};

TEST_F(FirmwareTest, ComparesTheDrivesLevelWithTheExpectedOne)
{
    // B5 1 against B5_1 fails although both have a separator there, since the two must be the same
    // character.
    const Level levels[] = {
        {"B5A1", "B5A1", true}, {"B5A1", "B5A2", true},  {"B5A1", "B5A0", false},
        {"b5a1", "B5A1", true}, {"12.3", "12-3", false}, {"12#3", "12x3", true},
        {"", "B5A1", false},    {"....", "....", false}, {"A1B2", "B1B2", true},
        {"B5 1", "B5 1", true}, {"B5 1", "B5_1", false}, {"9999", "A000", true},
    };
    for (const Level& l : levels)
    {
        SCOPED_TRACE(std::string(l.expected) + " / " + l.drive);
        drive(std::string("Revision = \"") + l.drive + "\"\n");
        const PluginResult r = runWith(l.expected);
        // A mismatch gives test result 1, which is a warning.
        EXPECT_EQ(r.testResult, l.passes ? 0 : 1);
        EXPECT_EQ(r.msgCode, l.passes ? 101 : 644);
        EXPECT_EQ(r.eventType, 0);
        // 75 is reported before the verdict is returned, so passing and failing levels show the
        // same three steps.
        EXPECT_EQ(m_progress.percents, (std::vector<int>{25, 50, 75}));
        EXPECT_TRUE(logged(l.passes ? "Firmware check PASSED\n" : "Firmware check FAILED\n"));
    }
}

TEST_F(FirmwareTest, LogsBothLevelsAndReadsAtMostEightExpectedCharacters)
{
    drive("Revision = B5A2\n");
    // All eight bytes used, no terminator in the record.
    const PluginResult r = runWith("B5A1XYZ9", 8);
    EXPECT_EQ(r.msgCode, 101);
    EXPECT_TRUE(logged("Config file fw is B5A1XYZ9"));
    EXPECT_TRUE(logged("Current Inq fw is B5A2"));
    // The inquiry asks for 24h bytes, which is the 36 shown as its length.
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              "target=9 dir=2 timeout=180 cdb=000000000000 len=32 -> 0 scsi=0",
                              "target=9 dir=2 timeout=180 cdb=120000002400 len=36 -> 0 scsi=0"}));
}

TEST_F(FirmwareTest, ADriveThatIsNotReadyIsStillChecked)
{
    drive("Revision = B5A1\nAnswer 00 = check 2 3A 00\n");
    const PluginResult r = runWith("B5A1");
    EXPECT_EQ(r.testResult, 0);
    EXPECT_EQ(r.msgCode, 101);
    // The test unit ready is sent three times before its failure comes back as 606; that code is
    // not 0, so the inquiry follows.
    EXPECT_EQ(operations(), (std::vector<std::string>{"00", "00", "00", "12"}));
    EXPECT_TRUE(logged("SASTapeDeviceFirmwareTest::runTest SendTestUnitReady() \t\t\t\tFailed - "
                       "err=606 \n"));
}

TEST_F(FirmwareTest, ATestUnitReadyWithoutSenseEndsTheTest)
{
    // A library failure brings no sense data, so the code is 0 and runTest returns before its
    // first progress report.
    drive("Answer 00 = library 0x8010\n");
    const PluginResult r = runWith("B5A1");
    EXPECT_EQ(r.testResult, 1);
    EXPECT_EQ(r.msgCode, 103);
    EXPECT_EQ(r.eventType, 2);
    EXPECT_EQ(operations(), std::vector<std::string>{"00"});
    EXPECT_TRUE(m_progress.percents.empty());
}

TEST_F(FirmwareTest, AFailedInquiryEndsTheTest)
{
    drive("Answer 12 = check 5 24 00\n");
    const PluginResult r = runWith("B5A1");
    EXPECT_EQ(r.testResult, 1);
    EXPECT_EQ(r.msgCode, 103);
    EXPECT_EQ(r.eventType, 2);
    // The test unit ready succeeded, so 25 was reported; 50 would need the revision.
    EXPECT_EQ(m_progress.percents, std::vector<int>{25});
    EXPECT_TRUE(logged("GetTapeFirmware failed\n"));
}

TEST(FirmwareSupport, AcceptsTapeDrivesOfType71And72)
{
    for (uint32_t type : {71u, 72u, 73u, 61u, 0u})
    {
        GenericSASDevice d{};
        d.deviceType = type;
        EXPECT_EQ(isDeviceSupported(&d), type == 71 || type == 72 ? 1 : 0) << type;
    }
}

} // namespace
