// zorbix as its users see it: the staged program over the simulated machine, from its
// command line to its output and exit status.
#include "ProgramHarness.h"
#include "XmlCheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

const std::string STARTING_LOG = "Starting log...\n";
const std::string NOT_ROOT =
    "You must be logged in as an administrator in order to run this program.\n";
const std::string IN_USE = "System resources (required for this device/test) are already in "
                           "use by another diagnostics instance.\n";
const std::string QLN_RUNNING = "Quillon (QLN) is running. Retry after it is over.\n";
const std::string ABORTING = "Aborting. Please wait...\n";
const std::string NOTHING_QUEUED =
    "\nNo matching device/test pair was found while queuing diagnostic test(s).\n";
const std::string OUTPUT_LOST = "zorbix: standard output could not be written\n";
const char* const UPDATE_LOCK = "/var/lock/.qlinst";

const Strings DIMMS = {"DIMM_A1", "DIMM_A2", "DIMM_B1", "DIMM_B2"};
const Strings MEMORY_TESTS = {"Quick Memory Test", "Full Memory Pattern Test",
                              "Memory Address Test"};

std::string usageText()
{
    return readText(ZORBIX_GOLDEN "/usage.txt");
}

std::string name(const Strings& args)
{
    std::string text = "zorbix";
    for (const std::string& a : args)
        text += " " + a;
    return text;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class ProgramTest : public ::testing::Test
{
protected:
    void TearDown() override { std::remove(UPDATE_LOCK); }
};

} // namespace

// The usage text and the texts of refused commands, byte for byte, with their statuses.
TEST_F(ProgramTest, UsageAndRefusedCommands)
{
    struct Case
    {
        Strings args;
        int status;
        std::string out;
    };
    const std::string usage = usageText();
    ASSERT_FALSE(usage.empty());
    const Case cases[] = {
        {{}, 0, usage},
        {{"--help"}, 0, usage},
        {{"memory"}, 3, usage},
        {{"--show"}, 3, usage},
        {{"--help", "memory"}, 3, usage},
        {{"memory", "--help", "fmt=xml"}, 3, usage},
        {{"memory", "--run", "details=true"}, 3, usage},
        {{"disk9", "--run"}, 3, "Device class is not supported\n"},
        {{"memory", "--show", "test", "device-index=1"},
         3,
         "device-index option is not allowed with \"--show test\"\n"},
        {{"memory", "--show", "device", "test-index=1"},
         3,
         "test-index option is not allowed with \"--show device\"\n"},
        {{"memory", "--show", "device-index=1", "details=true"},
         3,
         "details option is allowed only with \"--show device\"\n"},
        {{"memory", "--run", "passes=5", "time=10"},
         3,
         "The passes and time options cannot be used together. Either use passes option or "
         "time option, to execute the diagnostic test.\n"},
        {{"memory", "--run", "passes=1000"},
         3,
         "Bad passes value : 1000. It should be a positive integer between 1 and 999.\n"},
        {{"memory", "--run", "time=4"},
         3,
         "Bad time value : 4. It should be within the range 5 and 4320.\n"},
        {{"memory", "--run", "device-index=2147483648"},
         3,
         "Bad device index passed : 2147483648\n"},
        {{"memory", "--show", "fmt=html"}, 3, "Bad format option value passed : html\n"},
    };
    Stage stage;
    for (const Case& c : cases)
    {
        const Outcome o = runZorbix(stage, c.args);
        EXPECT_EQ(c.status, o.status) << name(c.args);
        EXPECT_EQ(c.out, o.out) << name(c.args);
        EXPECT_EQ(STARTING_LOG, o.err) << name(c.args);
    }
    // The grammar starts no library work.
    EXPECT_TRUE(stage.journal("enumerate").empty());
    EXPECT_TRUE(stage.journal("queueTest").empty());
}

TEST_F(ProgramTest, RefusesAUserWhoIsNotRoot)
{
    Stage stage;
    for (const Strings& args :
         {Strings{}, Strings{"--help"}, Strings{"memory", "--run"}, Strings{"--show", "all"}})
    {
        const Outcome o = runZorbix(stage, args, Zorbix::NOBODY);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ(NOT_ROOT, o.out) << name(args);
    }
    EXPECT_FALSE(exists("/var/tmp/_zorbix_memory"));
}

TEST_F(ProgramTest, ShowsDevicesAndTestsInEveryFormat)
{
    struct Case
    {
        Strings args;
        Strings shown;    // texts the answer holds
        Strings notShown; // texts it must not hold
        bool xml;
    };
    const Case cases[] = {
        {{"memory", "--show"},
         {"DIMM_A1", "DIMM_A2", "DIMM_B1", "DIMM_B2", "Quick Memory Test",
          "Full Memory Pattern Test", "Memory Address Test"},
         {},
         false},
        {{"memory", "--show", "all", "fmt=tbl"},
         {"DIMM_A1", "DIMM_B2", "Memory Address Test"},
         {},
         false},
        {{"MEMORY", "--SHOW", "FMT=XML"}, {"DIMM_A1", "DIMM_B2", "Memory Address Test"}, {}, true},
        {{"memory", "--show", "device", "device-index=2"},
         {"DIMM_A2"},
         {"DIMM_A1", "DIMM_B1", "DIMM_B2", "Quick Memory Test"},
         false},
        {{"memory", "--show", "device", "details=true", "fmt=tbl"},
         {"DIMM_A1", "85A1F3C2"},
         {},
         false},
        {{"memory", "--show", "test", "test-index=3", "fmt=xml"},
         {"Memory Address Test"},
         {"Quick Memory Test", "DIMM_A1"},
         true},
        {{"network", "--show", "device", "fmt=lst"}, {"LOM1", "LOM2"}, {"DIMM_A1"}, false},
    };
    Stage stage;
    for (const Case& c : cases)
    {
        const Outcome o = runZorbix(stage, c.args);
        EXPECT_EQ(0, o.status) << name(c.args);
        EXPECT_EQ(STARTING_LOG, o.err) << name(c.args);
        for (const std::string& text : c.shown)
            EXPECT_NE(std::string::npos, o.out.find(text)) << name(c.args) << ": " << text;
        for (const std::string& text : c.notShown)
            EXPECT_EQ(std::string::npos, o.out.find(text)) << name(c.args) << ": " << text;
        EXPECT_EQ(c.xml, o.out.compare(0, 5, "<?xml") == 0) << name(c.args);
        if (c.xml)
        {
            EXPECT_TRUE(TestSupport::isWellFormed(o.out)) << name(c.args) << "\n" << o.out;
        }
    }
    // Show jobs queue nothing, and leave no lock behind.
    EXPECT_TRUE(stage.journal("queueTest").empty());
    EXPECT_FALSE(exists("/var/tmp/_zorbix_memory"));
}

// The main job of ./dev.sh run, in every format: twelve requests of two passes, all passed.
TEST_F(ProgramTest, RunsTestsInEveryFormat)
{
    struct Case
    {
        const char* format;
        std::string verdict;
        bool xml;
    };
    const Case cases[] = {
        {"fmt=lst", "Overall Result : passed", false},
        {"fmt=tbl", "Overall Result : passed", false},
        {"fmt=xml", "<overall label=\"Overall Result\">passed</overall>", true},
    };
    for (const Case& c : cases)
    {
        Stage stage;
        const Strings args = {"memory", "--run", "passes=2", c.format};
        const Outcome o = runZorbix(stage, args);
        EXPECT_EQ(0, o.status) << name(args) << "\n" << o.out;
        EXPECT_EQ(STARTING_LOG, o.err) << name(args);
        EXPECT_NE(std::string::npos, o.out.find(c.verdict)) << name(args) << "\n" << o.out;
        // The answer of fmt=xml, after the progress dots, is one well-formed document.
        const auto xmlStart = o.out.find("<?xml");
        EXPECT_EQ(c.xml, xmlStart != std::string::npos) << name(args);
        if (c.xml && xmlStart != std::string::npos)
        {
            EXPECT_TRUE(TestSupport::isWellFormed(o.out.substr(xmlStart))) << o.out;
        }
        for (const std::string& text : DIMMS)
            EXPECT_NE(std::string::npos, o.out.find(text)) << name(args) << ": " << text;
        EXPECT_EQ(std::string::npos, o.out.find("failed")) << name(args);
        const Strings queued = stage.journal("queueTest");
        EXPECT_EQ(12u, queued.size()) << name(args);
        for (const std::string& line : queued)
            EXPECT_NE(std::string::npos, line.find(" passes=2 ")) << line;
        EXPECT_FALSE(exists("/var/tmp/_zorbix_memory"));
    }
}

// Every verdict has its exit status.
TEST_F(ProgramTest, ExitStatusTellsTheVerdict)
{
    struct Case
    {
        Strings args;
        int status;
        std::string verdict; // in the answer
    };
    const Case cases[] = {
        {{"memory", "--run"}, 0, "Overall Result : passed"},
        {{"cpu", "--run", "fmt=tbl"}, 0, "Overall Result : passed"},
        {{"network", "--run"}, 1, "Overall Result : warning"},
        {{"cddvd", "--run", "fmt=xml"}, 1, "<overall label=\"Overall Result\">warning</overall>"},
        {{"disk", "--run", "fmt=tbl"}, 2, "Overall Result : failed"},
        // Nothing queued is no success.
        {{"memory", "--run", "device-index=9"}, 3, NOTHING_QUEUED},
    };
    Stage stage;
    for (const Case& c : cases)
    {
        const Outcome o = runZorbix(stage, c.args);
        EXPECT_EQ(c.status, o.status) << name(c.args) << "\n" << o.out;
        EXPECT_NE(std::string::npos, o.out.find(c.verdict)) << name(c.args) << "\n" << o.out;
    }
    EXPECT_EQ(NOTHING_QUEUED, runZorbix(stage, {"memory", "--run", "device-index=5"}).out);
}

// A second process on the same class is refused while the first runs, in any spelling of
// the class; other classes are free; the class is free again once the first has ended.
TEST_F(ProgramTest, OneProcessPerDeviceClass)
{
    Stage stage(5);
    Zorbix first(stage, {"memory", "--run", "passes=5", "fmt=tbl"});
    ASSERT_TRUE(eventually([&] { return !stage.journal("queueTest").empty(); }));

    for (const Strings& args :
         {Strings{"memory", "--run"}, Strings{"MEMORY", "--run"}, Strings{"Memory", "--show"}})
    {
        const Outcome second = runZorbix(stage, args);
        EXPECT_EQ(3, second.status) << name(args);
        EXPECT_EQ(IN_USE, second.out) << name(args);
    }
    // Help, the class list and other classes take no lock of memory.
    EXPECT_EQ(0, runZorbix(stage, {"memory", "--help"}).status);
    EXPECT_EQ(0, runZorbix(stage, {"--show", "all"}).status);
    EXPECT_EQ(0, runZorbix(stage, {"cpu", "--show"}).status);

    const Outcome firstEnd = first.wait();
    EXPECT_EQ(0, firstEnd.status) << firstEnd.out;
    EXPECT_NE(std::string::npos, firstEnd.out.find("Overall Result : passed"));
    EXPECT_FALSE(exists("/var/tmp/_zorbix_memory"));
    EXPECT_EQ(0, runZorbix(stage, {"memory", "--show", "device"}).status);
}

// Ctrl-C during a run of several passes aborts every incomplete request, once; the program
// still prints the result of what ran.
TEST_F(ProgramTest, InterruptAbortsWhatTheAbortRuleAllows)
{
    Stage stage(5);
    Zorbix run(stage, {"memory", "--run", "passes=50", "fmt=tbl"});
    // Every request queued and two dots printed: the controller and zorbix share one clock,
    // so at least three simulated seconds have passed and the first test of every module
    // (one second a pass) has results to report.
    ASSERT_TRUE(eventually(
        [&] { return stage.journal("queueTest").size() == 12 && count(run.out(), ".") >= 2; }));
    run.interrupt();
    ASSERT_TRUE(eventually([&] { return run.out().find(ABORTING) != std::string::npos; }));
    run.interrupt();
    const Outcome o = run.wait();
    EXPECT_EQ(2u, count(o.out, ABORTING)) << o.out;
    EXPECT_NE(std::string::npos, o.out.find("Overall Result : ")) << o.out;
    for (const std::string& text : DIMMS)
        EXPECT_NE(std::string::npos, o.out.find(text)) << text;
    // Aborted requests have no result of their own: the verdict is no success.
    EXPECT_EQ(1, o.status) << o.out;
    const Strings aborts = stage.journal("abortTest");
    EXPECT_EQ(12u, aborts.size());
    for (int id = 1; id <= 12; ++id)
        EXPECT_EQ(1, std::count(aborts.begin(), aborts.end(),
                                "abortTest " + std::to_string(id) + " -> 0"))
            << "request " << id;
}

// Ctrl-C during single-pass requests aborts those of tests that can abort; the request of
// the test that cannot runs to its end and is reported.
TEST_F(ProgramTest, InterruptSparesASinglePassOfATestThatCannotAbort)
{
    Stage stage(1);
    // The three memory tests on one module, one after the other: quick and pattern tests can
    // abort, the address test cannot.
    Zorbix run(stage, {"memory", "--run", "device-index=1", "fmt=tbl"});
    ASSERT_TRUE(eventually([&] { return stage.journal("queueTest").size() == 3; }));
    run.interrupt();
    const Outcome o = run.wait();
    EXPECT_EQ(1u, count(o.out, ABORTING)) << o.out;
    // The quick test (1 simulated second) may have ended before the interrupt came.
    const Strings aborts = stage.journal("abortTest");
    EXPECT_EQ(1, std::count(aborts.begin(), aborts.end(), "abortTest 2 -> 0"));
    EXPECT_EQ(aborts.size(), 1 + std::count(aborts.begin(), aborts.end(), "abortTest 1 -> 0"));
    const size_t address = o.out.find("Memory Address Test");
    ASSERT_NE(std::string::npos, address) << o.out;
    EXPECT_NE(std::string::npos, o.out.find("passed", address)) << o.out;
    EXPECT_EQ(1, o.status) << o.out;
}

// Ctrl-C aborts the waiting requests before the running one, so that the controller starts
// none of them: the three tests of one module run one after the other, and only the first
// (five passes of one second) runs when the interrupt comes.
TEST_F(ProgramTest, InterruptAbortsWaitingRequestsFirst)
{
    Stage stage(1);
    Zorbix run(stage, {"memory", "--run", "device-index=1", "passes=5", "fmt=tbl"});
    // Two dots: three seconds have passed, so the first test has results.
    ASSERT_TRUE(eventually(
        [&] { return stage.journal("queueTest").size() == 3 && count(run.out(), ".") >= 2; }));
    run.interrupt();
    const Outcome o = run.wait();
    EXPECT_EQ(1u, count(o.out, ABORTING)) << o.out;
    EXPECT_EQ((Strings{"abortTest 2 -> 0", "abortTest 3 -> 0", "abortTest 1 -> 0"}),
              stage.journal("abortTest"));
    // The tests behind the first never ran: none of them has a result.
    for (const char* test : {"Full Memory Pattern Test", "Memory Address Test"})
    {
        const size_t at = o.out.find(test);
        ASSERT_NE(std::string::npos, at) << test << "\n" << o.out;
        const size_t end = o.out.find('\n', at);
        EXPECT_EQ(std::string::npos, o.out.substr(at, end - at).find("passed")) << o.out;
    }
    EXPECT_EQ(1, o.status) << o.out;
}

TEST_F(ProgramTest, ClassListAndClassHelp)
{
    Stage stage;
    const Outcome all = runZorbix(stage, {"--SHOW", "All"});
    EXPECT_EQ(0, all.status);
    for (const char* text : {"memory", "System memory modules (DIMMs)", "cpu", "network", "cddvd",
                             "disk", "raid", "tape", "Tape drives and tape libraries"})
        EXPECT_NE(std::string::npos, all.out.find(text)) << text << "\n" << all.out;

    const Outcome help = runZorbix(stage, {"memory", "--help"});
    EXPECT_EQ(0, help.status);
    EXPECT_NE(std::string::npos, help.out.find("Memory Address Test")) << help.out;
    // The help of the class is found whatever the case it is typed in.
    EXPECT_EQ(help.out, runZorbix(stage, {"MEMORY", "--HELP"}).out);
    // Neither starts the controller's enumeration.
    EXPECT_TRUE(stage.journal("enumerate").empty());
}

// While an update package is installed, show and run jobs are refused; the class list and
// the help still work.
TEST_F(ProgramTest, UpdatePackageBeingInstalled)
{
    Stage stage;
    writeText(UPDATE_LOCK, "");
    for (const Strings& args : {Strings{"memory", "--show"}, Strings{"memory", "--run"}})
    {
        const Outcome o = runZorbix(stage, args);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ(QLN_RUNNING, o.out) << name(args);
    }
    EXPECT_TRUE(stage.journal("queueTest").empty());
    EXPECT_EQ(0, runZorbix(stage, {"--show", "all"}).status);
    EXPECT_EQ(0, runZorbix(stage, {"memory", "--help"}).status);
    std::remove(UPDATE_LOCK);
    EXPECT_EQ(0, runZorbix(stage, {"memory", "--show"}).status);
}

// Lock-name entries that the lock library refuses stop every job, with the reason on
// standard error and nothing on standard output.
TEST_F(ProgramTest, RefusedLockEntries)
{
    Stage stage;
    stage.setConfig("ResourceLock", "memory", "nosuch");
    for (const Strings& args : {Strings{"--show", "all"}, Strings{"cpu", "--show"}})
    {
        const Outcome o = runZorbix(stage, args);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ("", o.out) << name(args);
        EXPECT_EQ(STARTING_LOG + "Error in setting lock info - Lock key entry not found - nosuch\n",
                  o.err)
            << name(args);
    }
}

// A controller that cannot start is an error of the program, not a machine without devices.
TEST_F(ProgramTest, ControllerThatDoesNotStart)
{
    Stage stage;
    stage.setController("Packages", "");
    for (const Strings& args : {Strings{"memory", "--show"}, Strings{"memory", "--run"}})
    {
        const Outcome o = runZorbix(stage, args);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ("", o.out) << name(args);
        EXPECT_NE(std::string::npos, o.err.find("tessel.cfg")) << o.err;
    }
    // The class list and the help need no controller.
    EXPECT_EQ(0, runZorbix(stage, {"--show", "all"}).status);
}

// A lock that cannot be released (its FIFO is gone) fails the job, unless a test run
// recorded a verdict: the verdict stands.
TEST_F(ProgramTest, LockThatCannotBeReleased)
{
    struct Case
    {
        Strings args;
        int status;
    };
    const Case cases[] = {
        // The surface scan of the disk in Bay 2 fails.
        {{"disk", "--run", "device-index=3", "test-index=3", "passes=2"}, 2},
        {{"disk", "--show", "device"}, 3},
    };
    for (const Case& c : cases)
    {
        // Slow enough to pull the lock away while the job runs: the show job's enumeration
        // takes 0.8 simulated seconds.
        Stage stage(c.status == 3 ? 0.4 : 2);
        Zorbix job(stage, c.args);
        ASSERT_TRUE(eventually([] { return exists("/var/tmp/_zorbix_storage"); })) << name(c.args);
        ASSERT_EQ(0, std::remove("/var/tmp/_zorbix_storage"));
        const Outcome o = job.wait();
        EXPECT_EQ(c.status, o.status) << name(c.args) << "\n" << o.out;
    }
}

// With LogLevel 2 the log holds the start and stop of the program and every argument.
TEST_F(ProgramTest, LogOfTheProgram)
{
    Stage stage;
    stage.setConfig("GlobalSettings", "LogLevel", "2");
    EXPECT_EQ(0, runZorbix(stage, {"memory", "--help"}).status);
    const std::string log = readText(stage.bin() + "/briskcli.log");
    size_t at = 0;
    for (const char* line : {"[INFO] Starting briskcli application", "[INFO] CLI Arg 2 : memory",
                             "[INFO] CLI Arg 3 : --help", "[INFO] Stoping briskcli application"})
    {
        at = log.find(line, at);
        ASSERT_NE(std::string::npos, at) << line << "\n" << log;
    }
}

// Keys whose text the escaping rule changes in a document are run like any other: every
// pair of the class is queued and the run passes, with nothing on standard error.
TEST_F(ProgramTest, RunsDevicesWhoseKeysEscapingChanges)
{
    struct Case
    {
        const char* what;
        std::string from; // a line of memory.pkg
        std::string to;
    };
    const std::string location = "Location = DIMM_A1";
    const Case cases[] = {
        {"an entity", location, "Location = \"A&amp;B\""},
        {"a less-than entity", location, "Location = \"A&lt;B\""},
        {"a character reference", location, "Location = \"A&#65;B\""},
        {"a Latin-1 byte", location, "Location = \"A\\xe9B\""},
        {"a control byte", location, "Location = \"A\\x01B\""},
        {"U+FFFE", location, "Location = \"A\\xef\\xbf\\xbeB\""},
        {"a carriage return", location, "Location = \"A\\rB\""},
        {"an entity in the package of every test", "BaseName = memdiag",
         "BaseName = \"mem&amp;diag\""},
    };
    for (const Case& c : cases)
    {
        Stage stage;
        const std::string package = stage.root() + "/packages/memory.pkg";
        std::string text = readText(package);
        const size_t at = text.find(c.from);
        ASSERT_NE(std::string::npos, at) << c.what;
        writeText(package, text.replace(at, c.from.size(), c.to));
        const Outcome o = runZorbix(stage, {"memory", "--run"});
        EXPECT_EQ(0, o.status) << c.what << "\n" << o.out << o.err;
        EXPECT_EQ(STARTING_LOG, o.err) << c.what;
        EXPECT_NE(std::string::npos, o.out.find("Overall Result : passed")) << c.what;
        EXPECT_EQ(12u, stage.journal("queueTest").size()) << c.what;
    }

    // Two devices whose keys read back alike cannot be told apart: neither is run, and the
    // run that did not test them is no success.
    Stage stage;
    const std::string package = stage.root() + "/packages/memory.pkg";
    std::string text = readText(package);
    for (const auto& change : {std::make_pair("Location = DIMM_A1", "Location = \"A&amp;B\""),
                               std::make_pair("Location = DIMM_A2", "Location = A&B")})
    {
        const size_t at = text.find(change.first);
        ASSERT_NE(std::string::npos, at);
        text.replace(at, std::strlen(change.first), change.second);
    }
    writeText(package, text);
    const Outcome o = runZorbix(stage, {"memory", "--run"});
    EXPECT_EQ(1, o.status) << o.out << o.err;
    EXPECT_EQ(6u, count(o.err, "was not found; it is not run.")) << o.err;
    EXPECT_EQ(6u, stage.journal("queueTest").size());
}

// An answer that cannot be written is no success: one line on standard error, status 3.
TEST_F(ProgramTest, OutputThatCannotBeWritten)
{
    Stage stage;
    // A file system with no room left.
    const std::string full = stage.root() + "/full";
    ASSERT_EQ(0, ::mkdir(full.c_str(), 0700));
    ASSERT_EQ(0, ::mount("tmpfs", full.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4k"));
    {
        const int filler = ::open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_LE(0, filler);
        const std::string block(512, 'x');
        while (::write(filler, block.data(), block.size()) > 0)
        {
        }
        ::close(filler);
    }
    const Strings commands[] = {
        {}, {"--show", "all"}, {"memory", "--show"}, {"memory", "--help"}, {"memory", "--run"}};
    for (const Strings& args : commands)
    {
        const int out = ::open((full + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_LE(0, out);
        const Outcome o = Zorbix(stage, args, Zorbix::ROOT, out).wait();
        ::close(out);
        EXPECT_EQ(3, o.status) << name(args) << "\n" << o.err;
        EXPECT_EQ(STARTING_LOG + OUTPUT_LOST, o.err) << name(args);
    }
    ::umount2(full.c_str(), MNT_DETACH);
}

// SIGTERM aborts a run as Ctrl-C does: no request is left running without its owner.
TEST_F(ProgramTest, InterruptByTerminationAbortsTheRunLikeCtrlC)
{
    Stage stage(5);
    Zorbix run(stage, {"memory", "--run", "passes=50", "fmt=tbl"});
    ASSERT_TRUE(eventually(
        [&] { return stage.journal("queueTest").size() == 12 && count(run.out(), ".") >= 2; }));
    run.signal(SIGTERM);
    const Outcome o = run.wait();
    EXPECT_EQ(1u, count(o.out, ABORTING)) << o.out;
    EXPECT_NE(std::string::npos, o.out.find("Overall Result : ")) << o.out;
    EXPECT_EQ(1, o.status) << o.out;
    EXPECT_EQ(12u, stage.journal("abortTest").size());
}

// A reader that went away does not end zorbix by SIGPIPE: the lost answer is reported.
TEST_F(ProgramTest, ReaderThatWentAway)
{
    Stage stage;
    for (const Strings& args : {Strings{"--show", "all"}, Strings{"memory", "--run"}})
    {
        int ends[2];
        ASSERT_EQ(0, ::pipe(ends));
        ::close(ends[0]);
        const Outcome o = Zorbix(stage, args, Zorbix::ROOT, ends[1]).wait();
        ::close(ends[1]);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ(STARTING_LOG + OUTPUT_LOST, o.err) << name(args);
    }
    EXPECT_EQ(12u, stage.journal("queueTest").size());
}

// A FIFO planted under the name of a file that zorbix or the controller opens is neither
// waited for nor read: every job ends, and says which file it could not use.
TEST_F(ProgramTest, PlantedFifosNeverHang)
{
    struct Case
    {
        const char* file; // under the stage's bin directory
        Strings args;
        int status;
        std::string err; // a text that standard error holds
    };
    const std::string notRegular = ": not a regular file";
    const Case cases[] = {
        {"briskcli.log", {}, 0, "CliLogging: Cannot open log file briskcli.log\n"},
        {"briskcli.log", {"memory", "--show"}, 0, "Cannot open log file briskcli.log\n"},
        {"zorbix.cfg", {}, 0, ""},
        {"zorbix.cfg",
         {"memory", "--show"},
         3,
         "zorbix: The configuration file zorbix.cfg cannot be read" + notRegular + "\n"},
        {"tessel.cfg", {}, 0, ""},
        {"tessel.cfg", {"memory", "--show"}, 3, "tessel.cfg: cannot open" + notRegular},
        {"journal.txt",
         {"memory", "--show"},
         0,
         "cannot open the journal journal.txt" + notRegular},
        {"../packages/memory.pkg", {"cpu", "--show"}, 0, "memory.pkg: cannot open" + notRegular},
        {"help/en/memory.xml",
         {"memory", "--help"},
         0,
         "zorbix: Help file ./help/en/memory.xml cannot be read" + notRegular + "\n"},
        {"xsl/devicetests.xsl", {"memory", "--show"}, 3, "devicetests.xsl" + notRegular},
        {"xsl/common.xsl", {"memory", "--show"}, 3, "common.xsl" + notRegular},
    };
    for (const Case& c : cases)
    {
        Stage stage;
        const std::string path = stage.bin() + "/" + c.file;
        std::remove(path.c_str());
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0666)) << path;
        const Outcome o = runZorbix(stage, c.args);
        EXPECT_EQ(c.status, o.status) << c.file << ": " << name(c.args) << "\n" << o.err;
        EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.file << ": " << name(c.args) << "\n"
                                                        << o.err;
        if (c.args.empty())
        {
            EXPECT_EQ(usageText(), o.out) << c.file;
        }
    }
}

// Without a readable zorbix.cfg, the jobs that need it say so, naming the file.
TEST_F(ProgramTest, ConfigurationThatCannotBeRead)
{
    Stage stage;
    ASSERT_EQ(0, std::remove((stage.bin() + "/zorbix.cfg").c_str()));
    for (const Strings& args : {Strings{"memory", "--show"}, Strings{"--show", "all"},
                                Strings{"memory", "--run", "passes=2"}})
    {
        const Outcome o = runZorbix(stage, args);
        EXPECT_EQ(3, o.status) << name(args);
        EXPECT_EQ("", o.out) << name(args);
        EXPECT_EQ(STARTING_LOG + "zorbix: The configuration file zorbix.cfg cannot be read: No "
                                 "such file or directory\n",
                  o.err)
            << name(args);
    }
    EXPECT_EQ(usageText(), runZorbix(stage, {}).out);
}
