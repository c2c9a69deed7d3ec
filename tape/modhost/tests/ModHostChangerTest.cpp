// libchangercheck driven end to end by modhost, as the outside host drives it.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// What one run of modhost left behind. exitStatus stays -1 when the pipe could not be opened, and
// is -1 as well when the command did not exit normally.
struct Result
{
    int exitStatus = -1;
    std::string out;
    std::vector<std::string> lines;
};

// Turns any text into one shell word by single-quoting it. A quote inside the text closes the
// quoting, adds an escaped quote and opens it again, so it's becomes 'it'\''s'. Unquoted, a path
// with a space would reach modhost as two arguments.
std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
    {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// popen() hands the line to the shell, so the program path and each argument are quoted on their
// own. stderr is thrown away: a run is judged by its exit status and standard output alone.
Result modhost(const std::vector<std::string>& args)
{
    std::string command = quote(MODHOST);
    for (const std::string& a : args)
    {
        command += " " + quote(a);
    }
    command += " 2>/dev/null";
    Result r;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
    {
        return r;
    }
    char buffer[4096];
    size_t n;
    // Reads to the end of the output before pclose(), because closing the pipe early could stop a
    // child that still has something to write.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    {
        r.out.append(buffer, n);
    }
    int status = pclose(pipe);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
    {
        r.lines.push_back(line);
    }
    return r;
}

class ModHostChanger : public ::testing::Test
{
protected:
    std::string scenario() const { return m_dir.file("machine.txt"); }
    void write(const std::string& text) { m_dir.write("machine.txt", text); }
    // Puts the options and the module ahead of the commands, so a test spells out just the
    // commands. The scenario path is the file that write() fills, so a test calls write() first.
    Result simulated(std::vector<std::string> commands)
    {
        std::vector<std::string> args = {"--timeout", "120", "--scenario", scenario(), SIM_MODULE};
        args.insert(args.end(), commands.begin(), commands.end());
        return modhost(args);
    }

    TempDir m_dir;
};

// Holds ten cartridges: A01 to A08 in 0x1000 to 0x1007, M01 in mailbox 0x11 and D01 in drive
// 0x101. D01's source 0x1013 is the last of the 20 slots (0x1000 + 19) and starts empty, so an
// eject has a place to return it to.
const char* const MACHINE = R"(# a library with 20 slots, two mailboxes and two drives
library sg=3 host=2 channel=0 id=4 lun=0 product="SIMLIB 8000"
picker 1
slots 0x1000 20 A01 A02 A03 A04 A05 A06 A07 A08
mailbox 0x10
mailbox 0x11 M01
drive 0x100 sg=5 id=5
drive 0x101 sg=6 id=6 tag=D01 source=0x1013
disk sg=0 host=0 channel=0 id=0 lun=0
)";

// rfind() with position 0 matches at the start of the line only. The order of the lines is kept,
// so two reports can be compared element by element.
std::vector<std::string> elementsOf(const Result& r)
{
    std::vector<std::string> out;
    for (const std::string& l : r.lines)
    {
        if (l.rfind("element ", 0) == 0)
        {
            out.push_back(l);
        }
    }
    return out;
}

TEST_F(ModHostChanger, EverySubTestPassesAndCartridgesStayInPlace)
{
    write(MACHINE);
    // Runs seven sub-tests (1, 2, 3, 8, 9, 10 and 11), each waited for before the next one starts.
    // The "sim" before and after them prints the two reports compared below.
    Result r = simulated(
        {"init", "version", "num",   "0",     "2",     "4", "0",    "num",  "0",     "0",      "0",
         "0",    "addr",    "1",     "sim",   "start", "1", "1",    "wait", "last",  "start",  "2",
         "1",    "wait",    "last",  "start", "3",     "1", "wait", "last", "start", "8",      "1",
         "wait", "last",    "start", "9",     "1",     "0", "wait", "last", "start", "10",     "1",
         "3",    "wait",    "last",  "start", "11",    "1", "wait", "last", "sim",   "cleanup"});
    ASSERT_EQ(0, r.exitStatus) << r.out;
    EXPECT_EQ("init 1", r.lines.at(0));
    EXPECT_EQ("version 00050003 bytes 8", r.lines.at(1));
    EXPECT_EQ("num 0 2 4 0 device 1", r.lines.at(2));
    EXPECT_EQ("num 0 0 0 0 device 0", r.lines.at(3)) << "a disk is not the module's device";
    EXPECT_EQ("addr 1 found 1 address 0 2 4 0", r.lines.at(4));
    // Handles are expected to count up from 1 in the order of the starts, so the n-th wait line
    // must carry handle n.
    int handle = 1;
    int waits = 0;
    for (const std::string& l : r.lines)
    {
        if (l.rfind("wait ", 0) == 0)
        {
            std::string prefix =
                "wait " + std::to_string(handle) + " status 0 percent 100 error 400";
            EXPECT_EQ(prefix, l.substr(0, prefix.size())) << l;
            EXPECT_EQ(" 100", l.substr(l.size() - 4)) << l;
            ++handle;
            ++waits;
        }
    }
    EXPECT_EQ(7, waits);
    // The first report (before the sub-tests) and the last one list the same cartridges.
    std::vector<std::string> elements = elementsOf(r);
    // Two reports of ten occupied elements each: eight slots, one mailbox and one drive.
    ASSERT_EQ(20u, elements.size());
    std::vector<std::string> before(elements.begin(), elements.begin() + 10);
    std::vector<std::string> after(elements.begin() + 10, elements.end());
    EXPECT_EQ(before, after);
    EXPECT_NE(std::string::npos, r.out.find("element /dev/sg3 0x101 D01"));
    EXPECT_NE(std::string::npos, r.out.find("commands /dev/sg3 0xA5 "));
    EXPECT_NE(std::string::npos, r.out.find("commands /dev/sg6 0x1B ")) << "drive unloaded";
    EXPECT_EQ(std::string::npos, r.out.find("commands /dev/sg0 0x1B")) << "never the disk";
    EXPECT_EQ("cleanup 1", r.lines.back());
}

TEST_F(ModHostChanger, EjectPutsTheCartridgeBackWhereItCameFrom)
{
    write(MACHINE);
    Result r = simulated({"init", "num", "0", "2", "4", "0", "start", "12", "1", "0x101", "wait",
                          "last", "sim", "cleanup"});
    ASSERT_EQ(0, r.exitStatus) << r.out;
    EXPECT_EQ("wait 1 status 0 percent 100 error 400", r.lines.at(3).substr(0, 37));
    EXPECT_NE(std::string::npos, r.out.find("element /dev/sg3 0x1013 D01"));
    // The space after 0x101 matters: without it the text would also match the line for slot
    // 0x1013, where D01 is expected now.
    EXPECT_EQ(std::string::npos, r.out.find("element /dev/sg3 0x101 "));
    EXPECT_NE(std::string::npos, r.out.find("commands /dev/sg6 0x1E 1"));
    EXPECT_NE(std::string::npos, r.out.find("reserved /dev/sg3 0"));
}

TEST_F(ModHostChanger, CancelAndUnknownHandles)
{
    write(MACHINE);
    Result r =
        simulated({"init",  "num",   "0",      "2",    "4",      "0",    "start",  "9",
                   "1",     "25000", "cancel", "last", "wait",   "last", "status", "99",
                   "error", "99",    "cancel", "99",   "status", "0",    "sim",    "cleanup"});
    ASSERT_EQ(0, r.exitStatus) << r.out;
    EXPECT_EQ("start 9 1 result 1 handle 1", r.lines.at(2));
    EXPECT_EQ("cancel 1 4", r.lines.at(3));
    // Compares the line only up to the status. The percent reached before the cancel took effect
    // is left open, and the error code is looked for separately.
    EXPECT_EQ("wait 1 status 2", r.lines.at(4).substr(0, 15));
    EXPECT_NE(std::string::npos, r.lines.at(4).find(" error 402 ")) << r.lines.at(4);
    EXPECT_EQ("status 99 3 percent 0", r.lines.at(5));
    EXPECT_EQ("error 99 403", r.lines.at(6));
    EXPECT_EQ("cancel 99 3", r.lines.at(7));
    EXPECT_EQ("status 0 3 percent 0", r.lines.at(8));
    EXPECT_NE(std::string::npos, r.out.find("reserved /dev/sg3 0"));
}

TEST_F(ModHostChanger, FailuresReachTheHostAsCodes)
{
    // extra is appended to MACHINE, test and parameter go to "start", and wait is the text that
    // the answer to "wait" must contain. A row may give only the error part when status and
    // percent are not being checked.
    struct Row
    {
        std::string extra;
        std::string test;
        std::string parameter;
        std::string wait;
    } rows[] = {
        {"fault opcode=0xA5 times=-1 sense=4/0x40/0\n", "9", "0", "status 2 percent 0 error 442"},
        {"reserved-by-other\n", "10", "0", "status 2 percent 0 error 408"},
        {"phantom-moves 1\n", "11", "0", "error 444"},
        {"", "12", "0x100", "status 2 percent 100 error 458"},
        {"", "12", "7", "status 2 percent 100 error 454"},
        {"fault opcode=0x12 node=/dev/sg3 skip=1 times=-1 status=8\n", "1", "0",
         "status 2 percent 0 error 410"},
    };
    for (const Row& row : rows)
    {
        // Each row gets a fresh scenario and a new modhost process, so a fault or a handle from
        // one row cannot carry over into the next.
        write(std::string(MACHINE) + row.extra);
        Result r = simulated({"init", "num", "0", "2", "4", "0", "start", row.test, "1",
                              row.parameter, "wait", "last", "cleanup"});
        ASSERT_EQ(0, r.exitStatus) << r.out;
        // Guards lines.at(3), which would throw on a shorter output. A failing ASSERT leaves the
        // test function, so the rows after it are not tried.
        ASSERT_GE(r.lines.size(), 4u) << r.out;
        EXPECT_NE(std::string::npos, r.lines.at(3).find(row.wait)) << row.extra << r.lines.at(3);
    }
}

TEST_F(ModHostChanger, TheBuiltLibraryWithoutDevices)
{
    // Nothing here scans: the built module talks to the real /dev only in GetUniqueDeviceNum.
    Result r = modhost({REAL_MODULE, "init", "version", "status", "5", "error", "5", "cancel", "5",
                        "start", "4", "1", "cleanup"});
    ASSERT_EQ(0, r.exitStatus) << r.out;
    // Compares the whole output, so an extra or missing line fails as well as a wrong one.
    EXPECT_EQ((std::vector<std::string>{"init 1", "version 00050003 bytes 8",
                                        "status 5 3 percent 0", "error 5 403", "cancel 5 3",
                                        "start 4 1 result 2 handle 0", "cleanup 1"}),
              r.lines);
}

// Status 2 is expected for a command line that makes no sense (nothing at all, an unknown command,
// "x" for a number), and status 1 when the line is well formed but the module, the scenario or a
// function in the module is not available.
TEST_F(ModHostChanger, UsageAndLoadErrors)
{
    write(MACHINE);
    EXPECT_EQ(2, modhost({}).exitStatus);
    EXPECT_EQ(2, modhost({REAL_MODULE, "frobnicate"}).exitStatus);
    EXPECT_EQ(2, modhost({REAL_MODULE, "num", "1", "x"}).exitStatus);
    EXPECT_EQ(1, modhost({m_dir.file("missing.so"), "init"}).exitStatus);
    EXPECT_EQ(1, modhost({"--scenario", scenario(), REAL_MODULE, "init"}).exitStatus)
        << "the built library takes no simulated machine";
    EXPECT_EQ(1, modhost({REAL_MODULE, "logging"}).exitStatus) << "no ActivateLogging here";
    write("slots 0x1000 4\n");
    EXPECT_EQ(1, simulated({"init"}).exitStatus) << "slots before any library";
}

} // namespace
