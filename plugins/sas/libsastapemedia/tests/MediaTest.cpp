// The media test run as the host runs it, on the simulated drive: the commands it sends,
// its result, and its progress thread, which has ended when run returns.
#include "TapeWorld.h"

#include "sas/PluginInterface.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// One scenario: the drive's scripted answers, then the commands, result and log lines expected
// from them. The table below fills the fields by position, so their order matters.
struct MediaCase
{
    // Ends up in the gtest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* drive;
    // Opcodes in hex, in the order sent, repeats included.
    std::vector<std::string> operations;
    int testResult;
    int code;
    int type;
    // Lines that must be logged; others are not checked, so an empty list checks nothing.
    std::vector<std::string> logLines;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of MediaCase;
// without it a failure message would show the parameter as raw bytes.
void PrintTo(const MediaCase& c, std::ostream* os)
{
    *os << c.name;
}

class MediaTest : public TapeWorld::Fixture, public ::testing::WithParamInterface<MediaCase>
{
protected:
    // The progress object is the callback's context, so it must outlive the progress thread. Its
    // returned flag is set as soon as run is back and before Cleanup, so that a callback coming
    // later than the result can be told apart.
    PluginResult runTest(TapeWorld::Progress& progress)
    {
        const PluginResult r = run(&m_device, 0, &TapeWorld::Progress::callback, &progress);
        {
            std::lock_guard<std::mutex> guard(progress.mutex);
            progress.returned = true;
        }
        Cleanup(&m_device);
        return r;
    }
};

// Test unit ready, mode sense, rewind, send diagnostic: the sequence of a run in which nothing
// fails.
const std::vector<std::string> kAll = {"00", "1A", "01", "1D"};

TEST_P(MediaTest, RunsItsSequence)
{
    const MediaCase& c = GetParam();
    drive(c.drive);
    TapeWorld::Progress progress;
    const PluginResult r = runTest(progress);
    EXPECT_EQ(r.testResult, c.testResult);
    EXPECT_EQ(r.msgCode, c.code);
    EXPECT_EQ(r.eventType, c.type);
    EXPECT_STREQ(r.text, "");
    EXPECT_EQ(operations(), c.operations);
    for (const std::string& line : c.logLines)
        EXPECT_TRUE(logged(line)) << line;
    // A callback after the result would mean that some return path had not joined the progress
    // thread.
    EXPECT_EQ(progress.afterReturn, 0);
}

// A repeated opcode is a retry: a failing rewind shows 01 three times, then its code 678 comes
// back and no 1D follows. A failed mode sense is also tried three times, yet the run goes on and
// passes.
INSTANTIATE_TEST_SUITE_P(
    Drives, MediaTest,
    ::testing::Values(
        MediaCase{"Passes",
                  "",
                  kAll,
                  0,
                  101,
                  0,
                  {"SASTapeDriveMediaTest::proxyUpdateProgress()\n",
                   "SASTapeDriveMediaTest::runTest SendTUR() passed\n",
                   "SasStorelibTalker::Modesense check for WORM Media",
                   "SASTapeDriveMediaTest::runTest SendRewind() passed\n"}},
        MediaCase{"WriteOnceMediaSendNoDiagnostic",
                  "MediumType = 3C\n",
                  {"00", "1A"},
                  1,
                  657,
                  1,
                  {"SasStorelibTalker::Current Media is WORM media"}},
        MediaCase{"NotReady669IsReportedAs606",
                  "Answer 00 = check 2 04 02\n",
                  {"00"},
                  1,
                  606,
                  1,
                  {"SASTapeDriveMediaTest::runTest SendTestUnitReady() \t\t\t\tFAILED - err = "
                   "669 \n"}},
        MediaCase{"NoMedium", "Answer 00 = check 2 3A 00\n", {"00", "00", "00"}, 1, 606, 1, {}},
        MediaCase{"OtherTurFailure", "Answer 00 = check 3 0C 00\n", {"00"}, 1, 654, 1, {}},
        MediaCase{"FailedModeSenseGoesOn",
                  "Answer 1A = check 5 24 00\n",
                  {"00", "1A", "1A", "1A", "01", "1D"},
                  0,
                  101,
                  0,
                  {}},
        MediaCase{"RewindFails",
                  "Answer 01 = check 3 14 00\n",
                  {"00", "1A", "01", "01", "01"},
                  1,
                  678,
                  1,
                  {"SASTapeDriveMediaTest::runTest SendRewind() failed 2\n"}},
        MediaCase{"DiagnosticFails",
                  "Answer 1D = check 4 44 00\n",
                  {"00", "1A", "01", "1D", "1D", "1D"},
                  1,
                  648,
                  2,
                  {"SASTapeDriveMediaTest::runTest SendDiag() failed 2\n",
                   "SendDiagnostic error= 0x2\n", "648 "}},
        MediaCase{"DiagnosticLibraryFailure",
                  "Answer 1D = library 0x8010\n",
                  {"00", "1A", "01", "1D", "1D", "1D"},
                  1,
                  103,
                  2,
                  {"SASTapeDriveMediaTest::runTest SendDiag() failed 3\n"}}),
    [](const ::testing::TestParamInfo<MediaCase>& i) { return i.param.name; });

TEST_F(MediaTest, SendsTheDiagnosticPageWithItsTimeOut)
{
    drive("");
    TapeWorld::Progress progress;
    runTest(progress);
    const std::vector<std::string> c = commands();
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1], "target=9 dir=2 timeout=180 cdb=1A0000000600 len=6 -> 0 scsi=0");
    // The parameter length 08 in the command block matches the eight bytes of the page, and the
    // time-out is ten times that of the mode sense.
    EXPECT_EQ(c[3], "target=9 dir=1 timeout=1800 cdb=1D1200000800 len=8 out=8000000401020100 "
                    "-> 0 scsi=0");
}

TEST_F(MediaTest, ProgressCountsUpByFourAndStopsBeforeTheResult)
{
    drive("");
    TapeWorld::Progress progress;
    runTest(progress);
    std::lock_guard<std::mutex> guard(progress.mutex);
    // The number of updates depends on how the two threads are scheduled, so only the upper limit
    // is fixed.
    ASSERT_LE(progress.percents.size(), 24u);
    for (size_t i = 0; i < progress.percents.size(); ++i)
    {
        // Index 0 holds 4, and index 23 would hold 96.
        EXPECT_EQ(progress.percents[i], static_cast<int>(4 * (i + 1)));
        EXPECT_EQ(progress.states[i], 2);
    }
    EXPECT_EQ(progress.afterReturn, 0);
    // One 30-second wait after every update.
    const std::vector<unsigned int> sleeps = FakeClock::sleeps();
    // The thread looks at the stop flag only at the top of its loop, so each update is followed by
    // its wait even when the test ends meanwhile.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 30000u),
              static_cast<long>(progress.percents.size()));
}

TEST(MediaSupport, AcceptsTapeDrivesOfType71And72)
{
    // Type 1 is a storage controller, which libsasttylog accepts and this plug-in must refuse.
    for (uint32_t type : {71u, 72u, 1u, 63u, 0u})
    {
        GenericSASDevice d{};
        d.deviceType = type;
        EXPECT_EQ(isDeviceSupported(&d), type == 71 || type == 72 ? 1 : 0) << type;
    }
}

} // namespace
