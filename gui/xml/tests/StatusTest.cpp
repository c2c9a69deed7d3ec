/*
 * Checks the steps that bring status from XML documents to the screen, and the loop that queues
 * requests. Parsers hand each finished element to callbacks, the status loop fetches and reads in
 * a fixed order, and plain functions work out waiting times, progress, the worst result, row
 * places and log XML. Outside effects go through hooks, which the tests fill with lambdas that
 * record calls, so whole sequences can be compared. The parsers differ on malformed input: the one
 * for requests throws to its caller, the one for reports logs the error and returns.
 */
#include "gui/xml/StatusDocuments.h"
#include "gui/xml/StatusResults.h"
#include "gui/xml/XmlText.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace ZorbixGui;

namespace
{
using Strings = std::vector<std::string>;

// The printer keeps a pointer to its Recorder, so the Recorder must outlive whatever holds the
// printer. texts() leaves out the levels for tests that compare wording only.
struct Recorder
{
    std::vector<std::pair<DebugLevel, std::string>> records;
    DebugPrinter printer()
    {
        return [this](DebugLevel l, const std::string& m) { records.emplace_back(l, m); };
    }
    Strings texts() const
    {
        Strings out;
        for (const auto& r : records)
        {
            out.push_back(r.second);
        }
        return out;
    }
};
} // namespace

TEST(AdaptiveWaitTest, RunningCounts)
{
    // The wait starts at 1500 ms and grows by 250 for each full ten running tests, up to 3000: 25
    // gives 1500 + 2 * 250 = 2000 and 59 gives 2750. A negative count gets the floor, and a huge
    // one must stay at the cap.
    std::pair<int, int> cases[] = {{-1, 1500}, {0, 1500},   {1, 1500},      {9, 1500},
                                   {10, 1750}, {19, 1750},  {25, 2000},     {59, 2750},
                                   {60, 3000}, {120, 3000}, {1 << 30, 3000}};
    for (auto c : cases)
    {
        EXPECT_EQ(adaptiveSleepMillis(c.first), c.second) << c.first;
    }
}

namespace
{
struct Session
{
    std::map<std::string, std::map<std::string, std::string>> requests;
    std::set<std::string> done;
    Strings updates;
    RequestSink sink()
    {
        RequestSink s;
        s.setAttribute = [this](const std::string& id, const std::string& n, const std::string& v)
        {
            // find() is used because operator[] would create the unknown request and hide the
            // false answer.
            auto it = requests.find(id);
            if (it == requests.end())
            {
                return false;
            }
            it->second[n] = v;
            return true;
        };
        s.isDone = [this](const std::string& id) { return done.count(id) != 0; };
        s.updateStatus = [this](const std::string& id) { updates.push_back(id); };
        return s;
    }
};
} // namespace

TEST(RequestParserTest, FieldsTrimmedCaseAndUnknownRequests)
{
    Session session;
    session.requests["7"];
    session.requests["8"];
    session.done.insert("8");
    Recorder log;
    // Element names match in either case and values lose their outer spaces, so _KEY with " 7 "
    // finds request 7 and 50 is stored bare.
    parseRequests("<requestMap><REQUEST><_KEY> 7 </_KEY><percentComplete> 50 </percentComplete>"
                  "<passCount>2</passCount><isComplete>false</isComplete></REQUEST>"
                  "<request><_Key>9</_Key><passCount>1</passCount></request>"
                  "<request><_Key>8</_Key><requestStatus>completed</requestStatus></request>"
                  "</requestMap>",
                  session.sink(), log.printer());
    EXPECT_EQ(session.requests["7"],
              (std::map<std::string, std::string>{
                  {"percentComplete", "50"}, {"passCount", "2"}, {"isComplete", "false"}}));
    EXPECT_EQ(session.requests.count("9"), 0u);
    EXPECT_EQ(session.requests["8"]["requestStatus"], "completed");
    // A request the session does not hold still gets its hand-off; a done one does not.
    EXPECT_EQ(session.updates, (Strings{"7", "9"}));
    EXPECT_EQ(log.texts(), (Strings{"RequestParser::endElement() m_id = 7",
                                    "RequestParser::endElement() m_id = 9",
                                    "RequestParser::endElement() m_id = 8"}));
}

TEST(RequestParserTest, MalformedDocumentStopsAfterEarlierRequests)
{
    Session session;
    session.requests["1"];
    session.requests["2"];
    // Each request is handed over at its own end tag, so request 1 is finished before the break in
    // request 2 raises the error, which goes up to the caller.
    EXPECT_THROW(parseRequests("<requestMap><request><_Key>1</_Key><passCount>3</passCount>"
                               "</request><request><_Key>2</_Key><passCount>4</pass",
                               session.sink(), nullptr),
                 XmlReadError);
    EXPECT_EQ(session.requests["1"]["passCount"], "3");
    EXPECT_EQ(session.updates, Strings{"1"});
    parseRequests("", session.sink(), nullptr);
    EXPECT_EQ(session.updates, Strings{"1"});
}

TEST(ReportParserTest, StoresReportsUnderTheirSequenceNumbers)
{
    RequestKeyStore keys;
    std::map<std::string, std::map<std::string, TextAttributes>> collections;
    collections["7"];
    ReportStore store = [&](const std::string& id, const std::string& key, const TextAttributes& r)
    {
        auto it = collections.find(id);
        if (it == collections.end())
        {
            // Throws for request 5, which has no collection, to show that a failing store is
            // logged and does not escape parseReports().
            throw std::out_of_range("no report collection for " + id);
        }
        it->second[key] = r;
    };
    Recorder log;
    // The sequence number is the last part of the key: 7__2__41 is stored under 41, while the _Key
    // field keeps the full text.
    parseReports("<reportMap><report><_Key>7__2__41</_Key><requestKey>7</requestKey>"
                 "<passCount> 2 </passCount><eventType>information</eventType>"
                 "<reportMessage>a &amp; b</reportMessage></report>"
                 "<Report><_Key>5__1__42</_Key><requestKey>5</requestKey></Report></reportMap>",
                 keys, store, log.printer());
    ASSERT_EQ(collections["7"].count("41"), 1u);
    const TextAttributes& r = collections["7"]["41"];
    EXPECT_EQ(r.items(),
              (std::vector<std::pair<std::string, std::string>>{{"_Key", "7__2__41"},
                                                                {"requestKey", "7"},
                                                                {"passCount", "2"},
                                                                {"eventType", "information"},
                                                                {"reportMessage", "a & b"}}));
    EXPECT_EQ(keys.keys("7").value(), Strings{"41"});
    // The key is recorded even though storing its report threw.
    EXPECT_EQ(keys.keys("5").value(), Strings{"42"});
    EXPECT_EQ(log.texts(), (Strings{"ReportParser::endElement() Id= 7 _Key = 41",
                                    "ReportParser::endElement() Id= 5 _Key = 42",
                                    "Caught Exception in ReportParser()",
                                    "ReportParser::endElement() Id= 5 _Key = 42 from "
                                    "this.m_main.getReport(id).setAttribute(key, this.m_report);",
                                    "no report collection for 5"}));
}

TEST(ReportParserTest, MalformedAndKeylessDocumentsAreCaught)
{
    RequestKeyStore keys;
    int stored = 0;
    ReportStore store = [&](const std::string&, const std::string&, const TextAttributes&)
    { ++stored; };
    Recorder log;
    // The bare < in the second report breaks the document. The first report is already stored by
    // then, and the error becomes log records instead of an exception.
    parseReports("<reportMap><report><_Key>1__1__1</_Key><requestKey>1</requestKey></report>"
                 "<report><_Key>1__1__2</_Key><reportMessage>a < b</reportMessage></report>"
                 "</reportMap>",
                 keys, store, log.printer());
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(log.records.size(), 3u);
    EXPECT_EQ(log.records[1], std::make_pair(DebugLevel::DIAG_ERROR,
                                             std::string("Caught Exception in ReportParser from "
                                                         "reader.parse()")));
    Recorder keyless;
    // Without _Key there is no sequence number; the report ends in the same error message and
    // never reaches the store.
    parseReports("<reportMap><report><requestKey>1</requestKey></report></reportMap>", keys, store,
                 keyless.printer());
    EXPECT_EQ(stored, 1);
    ASSERT_EQ(keyless.records.size(), 2u);
    EXPECT_EQ(keyless.records[0].second, "Caught Exception in ReportParser from reader.parse()");
}

TEST(StatusLoopTest, OneCycleInOrderThenEnds)
{
    Strings calls;
    int cycles = 0;
    StatusLoopHooks hooks;
    // Gives two cycles: the count is 1 during the first and 2 during the second, which the fetch
    // hooks use to change their answers.
    hooks.isTestStillRunning = [&] { return cycles++ < 2; };
    hooks.runningTestCount = [&] { return 25; };
    hooks.sleep = [&](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
    hooks.getRequestObjects = [&]
    {
        calls.push_back("requests");
        return cycles == 1 ? std::string("<requestMap/>") : std::string();
    };
    hooks.getReportObjects = [&]() -> std::string
    {
        calls.push_back("reports");
        if (cycles == 2)
        {
            // The second fetch of reports fails, so that cycle reads nothing; the error is logged
            // and does not leave runStatusLoop().
            throw std::runtime_error("fetch failed");
        }
        return "<reportMap/>";
    };
    hooks.readReports = [&](const std::string&) { calls.push_back("read reports"); };
    hooks.readRequests = [&](const std::string&) { calls.push_back("read requests"); };
    hooks.haveKeysToShow = [&] { return true; };
    hooks.updateResult = [&] { calls.push_back("update result"); };
    Recorder log;
    runStatusLoop(hooks, log.printer());
    // Requests are fetched before reports but read after them, so a request that reads as complete
    // finds its reports already handed over. With 25 tests running, the wait before each fetch is
    // 2000 ms, and a pause of 250 separates the two reads.
    EXPECT_EQ(calls, (Strings{"sleep 2000", "requests", "sleep 2000", "reports", "read reports",
                              "sleep 250", "read requests", "update result", "sleep 2000",
                              "requests", "sleep 2000", "reports"}));
    EXPECT_EQ(log.texts(), (Strings{"<reportMap/>", "<requestMap/>",
                                    "Caught Exception in UpdateStatusThread: Request(String "
                                    "testKey, String deviceKey)",
                                    "fetch failed"}));
}

TEST(ElapsedTimeTest, Texts)
{
    // Parts of a second are dropped, so 999 gives zero, and a negative time counts as zero too.
    // 3725 s is 3600 + 120 + 5, hence 01:02:05. Hours run on past a day and past two digits:
    // 144000000 ms is 40:00:00.
    std::pair<long long, const char*> cases[] = {
        {0, "00:00:00"},         {999, "00:00:00"},        {59000, "00:00:59"},
        {60000, "00:01:00"},     {3599000, "00:59:59"},    {3600000, "01:00:00"},
        {3725000, "01:02:05"},   {36000000, "10:00:00"},   {144000000, "40:00:00"},
        {359999000, "99:59:59"}, {360000000, "100:00:00"}, {-5, "00:00:00"},
    };
    for (auto c : cases)
    {
        EXPECT_EQ(elapsedTimeText(c.first), c.second) << c.first;
    }
}

TEST(OverallProgressTest, Cases)
{
    // Pass 2 of 3 at 50 percent is one full pass and a half: (100 + 50) / 3 = 50. A complete
    // request is 100 whatever its percentage says.
    EXPECT_EQ(JobGroupProgress::requestProgress("50", "2", "3", false), 50);
    EXPECT_EQ(JobGroupProgress::requestProgress("0", "1", "1", false), 0);
    EXPECT_EQ(JobGroupProgress::requestProgress("7", "1", "2", true), 100);
    // Zero passes would divide by zero, and 99999999999 does not fit a 32-bit int; both give the
    // same exception type as text that is no number, so callers have one error to catch.
    EXPECT_THROW(JobGroupProgress::requestProgress("50", "1", "0", false), StatusValueError);
    EXPECT_THROW(JobGroupProgress::requestProgress("50", "1", "x", false), StatusValueError);
    EXPECT_THROW(JobGroupProgress::requestProgress("", "1", "1", false), StatusValueError);
    EXPECT_THROW(JobGroupProgress::requestProgress("50", "1", "99999999999", false),
                 StatusValueError);

    JobGroupProgress group;
    // The group figure is the sum over the requests divided by their number: 100 / 2 = 50, then
    // (100 + 40) / 2 = 70. At 200 / 2 = 100 the answer is empty instead.
    EXPECT_EQ(group.update("1", 1, 100, 2), 50);
    EXPECT_EQ(group.update("2", 1, 40, 2), 70);
    EXPECT_EQ(group.update("2", 1, 100, 2), std::nullopt);
    EXPECT_THROW(group.update("2", 1, 100, 0), StatusValueError);

    JobGroupProgress passes;
    EXPECT_EQ(passes.update("3", 2, 66, 1), 66);
    EXPECT_EQ(passes.update("3", 2, 33, 1), 66) << "never falls back from pass 2 on";
    EXPECT_EQ(passes.stored("3"), 66);
    EXPECT_EQ(passes.update("3", 1, 10, 1), 10) << "pass 1 always stores";
    EXPECT_EQ(passes.update("3", 3, 80, 1), 80);
}

TEST(WorstCaseTest, Table)
{
    // Read together, the rows rank passed, unknown, warning, failed and aborted from best to
    // worst. Some pairs appear in both orders to show that the sequence of results does not
    // matter.
    struct Case
    {
        std::vector<std::string> results;
        std::string worst;
    } cases[] = {
        {{"passed", "warning", "passed"}, "warning"},
        {{"failed", "aborted"}, "aborted"},
        {{"aborted", "failed"}, "aborted"},
        {{"passed", "unknown"}, "unknown"},
        {{"unknown", "passed"}, "unknown"},
        {{"unknown", "warning"}, "warning"},
        {{"warning", "unknown"}, "warning"},
        {{"failed", "warning", "passed"}, "failed"},
        {{"passed", "passed"}, "passed"},
        {{"warning", "failed"}, "failed"},
    };
    for (const Case& c : cases)
    {
        std::string worst;
        for (const std::string& r : c.results)
        {
            worst = worstCaseResult(worst, r);
        }
        EXPECT_EQ(worst, c.worst) << ::testing::PrintToString(c.results);
    }
    EXPECT_EQ(shownResult("warning", "1"), "aborted");
    EXPECT_EQ(shownResult("warning", "2"), "warning");
    EXPECT_EQ(shownResult("failed", "1"), "failed");
}

TEST(ReportKeyOrderTest, NumericSequence)
{
    // Text order would give 10, 100, 11, 2, 9. A key that is no number goes last.
    EXPECT_EQ(sortReportKeys({"10", "9", "100", "11", "x", "2"}),
              (Strings{"2", "9", "10", "11", "100", "x"}));
}

TEST(ResultFragmentTest, RowsAndLogEntry)
{
    std::map<std::string, TextAttributes> reports;
    TextAttributes r41;
    r41.set("_Key", "7__1__41");
    r41.set("testResult", "passed");
    r41.set("reportMessage", "ok <fine> & well");
    r41.set("done", "true");
    reports["41"] = r41;
    TextAttributes r40;
    r40.set("eventType", "information");
    r40.set("reportMessage", "step");
    reports["40"] = r40;
    reports["Pass 2"] = createReport("Aborted by user");
    ReportXmlLookup lookup = [&](const std::string& key) -> std::optional<std::string>
    {
        auto it = reports.find(key);
        if (it == reports.end())
        {
            // No value means that the key has no report, as with the key of an aborted top row.
            return std::nullopt;
        }
        return attributesToXML("report", it->second);
    };

    ResultRowData top;
    top.device = "Disk <1>";
    top.test = "R&W";
    top.values = {{"ID", "7"}, {"_Key", "41"}, {"pass", "0"}};
    // A top row puts the request id and the names ahead of its report, with markup characters
    // escaped in the names and in the message.
    EXPECT_EQ(getResultXML(top, lookup),
              "<requestID>7</requestID><deviceName>Disk &lt;1&gt;</deviceName><testName>R&amp;W"
              "</testName><report><_Key>7__1__41</_Key><testResult>passed</testResult>"
              "<reportMessage>ok &lt;fine&gt; &amp; well</reportMessage><done>true</done>"
              "</report>");
    ResultRowData pending;
    EXPECT_EQ(getResultXML(pending, lookup), "");

    ResultRowData event;
    event.isTopRow = false;
    event.values = {{"_Key", "40"}};
    const std::string eventXml = "<report><eventType>information</eventType><reportMessage>step"
                                 "</reportMessage></report>";
    EXPECT_EQ(getResultXML(event, lookup), eventXml);

    // One pass: the events hang under the top row and form one pass element.
    ResultRowData onePass = top;
    onePass.values = {{"ID", "7"}};
    onePass.device = "D";
    onePass.test = "T";
    // Without pass rows the events are gathered into a single pass element that has no passID.
    onePass.children = {event, event};
    EXPECT_EQ(resultLogEntry(onePass, lookup),
              "<result><requestID>7</requestID><deviceName>D</deviceName><testName>T</testName>"
              "<pass><event>" +
                  eventXml + "</event><event>" + eventXml + "</event></pass></result>");
    // With no events either, the pass element is left out altogether.
    onePass.children.clear();
    EXPECT_EQ(resultLogEntry(onePass, lookup),
              "<result><requestID>7</requestID><deviceName>D</deviceName><testName>T</testName>"
              "</result>");

    // Two passes, the second aborted.
    ResultRowData pass1;
    pass1.isTopRow = false;
    pass1.device = "D";
    pass1.test = "T";
    pass1.values = {{"ID", "1"}};
    pass1.children = {event};
    ResultRowData pass2 = pass1;
    pass2.values = {{"ID", "2"}, {"_Key", "Pass 2"}};
    pass2.children.clear();
    ResultRowData twoPass = onePass;
    // The lookup knows no such key, so the request gets no report of its own and the abort is told
    // by pass 2.
    twoPass.values = {{"ID", "7"}, {"_Key", abortedTopRowKey("7")}};
    twoPass.children = {pass1, pass2};
    EXPECT_EQ(resultLogEntry(twoPass, lookup),
              "<result><requestID>7</requestID><deviceName>D</deviceName><testName>T</testName>"
              "<pass><passID>1</passID><deviceName>D</deviceName><testName>T</testName><event>" +
                  eventXml +
                  "</event></pass><pass><passID>2</passID><deviceName>D</deviceName><testName>T"
                  "</testName><report><testResult>aborted</testResult><eventType>aborted"
                  "</eventType><reportMessage>Aborted by user</reportMessage><reportEventCode>2"
                  "</reportEventCode></report></pass></result>");
}

// Request 1 may also have a report numbered 1. A character that is no digit keeps the two keys
// apart and sorts this one behind the real sequence numbers.
TEST(ResultFragmentTest, AbortedTopRowKeyNamesNoSequenceNumber)
{
    for (const char* id : {"1", "41", "7"})
    {
        std::string key = abortedTopRowKey(id);
        EXPECT_EQ(sortReportKeys({key, "1"}).front(), "1");
        EXPECT_NE(key.find_first_not_of("0123456789"), std::string::npos);
    }
}

TEST(PassRowPositionTest, AscendingPassOrder)
{
    // The index is the place of the row if it exists, or else where to insert it. Passes compare
    // as numbers: 9 goes before 10 at index 1, where text order would put it at 2.
    struct Case
    {
        Strings passes;
        int pass;
        size_t index;
        bool exists;
    } cases[] = {
        {{}, 1, 0, false},         {{"3"}, 2, 0, false}, // pass 3 first, pass 2 goes before it
        {{"2", "3"}, 3, 1, true},                        // found
        {{"1", "2"}, 5, 2, false}, {{"1", "10"}, 9, 1, false},
    };
    for (const Case& c : cases)
    {
        PassRowPosition p = passRowPosition(c.passes, c.pass);
        EXPECT_EQ(p.index, c.index) << c.pass;
        EXPECT_EQ(p.exists, c.exists) << c.pass;
    }
    EXPECT_THROW(passRowPosition({"x"}, 1), StatusValueError);
}

namespace
{
// The field next marks the front of the pending list. It moves only in removeFirstPending, so the
// key flag and the answer read there belong to the same request, and at() throws if the loop runs
// past the end.
struct QueueScript
{
    std::vector<int> answers; // the library's ids, one per request queued
    std::vector<bool> keyed;  // pending requests that carry a "_Key"
    int cancelAfter = -1;     // cancel before this iteration
    size_t next = 0;
    int iteration = 0;
    Strings calls;

    QueueLoopHooks hooks()
    {
        QueueLoopHooks h;
        // Keeps returning the starting size, so a loop that waited for it to reach zero would run
        // past the script; the end must come from counting steps.
        h.pendingCount = [this] { return static_cast<int>(keyed.size()); };
        h.startJobGroupIfIdle = [this] { calls.push_back("job group"); };
        h.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        // Counts the checks from 0, so the default -1 never matches and 1 cancels at the second
        // check.
        h.cancelled = [this] { return iteration++ == cancelAfter; };
        h.removeAllPending = [this] { calls.push_back("drop all"); };
        h.updateProgress = [this](int c, int t)
        { calls.push_back(std::to_string(c) + "/" + std::to_string(t)); };
        h.firstPendingHasKey = [this] { return keyed.at(next); };
        h.queueFirstPending = [this] { return answers.at(next); };
        h.accepted = [this](int id) { calls.push_back("accepted " + std::to_string(id)); };
        h.refused = [this] { calls.push_back("refused"); };
        h.removeFirstPending = [this]
        {
            calls.push_back("remove");
            ++next;
        };
        h.doneQueueing = [this] { calls.push_back("done"); };
        return h;
    }
};
} // namespace

TEST(QueueLoopTest, RefusedAndKeyedRequests)
{
    QueueScript script;
    script.keyed = {false, false, true};
    // The answer 0 counts as refused and 12 as accepted. The third request carries a key, so it is
    // removed without being queued, enters neither count, and 99 is never read.
    script.answers = {0, 12, 99};
    Recorder log;
    QueueOutcome outcome = runQueueLoop(script.hooks(), log.printer());
    EXPECT_EQ(outcome.accepted, 1);
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_FALSE(outcome.cancelled);
    // Progress is announced before the queueing attempt, and a refused request is removed like an
    // accepted one, so the loop cannot stall on it.
    EXPECT_EQ(script.calls,
              (Strings{"job group", "sleep 250", "1/3", "refused", "remove", "sleep 250", "2/3",
                       "accepted 12", "remove", "sleep 250", "3/3", "remove", "done"}));
    EXPECT_EQ(log.texts(),
              (Strings{"QueueThread::run() queueing request 0",
                       "QueueThread::run() queueing request Failed reqID= 0 result = 0",
                       "QueueThread::run() queueing request 0"}));
}

TEST(QueueLoopTest, CancelDropsTheRestAndEmptyListEndsAtOnce)
{
    QueueScript script;
    script.keyed = {false, false, false};
    script.answers = {5, 6, 7};
    script.cancelAfter = 1;
    QueueOutcome outcome = runQueueLoop(script.hooks(), nullptr);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.accepted, 1);
    // The check comes after the pause and before the next progress call. Cancelling drops the rest
    // at once and skips doneQueueing, while request 5 stays accepted.
    EXPECT_EQ(script.calls, (Strings{"job group", "sleep 250", "1/3", "accepted 5", "remove",
                                     "sleep 250", "drop all"}));

    QueueScript empty;
    QueueOutcome none = runQueueLoop(empty.hooks(), nullptr);
    EXPECT_EQ(none.accepted, 0);
    // An empty list still starts the job group and reports the end, without a pause.
    EXPECT_EQ(empty.calls, (Strings{"job group", "done"}));
}
