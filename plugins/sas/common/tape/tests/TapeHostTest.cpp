// The three built tape plug-ins through sashost on the stand-in vendor library: results,
// progress, the commands in the library's journal and the debug log's lines.
#include "HostFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// The drive at controller 1, target 9, in a package directory of its own.
class Drive
{
public:
    // The given lines follow the [tape 1 9] heading and so belong to that drive; the caller ends
    // each of them with a newline. The time scale stands before the scenario and applies to the
    // whole package.
    explicit Drive(const std::string& lines, double timeScale = 1)
        : m_package("TimeScale = " + std::to_string(timeScale) + "\n[scenario s]\n[tape 1 9]\n" +
                    lines)
    {
    }

    // sashost with the plug-in on this drive (device type 71, debug level 3), its waits scaled.
    HostRun run(const std::string& plugin, std::vector<std::string> extra = {}) const
    {
        // One directory serves as log, output and package directory, so the journal and the debug
        // log are both found through m_package.
        std::vector<std::string> args = {"--type=71",
                                         "--ctrl=1",
                                         "--device=9",
                                         "--level=3",
                                         "--log-dir=" + m_package.path(),
                                         "--output-dir=" + m_package.path(),
                                         "--package-dir=" + m_package.path(),
                                         "--name=Tape0",
                                         "--prefix=tape"};
        // Appended last so that an extra option can replace a default: RefusesTapeDrivesOfType72
        // passes --type=72 after the --type=71 above.
        args.insert(args.end(), extra.begin(), extra.end());
        return host(plugin, args);
    }

    // The operation codes of the 6/0 commands, in order.
    std::vector<std::string> operations() const
    {
        std::vector<std::string> out;
        // Takes the two digits after "cdb=", so "cdb=1B0000000100" gives "1B". Load and unload
        // therefore look alike here and are told apart by position.
        for (const std::string& l : commands())
            out.push_back(l.substr(l.find("cdb=") + 4, 2));
        return out;
    }

    // The 6/0 lines from "target=" on.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        // Other kinds of journal lines are skipped; the 7 is the length of "sl 6/0 ".
        for (const std::string& l : m_package.journal())
            if (l.compare(0, 7, "sl 6/0 ") == 0)
                out.push_back(l.substr(l.find("target=")));
        return out;
    }

    // Whether the debug log holds this message (its final newline ends the line).
    bool logged(std::string message) const
    {
        if (!message.empty() && message.back() == '\n')
            message.pop_back();
        // The log's name is made of the prefix, the device name and the id given in run(). The
        // first 19 characters of a line are its time prefix, and shorter lines cannot match.
        for (const std::string& l : linesOf(readFile(m_package.file("tape_Tape0-9.log"))))
            if (l.size() >= 19 && l.substr(19) == message)
                return true;
        return false;
    }

private:
    PackageDir m_package;
};

std::vector<std::string> progressLines(const HostRun& r)
{
    std::vector<std::string> out;
    for (const std::string& l : linesOf(r.out))
        if (l.compare(0, 9, "progress:") == 0)
            out.push_back(l);
    return out;
}

// Expected lines for these percentages; a plug-in reports state 2 at every update, also in a run
// that fails later.
std::vector<std::string> progressOf(std::vector<int> percents)
{
    std::vector<std::string> out;
    for (int p : percents)
        out.push_back("progress: state=2 percent=" + std::to_string(p));
    return out;
}

std::string resultOf(const HostRun& r)
{
    return lineStarting(r.out, "result: ");
}

// The expected line in the form resultOf() extracts: result(0, 101, 0) is a pass, and a failure
// has 1 with its own code and type.
std::string result(int testResult, int code, int type)
{
    return resultLine(testResult, code, type);
}

// One drive scenario and all that the eject plug-in must show for it. The progress list ends where
// the sequence ends, so a failing row has fewer entries than a passing one.
struct EjectCase
{
    const char* name;
    const char* drive;
    std::vector<std::string> operations;
    std::vector<int> progress;
    std::string result;
    int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const EjectCase& c, std::ostream* os)
{
    *os << c.name;
}

class TapeEjectHostTest : public ::testing::TestWithParam<EjectCase>
{
};

// The exit status, result line, progress and commands are all checked with EXPECT, so a failing
// row shows every difference at once.
TEST_P(TapeEjectHostTest, RunsItsSequence)
{
    const EjectCase& c = GetParam();
    const Drive drive(c.drive);
    const HostRun r = drive.run("libsastapeeject");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(resultOf(r), c.result);
    EXPECT_EQ(progressLines(r), progressOf(c.progress));
    EXPECT_EQ(drive.operations(), c.operations);
}

// In order: test unit ready, load, test unit ready, rewind, allow medium removal, unload.
const std::vector<std::string> kEjectAll = {"00", "1B", "00", "01", "1E", "1B"};

// Codes 653 and 655 from the first test unit ready skip the load, the second test unit ready and
// the rewind, and with them the 30 percent update. Code 669 goes on to the load, while 656 ends
// the run before any progress. In FailsAtTheUnload the "good" serves the load and the check then
// repeats, so the unload is tried three times and progress stops at 80.
INSTANTIATE_TEST_SUITE_P(
    Drives, TapeEjectHostTest,
    ::testing::Values(
        EjectCase{"Passes", "", kEjectAll, {20, 30, 40, 60, 80, 95}, result(0, 101, 0), 0},
        EjectCase{"Skips653",
                  "Answer 00 = check 2 30 01\n",
                  {"00", "1E", "1B"},
                  {20, 40, 60, 80, 95},
                  result(0, 101, 0),
                  0},
        EjectCase{"Skips655",
                  "Answer 00 = check 2 30 07\n",
                  {"00", "1E", "1B"},
                  {20, 40, 60, 80, 95},
                  result(0, 101, 0),
                  0},
        EjectCase{"GoesOnAfter669",
                  "Answer 00 = check 2 04 02, good\n",
                  kEjectAll,
                  {20, 30, 40, 60, 80, 95},
                  result(0, 101, 0),
                  0},
        EjectCase{
            "FailsOnAnotherCode", "Answer 00 = check 3 31 00\n", {"00"}, {}, result(1, 656, 1), 1},
        EjectCase{"FailsAtTheUnload",
                  "Answer 1B = good, check 5 53 02\n",
                  {"00", "1B", "00", "01", "1E", "1B", "1B", "1B"},
                  {20, 30, 40, 60, 80},
                  result(1, 607, 2),
                  1}),
    [](const ::testing::TestParamInfo<EjectCase>& i) { return i.param.name; });

TEST(TapeEjectHostTest, RefusesTapeDrivesOfType72)
{
    const Drive drive("");
    // Asks only whether the device is supported, so the check is on that line and not on a result.
    const HostRun r = drive.run("libsastapeeject", {"--type=72", "--supported-only"});
    EXPECT_NE(r.out.find("isDeviceSupported: 0"), std::string::npos) << r.out;
}

struct LevelCase
{
    const char* expected;
    const char* drive;
    bool passes;
};

TEST(TapeFirmwareHostTest, ComparesLevels)
{
    // Equal digits do not suffice: "12.3" and "12-3" fail on the separator alone. A longer
    // expected level passes if the drive's level matches its beginning, as "B5A1" does for
    // "B5A1XYZ9". Four dots on both sides fail although the texts are equal, as they hold no
    // letter or digit to compare.
    const LevelCase cases[] = {
        {"B5A1", "B5A2", true},     // a greater drive level
        {"B5A1", "B5A0", false},    // a smaller one
        {"b5a1", "B5A1", true},     // case
        {"12.3", "12-3", false},    // separators must match
        {"12#3", "12x3", true},     // other characters are skipped
        {"B5A1XYZ9", "B5A1", true}, // an expected level of all eight characters
        {"....", "....", false},
    };
    for (const LevelCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.expected) + " / " + c.drive);
        const Drive drive(std::string("Revision = \"") + c.drive + "\"\n");
        const HostRun r = drive.run("libsastapefw", {std::string("--firmware=") + c.expected});
        EXPECT_EQ(r.status, c.passes ? 0 : 1) << r.out << r.err;
        EXPECT_EQ(resultOf(r), c.passes ? result(0, 101, 0) : result(1, 644, 0));
        // The same three updates for either outcome: a level that is too low changes the result,
        // not the progress.
        EXPECT_EQ(progressLines(r), progressOf({25, 50, 75}));
        EXPECT_TRUE(drive.logged(std::string("Config file fw is ") + c.expected));
        EXPECT_TRUE(drive.logged(std::string("Current Inq fw is ") + c.drive));
        EXPECT_EQ(drive.operations(), (std::vector<std::string>{"00", "12"}));
    }
}

TEST(TapeMediaHostTest, PassesAndSendsTheDiagnosticPage)
{
    const Drive drive("");
    const HostRun r = drive.run("libsastapemedia");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(resultOf(r), result(0, 101, 0));
    const std::vector<std::string> c = drive.commands();
    // An assertion, because c[3] below exists only if all four commands were sent.
    ASSERT_EQ(drive.operations(), (std::vector<std::string>{"00", "1A", "01", "1D"}));
    EXPECT_EQ(c[3], "target=9 dir=1 timeout=1800 cdb=1D1200000800 len=8 out=8000000401020100 "
                    "-> 0 scsi=0");
}

TEST(TapeMediaHostTest, WriteOnceMediaEndTheTestBeforeTheDiagnostic)
{
    const Drive drive("MediumType = 3C\n");
    const HostRun r = drive.run("libsastapemedia");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(resultOf(r), result(1, 657, 1));
    // No rewind and no diagnostic follow: code 657 fails the test right after the mode sense.
    EXPECT_EQ(drive.operations(), (std::vector<std::string>{"00", "1A"}));
}

TEST(TapeMediaHostTest, NotReady669IsReportedAsNoMedium)
{
    const Drive drive("Answer 00 = check 2 04 02\n");
    const HostRun r = drive.run("libsastapemedia");
    // The sense 04 02 is code 669 in the talker, but this plug-in reports it as 606, where the
    // eject plug-in carries on with the load.
    EXPECT_EQ(resultOf(r), result(1, 606, 1));
    EXPECT_EQ(drive.operations(), std::vector<std::string>{"00"});
}

TEST(TapeMediaHostTest, ALongDiagnosticShows96PercentToTheEnd)
{
    // An hour of simulated diagnostic, at the scale of the plug-in's waits: its 24 updates
    // of 30 s are over long before it.
    const Drive drive("Seconds 1D = 3600\n", 1000);
    const HostRun r = drive.run("libsastapemedia");
    EXPECT_EQ(resultOf(r), result(0, 101, 0));
    std::vector<int> expected;
    // The updates rise by 4 up to 96, which makes 24 of them. At 30 s each they take 720 s of the
    // 3600 s, and no further line appears for the rest.
    for (int p = 4; p <= 96; p += 4)
        expected.push_back(p);
    EXPECT_EQ(progressLines(r), progressOf(expected));
}

} // namespace
