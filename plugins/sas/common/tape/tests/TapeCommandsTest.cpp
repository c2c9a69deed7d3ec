// The tape commands of the talker on the stand-in vendor library: what each sends (from the
// library's journal), what it makes of the drive's answers, and the retry policy of test
// unit ready with the waits it asks of the time seam.
#include "TapeWorld.h"

#include "sas/Log2DebugFile.h"
#include "sas/SASStoreLibTalker.h"
#include "sas/TapeCommands.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Adds a debug log and a talker on the same device record to the base fixture. The talker gets a
// raw pointer to the log, so m_talker is declared after m_log and destroyed before it.
class TapeCommandsTest : public TapeWorld::Fixture
{
protected:
    // The drive with these lines, and a talker with its debug log.
    void drive(const std::string& lines)
    {
        // Qualified because this drive() hides the base one; an unqualified call would recurse.
        // The scenario file is in place before the talker exists.
        TapeWorld::Fixture::drive(lines);
        // The log path depends only on the device record, so a second drive() in one test goes on
        // in the same log file.
        m_log = std::make_unique<SASTest::Log2DebugFile>(&m_device);
        m_talker = std::make_unique<Talker::SASStoreLibTalker>(m_device, m_log.get());
    }

    std::vector<std::string> logMessages()
    {
        // Ends the log before its file is read. The talker still holds the old pointer, so a test
        // must call drive() again before it sends another command.
        m_log.reset();
        return TapeWorld::Fixture::logMessages();
    }

    std::unique_ptr<SASTest::Log2DebugFile> m_log;
    std::unique_ptr<Talker::SASStoreLibTalker> m_talker;
};

using Helper = int (*)(Talker::SASStoreLibTalker&, int32_t&, int32_t&);

// One row of the helper table; the wrappers below give helpers of differing parameters one
// signature so that a plain function pointer can hold each.
struct HelperCase
{
    const char* name;
    Helper helper;
    const char* command; // as journalled
};

int load(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    return Talker::SendLoad(t, false, c, e);
}
int unload(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    return Talker::SendUnload(t, false, c, e);
}
int rewind(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    return Talker::SendRewind(t, false, c, e);
}
int allow(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    return Talker::SendAllowMediumRemoval(t, false, c, e);
}
// Drops the write-once flag, which ModeSenseMarksWriteOnceMedia checks instead.
int modeSense(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    bool worm = false;
    return Talker::SendModeSense(t, false, worm, c, e);
}
// The eight list bytes reappear in the journal as out=8000000401020100, and their count as byte 4
// (08) of the cdb.
int diagnostic(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    const uint8_t list[8] = {0x80, 0, 0, 4, 1, 2, 1, 0};
    return Talker::SendDiagnosticForTape(t, 0, list, sizeof list, c, e);
}
int tur(Talker::SASStoreLibTalker& t, int32_t& c, int32_t& e)
{
    return Talker::SendTURForTape(t, false, c, e);
}

// Load and unload share operation code 1B and differ in byte 4 of the cdb, 01 against 00. Only the
// diagnostic sends data, hence its dir=1 and the out= field.
const HelperCase kHelpers[] = {
    {"tur", tur, "target=9 dir=2 timeout=180 cdb=000000000000 len=32"},
    {"load", load, "target=9 dir=2 timeout=600 cdb=1B0000000100 len=64"},
    {"unload", unload, "target=9 dir=2 timeout=600 cdb=1B0000000000 len=0"},
    {"rewind", rewind, "target=9 dir=2 timeout=600 cdb=010000000000 len=0"},
    {"allow", allow, "target=9 dir=2 timeout=180 cdb=1E0000000000 len=0"},
    {"modeSense", modeSense, "target=9 dir=2 timeout=180 cdb=1A0000000600 len=6"},
    {"diagnostic", diagnostic,
     "target=9 dir=1 timeout=1800 cdb=1D1200000800 len=8 out=8000000401020100"},
};

TEST_F(TapeCommandsTest, EachHelperSendsItsCommandOnceWhenTheDriveAnswers)
{
    for (const HelperCase& h : kHelpers)
    {
        SCOPED_TRACE(h.name);
        // commands() reads the whole journal, so the lines of the previous round must go for the
        // count of one to hold.
        fs::remove(m_journal);
        drive("");
        // 103 and 2 are arbitrary presets: a successful command has to leave both as the caller
        // set them.
        int32_t code = 103;
        int32_t type = 2;
        EXPECT_EQ(h.helper(*m_talker, code, type), 0);
        EXPECT_EQ(code, 103);
        EXPECT_EQ(type, 2);
        // Comparing the whole list, not just its first entry, also proves that a success is not
        // followed by a second attempt.
        EXPECT_EQ(commands(), std::vector<std::string>{std::string(h.command) + " -> 0 scsi=0"});
    }
    // The inquiry is checked outside the table because it returns a string and no code or type.
    // Its cdb asks for 0x24 bytes, which is the journalled len=36.
    const std::string g = "target=9 dir=2 timeout=180 cdb=120000002400 len=36 -> 0 scsi=0";
    fs::remove(m_journal);
    drive("");
    // Starting from "x" shows that the revision is appended to the caller's string, not assigned:
    // "x" becomes "xA1B2".
    std::string revision = "x";
    EXPECT_EQ(Talker::GetTapeFirmware(*m_talker, revision, false), 0);
    EXPECT_EQ(revision, "xA1B2");
    EXPECT_EQ(commands(), std::vector<std::string>{g});
    EXPECT_TRUE(FakeClock::sleeps().empty());
}

// The three senses differ so that the result tells which one was evaluated: code 664 belongs to
// the third, 3B 08, whereas 30 07, the second, gives 655 in the StopLater row below.
TEST_F(TapeCommandsTest, AFailingHelperTriesThreeTimesAndEvaluatesTheLastSense)
{
    struct
    {
        Helper helper;
        uint8_t op;
    } cases[] = {{load, 0x1B},  {unload, 0x1B},    {rewind, 0x01},
                 {allow, 0x1E}, {modeSense, 0x1A}, {diagnostic, 0x1D}};
    for (const auto& c : cases)
    {
        // Two hexadecimal digits and the terminator, as the scenario's Answer key spells an
        // operation code.
        char op[3];
        std::snprintf(op, sizeof op, "%02X", c.op);
        SCOPED_TRACE(op);
        fs::remove(m_journal);
        drive(std::string("Answer ") + op + " = check 3 30 01, check 3 30 07, check 3 3B 08\n");
        int32_t code = 103;
        int32_t type = 2;
        // The return value is the SCSI status of the last attempt, 2 for a check condition.
        EXPECT_EQ(c.helper(*m_talker, code, type), 2);
        EXPECT_EQ(code, 664);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(commands().size(), 3u);
    }
    EXPECT_TRUE(FakeClock::sleeps().empty()) << "the retries do not wait";
}

struct TurCase
{
    const char* name;
    // The code passed in by the caller. It matters to the policy: with 0 and no sense to replace
    // it, the call ends after one attempt.
    int32_t preset;
    // One answer is used up per attempt and the last one repeats, so a single "check 2 3A 00"
    // fails all three attempts.
    const char* answers;
    size_t attempts;
    // In milliseconds. A wait also follows the last failed attempt, so three failures give three
    // waits.
    std::vector<unsigned int> waits;
    int status;
    int32_t code;
    int32_t type;
};

// Joins the parameter interface to the fixture, so the rows run with the same drive(), log and
// talker.
class TurPolicyTest : public TapeCommandsTest, public ::testing::WithParamInterface<TurCase>
{
};

TEST_P(TurPolicyTest, AttemptsWaitsAndFinalCode)
{
    const TurCase& c = GetParam();
    drive(std::string("Answer 00 = ") + c.answers + "\n");
    int32_t code = c.preset;
    int32_t type = 2;
    // The expected return is 0 for success, the SCSI status for a drive error (2 or 8) and 3 when
    // the library call itself fails.
    EXPECT_EQ(Talker::SendTURForTape(*m_talker, false, code, type), c.status);
    EXPECT_EQ(commands().size(), c.attempts);
    EXPECT_EQ(FakeClock::sleeps(), c.waits);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(type, c.type);
}

// For the rows that a single attempt settles.
const std::vector<unsigned int> none;

// The limit is three attempts, but the first 04 04 starts the count anew. In RestartAtTheThird two
// attempts without medium wait 2000 each, then the third counts as the first of three that wait
// 10000, five in all. Later 04 04 answers do not restart it again, or BecomingReadyAlways would
// never end. A success after a failure returns 0 yet keeps the code of that failure, as 606 in
// ReadyAtTheSecond. Where the sense changes no code, the wait is 500.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TurPolicyTest,
    ::testing::Values(
        TurCase{"Ready", 103, "good", 1, none, 0, 103, 2},
        TurCase{"ReadyAtTheSecond", 103, "check 2 3A 00, good", 2, {2000}, 0, 606, 1},
        TurCase{"NoMedium", 103, "check 2 3A 00", 3, {2000, 2000, 2000}, 2, 606, 1},
        TurCase{"BecomingReadyAlways", 103, "check 2 04 04", 3, {10000, 10000, 10000}, 2, 670, 0},
        TurCase{"RestartAtTheThird",
                103,
                "check 2 3A 00, check 2 3A 00, check 2 04 04",
                5,
                {2000, 2000, 10000, 10000, 10000},
                2,
                670,
                0},
        TurCase{"RestartThenReady",
                103,
                "check 2 04 01, check 2 04 04, check 2 04 04, good",
                4,
                {200, 10000, 10000},
                0,
                670,
                0},
        TurCase{"NoSenseRestarts", 103, "check 0 00 00", 3, {10000, 10000, 10000}, 2, 625, 0},
        TurCase{"StopAtOnce", 103, "check 2 04 02", 1, none, 2, 669, 1},
        TurCase{"StopLater", 103, "check 2 28 00, check 3 30 07", 2, {200}, 2, 655, 1},
        TurCase{"DescriptorSenseKeepsThePreset",
                103,
                "check 2 3A 00 72",
                3,
                {500, 500, 500},
                2,
                103,
                1},
        TurCase{"UnchangedRowKeepsThePreset", 103, "check 6 28 01", 3, {500, 500, 500}, 2, 103, 1},
        TurCase{"PresetZeroStops", 0, "library 0x8010", 1, none, 3, 0, 2},
        TurCase{"OtherStatus", 103, "status 8", 3, {500, 500, 500}, 8, 103, 1},
        TurCase{"HardwareNotReady", 103, "check 4 04 03", 1, none, 2, 648, 2}),
    [](const ::testing::TestParamInfo<TurCase>& i) { return i.param.name; });

TEST_F(TapeCommandsTest, TestUnitReadyLogsEachAttempt)
{
    drive("Answer 00 = check 2 3A 00, good\n");
    int32_t code = 103;
    int32_t type = 2;
    ASSERT_EQ(Talker::SendTURForTape(*m_talker, false, code, type), 0);
    // The first line comes from opening the log in drive(), the next four from the failed attempt
    // and the last three from the retry. The sense values are logged in hexadecimal, and 1:9 is
    // the controller and target.
    const std::vector<std::string> expected = {
        "Open succeeded on output file: " + m_logDir + "/tape_Tape0-9.log",
        "SendTURForTape: ",
        "SendTURForTape: Failed",
        "EvaluateSenseBuffer : Sense Buffer -> (2,3a,0)",
        "EvaluateSenseBuffer : Currnt Sense Buffer -> (2,3a,0)",
        "SendTURForTape: ",
        "SendTURForTape: Retry Attempt - 1: CtrlId:DeviceId = 1:9",
        "SendTURForTape: Passed: CtrlId:DeviceId = 1:9",
    };
    EXPECT_EQ(logMessages(), expected);
}

TEST_F(TapeCommandsTest, ModeSenseMarksWriteOnceMedia)
{
    drive("MediumType = 3C\n");
    // A value other than 0, so that the reset to 0 for write-once media shows, and so does its
    // absence in the second half.
    m_talker->setPercentComplete(40);
    bool worm = false;
    int32_t code = 103;
    int32_t type = 2;
    // Write-once media are no failure of the command: it returns 0, and the caller learns of them
    // from the flag and code 657.
    EXPECT_EQ(Talker::SendModeSense(*m_talker, true, worm, code, type), 0);
    EXPECT_TRUE(worm);
    EXPECT_EQ(code, 657);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(m_talker->getPercentComplete(), 0);
    const std::vector<std::string> log = logMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "SasStorelibTalker::Modesense check for WORM Media");
    EXPECT_EQ(log[2], "SasStorelibTalker::Current Media is WORM media");

    // Needed for more than the new medium type: logMessages() above ended the log, and this builds
    // a new log and talker.
    drive("MediumType = 3B\n");
    worm = false;
    code = 103;
    m_talker->setPercentComplete(40);
    EXPECT_EQ(Talker::SendModeSense(*m_talker, false, worm, code, type), 0);
    EXPECT_FALSE(worm);
    EXPECT_EQ(code, 103);
    EXPECT_EQ(m_talker->getPercentComplete(), 40);
}

TEST_F(TapeCommandsTest, SendDiagnosticLogsItsStatusSenseAndCode)
{
    drive("Answer 1D = check 4 44 00\n");
    int32_t code = 103;
    int32_t type = 2;
    // A null list of length 0 is accepted; the journal line at the end shows it as a zero length
    // byte in the cdb and an empty out=.
    EXPECT_EQ(Talker::SendDiagnosticForTape(*m_talker, 0, nullptr, 0, code, type), 2);
    EXPECT_EQ(code, 648);
    EXPECT_EQ(type, 2);
    std::vector<std::string> log = logMessages();
    // The three attempts of the pass-through, then the helper's lines.
    const auto first = std::find(log.begin(), log.end(), "SendDiagnostic error= 0x2");
    // Must stop the test here, since first + 1 below is not valid for the end iterator.
    ASSERT_NE(first, log.end());
    std::vector<std::string> rest(first + 1, log.end());
    std::vector<std::string> expected;
    // The sense data for "check 4 44 00": the key 04 stands at byte 2, and 44 and 00 at bytes 12
    // and 13.
    const char* sense[32] = {"70", "00", "04", "00", "00", "00", "00", "18", "00", "00", "00",
                             "00", "44", "00", "00", "00", "00", "00", "00", "00", "00", "00",
                             "00", "00", "00", "00", "00", "00", "00", "00", "00", "00"};
    // Each byte is a log message of its own and so takes a line, with the blank that follows it.
    for (const char* b : sense)
        expected.push_back(std::string(b) + " ");
    expected.push_back(""); // the newline alone
    expected.push_back("EvaluateSenseBuffer : Sense Buffer -> (4,44,0)");
    expected.push_back("EvaluateSenseBuffer : Currnt Sense Buffer -> (4,44,0)");
    expected.push_back("648 ");
    EXPECT_EQ(rest, expected);
    EXPECT_EQ(
        commands().back(),
        "target=9 dir=1 timeout=1800 cdb=1D1200000000 len=0 out= -> 0 scsi=2 sense=70/04/44/00");
}

TEST_F(TapeCommandsTest, FirmwareRevisionStopsAtANulAndAFailureLeavesItAlone)
{
    // Eight header bytes, then 24 filler bytes up to byte 31, so that the four bytes appended in
    // the scenario fall on the revision field at bytes 32 to 35.
    std::string inquiry = "01 80 05 02 1F 00 00 00";
    for (int i = 8; i < 32; ++i)
        inquiry += " 41";
    drive("Data 12 = " + inquiry + " 42 35 00 39\n");
    std::string revision;
    EXPECT_EQ(Talker::GetTapeFirmware(*m_talker, revision, false), 0);
    // 42 35 are "B5"; the 00 ends the text and the 39 behind it is dropped.
    EXPECT_EQ(revision, "B5");

    drive("Answer 12 = check 5 24 00\n");
    revision = "keep";
    // Unlike the other helpers this one returns 3, not the SCSI status 2, when the drive answers
    // with a check condition.
    EXPECT_EQ(Talker::GetTapeFirmware(*m_talker, revision, false), 3);
    EXPECT_EQ(revision, "keep");
    const std::vector<std::string> log = logMessages();
    // Searched for rather than compared as a list, because the file also holds the lines of the
    // first drive above.
    EXPECT_NE(std::find(log.begin(), log.end(), "SASStoreLibTalker::SendInquiry() Failed"),
              log.end());
}

} // namespace
