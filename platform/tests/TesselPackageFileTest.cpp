/*
 * Checks how package texts and the controller's configuration are read. The PackageFile tests pass
 * a text straight to Sim::parsePackage, which returns an empty string on success or a message on
 * failure, and compare the Sim::Package it fills. The ConfigFiles tests write real files below a
 * temporary directory, start the DiagnosticController singleton on them, and examine its return
 * code, package count, standard error and journal. The controller and the Sim state outlive a
 * single test, so that fixture deletes the controller and resets Sim after each one.
 */
#include "TempDir.h"
#include "TesselTestSupport.h"

#include "marlin/Marlin.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace TesselTest;
using VornDiags::Tessel::DiagnosticPackage;

namespace
{

// As a raw string this hands backslashes and quotes to the parser unchanged, so the escapes in
// CHR_RAW are decoded by the parser and not by the compiler. ReadsEveryPart relies on what is left
// out here as much as on what is given, so a changed line needs a matching expectation there.
const char* const GOOD = R"(# a small package
[package]
BaseName = memdiag
Name = PKG_MEM
Description = "  spaced  "
DeviceClass = memory
EnumerationSeconds = 0.5
Token Mnemonic = MEM

[device 1]
ParentLocation = System Board
Location = DIMM_A1
Name = DEV_DIMM
AdditionalInfo = a&b <c> "q"
Class = memory
Type = 0
Status = 2
Characteristic CHR_SIZE = 8192 MB
Characteristic "CHR SERIAL"
Characteristic CHR_RAW = "tab\there\x01\xff\\ \"q\""

[device 2]
Location = DIMM_A2
Description =

[test 1]
Name = TST_PATTERN
Disabled = false
Token TestCapabilities = abort,suspend
Token LoadWarning = true
Token LoadWarningString = TST_WARN
PassSeconds = 8
Devices = 2 1

[test 2]
Name = TST_QUICK
Disabled = true
QuickPassSeconds = 1

[run 1]
Pass = passed 100 DIMM
Event = information 10 "first param" second

[run 1 on 2]
PassSeconds = 4
Pass = passed
Pass = failed 0x12d DIMM_A2 "0x7f3a1000"
Event = error 301 DIMM_A2
Event = 7 5

[strings en]
PKG_MEM = Memory
MSG = Error on %1
[strings de]
PKG_MEM = Arbeitsspeicher

[status]
0 = STS_OK
2 = STS_FAILED

[messages]
information 100 = MSG_PASSED
error 0x12d = MSG_ECC
4 9 = MSG_ODD
)";

TEST(PackageFile, ReadsEveryPart)
{
    Sim::Package p;
    ASSERT_EQ(Sim::parsePackage(GOOD, "mem.pkg", p), "");
    EXPECT_EQ(p.fileName, "mem.pkg");
    EXPECT_EQ(p.baseName, "memdiag");
    EXPECT_EQ(p.name, std::string("PKG_MEM"));
    // The quotes in the text keep the blanks at both ends.
    EXPECT_EQ(p.description, std::string("  spaced  "));
    EXPECT_EQ(p.deviceClass, "memory");
    EXPECT_DOUBLE_EQ(p.enumerationSeconds, 0.5);
    EXPECT_EQ(p.tokens, (std::map<std::string, std::string>{{"Mnemonic", "MEM"}}));

    ASSERT_EQ(p.devices.size(), 2u);
    const Sim::Device& d = p.devices[0];
    EXPECT_EQ(d.id, 1);
    EXPECT_EQ(d.parentLocation, std::string("System Board"));
    // A value that does not begin with a quote is taken literally, so the quotes around q stay
    // part of it.
    EXPECT_EQ(d.additionalInfo, std::string("a&b <c> \"q\""));
    // A key that is absent gives nullopt, while device 2, which has "Description =" with nothing
    // after it, gives a present but empty text. The two cases must stay distinct.
    EXPECT_EQ(d.description, std::nullopt);
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.statusCode, 2u);
    ASSERT_EQ(d.characteristics.size(), 3u);
    EXPECT_EQ(d.characteristics[0], (std::pair<std::string, Sim::Text>{"CHR_SIZE", "8192 MB"}));
    // A characteristic written without = keeps its name and has a null value, which again differs
    // from an empty one.
    EXPECT_EQ(d.characteristics[1], (std::pair<std::string, Sim::Text>{"CHR SERIAL", {}}));
    EXPECT_EQ(d.characteristics[2].second, std::string("tab\there\x01\xff\\ \"q\""));
    EXPECT_EQ(p.devices[1].parentLocation, std::nullopt);
    EXPECT_EQ(p.devices[1].description, std::string());
    // Device 2 has no Type line and gets 1, so the explicit 0 of device 1 cannot be confused with
    // the default.
    EXPECT_EQ(p.devices[1].type, 1);

    ASSERT_EQ(p.tests.size(), 2u);
    const Sim::Test& t1 = p.tests[0];
    // The ids keep the order of the Devices line; they are not sorted.
    EXPECT_EQ(t1.deviceIds, (std::vector<int>{2, 1}));
    EXPECT_EQ(t1.tokens.at("LoadWarningString"), "TST_WARN");
    EXPECT_DOUBLE_EQ(t1.behaviour.passSeconds, 8);
    // Test 1 sets no QuickPassSeconds, so a quarter of PassSeconds is used: 8 / 4 = 2.
    EXPECT_DOUBLE_EQ(t1.behaviour.quickPassSeconds, 2);
    ASSERT_EQ(t1.behaviour.passes.size(), 1u);
    // "passed 100 DIMM" splits into result, code and parameters. The Event line below it belongs
    // to that pass, and its quoted "first param" counts as one parameter.
    EXPECT_EQ(t1.behaviour.passes[0].code, 100u);
    EXPECT_EQ(t1.behaviour.passes[0].parameters, std::vector<std::string>{"DIMM"});
    ASSERT_EQ(t1.behaviour.passes[0].events.size(), 1u);
    EXPECT_EQ(t1.behaviour.passes[0].events[0].parameters,
              (std::vector<std::string>{"first param", "second"}));
    // The section [run 1 on 2] fills a separate behaviour for device 2, with its own times and
    // passes, next to the general one from [run 1].
    const Sim::Behaviour& on2 = t1.deviceBehaviours.at(2);
    EXPECT_DOUBLE_EQ(on2.passSeconds, 4);
    // The quarter is taken from the device's own PassSeconds, 4 / 4 = 1, and not from the 8
    // seconds of the test.
    EXPECT_DOUBLE_EQ(on2.quickPassSeconds, 1);
    ASSERT_EQ(on2.passes.size(), 2u);
    EXPECT_EQ(on2.passes[1].result, Sim::RESULT_FAILED);
    // The Pass line names only the result; the event type follows from it, here an error for a
    // failed pass. The code 0x12d is read as hexadecimal, 256 + 45 = 301.
    EXPECT_EQ(on2.passes[1].eventType, Sim::EVENT_ERROR);
    EXPECT_EQ(on2.passes[1].code, 301u);
    ASSERT_EQ(on2.passes[1].events.size(), 2u);
    // A numeric event type is accepted as it stands, even when it has no name.
    EXPECT_EQ(on2.passes[1].events[1].type, 7);
    EXPECT_TRUE(on2.passes[1].events[1].parameters.empty());

    const Sim::Test& t2 = p.tests[1];
    EXPECT_TRUE(t2.disabled);
    EXPECT_EQ(t2.deviceIds, (std::vector<int>{1, 2})) << "every device when none is named";
    EXPECT_DOUBLE_EQ(t2.behaviour.passSeconds, 1);
    EXPECT_DOUBLE_EQ(t2.behaviour.quickPassSeconds, 1);
    EXPECT_TRUE(t2.behaviour.passes.empty());

    EXPECT_EQ(p.strings.at("de").at("PKG_MEM"), "Arbeitsspeicher");
    EXPECT_EQ(p.strings.at("en").at("MSG"), "Error on %1");
    EXPECT_EQ(p.statusTokens.at(2), "STS_FAILED");
    // The word "error" and the number 2 give the same key, and 0x12d is stored as 301. The
    // duplicate case "error 1" against "2 1" in the next test rests on this.
    EXPECT_EQ(p.messageTokens.at({2, 301}), "MSG_ECC");
    EXPECT_EQ(p.messageTokens.at({4, 9}), "MSG_ODD");
}

TEST(PackageFile, ErrorsNameTheFileTheLineAndTheProblem)
{
    const std::string head = "[package]\nBaseName = b\nDeviceClass = memory\n";
    struct Case
    {
        std::string text;
        // Only the beginning of the message, so an entry may stop before the wording ends.
        // Problems of the package as a whole carry no line number, as in "x.pkg: no [package]
        // section".
        const char* error;
    } cases[] = {
        {"", "x.pkg: no [package] section"},
        {"[package]\nDeviceClass = memory\n", "x.pkg: [package] has no BaseName"},
        {"[package]\nBaseName = b\n", "x.pkg: [package] has no DeviceClass"},
        {"BaseName = b\n", "x.pkg:1: line outside any section"},
        {head + "[device 1\n", "x.pkg:4: section header without closing ]"},
        {head + "[disk 1]\n", "x.pkg:4: unknown section [disk 1]"},
        {head + "[device 0]\n", "x.pkg:4: device id is not a number from 1 to"},
        {head + "[device x]\n", "x.pkg:4: device id is not a number"},
        {head + "[device 1]\n[device 1]\n", "x.pkg:5: device 1 is described twice"},
        {head + "[package]\n", "x.pkg:4: section [package] appears twice"},
        {head + "Colour = red\n", "x.pkg:4: unknown key Colour in [package]"},
        {head + "BaseName = c\n", "x.pkg:4: BaseName given twice in [package]"},
        {head + "Name\n", "x.pkg:4: = expected after Name"},
        {head + "EnumerationSeconds = -1\n", "x.pkg:4: EnumerationSeconds is not a number"},
        {head + "Name = \"open\n", "x.pkg:4: unterminated quoted text"},
        {head + "Name = \"a\" b\n", "x.pkg:4: text after the closing quote"},
        {head + "Name = \"\\q\"\n", "x.pkg:4: unknown escape \\q"},
        {head + "Name = \"\\x4\"\n", "x.pkg:4: \\x needs two hexadecimal digits"},
        {head + "[device 1]\nType = one\n", "x.pkg:5: Type is not a number"},
        {head + "[device 1]\nStatus = -1\n", "x.pkg:5: Status is not a number from 0"},
        {head + "[device 1]\nCharacteristic A = 1\nCharacteristic A = 2\n",
         "x.pkg:6: Characteristic A given twice"},
        {head + "[test 1]\nDisabled = yes\n", "x.pkg:5: Disabled must be true or false"},
        {head + "[test 1]\nDevices = 1\n", "x.pkg:5: test 1 names device 1, which is not"},
        {head + "[run 2]\n", "x.pkg:4: run of test 2, which is not described"},
        {head + "[device 1]\n[device 2]\n[test 1]\nDevices = 1\n[run 1 on 2]\n",
         "x.pkg:8: test 1 does not run on device 2"},
        {head + "[test 1]\n[run 1]\nEvent = error 1\n", "x.pkg:6: Event before the first Pass"},
        {head + "[test 1]\n[run 1]\nPass = great\n", "x.pkg:6: result must be passed, warning"},
        {head + "[test 1]\n[run 1]\nPass = passed\nEvent = error\n",
         "x.pkg:7: Event needs a type and a code"},
        {head + "[test 1]\n[run 1]\nPass = passed\nEvent = fatal 1\n",
         "x.pkg:7: event type must be information, warning, error or a number"},
        {head + "[test 1]\n[run 1]\n[run 1]\n", "x.pkg:6: section [run 1] appears twice"},
        {head + "[strings en]\nA = 1\nA = 2\n", "x.pkg:6: token A given twice in [strings en]"},
        {head + "[strings en]\n[strings en]\n", "x.pkg:5: section [strings en] appears twice"},
        {head + "[status]\nok = STS\n", "x.pkg:5: status code is not a number"},
        {head + "[messages]\nerror = MSG\n", "x.pkg:5: event type and code expected before ="},
        {head + "[messages]\nerror 1 = A\n2 1 = B\n", "x.pkg:6: message of 2 1 given twice"},
        // Of a bad type and a bad code, the code is named.
        {head + "[messages]\nfatal x = MSG\n", "x.pkg:5: event code is not a number"},
    };
    for (const Case& c : cases)
    {
        Sim::Package p;
        // A marker that shows whether a failed parse writes to the caller's package: it must still
        // be there afterwards.
        p.baseName = "untouched";
        const std::string error = Sim::parsePackage(c.text, "x.pkg", p);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
        EXPECT_EQ(p.baseName, "untouched");
    }
}

// Mixes CRLF ends, indentation by blanks and tabs, and = without blanks. A carriage return left on
// a line would show up in the values compared below.
TEST(PackageFile, WindowsLineEndsAndCommentsAreAccepted)
{
    Sim::Package p;
    ASSERT_EQ(Sim::parsePackage("# c\r\n  [package]  \r\n\tBaseName=b\r\n"
                                "   # indented comment\r\nDeviceClass=cpu\r\n",
                                "x.pkg", p),
              "");
    EXPECT_EQ(p.baseName, "b");
    EXPECT_EQ(p.deviceClass, "cpu");
}

// tessel.cfg and the package directory -------------------------------------------

class ConfigFiles : public ::testing::Test
{
protected:
    // The configuration goes into bin and the packages beside it, so "../packages" in a
    // configuration is found only if it is resolved from the directory of that file and not from
    // the working directory.
    void SetUp() override
    {
        m_dir = m_temp.path();
        ASSERT_EQ(mkdir((m_dir + "/packages").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((m_dir + "/bin").c_str(), 0700), 0);
    }
    // The controller goes first, while the Sim state it works with is still in place. Deleting a
    // null pointer does nothing, so a test may already have deleted it and cleared m_c.
    void TearDown() override
    {
        delete m_c;
        Sim::reset();
    }
    void write(const std::string& path, const std::string& text)
    {
        std::ofstream out(m_dir + "/" + path, std::ios::binary);
        out << text;
    }
    static std::string pkg(const std::string& baseName)
    {
        return "[package]\nBaseName = " + baseName +
               "\nDeviceClass = memory\n[device 1]\n"
               "Location = L\n[test 1]\n";
    }
    // initialize with the standard error captured.
    int initialize(const std::string& cfg, std::string& errors)
    {
        // m_c is set before the outcome is known, so TearDown also removes a controller that
        // failed to start.
        m_c = DiagnosticController::getInstance();
        testing::internal::CaptureStderr();
        int rc = m_c->initialize((m_dir + "/" + cfg).c_str());
        errors = testing::internal::GetCapturedStderr();
        return rc;
    }
    int packageCount()
    {
        // Starting at -1 tells a count that was never written from a real count of 0.
        int n = -1;
        m_c->getNumberOfDiagPackages(n);
        return n;
    }

    TempDir m_temp;
    std::string m_dir;
    DiagnosticController* m_c = nullptr;
};

TEST_F(ConfigFiles, LoadsTheNamedPackagesAndReportsTheBadOnes)
{
    write("packages/a.pkg", pkg("a"));
    write("packages/bad.pkg", pkg("b") + "Colour = red\n");
    write("packages/dup.pkg", pkg("a"));
    write("packages/c.pkg", pkg("c"));
    write("packages/unlisted.pkg", pkg("u"));
    // The list holds one case each of a good file, a parse error, a missing file, a repeated
    // BaseName and an empty entry. unlisted.pkg lies in the directory but is not named, so it must
    // not be counted.
    write("bin/tessel.cfg", "# controller\n[Tessel]\nPackageDirectory = ../packages\n"
                            "Packages = a.pkg, bad.pkg,missing.pkg,dup.pkg,,c.pkg\n"
                            "GUI_LOCALE=de\nDebugLog=/tmp/x\nTimeScale = 7.5\n");
    std::string errors;
    ASSERT_EQ(initialize("bin/tessel.cfg", errors), 0);
    EXPECT_EQ(packageCount(), 2);
    DiagnosticPackage* p = nullptr;
    // Packages are numbered from 1 in the order they were loaded, without gaps for those refused:
    // c.pkg stands last in the list but is package 2.
    m_c->getDiagPackage(2, p);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getPackageBaseName(), "c");
    EXPECT_NE(errors.find("bad.pkg:7: unknown key Colour in [test 1]; package not loaded"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("missing.pkg: cannot open"), std::string::npos) << errors;
    EXPECT_NE(errors.find("dup.pkg: BaseName a is already loaded"), std::string::npos) << errors;
    // These keys have no effect tested here, but they must be accepted without an "unknown key"
    // message.
    EXPECT_EQ(errors.find("GUI_LOCALE"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("DebugLog"), std::string::npos) << errors;
    EXPECT_DOUBLE_EQ(VornDiags::System::SysUtil::getTimeScale(), 7.5);
}

TEST_F(ConfigFiles, FailuresToStart)
{
    struct Case
    {
        const char* cfg;
        bool writePackage;
        const char* error;
    } cases[] = {
        {nullptr, true, "cannot open"},
        {"PackageDirectory = ../nowhere\nPackages = a.pkg\n", true,
         "cannot read the package directory"},
        {"Packages = a.pkg\n", true, "PackageDirectory is not set"},
        {"PackageDirectory = ../packages\n", true, "Packages names no package"},
        {"PackageDirectory = ../packages\nPackages = a.pkg\n", false, "no package loaded"},
    };
    for (const Case& c : cases)
    {
        // Removes what the previous case left, so each case sees only the files it asks for. On
        // the first round there is nothing to remove and the result is ignored.
        unlink((m_dir + "/packages/a.pkg").c_str());
        unlink((m_dir + "/bin/tessel.cfg").c_str());
        if (c.writePackage)
            write("packages/a.pkg", pkg("a"));
        if (c.cfg != nullptr)
            write("bin/tessel.cfg", c.cfg);
        std::string errors;
        EXPECT_NE(initialize("bin/tessel.cfg", errors), 0) << c.error;
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(packageCount(), 0);
        // The next case needs a new controller from getInstance. Clearing the pointer keeps
        // TearDown from deleting the same object twice.
        delete m_c;
        m_c = nullptr;
    }
}

TEST_F(ConfigFiles, ProblemLinesAreReportedAndSkipped)
{
    write("packages/a.pkg", pkg("a"));
    write("bin/tessel.cfg", "PackageDirectory = ../packages\nnonsense\nTimeScale = fast\n"
                            "Colour = red\nPackages = ../a.pkg,a.pkg\n");
    std::string errors;
    ASSERT_EQ(initialize("bin/tessel.cfg", errors), 0);
    EXPECT_EQ(packageCount(), 1);
    EXPECT_NE(errors.find("tessel.cfg:2: key=value expected"), std::string::npos) << errors;
    EXPECT_NE(errors.find("tessel.cfg:3: TimeScale must be a number above 0"), std::string::npos);
    EXPECT_NE(errors.find("tessel.cfg:4: unknown key Colour"), std::string::npos);
    // An entry with a path in it is refused by itself; a.pkg in the same list still loads, which
    // gives the count of 1 above.
    EXPECT_NE(errors.find("tessel.cfg:5: package ../a.pkg is not a file name"), std::string::npos);
    // The unusable value "fast" leaves the scale at 1.
    EXPECT_DOUBLE_EQ(VornDiags::System::SysUtil::getTimeScale(), 1.0);
}

TEST_F(ConfigFiles, JournalAppendsOneLinePerCall)
{
    write("packages/a.pkg", pkg("a"));
    // Existing content must survive, since the journal is opened for appending.
    write("journal.txt", "earlier line\n");
    write("bin/tessel.cfg",
          "PackageDirectory = ../packages\nPackages = a.pkg\nJournal = ../journal.txt\n");
    std::string errors;
    ASSERT_EQ(initialize("bin/tessel.cfg", errors), 0);
    // The second class matches no package here; it shows that quotes inside an argument are
    // escaped in the journal.
    m_c->enumerateByPackageClass({"memory", "odd \"class\""});
    VornDiags::Diag::DiagnosticSettings s;
    s.setRequestedPassCount(2);
    s.setRunTime(600);
    s.setQuickTestMode(true);
    unsigned int id = 0;
    m_c->queueTest(1, 1, {1}, &s, true, id);
    // Device 5 does not exist, so nothing is queued and id must keep the 1 from the call before;
    // the three calls below are expected in the journal with request 1.
    m_c->queueTest(1, 5, {1}, nullptr, false, id);
    m_c->suspendTest(id);
    m_c->resumeTest(id);
    m_c->abortTest(id);
    m_c->shutDown();

    std::ifstream in(m_dir + "/journal.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Failed calls are recorded too, with their result after the arrow. The haltOnError argument
    // and the flag of the same name in the settings are written separately, here true and false.
    const std::vector<std::string> expected = {
        "earlier line",
        "initialize \"" + m_dir + "/bin/tessel.cfg\" -> 0",
        "enumerateByPackageClass \"memory\" \"odd \\\"class\\\"\"",
        "queueTest package=1 device=1 tests=1 haltOnError=true passes=2 runTime=600 "
        "settingsHaltOnError=false quickMode=true stressMode=false reportStatus=false "
        "logEvents=false parameter=null -> requestId=1",
        "queueTest package=1 device=5 tests=1 haltOnError=false settings=null -> requestId=none",
        "suspendTest 1 -> 1",
        "resumeTest 1 -> 1",
        "abortTest 1 -> 0",
        "shutDown",
    };
    EXPECT_EQ(lines, expected);
    std::vector<std::string> memory = Sim::journal();
    // The journal in memory has the same lines as the file, except the one that was there before
    // the controller started.
    EXPECT_EQ(memory, std::vector<std::string>(expected.begin() + 1, expected.end()));
}

} // namespace
