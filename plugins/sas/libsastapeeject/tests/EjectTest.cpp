// The eject test run as the host runs it, on the simulated drive: the commands it sends,
// the steps it skips, its progress and its result.
#include "TapeWorld.h"

#include "sas/PluginInterface.h"

#include <gtest/gtest.h>

namespace
{

// One simulated drive and what the run must show on it. Operations and progress are compared in
// full and in order, the log lines only for being present.
struct EjectCase
{
    const char* name;
    const char* drive; // scenario lines of the drive
    std::vector<std::string> operations;
    std::vector<int> progress;
    PluginResult result;               // text empty
    std::vector<std::string> logLines; // among the log's messages
};

// Value initialization zeroes the rest of the structure, so its text is empty.
PluginResult result(int testResult, int code, int type)
{
    PluginResult r{};
    r.testResult = testResult;
    r.msgCode = code;
    r.eventType = type;
    return r;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the structure.
void PrintTo(const EjectCase& c, std::ostream* os)
{
    *os << c.name;
}

class EjectTest : public TapeWorld::Fixture, public ::testing::WithParamInterface<EjectCase>
{
};

// SCSI operation codes in hex: ready test, load, ready test, rewind, allow removal, unload. Load
// and unload share 1B and differ in a later byte of the command.
const std::vector<std::string> kAll = {"00", "1B", "00", "01", "1E", "1B"};
// One entry for each step passed. A failing step adds no entry, so a rewind failure stops the list
// at 40.
const std::vector<int> kAllSteps = {20, 30, 40, 60, 80, 95};
const PluginResult kPassed = result(0, 101, 0);

TEST_P(EjectTest, RunsItsSequence)
{
    const EjectCase& c = GetParam();
    drive(c.drive);
    TapeWorld::Progress progress;
    // The callback gathers percentages and states into progress, which must therefore outlive the
    // run.
    const PluginResult r = run(&m_device, 0, &TapeWorld::Progress::callback, &progress);
    Cleanup(&m_device);
    EXPECT_EQ(r.testResult, c.result.testResult);
    EXPECT_EQ(r.msgCode, c.result.msgCode);
    EXPECT_EQ(r.eventType, c.result.eventType);
    EXPECT_STREQ(r.text, "");
    // Repeated tries are listed too, so a step given up after three tries appears as three equal
    // codes.
    EXPECT_EQ(operations(), c.operations);
    EXPECT_EQ(progress.percents, c.progress);
    // Each report made during the run must carry state 2, not just the last one.
    for (int state : progress.states)
        EXPECT_EQ(state, 2);
    for (const std::string& line : c.logLines)
        EXPECT_TRUE(logged(line)) << line;
}

// An "Answer" line scripts the replies to one operation code in turn, and the last reply serves
// further requests. The three numbers after "check" are the sense key and the two additional sense
// bytes. Since load and unload share 1B, the Load653 case lists three checks to use up the load's
// tries and then "good" for the unload. In UnloadFails the first "good" goes to the load and the
// check to the three tries of the unload. The 653 case shows a single 00, so a first ready test
// with that answer is not repeated, while 3A 00 is tried three times.
INSTANTIATE_TEST_SUITE_P(
    Drives, EjectTest,
    ::testing::Values(
        EjectCase{"AllPass",
                  "",
                  kAll,
                  kAllSteps,
                  kPassed,
                  {"SASTapeDeviceEjectTest::runTest SendLoad() Passed\n",
                   "SASTapeDeviceEjectTest::runTest SendTUR II Passed\n",
                   "SASTapeDeviceEjectTest::runTest Rewind Passed\n",
                   "SASTapeDeviceEjectTest::runTest Allow medium removal passed\n",
                   "SASTapeDeviceEjectTest::runTest SCSI Unload Passed\n",
                   "Tape Eject test PASSED\n"}},
        EjectCase{"NoCartridge653SkipsLoadTurAndRewind",
                  "Answer 00 = check 2 30 01\n",
                  {"00", "1E", "1B"},
                  {20, 40, 60, 80, 95},
                  kPassed,
                  {"SASTapeDeviceEjectTest::runTest SendTestUnitReady()\t\t\t\tFailed 653\n",
                   "SASTapeDeviceEjectTest::runTest Bypassing load and TUR II\t\t\t\t       "
                   "                  \n",
                   "SASTapeDeviceEjectTest::runTest Bypassing Rewind op\t\t\t\t           "
                   "              \n"}},
        EjectCase{"Code655SkipsToo",
                  "Answer 00 = check 2 30 0A\n",
                  {"00", "1E", "1B"},
                  {20, 40, 60, 80, 95},
                  kPassed,
                  {}},
        EjectCase{"Code669GoesOnNormally",
                  "Answer 00 = check 2 04 02, good\n",
                  kAll,
                  kAllSteps,
                  kPassed,
                  {"SASTapeDeviceEjectTest::runTest SendTestUnitReady()\t\t\t\tFailed 669\n"}},
        EjectCase{"NoMediumFails",
                  "Answer 00 = check 2 3A 00\n",
                  {"00", "00", "00"},
                  {},
                  result(1, 606, 1),
                  {}},
        EjectCase{"UnevaluatedSenseFails",
                  "Answer 00 = check 2 3A 00 72\n",
                  {"00", "00", "00"},
                  {},
                  result(1, 103, 1),
                  {}},
        EjectCase{"Load653SkipsTurAndRewind",
                  "Answer 1B = check 2 30 02, check 2 30 02, check 2 30 02, good\n",
                  {"00", "1B", "1B", "1B", "1E", "1B"},
                  kAllSteps,
                  kPassed,
                  {"SASTapeDeviceEjectTest::runTest Load failed                              "
                   "           \n",
                   "SASTapeDeviceEjectTest::runTest Bypassing TUR II\n",
                   "SASTapeDeviceEjectTest::runTest Bypassing Rewind op\t\t\t\t           "
                   "              \n"}},
        EjectCase{"LoadFails",
                  "Answer 1B = check 3 31 00\n",
                  {"00", "1B", "1B", "1B"},
                  {20},
                  result(1, 656, 2),
                  {}},
        EjectCase{"SecondTur655SkipsRewind",
                  "Answer 00 = good, check 2 30 07\n",
                  {"00", "1B", "00", "1E", "1B"},
                  kAllSteps,
                  kPassed,
                  {"SASTapeDeviceEjectTest::runTest SendTestUnitReady II()                 "
                   "                          Failed 655\n",
                   "SASTapeDeviceEjectTest::runTest Bypassing Rewind op\t\t\t\t           "
                   "              \n"}},
        EjectCase{"SecondTurFails",
                  "Answer 00 = good, check 2 04 02\n",
                  {"00", "1B", "00"},
                  {20, 30},
                  result(1, 669, 1),
                  {}},
        EjectCase{"RewindFails",
                  "Answer 01 = check 3 14 00\n",
                  {"00", "1B", "00", "01", "01", "01"},
                  {20, 30, 40},
                  result(1, 678, 1),
                  {"SASTapeDeviceEjectTest::runTest Rewind failed\n"}},
        EjectCase{"AllowFails",
                  "Answer 1E = check 4 44 00\n",
                  {"00", "1B", "00", "01", "1E", "1E", "1E"},
                  {20, 30, 40, 60},
                  result(1, 648, 2),
                  {"SASTapeDeviceEjectTest::runTest Allow medium failed\n"}},
        EjectCase{"UnloadFails",
                  "Answer 1B = good, check 5 53 02\n",
                  {"00", "1B", "00", "01", "1E", "1B", "1B", "1B"},
                  {20, 30, 40, 60, 80},
                  result(1, 607, 2),
                  {"SASTapeDeviceEjectTest::runTest UnLoad failed\n"}}),
    [](const ::testing::TestParamInfo<EjectCase>& i) { return i.param.name; });

// Shares the fixture of the cases above but has no parameter, so GetParam must not be called here.
TEST_F(EjectTest, SendsEachCommandWithItsLengthsAndTimeOuts)
{
    drive("");
    TapeWorld::Progress progress;
    run(&m_device, 0, &TapeWorld::Progress::callback, &progress);
    Cleanup(&m_device);
    // The fifth command byte tells the two 1B commands apart: 01 loads, 00 unloads. Commands that
    // move the tape get 600 as their time-out, the ready tests and the allow removal 180.
    const std::vector<std::string> expected = {
        "target=9 dir=2 timeout=180 cdb=000000000000 len=32 -> 0 scsi=0",
        "target=9 dir=2 timeout=600 cdb=1B0000000100 len=64 -> 0 scsi=0",
        "target=9 dir=2 timeout=180 cdb=000000000000 len=32 -> 0 scsi=0",
        "target=9 dir=2 timeout=600 cdb=010000000000 len=0 -> 0 scsi=0",
        "target=9 dir=2 timeout=180 cdb=1E0000000000 len=0 -> 0 scsi=0",
        "target=9 dir=2 timeout=600 cdb=1B0000000000 len=0 -> 0 scsi=0",
    };
    EXPECT_EQ(commands(), expected);
    // When every command succeeds at the first try, the run must not wait at all.
    EXPECT_TRUE(FakeClock::sleeps().empty());
}

// Checks the accepted type against its neighbour 72, two disk and controller types and 0. The rest
// of the device is zeroed, so the type alone decides.
TEST(EjectSupport, AcceptsTapeDrivesOfType71Only)
{
    for (uint32_t type : {71u, 72u, 1u, 61u, 0u})
    {
        GenericSASDevice d{};
        d.deviceType = type;
        EXPECT_EQ(isDeviceSupported(&d), type == 71 ? 1 : 0) << type;
    }
}

} // namespace
