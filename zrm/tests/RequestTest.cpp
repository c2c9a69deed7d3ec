// Test requests: queueing, control and their life cycle through the request and report
// maps.
#include "ZrmTestSupport.h"

#include <map>

using namespace ZrmTest;
using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;
using ZRMInterface::Request;
using ZRMInterface::TestOnDevice;

namespace
{

// The key of device 1 in requestMachine: parent location and location joined by "!". The queue
// helper appends it to a test key, giving "memory__1__Board!DIMM_A1".
const char* const DIMM = "Board!DIMM_A1";
const char* const SHORT_TEST = "memory__1"; // two events per pass
const char* const LONG_TEST = "memory__2";  // runs until aborted

// One package whose two tests both run on both DIMMs, so a test case can keep two requests apart
// by device.
Sim::Machine requestMachine()
{
    Sim::Package p;
    p.baseName = "memory";
    p.name = "MEM";
    p.deviceClass = "memory";
    for (int id : {1, 2})
    {
        Sim::Device d;
        d.id = id;
        d.parentLocation = "Board";
        d.location = id == 1 ? "DIMM_A1" : "DIMM_A2";
        p.devices.push_back(d);
    }
    Sim::Test shortTest;
    shortTest.id = 1;
    shortTest.deviceIds = {1, 2};
    // Quick and full passes last equally long, so switching quickMode does not change the run
    // time.
    shortTest.behaviour.passSeconds = shortTest.behaviour.quickPassSeconds = 2;
    Sim::Pass pass;
    // The first event has a named type. The second has type 7, which has no name and shows up as
    // "unknown" in the report map.
    pass.events = {{Sim::EVENT_INFORMATION, 7, {"a"}}, {7, 8, {}}};
    shortTest.behaviour.passes = {pass};
    Sim::Test longTest;
    longTest.id = 2;
    longTest.deviceIds = {1, 2};
    longTest.tokens["TestCapabilities"] = "abort suspend";
    // 1e7 seconds are about 115 days, so within a test run this test ends only by an abort or a
    // scripted status.
    longTest.behaviour.passSeconds = longTest.behaviour.quickPassSeconds = 1e7;
    p.tests = {shortTest, longTest};
    Sim::Machine m;
    m.packages = {p};
    return m;
}

class Requests : public Library
{
protected:
    void SetUp() override { start(requestMachine()); }

    // Looks the link up in the current test-on-device map, sets the given attributes and returns
    // the request id, which is 0 when nothing was queued. Attributes left out keep the defaults
    // that QueueSettings spells out.
    unsigned int queue(const std::string& test, const std::string& device = DIMM,
                       const std::map<std::string, std::string>& attributes = {})
    {
        Request request(
            TestOnDevice(m_facade->getTestOnDeviceMap().getObject(test + "__" + device)), "1",
            "request");
        for (const auto& attribute : attributes)
            request.setAttribute(attribute.first, attribute.second);
        return request.queue();
    }

    // Fetches the request map anew on each call, so an incomplete request shows the controller's
    // latest status.
    LocalizeBase entry(unsigned int id)
    {
        return m_facade->getRequestMap().getObject(std::to_string(id));
    }

    // requestStatus, percentComplete, diagnosticStatus and isComplete of the entry.
    std::string state(unsigned int id)
    {
        // One copy serves all four attributes, so they come from the same reading even while the
        // request is running.
        const LocalizeBase e = entry(id);
        return e.getAttribute("requestStatus") + " " + e.getAttribute("percentComplete") + " " +
               e.getAttribute("diagnosticStatus") + " " + e.getAttribute("isComplete");
    }

    static Sim::RequestReport scripted(int status, int percent, int diagnosticStatus)
    {
        Sim::RequestReport report;
        report.status = status;
        report.percent = percent;
        report.diagnosticStatus = diagnosticStatus;
        return report;
    }
};

TEST_F(Requests, LifeCycleThroughTheMap)
{
    // Held before queueing, so the request stays at "wait" and the scripted reports alone move it
    // on.
    Sim::holdRequests(true);
    const unsigned int id = queue(LONG_TEST);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(state(id), "wait 0 ready false");
    EXPECT_EQ(entry(id).getAttribute("elapsedSeconds"), "0");
    EXPECT_EQ(entry(id).getAttribute("testOnDeviceKey"), "memory__2__Board!DIMM_A1");

    Sim::scriptRequest(id, scripted(1, 40, 2));
    EXPECT_EQ(state(id), "running 40 executing false");
    // The percentage falls from 40 to 30 and the entry follows: progress is passed on as reported,
    // not kept at its highest value.
    Sim::scriptRequest(id, scripted(4, 30, 3));
    EXPECT_EQ(state(id), "requeued 30 suspended false");
    // Status 7 and diagnostic status 9 have no names. Both become "unknown", and the request still
    // counts as incomplete.
    Sim::scriptRequest(id, scripted(7, 10, 9));
    EXPECT_EQ(state(id), "unknown 10 unknown false");
    // The report says 50 percent and diagnostic status 2, which was "executing" above. Completion
    // overrides both, giving 100 and "completed".
    Sim::scriptRequest(id, scripted(2, 50, 2));
    EXPECT_EQ(state(id), "completed 100 completed true");

    // Once complete it is not read again.
    Sim::scriptRequest(id, scripted(1, 20, 2));
    // Cleared here so that the count below covers only the one map reading that follows.
    controller().clearCalls();
    EXPECT_EQ(state(id), "completed 100 completed true");
    const auto calls = controller().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getTestRequest"), 0);
}

TEST_F(Requests, AbortedThroughTheMap)
{
    const unsigned int id = queue(LONG_TEST);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(eventually([&] { return entry(id).getAttribute("requestStatus") == "running"; }));
    EXPECT_TRUE(eventually([&] { return entry(id).getAttribute("elapsedSeconds") != "0"; }));
    // The request is rebuilt from its map entry, whose key is the id that abort sends.
    EXPECT_TRUE(Request(entry(id)).abort());
    // The new status need not show up at once, so the state is polled.
    EXPECT_TRUE(eventually([&] { return state(id) == "aborted 100 completed true"; })) << state(id);
    // The space after the id keeps id 1 from matching a line for id 12.
    EXPECT_EQ(journalLines("abortTest " + std::to_string(id) + " ").size(), 1u);
}

TEST_F(Requests, EntriesCarryOver)
{
    const unsigned int done = queue(SHORT_TEST, "Board!DIMM_A2");
    ASSERT_TRUE(Sim::waitUntilIdle(30));
    ASSERT_EQ(state(done), "completed 100 completed true");
    // The whole entry is kept as text, so a change in any attribute would show in the comparison.
    const std::string before = entry(done).toXML("");

    // The controller stops listing a complete request: the entry stays as it was.
    controller().unlistRequest(done);
    EXPECT_EQ(entry(done).toXML(""), before);

    // The controller no longer knows an incomplete request: it is marked complete.
    Sim::holdRequests(true);
    const unsigned int lost = queue(LONG_TEST);
    // This reading puts the incomplete entry in the map before the controller forgets it; the
    // test-on-device key checked below survives from then.
    ASSERT_EQ(state(lost), "wait 0 ready false");
    controller().forgetRequest(lost);
    const LocalizeBase forgotten = entry(lost);
    EXPECT_EQ(forgotten.getAttribute("requestStatus"), "unknown");
    EXPECT_EQ(forgotten.getAttribute("isComplete"), "true");
    EXPECT_EQ(forgotten.getAttribute("testOnDeviceKey"), "memory__2__Board!DIMM_A1");
    // Neither the unlisted nor the forgotten request is dropped from the map.
    EXPECT_EQ(m_facade->getRequestMap().getObjectCount(), 2u);
}

TEST_F(Requests, ModesShowWhatWasQueued)
{
    Sim::holdRequests(true);
    // Only the exact text "true" switches a mode on, so logEvents "TRUE" is expected as "false"
    // below.
    const unsigned int off =
        queue(SHORT_TEST, DIMM,
              {{"quickMode", "false"}, {"reportStatus", "false"}, {"logEvents", "TRUE"}});
    const unsigned int on = queue(SHORT_TEST, "Board!DIMM_A2");
    // The first round reads the entries while they wait, the second after both have run to their
    // end. The modes must be the same in both.
    for (int round = 0; round < 2; ++round)
    {
        const LocalizeBase a = entry(off), b = entry(on);
        EXPECT_EQ(a.getAttribute("quickMode"), "false");
        EXPECT_EQ(a.getAttribute("reportStatus"), "false");
        EXPECT_EQ(a.getAttribute("logEvents"), "false");
        EXPECT_EQ(b.getAttribute("quickMode"), "true");
        EXPECT_EQ(b.getAttribute("reportStatus"), "true");
        EXPECT_EQ(b.getAttribute("logEvents"), "true");
        Sim::holdRequests(false);
        ASSERT_TRUE(Sim::waitUntilIdle(30));
    }
}

TEST_F(Requests, ReportsAreConsumedOnceEventsBeforeResults)
{
    const unsigned int id = queue(SHORT_TEST, DIMM, {{"runPasses", "2"}});
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(Sim::waitUntilIdle(30));
    // Reading the report map uses the reports up, so every check but the last works on this one
    // copy.
    const Map reports = m_facade->getReportMap();
    const std::string r = std::to_string(id);
    std::vector<std::string> keys;
    // Walks by index to check the order as well as the keys. A key is request id, pass and report
    // number, so the result of pass 1, number 5, sorts before event 3 of pass 2.
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < reports.getObjectCount(); ++i)
        keys.push_back(reports.getObject(i).getKeyValue());
    // Four events (two per pass) take 1 to 4, the two results 5 and 6.
    EXPECT_EQ(keys, (std::vector<std::string>{r + "__1__1", r + "__1__2", r + "__1__5",
                                              r + "__2__3", r + "__2__4", r + "__2__6"}));
    for (const char* event : {"__1__1", "__1__2", "__2__3", "__2__4"})
        EXPECT_EQ(reports.getObject(r + event).getAttribute("testResult"), "") << event;
    for (const char* result : {"__1__5", "__2__6"})
        EXPECT_EQ(reports.getObject(r + result).getAttribute("testResult"), "passed") << result;
    EXPECT_EQ(reports.getObject(r + "__1__1").getAttribute("eventType"), "information");
    EXPECT_EQ(reports.getObject(r + "__1__2").getAttribute("eventType"), "unknown");
    EXPECT_EQ(reports.getObject(r + "__2__4").getAttribute("reportEventCode"), "8");
    EXPECT_TRUE(m_facade->getReportMap().isEmpty());
}

TEST_F(Requests, QueueSettings)
{
    Sim::holdRequests(true);
    struct Case
    {
        std::map<std::string, std::string> attributes;
        std::string settings;
    };
    // Numbers are read from their leading digits: "3x" gives 3 and "abc" gives 0. A value too
    // large is capped, so 99999999999 becomes 2147483647. Without runSeconds the run time is
    // 4294967295, which is -1 as an unsigned 32-bit number.
    const Case cases[] = {
        {{},
         "tests=1 haltOnError=true passes=1 runTime=4294967295 settingsHaltOnError=true "
         "quickMode=true stressMode=false reportStatus=true logEvents=true parameter=null"},
        {{{"quickMode", "TRUE"}, {"runSeconds", "600"}, {"runPasses", "3x"}},
         "tests=1 haltOnError=true passes=3 runTime=600 settingsHaltOnError=true "
         "quickMode=false"},
        {{{"haltOnError", "false"}, {"stressMode", "true"}, {"runPasses", "abc"}},
         "tests=1 haltOnError=false passes=0 runTime=4294967295 settingsHaltOnError=false "
         "quickMode=true stressMode=true"},
        {{{"runSeconds", "99999999999"}}, "runTime=2147483647 "},
    };
    for (const Case& c : cases)
    {
        // Each case starts with an empty journal, so exactly one queueTest line may be found.
        Sim::clearJournal();
        queue(SHORT_TEST, DIMM, c.attributes);
        const auto lines = journalLines("queueTest package=1 device=1 ");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.settings), std::string::npos) << lines[0];
    }
}

TEST_F(Requests, UnknownTestOnDeviceQueuesNothing)
{
    Request request(TestOnDevice(LocalizeBase::_EMPTY_LocalizeBase), "1", "request");
    EXPECT_EQ(request.queue(), 0u);
    EXPECT_TRUE(journalLines("queueTest").empty()); // the controller is not asked
    // The key given to the constructor stays when no id was assigned.
    EXPECT_EQ(request.getKeyValue(), "1");
    EXPECT_TRUE(m_facade->getRequestMap().isEmpty());
}

TEST_F(Requests, ControlByKey)
{
    // Pairs of request key and the id sent for it. Leading digits count, a key without any gives
    // 0, and "-1" wraps to 4294967295.
    const std::pair<const char*, const char*> cases[] = {
        {"17", "17"}, {"12abc", "12"}, {"abc", "0"}, {"", "0"}, {"-1", "4294967295"}};
    for (const auto& c : cases)
    {
        Sim::clearJournal();
        // An empty test on device is enough here, because abort, suspend and resume go by the key
        // alone.
        const Request request(TestOnDevice(LocalizeBase::_EMPTY_LocalizeBase), c.first, "request");
        EXPECT_TRUE(request.abort());
        EXPECT_TRUE(request.suspend());
        EXPECT_TRUE(request.resume());
        const std::string id = std::string(" ") + c.second + " ";
        EXPECT_EQ(journalLines("abortTest" + id).size(), 1u) << c.first;
        EXPECT_EQ(journalLines("suspendTest" + id).size(), 1u) << c.first;
        EXPECT_EQ(journalLines("resumeTest" + id).size(), 1u) << c.first;
    }
}

// Unlike Requests it starts nothing in SetUp, so the test decides which library call comes first.
class RequestsFirst : public Library
{
};

TEST_F(RequestsFirst, AbortStartsTheController)
{
    start(requestMachine(), "");
    const Request request(TestOnDevice(LocalizeBase::_EMPTY_LocalizeBase), "5", "request");
    // This is the first call that needs the controller. The journal must show the initialization
    // it caused and then the abort itself, with nothing else between or after.
    EXPECT_TRUE(request.abort());
    const auto journal = Sim::journal();
    ASSERT_EQ(journal.size(), 2u);
    // rfind with position 0 matches only at the start of the line, which makes it a prefix check.
    EXPECT_EQ(journal[0].rfind("initialize ", 0), 0u) << journal[0];
    EXPECT_EQ(journal[1].rfind("abortTest 5 ", 0), 0u) << journal[1];
}

} // namespace
