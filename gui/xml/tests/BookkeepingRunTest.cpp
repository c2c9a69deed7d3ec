// Scripted status runs through the readers, the results bookkeeping and the results log,
// one per kind of fault: every run ends with nothing still running and a log that reads.
#include "FakeResults.h"
#include "gui/log/XMLFileLog.h"
#include "gui/xml/StatusDocuments.h"
#include "gui/xml/StatusResults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

using namespace ZorbixGui;
using namespace ZorbixGui::Fakes;

namespace
{
// The two documents one poll hands back. An empty string means the poll brought nothing, which is
// also what every poll after the end of the script gets.
struct Cycle
{
    std::string requests;
    std::string reports;
};

// Builds one request element. The complete flag sets isComplete, requestStatus and
// diagnosticStatus together so they cannot disagree. Texts go in unescaped and unchecked, which
// lets a case plant a value such as "many" in runPasses; an empty runPasses leaves that element
// out.
std::string request(const std::string& id, const std::string& pass, const std::string& percent,
                    bool complete, const std::string& runPasses = "")
{
    return "<request><_Key>" + id + "</_Key><isComplete>" + (complete ? "true" : "false") +
           "</isComplete><passCount>" + pass + "</passCount><percentComplete>" + percent +
           "</percentComplete><requestStatus>" + (complete ? "completed" : "running") +
           "</requestStatus><diagnosticStatus>" + (complete ? "completed" : "executing") +
           "</diagnosticStatus>" +
           (runPasses.empty() ? "" : "<runPasses>" + runPasses + "</runPasses>") + "</request>";
}

// The key joins request, pass and sequence, so request 1, pass 2, sequence 3 gives 1__2__3; the
// sequence has to differ between the reports of a run. An empty result omits testResult, which
// makes the report a mere step without an outcome.
std::string report(const std::string& id, const std::string& pass, int sequence,
                   const std::string& result, const std::string& message)
{
    return "<report><_Key>" + id + "__" + pass + "__" + std::to_string(sequence) +
           "</_Key><requestKey>" + id + "</requestKey><passCount>" + pass +
           "</passCount><eventType>information</eventType>" +
           (result.empty() ? "" : "<testResult>" + result + "</testResult>") +
           "<reportEventCode>0</reportEventCode><reportMessage>" + message +
           "</reportMessage></report>";
}

// Wires the parsers, key store, ResultsBook, status loop and XMLFileLog to a fake session and
// view. Call queue() for each request first, then poll() to play the script, then loggedResults()
// to examine the file that the finished requests left behind.
class StatusRun
{
public:
    explicit StatusRun(std::vector<Cycle> cycles) : m_cycles(std::move(cycles))
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and
        // m_dir may take the name only after the call.
        std::string tmpl = ::testing::TempDir() + "runXXXXXX";
        EXPECT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_log = std::make_unique<XMLFileLog>(m_dir + "/results.xml", 1 << 20);
        m_log->init(true);
    }
    ~StatusRun() { EXPECT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0); }

    // Registers a request in the session, the view and the set of report collections under the
    // same id; the loop looks it up in all three. The angle brackets and ampersand in the names
    // are deliberate: the log passes xmllint only if they are escaped on the way out.
    void queue(const std::string& id, int passes)
    {
        session.requests[id] = {{"runPasses", std::to_string(passes)},
                                {"deviceName", "Disk <" + id + ">"},
                                {"testName", "Read & verify"},
                                {"passCount", "1"}};
        m_collections.insert(id);
        ++session.queued;
        view.addTop(id, passes, "Disk <" + id + ">", "Read & verify");
    }

    // Polls until nothing runs; false when the script ran out first (a hang).
    bool poll()
    {
        ResultsBook book(
            session, view, keys, [](const std::string& k) { return "[" + k + "]"; },
            [this](DebugLevel, const std::string& m) { debug.push_back(m); });
        m_saveToLog = [this](const std::string& id) { save(id); };
        // The view holds a pointer to this member, not a copy, and follows it on each save, so it
        // has to be set before the loop runs.
        view.logHook = &m_saveToLog;
        size_t cycle = 0;
        bool hung = false;
        RequestSink sink;
        sink.setAttribute = [&](const std::string& id, const std::string& n, const std::string& v)
        {
            // Refuses attributes for an id that was never queued, such as request 9 in the fault
            // table, instead of creating a session entry for it.
            if (!session.hasRequest(id))
            {
                return false;
            }
            session.setRequestAttribute(id, n, v);
            return true;
        };
        sink.isDone = [&](const std::string& id)
        { return session.requestAttribute(id, "done").value_or("") == "true"; };
        sink.updateStatus = [&](const std::string& id) { book.setStatus(id); };
        ReportStore store =
            [&](const std::string& id, const std::string& key, const TextAttributes& r)
        {
            // Throws for a request without a collection, so the run also shows that an exception
            // from the store does not keep the loop from finishing the other requests.
            if (m_collections.count(id) == 0)
            {
                throw std::out_of_range("no report collection for " + id);
            }
            session.storeReport(id, key, r);
        };
        StatusLoopHooks hooks;
        hooks.isTestStillRunning = [&]
        {
            // Stops a run that would never end. With a script of one cycle the limit is 3, so the
            // check gives up once a fourth fetch has been made. Returning false looks like a
            // normal finish to the loop; only the hung flag tells the two apart.
            if (cycle > m_cycles.size() + 2)
            {
                hung = true;
                return false;
            }
            return session.isTestStillRunning();
        };
        hooks.runningTestCount = [&] { return session.queued - session.completed; };
        hooks.sleep = [](int) {};
        hooks.getRequestObjects = [&]
        {
            // Fetching requests is what advances the script. Cycles count from 1, hence the index
            // cycle - 1, and past the end the answer is an empty document.
            ++cycle;
            return cycle <= m_cycles.size() ? m_cycles[cycle - 1].requests : std::string();
        };
        // Reads the same cycle without advancing it, so the requests must be fetched first. Before
        // that cycle is 0, and the index would wrap round.
        hooks.getReportObjects = [&]
        { return cycle <= m_cycles.size() ? m_cycles[cycle - 1].reports : std::string(); };
        hooks.readReports = [&](const std::string& d) { parseReports(d, keys, store, nullptr); };
        hooks.readRequests = [&](const std::string& d) { parseRequests(d, sink, nullptr); };
        hooks.haveKeysToShow = [&]
        {
            if (!keys.empty())
            {
                return true;
            }
            // A request can complete without a single report, leaving no key to trigger an update.
            // Looking for complete requests that have no done attribute yet lets the book close
            // them as well; otherwise such a run would poll until the limit.
            for (const std::string& id : session.queuedRequestIds())
            {
                if (session.requestAttribute(id, "isComplete").value_or("") == "true" &&
                    !session.requestAttribute(id, "done"))
                {
                    return true;
                }
            }
            return false;
        };
        hooks.updateResult = [&] { book.setResult(); };
        runStatusLoop(hooks, nullptr);
        return !hung;
    }

    // The results log passes xmllint and holds one result per finished request.
    int loggedResults() const
    {
        const std::string path = m_dir + "/results.xml";
        // Needs xmllint on the path. The check is not fatal, so the results are still counted when
        // the document is malformed.
        EXPECT_EQ(system(("xmllint --noout '" + path + "'").c_str()), 0);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        int n = 0;
        for (size_t p = s.find("<result>"); p != std::string::npos; p = s.find("<result>", p + 1))
        {
            ++n;
        }
        return n;
    }

    FakeSession session;
    // Keeps the fake's own record of the save and then writes the real log entry through the hook,
    // which poll() must have set.
    struct LoggingView : FakeView
    {
        std::function<void(const std::string&)>* logHook = nullptr;
        void saveToLog(const std::string& id) override
        {
            FakeView::saveToLog(id);
            (*logHook)(id);
        }
    } view;
    RequestKeyStore keys;
    Strings debug;

private:
    // Copies a view row and, by recursion, the rows below it into the form the log takes. A row
    // without a parent is the top row; text columns 1 and 2 hold the device and the test.
    ResultRowData rowData(ResultRowId r)
    {
        ResultRowData d;
        const Row& row = view.rows[r];
        d.isTopRow = row.parent == NO_ROW;
        d.device = row.text[1];
        d.test = row.text[2];
        d.values = row.values;
        for (ResultRowId c : row.children)
        {
            d.children.push_back(rowData(c));
        }
        return d;
    }
    void save(const std::string& id)
    {
        // The first entry the view keeps for a request is its top row, and the passes and events
        // are reached from there as children.
        ResultRowData top = rowData(view.entries[id][0]);
        std::string entry = resultLogEntry(
            top,
            [&](const std::string& key)
            {
                // Report texts come from the session by request and key. A key without a stored
                // report yields nullopt, leaving resultLogEntry to deal with the gap.
                std::optional<TextAttributes> r = session.report(id, key);
                return r ? std::optional<std::string>(attributesToXML("report", *r)) : std::nullopt;
            });
        m_log->appendResults(entry);
        m_log->writeLog();
    }

    std::vector<Cycle> m_cycles;
    std::string m_dir;
    std::unique_ptr<XMLFileLog> m_log;
    std::set<std::string> m_collections;
    std::function<void(const std::string&)> m_saveToLog;
};
} // namespace

// Request 1 passes its first pass and ends the second with a warning, while request 2 needs one
// pass. Both complete in the second cycle.
TEST(BookkeepingRunTest, TwoPassesWithAWarningAndOnePassPassed)
{
    StatusRun run({{"<requestMap>" + request("1", "1", "50", false) + request("2", "1", "10", false) +
                  "</requestMap>",
              "<reportMap>" + report("1", "1", 1, "passed", "pass one") + "</reportMap>"},
             {"<requestMap>" + request("1", "2", "100", true) + request("2", "1", "100", true) +
                  "</requestMap>",
              "<reportMap>" + report("1", "2", 2, "", "a step") +
                  report("1", "2", 3, "warning", "slow") + report("2", "1", 4, "passed", "fine") +
                  "</reportMap>"}});
    run.queue("1", 2);
    run.queue("2", 1);
    ASSERT_TRUE(run.poll());
    EXPECT_EQ(run.session.completed, 2);
    // The earlier "passed" must not hide the later warning: worstcase holds the most serious
    // outcome over both passes.
    EXPECT_EQ(run.session.requests["1"]["worstcase"], "warning");
    // Two requests finish, yet the view is told once that everything is done.
    EXPECT_EQ(run.view.allDone, 1);
    EXPECT_EQ(run.loggedResults(), 2);
}

// Whatever the fault, request 1 must end up done with exactly one logged result. The cases cover
// missing reports, numbers that are not numbers, a bare "<" in a message, an unknown request and a
// document cut off inside a tag. Where a document cannot be read, a second cycle brings the good
// one that completes the request.
TEST(BookkeepingRunTest, FaultsStillEndTheRun)
{
    struct Case
    {
        const char* what;
        std::vector<Cycle> cycles;
    } cases[] = {
        {"complete without any report",
         {{"<requestMap>" + request("1", "1", "100", true) + "</requestMap>", ""}}},
        {"a pass count that is not a number",
         {{"<requestMap>" + request("1", "1", "100", true) + "</requestMap>",
           "<reportMap>" + report("1", "x", 1, "passed", "odd") + "</reportMap>"}}},
        {"a report map that does not read",
         {{"<requestMap>" + request("1", "1", "40", false) + "</requestMap>",
           "<reportMap><report><_Key>1__1__1</_Key><reportMessage>a < b</reportMessage>"},
          {"<requestMap>" + request("1", "1", "100", true) + "</requestMap>", ""}}},
        {"reports of a request the session does not hold",
         {{"<requestMap>" + request("9", "1", "100", true) + request("1", "1", "100", true) +
               "</requestMap>",
           "<reportMap>" + report("9", "1", 1, "failed", "gone") + "</reportMap>"}}},
        {"passes to run that are not a number",
         {{"<requestMap>" + request("1", "1", "100", true, "many") + "</requestMap>",
           "<reportMap>" + report("1", "1", 1, "passed", "fine") + "</reportMap>"}}},
        {"a request map that does not read, then one that does",
         {{"<requestMap><request><_Key>1</_Key><isComplete>true</isC", ""},
          {"<requestMap>" + request("1", "1", "100", true) + "</requestMap>", ""}}},
    };
    for (Case& c : cases)
    {
        // A new run per case gives each its own session, view and log directory, so nothing
        // carries over from the case before.
        StatusRun run(c.cycles);
        run.queue("1", 1);
        EXPECT_TRUE(run.poll()) << c.what << ": still polling";
        EXPECT_FALSE(run.session.isTestStillRunning()) << c.what;
        EXPECT_EQ(run.session.requests["1"]["done"], "true") << c.what;
        // Request 9 adds no entry of its own, so the count stays at 1 in that case too.
        EXPECT_EQ(run.loggedResults(), 1) << c.what;
    }
}
