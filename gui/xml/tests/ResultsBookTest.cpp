#include "gui/xml/ResultsBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace ZorbixGui;

namespace
{
using Strings = std::vector<std::string>;

struct FakeSession : ResultsSession
{
    std::map<std::string, std::map<std::string, std::string>> requests;
    std::map<std::string, std::map<std::string, TextAttributes>> reports;
    std::map<std::string, bool> collectionDone;
    int queued = 0;
    int completed = 0;

    bool hasRequest(const std::string& id) override { return requests.count(id) != 0; }
    std::optional<std::string> requestAttribute(const std::string& id,
                                                const std::string& name) override
    {
        auto r = requests.find(id);
        if (r == requests.end() || r->second.count(name) == 0)
        {
            return std::nullopt;
        }
        return r->second[name];
    }
    void setRequestAttribute(const std::string& id, const std::string& name,
                             const std::string& value) override
    {
        requests[id][name] = value;
    }
    std::vector<std::string> queuedRequestIds() override
    {
        Strings ids;
        for (const auto& r : requests)
        {
            ids.push_back(r.first);
        }
        return ids;
    }
    std::optional<TextAttributes> report(const std::string& id, const std::string& key) override
    {
        auto c = reports.find(id);
        if (c == reports.end() || c->second.count(key) == 0)
        {
            return std::nullopt;
        }
        return c->second[key];
    }
    void storeReport(const std::string& id, const std::string& key,
                     const TextAttributes& report) override
    {
        reports[id][key] = report;
    }
    void setCollectionDone(const std::string& id) override { collectionDone[id] = true; }
    void incrementCompletedCount() override { ++completed; }
    bool isTestStillRunning() override { return completed < queued; }
};

struct Row
{
    ResultRowId parent = NO_ROW;
    std::vector<ResultRowId> children;
    std::string text[4];
    std::string image;
    std::map<std::string, std::string> values;
};

struct FakeView : ResultsView
{
    std::vector<Row> rows;
    std::map<std::string, std::vector<ResultRowId>> entries;
    std::map<std::string, std::map<int, std::string>> status;
    std::map<std::string, std::string> statusImage;
    Strings logged;
    int allDone = 0;
    int progress = 0;

    ResultRowId addTop(const std::string& id, int passes, const std::string& device,
                       const std::string& test)
    {
        rows.push_back(Row());
        ResultRowId top = static_cast<ResultRowId>(rows.size() - 1);
        rows[top].text[0] = id;
        rows[top].text[1] = device;
        rows[top].text[2] = test;
        rows[top].values["pass"] = "0";
        std::vector<ResultRowId> entry(static_cast<size_t>(passes) + 1, NO_ROW);
        entry[0] = top;
        entries[id] = entry;
        return top;
    }
    std::vector<ResultRowId> reportTreeEntry(const std::string& id) override
    {
        return entries.count(id) ? entries[id] : std::vector<ResultRowId>();
    }
    void setReportTreeSlot(const std::string& id, size_t slot, ResultRowId row) override
    {
        entries[id].at(slot) = row;
    }
    std::vector<ResultRowId> childRows(ResultRowId row) override { return rows.at(row).children; }
    ResultRowId insertRow(ResultRowId parent, size_t index) override
    {
        rows.push_back(Row());
        ResultRowId id = static_cast<ResultRowId>(rows.size() - 1);
        rows[id].parent = parent;
        auto& kids = rows.at(parent).children;
        kids.insert(kids.begin() + static_cast<long>(index), id);
        return id;
    }
    std::string rowText(ResultRowId row, int column) override { return rows.at(row).text[column]; }
    void setRowText(ResultRowId row, int column, const std::string& text) override
    {
        rows.at(row).text[column] = text;
    }
    void setRowImage(ResultRowId row, const std::string& word) override
    {
        rows.at(row).image = word;
    }
    std::optional<std::string> rowValue(ResultRowId row, const std::string& name) override
    {
        auto& v = rows.at(row).values;
        if (v.count(name) == 0)
        {
            return std::nullopt;
        }
        return v[name];
    }
    void setRowValue(ResultRowId row, const std::string& name, const std::string& value) override
    {
        rows.at(row).values[name] = value;
    }
    void setStatusText(const std::string& id, int column, const std::string& text) override
    {
        status[id][column] = text;
    }
    void setStatusImage(const std::string& id, const std::string& word) override
    {
        statusImage[id] = word;
    }
    void updateProgress(const std::string&) override { ++progress; }
    void showAllDone() override { ++allDone; }
    void saveToLog(const std::string& id) override { logged.push_back(id); }

    // One line per row below a top row: depth, column 0, column 3, picture, _Key.
    Strings tree(ResultRowId top)
    {
        Strings out;
        std::function<void(ResultRowId, int)> walk = [&](ResultRowId r, int depth)
        {
            const Row& row = rows[r];
            out.push_back(std::string(depth * 2, ' ') + row.text[0] + "|" + row.text[3] + "|" +
                          row.image + "|" +
                          (row.values.count("_Key") ? row.values.at("_Key") : "-"));
            for (ResultRowId c : row.children)
            {
                walk(c, depth + 1);
            }
        };
        walk(top, 0);
        return out;
    }
};

TextAttributes event(const std::string& pass, const std::string& message,
                     const std::string& type = "information")
{
    TextAttributes r;
    r.set("passCount", pass);
    r.set("eventType", type);
    r.set("reportMessage", message);
    return r;
}

TextAttributes result(const std::string& pass, const std::string& word, const std::string& message,
                      const std::string& code = "0")
{
    TextAttributes r = event(pass, message);
    r.set("testResult", word);
    r.set("reportEventCode", code);
    return r;
}

struct Fixture
{
    FakeSession session;
    FakeView view;
    RequestKeyStore keys;
    Strings log;
    ResultsBook book{session, view, keys, [](const std::string& k) { return "[" + k + "]"; },
                     [this](DebugLevel, const std::string& m) { log.push_back(m); }};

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
    f.report("7", "10", event("1", "second step"));
    f.report("7", "9", event("1", "first step"));
    f.report("7", "11", result("1", "passed", "All good"));
    f.book.setResult();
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

    Fixture bad;
    bad.request("6", 0, true);
    bad.session.requests["6"]["runPasses"] = "0";
    bad.book.setResult();
    EXPECT_EQ(bad.session.requests["6"].count("done"), 0u);
    ASSERT_EQ(bad.log.size(), 2u);
    EXPECT_EQ(bad.log[0], "RuzorErezi::setResult() Exception Caught when Looping through Vector");
}

TEST(ResultsBookTest, AbortInPassTwo)
{
    Fixture f;
    ResultRowId top = f.request("8", 2, false);
    f.session.queued = 2; // another request still runs
    f.session.requests["8"]["requestStatus"] = "aborted";
    f.session.requests["8"]["passCount"] = "2";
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
    EXPECT_EQ(f.session.reports["8"]["[status.pass.text] 2"].value("testResult"), "aborted");
    EXPECT_EQ(f.session.completed, 1);
    EXPECT_EQ(f.view.allDone, 0);
    EXPECT_EQ(f.view.logged, Strings{"8"});
    EXPECT_EQ(f.view.progress, 1);

    // A second aborted status changes nothing.
    f.view.status["8"][6] = "kept";
    f.book.setStatus("8");
    EXPECT_EQ(f.view.status["8"][6], "kept");
    EXPECT_EQ(f.session.completed, 1);
    // The results update drops the aborted request's keys.
    f.session.requests["8"]["isComplete"] = "true";
    f.book.setResult();
    EXPECT_FALSE(f.keys.keys("8").has_value());
    EXPECT_EQ(f.session.completed, 1);
}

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
    f.session.requests["2"].erase("percentComplete");
    f.book.setStatus("2");
    EXPECT_EQ(f.view.status["2"][3], "0%");
    f.book.setStatus("nobody");
    EXPECT_EQ(f.view.status.count("nobody"), 0u);
}
