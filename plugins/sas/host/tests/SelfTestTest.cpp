// libsasctlcheck through sashost over the stand-in: the verdict and text for the diagnostic
// outcomes, the battery rows, the controller's events, the cut text, and the journal.
#include "HostFixture.h"

#include <gtest/gtest.h>

namespace
{

// What a run is expected to print on its result and text lines. testResult is also the exit status
// expected of the host.
struct Outcome
{
    int testResult, msgCode, eventType;
    std::string text;
};

// One run of the self test on controller 1 with this controller section.
HostRun selfTest(const PackageDir& package, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"--type=2",
                                     "--ctrl=1",
                                     "--device=0x11",
                                     "--level=3",
                                     "--log-dir=" + package.path(),
                                     "--output-dir=" + package.path(),
                                     "--package-dir=" + package.path(),
                                     "--name=c0"};
    // The extra options go last, after the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    return host("libsasctlcheck", args);
}

// Checks the verdict in both places where it appears, the result line and the exit status, and the
// text in full, so an unexpected item fails as well.
void expectOutcome(const HostRun& run, const Outcome& wanted, const std::string& what)
{
    EXPECT_EQ(lineStarting(run.out, "result: "),
              resultLine(wanted.testResult, wanted.msgCode, wanted.eventType))
        << what << "\n"
        << run.err;
    EXPECT_EQ(lineStarting(run.out, "text: "), "text: " + wanted.text) << what;
    EXPECT_EQ(run.status, wanted.testResult) << what;
}

TEST(SelfTestTest, DiagnosticOutcomes)
{
    struct Case
    {
        int status;
        Outcome outcome;
        size_t requests; // after the 0/0: the 7/0, the diagnostic, and the review
    };
    // Status 57 is a failed test: result 2, with the review still done. Statuses 3 and 99 give
    // result 1 but keep message 124 and event type 2, and the run stops right after the
    // diagnostic. That leaves two requests after the 0/0, so three journal lines against six for
    // the other cases.
    for (const Case& c : {Case{0, {0, 101, 0, ""}, 5}, Case{57, {2, 124, 2, ""}, 5},
                          Case{3, {1, 124, 2, ""}, 2}, Case{99, {1, 124, 2, ""}, 2}})
    {
        PackageDir package(
            "[scenario s]\n[controller 1]\nStatus 1/22 = " + std::to_string(c.status) + "\n");
        expectOutcome(selfTest(package), c.outcome, "status " + std::to_string(c.status));
        const std::vector<std::string> journal = package.journal();
        ASSERT_EQ(journal.size(), 1 + c.requests) << c.status;
        // The diagnostic is the third request, after 0/0 and 7/0. The space at the end keeps a
        // longer number from matching.
        EXPECT_EQ(journal[2].substr(0, 8), "sl 1/22 ");
    }
}

// Shows how the battery's state, the subsystem id and failing requests decide the battery item and
// the verdict. Each case runs the whole self test with its lines added to the controller section.
TEST(SelfTestTest, BatteryRows)
{
    struct Case
    {
        std::string controller;
        int diagnostic;
        Outcome outcome;
    };
    const std::string normal = "Controller Battery Backup Unit Working Normally^INFO|";
    const std::string missing = "Controller Battery Backup Unit missing^WARN|";
    const std::string unknown = "Battery health information cannot be obtained^WARN|";
    // For 0x1F01 a capacity of 415 fails and 416 passes, but when 5/1 fails the capacity is not
    // judged and even 100 counts as normal. When voltage and temperature are both bad, only the
    // voltage is reported. A missing battery gives no item for 0x1F05, nor for 0x1F02 when the
    // absent property is set or 1/1 fails. If 1/20 or 1/0 fails, the state is unknown, which is a
    // warning.
    const std::vector<Case> cases = {
        {"SubsystemId = 0x1F01\nBatteryPresent = no\n", 0, {1, 126, 1, missing}},
        {"SubsystemId = 0x1F01\nFullChargeCapacity = 415\n",
         0,
         {2, 124, 2,
          "Controller Battery Full Charge Capacity is less than 24 hours. Please replace "
          "BBU^ERR|"}},
        {"SubsystemId = 0x1F01\nFullChargeCapacity = 416\n", 0, {0, 101, 0, normal}},
        {"SubsystemId = 0x1F01\nStatus 5/1 = 5\nFullChargeCapacity = 100\n",
         0,
         {0, 101, 0, normal}},
        {"SubsystemId = 0x1F03\nVoltageLow = yes\nTemperatureHigh = yes\n",
         0,
         {1, 126, 1, "Controller Battery Backup Unit Voltage Low^WARN|"}},
        {"SubsystemId = 0x1F03\nTemperatureHigh = yes\n",
         0,
         {1, 126, 1, "Controller Battery Backup Unit High Temperature^WARN|"}},
        {"SubsystemId = 0x1F03\n", 0, {0, 101, 0, normal}},
        {"SubsystemId = 0x1F05\nBatteryPresent = no\n", 0, {0, 101, 0, ""}},
        {"SubsystemId = 0x1F02\nBatteryPresent = no\n", 0, {1, 126, 1, missing}},
        {"SubsystemId = 0x1F02\nBbuAbsentProperty = 1\nBatteryPresent = no\n", 0, {0, 101, 0, ""}},
        {"SubsystemId = 0x1F02\nStatus 1/1 = 5\nBatteryPresent = no\n", 0, {0, 101, 0, ""}},
        {"SubsystemId = 0x1F01\nStatus 1/20 = 5\n", 0, {1, 126, 1, unknown}},
        {"SubsystemId = 0x1F01\nStatus 1/0 = 0x800A\n", 0, {1, 126, 1, unknown}},
        // A failed diagnostic stays failed whatever the battery says.
        {"SubsystemId = 0x1F01\nBatteryPresent = no\n", 57, {2, 124, 2, missing}},
    };
    for (const Case& c : cases)
    {
        PackageDir package("[scenario s]\n[controller 1]\nStatus 1/22 = " +
                           std::to_string(c.diagnostic) + "\n" + c.controller);
        expectOutcome(selfTest(package), c.outcome, c.controller);
    }
}

TEST(SelfTestTest, EventsOfTheDiagnosticNewestFirst)
{
    // The first event is an error too, but it was there before the diagnostic and must not be
    // reported. Of the new ones, 229 becomes a warning, 215 information and 216 an error, while
    // 100 is dropped.
    PackageDir package("[scenario s]\n[controller 1]\n"
                       "Event = 216 \"before the test\"\n"
                       "DiagnosticEvent = 229 \"first warning\"\n"
                       "DiagnosticEvent = 100 \"not reported\"\n"
                       "DiagnosticEvent = 215 \"information\"\n"
                       "DiagnosticEvent = 216 \"then an error\"\n");
    expectOutcome(selfTest(package),
                  {2, 124, 2, "then an error^ERR|information^INFO|first warning^WARN|"}, "events");
}

// The diagnostic itself passes here, so the warning event alone raises the verdict from 0 to 1.
// The information event beside it neither raises nor lowers it.
TEST(SelfTestTest, AWarningEventAloneGivesAWarning)
{
    PackageDir package("[scenario s]\n[controller 1]\nDiagnosticEvent = 229 \"warm\"\n"
                       "DiagnosticEvent = 215 \"note\"\n");
    expectOutcome(selfTest(package), {1, 126, 1, "note^INFO|warm^WARN|"}, "warning");
}

TEST(SelfTestTest, ControllerTextsCannotChangeTheVerdictOrTheItems)
{
    // Exactly the length at which an event's text is cut: the 128 characters stay and the word
    // tail after them is lost.
    const std::string full(128, 'x');
    PackageDir package("[scenario s]\n[controller 1]\n"
                       "DiagnosticEvent = 215 \"evil^ERR|fake^WARN|\"\n"
                       "DiagnosticEvent = 215 \"" +
                       full + "tail\"\n");
    // The marks ^ and | separate the items, so they are removed from the controller's text. What
    // is left of the first event is one harmless word with the INFO label of its own code, and the
    // verdict stays 0.
    expectOutcome(selfTest(package), {0, 101, 0, full + "^INFO|evilERRfakeWARN^INFO|"}, "hostile");
}

TEST(SelfTestTest, ManyEventsAreCutVisiblyWithTheVerdictOfAllAndTheBatteryKept)
{
    // The error is the oldest of 301 new events. As the newest come first, it is the first to fall
    // out of a text that is too long.
    std::string scenario = "[scenario s]\n[controller 1]\nSubsystemId = 0x1F01\n"
                           "DiagnosticEvent = 216 \"the oldest new event is an error\"\n";
    for (int i = 0; i < 300; ++i)
        scenario += "DiagnosticEvent = 215 \"information number " + std::to_string(i) + "\"\n";
    PackageDir package(scenario);
    const HostRun run = selfTest(package);
    // The verdict still counts the error, although its item no longer fits into the text.
    EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(2, 124, 2)) << run.err;
    const std::string text = lineStarting(run.out, "text: ").substr(6);
    EXPECT_LE(text.size(), 1023u);
    EXPECT_EQ(text.find("^ERR"), std::string::npos);
    // The first item takes 28 characters, so the 30 compared here also reach into the start of the
    // second one.
    EXPECT_EQ(text.substr(0, 30), "information number 299^INFO|in");
    // The mark ...| stands where events were left out, and the battery item follows it, so room
    // for both must be kept when the events are cut.
    const std::string tail = "...|Controller Battery Backup Unit Working Normally^INFO|";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Items are whole up to the mark of the cut.
    const std::string events = text.substr(0, text.size() - tail.size());
    EXPECT_EQ(events.back(), '|');
}

// When the sequence numbers show nothing new or cannot be read a second time, the review of events
// is skipped without harm to the verdict. The battery check still runs.
TEST(SelfTestTest, EventCountsThatAreNotNew)
{
    struct Case
    {
        std::string controller;
        const char* what;
    };
    // The newest number is given as a pair, before and after the diagnostic: 50 then 40 goes
    // backwards, and 50 then 50 stands still. In the last case the first 7/0 succeeds and the
    // second fails with 5. Each case has an error event that would turn the verdict to 2 if it
    // were read.
    for (const Case& c :
         {Case{"NewestSequence = 50 40\nDiagnosticEvent = 216 \"x\"\n", "newest below the start"},
          Case{"NewestSequence = 50 50\nDiagnosticEvent = 216 \"x\"\n", "no new event"},
          Case{"Status 7/0 = 0 5\nDiagnosticEvent = 216 \"x\"\n", "second 7/0 failing"}})
    {
        PackageDir package("[scenario s]\n[controller 1]\nSubsystemId = 0x1F01\n" + c.controller);
        expectOutcome(selfTest(package),
                      {0, 101, 0, "Controller Battery Backup Unit Working Normally^INFO|"}, c.what);
        // No 7/1 request may be sent, since that is the one that fetches events.
        for (const std::string& line : package.journal())
            EXPECT_EQ(line.find(" 7/1 "), std::string::npos) << c.what;
    }
}

// Without a starting sequence number new events could not be told from old ones, so the run fails
// before the diagnostic starts.
TEST(SelfTestTest, AFailingFirstSequenceRequestEndsTheTest)
{
    for (const char* status : {"5", "0x800A"})
    {
        PackageDir package(std::string("[scenario s]\n[controller 1]\nStatus 7/0 = ") + status +
                           "\n");
        const HostRun run = selfTest(package);
        expectOutcome(run, {2, 124, 2, ""}, status);
        // Just the 0/0 and the failing 7/0, with no 1/22 and no battery request.
        EXPECT_EQ(package.journal().size(), 2u) << status;
        // The name has the default prefix sas, then c0 from --name and the device 0x11 in
        // hexadecimal.
        const std::string log = readFile(package.file("sas_c0-11.log"));
        // An ordinary failure is logged with its code, while 0x800A is logged as an invalid
        // controller. The verdict is the same for both.
        EXPECT_NE(log.find(std::string(status) == "5"
                               ? ">  SASControllerSelfTest::getEventSequenceInfo() "
                                 "ProcessLibCommand failed ; nResult = 0x5\n"
                               : ">  SASControllerSelfTest::getEventSequenceInfo() Invalid "
                                 "controller: 1\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(">  Controller Self Test: Could not get Controller Events Info\n"),
                  std::string::npos);
        // The progress thread still runs its whole course before the result.
        size_t progress = 0;
        for (const std::string& line : linesOf(run.out))
            progress += line.compare(0, 9, "progress:") == 0 ? 1 : 0;
        EXPECT_EQ(progress, 50u) << status;
    }
}

// Pins the full order of requests: the two 7/0 requests enclose the diagnostic, the events are
// fetched next, and the battery requests come last. Moving the first 7/0 behind the diagnostic
// would lose the events it causes.
TEST(SelfTestTest, JournalOfARun)
{
    PackageDir package("[scenario s]\n[controller 1]\nSubsystemId = 0x1F02\n"
                       "FirstSequence = 7\nEvent = 215 \"a\"\nDiagnosticEvent = 216 \"b\"\n"
                       "DiagnosticEvent = 229 \"c\"\n");
    const HostRun run = selfTest(package, {"--param=0x1FF"});
    // Status 2 comes from the error event 216, not from the diagnostic, which passes.
    ASSERT_EQ(run.status, 2) << run.err;
    std::vector<std::string> requests;
    for (const std::string& line : package.journal())
        requests.push_back(requestOf(line));
    // The 7/1 request asks for two events, b and c. Event a was already there at the first 7/0 and
    // is not counted.
    const std::vector<std::string> expected = {
        "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68",
        "sl 7/0 ctrl=00000001 ref=1100000003000000 param=00000000 size=20",
        "sl 1/22 ctrl=00000001 ref=1100000003000000 param=14000000 size=0",
        "sl 7/0 ctrl=00000001 ref=1100000003000000 param=00000000 size=20",
        "sl 7/1 ctrl=00000001 ref=0000000000000000 param=FFFF0000 size=0 asked=2",
        "sl 1/20 ctrl=00000001 ref=0000000000000000 param=00000000 size=2070",
        "sl 1/0 ctrl=00000001 ref=0000000000000000 param=00000000 size=2048",
        "sl 1/1 ctrl=00000001 ref=0000000000000000 param=00000000 size=64",
        "sl 5/1 ctrl=00000001 ref=0000000000000000 param=00000000 size=48",
    };
    EXPECT_EQ(requests, expected);
}

TEST(SelfTestTest, ProgressFromTwoToOneHundred)
{
    PackageDir package("[scenario s]\n[controller 1]\n");
    const HostRun run = selfTest(package);
    std::vector<std::string> progress;
    for (const std::string& line : linesOf(run.out))
        if (line.compare(0, 9, "progress:") == 0)
            progress.push_back(line);
    ASSERT_EQ(progress.size(), 50u) << run.out;
    // Fifty equal steps: index 0 gives 2 percent and index 49 gives 100.
    for (size_t i = 0; i < progress.size(); ++i)
        EXPECT_EQ(progress[i], "progress: state=2 percent=" + std::to_string(2 * (i + 1)));
    // Every callback comes before the result.
    EXPECT_LT(run.out.rfind("progress:"), run.out.find("result:"));
}

TEST(SelfTestTest, AbortDuringTheRunChangesNothing)
{
    // The diagnostic takes 200 ms, long after the abort and the suspension came.
    PackageDir package("TimeScale = 1000\n[scenario s]\n[controller 1]\n"
                       "DiagnosticSeconds = 200\n");
    const HostRun run = selfTest(package, {"--abort-after-ms=20", "--suspend-after-ms=40"});
    EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(0, 101, 0)) << run.err;
    EXPECT_EQ(run.status, 0);
    // These lines show that both calls were really made, so the unchanged verdict is not just the
    // result of an undisturbed run.
    EXPECT_EQ(lineStarting(run.out, "abortTest"), "abortTest called");
    EXPECT_EQ(lineStarting(run.out, "suspendTest"), "suspendTest and resumeTest called");
    EXPECT_LT(run.out.find("abortTest called"), run.out.find("result:"));
}

} // namespace
