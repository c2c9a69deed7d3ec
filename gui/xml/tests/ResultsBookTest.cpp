/*
 * Runs a ResultsBook against an in-memory session, view and key store and checks what it leaves in
 * each. A test seeds a request, stores its reports under sequence numbers, and then calls
 * setResult() to show finished requests or setStatus() to show progress and aborts. The book works
 * on the fixture's own objects, so a test can change an attribute between two calls and see how
 * the next one reacts.
 */
#include "gui/xml/ResultsBook.h"
#include "FakeResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace ZorbixGui;
using namespace ZorbixGui::Fakes;

namespace
{
using Strings = std::vector<std::string>;

// A report without testResult; the book lists it as a step below a result row, with the event type
// where a result would stand.
TextAttributes event(const std::string& pass, const std::string& message,
                     const std::string& type = "information")
{
    TextAttributes r;
    r.set("passCount", pass);
    r.set("eventType", type);
    r.set("reportMessage", message);
    return r;
}

// The code matters for warnings: "1" turns one into aborted, while the default leaves the word as
// given.
TextAttributes result(const std::string& pass, const std::string& word, const std::string& message,
                      const std::string& code = "0")
{
    TextAttributes r = event(pass, message);
    r.set("testResult", word);
    r.set("reportEventCode", code);
    return r;
}

// Member order counts: the book is built from the members above it, and its log lambda keeps this,
// so a fixture must stay where it was built.
struct Fixture
{
    FakeSession session;
    FakeView view;
    RequestKeyStore keys;
    Strings log;
    // The text lookup returns the key in brackets, so an expected row shows which text was asked
    // for.
    ResultsBook book{session, view, keys, [](const std::string& k) { return "[" + k + "]"; },
                     [this](DebugLevel, const std::string& m) { log.push_back(m); }};

    // Also raises the queued count, which allDone depends on: with two queued and one finished,
    // allDone stays 0.
    ResultRowId request(const std::string& id, int passes, bool complete)
    {
        session.requests[id] = {{"runPasses", std::to_string(passes)},
                                {"isComplete", complete ? "true" : "false"},
                                {"deviceName", "Disk"},
                                {"testName", "Read"},
                                {"passCount", "1"},
                                {"percentComplete", "100"},
                                {"requestStatus", complete ? "completed" : "running"},
                                {"diagnosticStatus", complete ? "completed" : "executing"}};
        ++session.queued;
        return view.addTop(id, passes, "Disk", "Read");
    }
    // Both stores are needed: the key list says which reports a request has, the session holds
    // what they say.
    void report(const std::string& id, const std::string& key, const TextAttributes& r)
    {
        session.storeReport(id, key, r);
        keys.append(id, key);
    }
};
} // namespace

TEST(ResultsBookTest, OnePassRequest)
{
    Fixture f;
    ResultRowId top = f.request("7", 1, true);
    // Text order would be 10, 11, 9, so the expected rows come out only if the keys are compared
    // as numbers.
    f.report("7", "10", event("1", "second step"));
    f.report("7", "9", event("1", "first step"));
    f.report("7", "11", result("1", "passed", "All good"));
    f.book.setResult();
    // With one pass there is no pass row: the result fills the top row and the events hang
    // directly below it.
    EXPECT_EQ(f.view.tree(top), (Strings{"7|All good|passed|11", "  |first step|information|9",
                                         "  |second step|information|10"}))
        << "events in sequence order: 9 before 10";
    EXPECT_EQ(f.session.requests["7"]["done"], "true");
    EXPECT_TRUE(f.session.collectionDone["7"]);
    EXPECT_EQ(f.view.logged, Strings{"7"});
    EXPECT_EQ(f.view.statusImage["7"], "passed");
    EXPECT_EQ(f.view.rows[top].values["ID"], "7");
    EXPECT_EQ(f.view.allDone, 1);
    EXPECT_EQ(f.session.reports["7"]["9"].value("done"), "true");
    // The next call drops the finished request from the store and changes nothing.
    f.book.setResult();
    EXPECT_FALSE(f.keys.keys("7").has_value());
    EXPECT_EQ(f.session.completed, 1);
}

TEST(ResultsBookTest, RunningRequestGetsNoRows)
{
    Fixture f;
    ResultRowId top = f.request("1", 1, false);
    f.request("2", 1, true);
    f.report("1", "1", result("1", "passed", "ok"));
    f.book.setResult();
    // The row is untouched although a result is waiting; the report stays stored until isComplete
    // turns true.
    EXPECT_EQ(f.view.tree(top), Strings{"1|||-"});
    EXPECT_EQ(f.session.requests["1"].count("done"), 0u);
    EXPECT_EQ(f.session.requests["2"]["done"], "true") << "complete without reports";
    EXPECT_EQ(f.view.allDone, 0);
    f.session.requests["1"]["isComplete"] = "true";
    f.book.setResult();
    EXPECT_EQ(f.view.tree(top), Strings{"1|ok|passed|1"});
    EXPECT_EQ(f.view.allDone, 1);
}

TEST(ResultsBookTest, ThreePassesWorstCaseAndPassOrder)
{
    Fixture f;
    ResultRowId top = f.request("3", 3, true);
    // Sorted keys give 4, 5, 6, 7, so pass 2 is met first, then 3, then 1, and each pass row must
    // be inserted at its place. The warning sets the worst case, while the top row takes the last
    // key, 7.
    f.report("3", "5", result("3", "passed", "p3"));
    f.report("3", "6", result("2", "warning", "p2"));
    f.report("3", "4", event("2", "e2"));
    f.report("3", "7", result("1", "passed", "p1"));
    f.book.setResult();
    EXPECT_EQ(f.view.tree(top),
              (Strings{"3|[test.complete.warning]|warning|7", "  [status.pass.text] 1|p1|passed|7",
                       "  [status.pass.text] 2|p2|warning|6", "    |e2|information|4",
                       "  [status.pass.text] 3|p3|passed|5"}));
    EXPECT_EQ(f.session.requests["3"]["worstcase"], "warning");
    EXPECT_EQ(f.view.rows[top].values["_res_"], "warning");
}

TEST(ResultsBookTest, WarningWithCodeOneIsAbortedAndStaysWorst)
{
    Fixture f;
    ResultRowId top = f.request("4", 2, true);
    // Code 1 makes the warning an abort, which outranks the failure that follows in pass 2.
    f.report("4", "1", result("1", "warning", "stopped", "1"));
    f.report("4", "2", result("2", "failed", "bad"));
    f.book.setResult();
    EXPECT_EQ(f.session.requests["4"]["worstcase"], "aborted");
    EXPECT_EQ(f.view.rows[top].text[3], "[test.user.aborted]");
    EXPECT_EQ(f.view.tree(top)[1], "  [status.pass.text] 1|stopped|aborted|1");
}

TEST(ResultsBookTest, UnreadableReportsAreSkippedOnceAndTheRequestStillFinishes)
{
    Fixture f;
    ResultRowId top = f.request("5", 2, true);
    // Pass x is no number and pass 7 lies beyond the two requested. Each is logged and marked
    // done, and the loop goes on to report 3.
    f.report("5", "1", result("x", "passed", "bad pass"));
    f.report("5", "2", result("7", "passed", "no such pass"));
    f.report("5", "3", result("1", "passed", "fine"));
    f.book.setResult();
    EXPECT_EQ(f.view.tree(top), (Strings{"5|[test.complete.success]|passed|3",
                                         "  [status.pass.text] 1|fine|passed|3"}));
    EXPECT_EQ(f.session.requests["5"]["done"], "true");
    EXPECT_EQ(f.session.reports["5"]["1"].value("done"), "true");
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(),
                         "RuzorErezi::setResult() Exception Caught when Looping through Vector"),
              2);

    // With zero passes even a well-formed report for pass 1 is out of range, and the request is
    // still counted as completed.
    Fixture bad;
    bad.request("6", 0, true);
    bad.session.requests["6"]["runPasses"] = "0";
    bad.report("6", "1", result("1", "passed", "never shown"));
    bad.book.setResult();
    EXPECT_EQ(bad.session.requests["6"]["done"], "true") << "finished, so polling ends";
    EXPECT_EQ(bad.session.completed, 1);
    EXPECT_EQ(bad.view.allDone, 1);
    ASSERT_GE(bad.log.size(), 2u);
    EXPECT_EQ(bad.log[0], "RuzorErezi::setResult() Exception Caught when Looping through Vector");

    // An unreadable pass count does not stop the abort: the top row is filled, with no pass rows
    // below.
    Fixture badAbort;
    ResultRowId abortedTop = badAbort.request("7", 2, false);
    badAbort.session.requests["7"]["requestStatus"] = "aborted";
    badAbort.session.requests["7"]["passCount"] = "two";
    badAbort.book.setStatus("7");
    EXPECT_EQ(badAbort.session.requests["7"]["done"], "true");
    EXPECT_EQ(badAbort.view.tree(abortedTop), Strings{"7|[test.user.aborted]|aborted|aborted_7"});
}

TEST(ResultsBookTest, AbortInPassTwo)
{
    Fixture f;
    ResultRowId top = f.request("8", 2, false);
    f.session.queued = 2; // another request still runs
    f.session.requests["8"]["requestStatus"] = "aborted";
    f.session.requests["8"]["passCount"] = "2";
    // The abort takes these reports in although isComplete is false. Report 11 fills the row of
    // pass 2, and step 10 hangs below it.
    f.report("8", "10", event("2", "late"));
    f.report("8", "9", result("1", "passed", "pass one"));
    f.report("8", "11", result("2", "warning", "user", "1"));
    f.book.setStatus("8");
    EXPECT_EQ(f.view.tree(top),
              (Strings{"8|[test.user.aborted]|aborted|aborted_8",
                       "  [status.pass.text] 1|pass one|passed|9",
                       "  [status.pass.text] 2|user|aborted|11", "    |late|information|10"}));
    EXPECT_EQ(f.view.status["8"][6], "[diaginfo.status.diagstatus.aborted]");
    EXPECT_EQ(f.view.status["8"][4], "2");
    EXPECT_EQ(f.view.statusImage["8"], "aborted");
    // The abort also stores a report for the current pass, under the label of its pass row.
    EXPECT_EQ(f.session.reports["8"]["[status.pass.text] 2"].value("testResult"), "aborted");
    EXPECT_EQ(f.session.completed, 1);
    EXPECT_EQ(f.view.allDone, 0);
    EXPECT_EQ(f.view.logged, Strings{"8"});
    EXPECT_EQ(f.view.progress, 1);

    // A second aborted status changes nothing.
    f.view.status["8"][6] = "kept";
    f.book.setStatus("8");
    // The marker text would be gone if the status row had been rewritten.
    EXPECT_EQ(f.view.status["8"][6], "kept");
    EXPECT_EQ(f.session.completed, 1);
    // The results update drops the aborted request's keys.
    f.session.requests["8"]["isComplete"] = "true";
    f.book.setResult();
    EXPECT_FALSE(f.keys.keys("8").has_value());
    // The abort already counted this request, so turning complete afterwards must not raise the
    // number to 2.
    EXPECT_EQ(f.session.completed, 1);
}

// Unlike an abort with two passes, this one fills the top row only and leaves the stored step
// unmarked.
TEST(ResultsBookTest, AbortOfOnePassRequestLeavesReportsUnshown)
{
    Fixture f;
    ResultRowId top = f.request("9", 1, false);
    f.session.requests["9"]["requestStatus"] = "aborted";
    f.report("9", "1", event("1", "hidden"));
    f.book.setStatus("9");
    EXPECT_EQ(f.view.tree(top), Strings{"9|[test.user.aborted]|aborted|aborted_9"});
    EXPECT_EQ(f.view.allDone, 1);
    EXPECT_FALSE(f.session.reports["9"]["1"].has("done"));
}

TEST(ResultsBookTest, StatusUpdates)
{
    Fixture f;
    f.request("2", 2, false);
    f.session.requests["2"]["percentComplete"] = "40";
    f.session.requests["2"]["diagnosticStatus"] = "suspended";
    f.book.setStatus("2");
    EXPECT_EQ(f.view.status["2"][3], "40%");
    EXPECT_EQ(f.view.status["2"][6], "[diaginfo.status.diagstatus.suspended]");
    EXPECT_EQ(f.view.status["2"][4], "1");
    EXPECT_EQ(f.view.statusImage["2"], "suspended");
    // A missing percentage is shown as 0% and does not keep the earlier 40%.
    f.session.requests["2"].erase("percentComplete");
    f.book.setStatus("2");
    EXPECT_EQ(f.view.status["2"][3], "0%");
    f.book.setStatus("nobody");
    EXPECT_EQ(f.view.status.count("nobody"), 0u);
}
