// The built plug-ins through sashost: their exports, the devices each accepts, the run
// sequence in their debug logs, and the raw exports over the stand-in vendor library.
#include "HostFixture.h"
#include "InChild.h"

#include "sas/PluginInterface.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

// Compares sorted name lists, so a missing export and a surplus one both fail. The expected names
// come from the interface's own lists, and a new operation there is required of every plug-in
// without a change here.
TEST(HostTest, EachPluginExportsItsInterfaceOnly)
{
    std::vector<std::string> expected;
// The two lists apply this macro to each of their names, and # turns the name into a string.
#define SAS_NAME(name) expected.push_back(#name);
    SAS_PLUGIN_OPERATIONS(SAS_NAME)
    SAS_PLUGIN_DATA(SAS_NAME)
#undef SAS_NAME
    std::sort(expected.begin(), expected.end());
    for (const std::string& plugin : PLUGINS)
    {
        // The posix format puts the symbol's name first on the line, so the text up to the first
        // space is the name.
        const HostRun nm = runProgram(
            "/usr/bin/nm", {"-D", "--defined-only", "--format=posix", pluginPath(plugin)});
        ASSERT_EQ(nm.status, 0) << nm.err;
        std::vector<std::string> names;
        for (const std::string& line : linesOf(nm.out))
            names.push_back(line.substr(0, line.find(' ')));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, expected) << plugin;
    }
}

// Asks every plug-in about every row, so a row also checks that the plug-ins it leaves out refuse
// the device.
TEST(HostTest, DevicesEachPluginSupports)
{
    struct Case
    {
        uint32_t type;
        uint32_t attribute;
        std::set<std::string> supportedBy;
    };
    const std::set<std::string> controllers = {"libsasctlcheck", "libsasttylog"};
    // The rows pair accepted types with their neighbours and vary the attribute. Types 61 and 63
    // are accepted with attribute 0 but refused with 121, while 61 with 120 still passes. The same
    // 121 makes no difference to types 1 and 71. 0xFFFFFFFF covers the top of the unsigned range.
    const std::vector<Case> cases = {
        {0, 0, {}},
        {1, 0, controllers},
        {2, 0, controllers},
        {3, 0, controllers},
        {4, 0, {}},
        {60, 0, {}},
        {61, 0, {"libsasdisklocate"}},
        {61, 121, {}},
        {61, 120, {"libsasdisklocate"}},
        {62, 0, {}},
        {63, 0, {"libsasdisklocate"}},
        {63, 121, {}},
        {1, 121, controllers},
        {70, 0, {}},
        {71, 0, {"libsastapeeject", "libsastapemedia", "libsastapefw"}},
        {71, 121, {"libsastapeeject", "libsastapemedia", "libsastapefw"}},
        {72, 0, {"libsastapemedia", "libsastapefw"}},
        {73, 0, {}},
        {0xFFFFFFFF, 0, {}},
    };
    for (const Case& c : cases)
    {
        for (const std::string& plugin : PLUGINS)
        {
            const bool supported = c.supportedBy.count(plugin) != 0;
            const HostRun run =
                host(plugin, {"--type=" + std::to_string(c.type),
                              "--attribute=" + std::to_string(c.attribute), "--supported-only"});
            EXPECT_EQ(run.out, std::string("isDeviceSupported: ") + (supported ? "1" : "0") + "\n")
                << plugin << " type " << c.type << " attribute " << c.attribute;
            // With --supported-only the answer is also the exit status: 0 for a supported device
            // and 4 for a refused one.
            EXPECT_EQ(run.status, supported ? 0 : 4) << run.err;
        }
    }
}

// The debug log's lines without their time prefixes.
std::vector<std::string> logLines(const std::string& path)
{
    std::vector<std::string> lines;
    for (const std::string& line : linesOf(readFile(path)))
    {
        EXPECT_GE(line.size(), 19u) << line;
        // The prefix is 19 characters long: 16 that vary, then the fixed mark at offset 16. The
        // message starts right after it.
        EXPECT_EQ(line.substr(16, 3), ">  ") << line;
        lines.push_back(line.size() >= 19 ? line.substr(19) : line);
    }
    return lines;
}

// The scaled runs keep their shim and scale whatever the caller's environment holds: an
// inherited LD_PRELOAD, which the loader would take over the first, once made every wait
// real.
TEST(HostTest, ScaledRunsKeepTheirSettingsWhateverTheCallerHasSet)
{
    // Writable arrays, because the environment is passed as char* and string literals could not be
    // used. C= has an empty value and D has no equals sign at all. Both must come through
    // unchanged, D with its whole text as its name.
    char a[] = "A=old", b[] = "B=b", preload[] = "LD_PRELOAD=/x/other.so",
         empty[] = "C=", bare[] = "D";
    char* const inherited[] = {a, b, preload, empty, bare, nullptr};
    // The extra entries come first in their own order, then the inherited ones that are left. The
    // old A and LD_PRELOAD are gone, not merely moved behind the new ones.
    EXPECT_EQ(childEnvironment({"A=new", "LD_PRELOAD=/x/shim.so"}, inherited),
              (std::vector<std::string>{"A=new", "LD_PRELOAD=/x/shim.so", "B=b", "C=", "D"}));
    EXPECT_EQ(childEnvironment({}, inherited),
              (std::vector<std::string>{"A=old", "B=b", "LD_PRELOAD=/x/other.so", "C=", "D"}));

    const char* saved = std::getenv("LD_PRELOAD");
    // Copied, because the setenv below may invalidate the pointer that getenv returned.
    const std::string kept = saved != nullptr ? saved : "";
    ::setenv("LD_PRELOAD", "/x/other.so", 1);
    const std::vector<std::string> environment = hostEnvironment();
    // The variable is put back before the first assertion, since a failing ASSERT leaves the test
    // at once and later tests would inherit the changed value.
    if (saved != nullptr)
        ::setenv("LD_PRELOAD", kept.c_str(), 1);
    else
        ::unsetenv("LD_PRELOAD");
    ASSERT_GE(environment.size(), 2u);
    // The inherited library is kept, but behind the shim in a single LD_PRELOAD entry, separated
    // by a space.
    EXPECT_EQ(environment[0], std::string("LD_PRELOAD=") + SAS_TIMESCALE + " /x/other.so");
    EXPECT_EQ(environment[1], "SAS_TIME_SCALE=1000");
}

// Checks each plug-in's log in three ways: the exact opening lines, the order of construction,
// result and destruction over two runs, and the last line. Other lines may stand between these, so
// the test does not depend on the details of each device test.
TEST(HostTest, RunSequenceInTheDebugLog)
{
    struct Case
    {
        std::string plugin;
        std::string className;
        uint32_t type;
        bool twoLogs; // the controller self test's second writer on the same file
        bool logsTalkerCheck;
    };
    for (const Case& c : {Case{"libsasctlcheck", "SASControllerSelfTest", 2, true, true},
                          Case{"libsasttylog", "SASControllerTTYLogTest", 1, false, true},
                          Case{"libsastapeeject", "SASTapeDeviceEjectTest", 71, false, false},
                          Case{"libsastapemedia", "SASTapeDriveMediaTest", 72, false, false},
                          Case{"libsastapefw", "SASTapeDeviceFirmwareTest", 71, false, false},
                          Case{"libsasdisklocate", "SASDiskBlinkTest", 63, false, true}})
    {
        PackageDir package("[scenario s]\n[controller 1]\n");
        const HostRun run =
            host(c.plugin, {"--type=" + std::to_string(c.type), "--ctrl=1", "--device=300",
                            "--level=3", "--log-dir=" + package.path(),
                            "--output-dir=" + package.path(), "--package-dir=" + package.path(),
                            "--name=Dev 0", "--prefix=p", "--runs=2", "--cleanups=2"});
        // Only status 3, the one for a bad invocation, is ruled out. The verdict of the run does
        // not matter here.
        ASSERT_NE(run.status, 3) << run.err;
        // The file name is built from the arguments: the prefix p, the name Dev 0 with its space
        // turned into an underscore, and the device number 300 in hexadecimal, 12C.
        const std::string logPath = package.file("p_Dev_0-12C.log");
        const std::vector<std::string> lines = logLines(logPath);
        std::vector<std::string> start;
        for (int i = 0; i < (c.twoLogs ? 2 : 1); ++i)
            start.push_back("Open succeeded on output file: " + logPath);
        start.push_back(c.className + " Constructor");
        start.push_back("ctrlId = 1");
        start.push_back("deviceId = 300");
        if (c.logsTalkerCheck)
            start.push_back(c.className + "::isTalkerValid() Talker is instatiated");
        // Has to be an ASSERT: the comparison below takes an iterator start.size() lines into the
        // log, which would be invalid for a shorter one.
        ASSERT_GE(lines.size(), start.size()) << c.plugin;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + start.size()), start)
            << c.plugin;
        // Two runs: the second destroys the first object before it builds its own, and
        // each builds its result once.
        std::vector<std::string> skeleton;
        // Keeps whole-line matches only, so other messages of the same class do not disturb the
        // sequence.
        for (const std::string& line : lines)
            if (line == c.className + " Constructor" || line == c.className + " Destructor" ||
                line == c.className + "::doReturn" || line == c.className + "::doReturn returning")
                skeleton.push_back(line);
        const std::vector<std::string> once = {
            c.className + " Constructor", c.className + "::doReturn",
            c.className + "::doReturn returning", c.className + " Destructor"};
        std::vector<std::string> twice(once);
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(skeleton, twice) << c.plugin;
        EXPECT_EQ(lines.back(), c.className + " Destructor") << c.plugin;
        const std::vector<std::string> out = linesOf(run.out);
        ASSERT_GE(out.size(), 3u);
        // The object of the last run is still held when the runs are over. The first Cleanup
        // releases it, and the second must accept that nothing is left.
        EXPECT_EQ(out[out.size() - 3], "testObject: set");
        EXPECT_EQ(out[out.size() - 2], "after Cleanup testObject: null");
        EXPECT_EQ(out[out.size() - 1], "after Cleanup testObject: null");
    }
}

// Sends one library request and one SCSI command through every plug-in, and checks the returned
// bytes as well as the requests that reached the journal. The package directory is shared, so the
// journal grows over the whole loop.
TEST(HostTest, RawExportsOverTheStandin)
{
    PackageDir package("[scenario s]\n[controller 1]\nSubsystemId = 0x1F02\n[tape 1 9]\n");
    for (const std::string& plugin : PLUGINS)
    {
        const HostRun info = host(
            plugin, {"--package-dir=" + package.path(), "--lib=1/0", "--ctrl=1", "--size=2048"});
        ASSERT_EQ(info.status, 0) << info.err;
        const std::vector<std::string> out = linesOf(info.out);
        ASSERT_EQ(out.size(), 2u) << info.out;
        EXPECT_EQ(out[0], "doProcessLibCommand: status 0");
        // Skips the six characters of the line's label and 12 hex digits, which are six bytes. The
        // two bytes there are the SubsystemId 0x1F02 with the low byte first, hence 021F.
        EXPECT_EQ(out[1].substr(6 + 12, 4), "021F") << plugin;

        // An INQUIRY command whose length byte 24 is hexadecimal for 36, the same as --length.
        const HostRun inquiry =
            host(plugin, {"--package-dir=" + package.path(), "--scsi=120000002400", "--length=36",
                          "--direction=2", "--ctrl=1", "--device=0x10009"});
        ASSERT_EQ(inquiry.status, 0) << inquiry.err;
        const std::vector<std::string> scsi = linesOf(inquiry.out);
        ASSERT_EQ(scsi.size(), 2u) << inquiry.out;
        EXPECT_EQ(scsi[0], "doSCSIPassThrough: status 0");
        // The vendor field of INQUIRY data starts at byte 8, which is 16 hex digits after the
        // label, and is eight bytes long.
        EXPECT_EQ(scsi[1].substr(6 + 16, 16), "5354414E44494E20") << plugin; // "STANDIN "
    }
    const std::vector<std::string> journal = package.journal();
    ASSERT_EQ(journal.size(), 4 * PLUGINS.size());
    EXPECT_EQ(journal[2].substr(0, journal[2].find(" -> ")),
              "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68");
    // Device 0x10009 arrives as target 9.
    EXPECT_EQ(journal[3].substr(0, journal[3].find(" -> ")),
              "sl 6/0 ctrl=00000001 ref=0900000000000000 param=00000000 size=101 target=9 dir=2 "
              "timeout=300 cdb=120000002400 len=36");
}

// With an empty package directory the export still returns, and the failure shows in its printed
// status, 32770 or 0x8002. The host's own exit status stays 0.
TEST(HostTest, RawExportsWithoutALibrary)
{
    TempDir empty;
    const HostRun run =
        host("libsasctlcheck", {"--package-dir=" + empty.path(), "--lib=7/0", "--size=20"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesOf(run.out).at(0), "doProcessLibCommand: status 32770");
}

// Each case must stop with its message on standard error and nothing on standard output, so no
// plug-in operation has printed a result by then.
TEST(HostTest, BadInvocationsEndWithStatusThree)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c :
         {Case{{}, "the first argument names the plug-in"},
          Case{{"/nonexistent/libnone.so"}, "cannot load /nonexistent/libnone.so"},
          Case{{pluginPath("libsasctlcheck"), "--type=x"}, "--type: not a number"},
          Case{{pluginPath("libsasctlcheck"), "--bogus=1"}, "unknown option --bogus"},
          Case{{pluginPath("libsasctlcheck"), "--firmware=123456789"}, "at most 8 characters"},
          Case{{pluginPath("libsasctlcheck"), "--scsi=123"}, "come in pairs"}})
    {
        // Runs the host directly, because the first case has to go without even the plug-in's
        // path.
        const HostRun run = runProgram(SAS_HOST, c.args);
        EXPECT_EQ(run.status, 3) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }
}

// Covers two levels of null: the record pointer itself, called through the raw exports, and then a
// record whose texts are null, through the host.
TEST(HostTest, NullRecordsAndNullTexts)
{
    for (const std::string& plugin : PLUGINS)
    {
        // In a child: the plug-in's process-wide state stays out of this process.
        EXPECT_EQ(TestSupport::inChild(
                      [&]() -> std::string
                      {
                          void* handle =
                              ::dlopen(pluginPath(plugin).c_str(), RTLD_NOW | RTLD_LOCAL);
                          if (handle == nullptr)
                              return ::dlerror();
                          // The cast takes its type from the declaration in the interface header,
                          // so these calls follow any change of signature there.
                          auto run = reinterpret_cast<decltype(&::run)>(::dlsym(handle, "run"));
                          auto supported = reinterpret_cast<decltype(&::isDeviceSupported)>(
                              ::dlsym(handle, "isDeviceSupported"));
                          auto cleanup =
                              reinterpret_cast<decltype(&::Cleanup)>(::dlsym(handle, "Cleanup"));
                          auto abort = reinterpret_cast<decltype(&::abortTest)>(
                              ::dlsym(handle, "abortTest"));
                          // Collects the name of every check that fails. An empty answer means
                          // that all of them passed.
                          std::string answer;
                          const PluginResult none = run(nullptr, 0, nullptr, nullptr);
                          if (none.testResult != 2 || none.msgCode != 102 || none.eventType != 2 ||
                              none.text[0] != '\0')
                              answer += "run without record ";
                          if (supported(nullptr) != 0)
                              answer += "isDeviceSupported without record ";
                          // These two return nothing that could be checked. They only have to come
                          // back so that the answer can be returned.
                          cleanup(nullptr);
                          abort(nullptr);
                          return answer;
                      }),
                  "")
            << plugin;
        // Every text of the record null and no library: a result, and no crash.
        const std::string type = plugin.find("tape") != std::string::npos   ? "71"
                                 : plugin.find("disk") != std::string::npos ? "61"
                                                                            : "1";
        const HostRun run =
            host(plugin, {"--type=" + type, "--level=3", "--null-texts", "--runs=2"});
        EXPECT_NE(lineStarting(run.out, "result: testResult="), "") << plugin << run.err;
        EXPECT_EQ(lineStarting(run.out, "after Cleanup"), "after Cleanup testObject: null");
    }
}

} // namespace
