// A session and a results view in memory, for the results bookkeeping.
#pragma once

#include "gui/xml/ResultsBook.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ZorbixGui
{
namespace Fakes
{
using Strings = std::vector<std::string>;

// Holds everything in public maps keyed by request id, so a test can prepare a state and inspect
// the outcome directly. A request exists as soon as one attribute has been set for it.
struct FakeSession : ResultsSession
{
    std::map<std::string, std::map<std::string, std::string>> requests;
    std::map<std::string, std::map<std::string, TextAttributes>> reports;
    std::map<std::string, bool> collectionDone;
    // Set by the test, as no method here raises it. With 2 queued the session counts as running
    // until completed reaches 2.
    int queued = 0;
    int completed = 0;

    bool hasRequest(const std::string& id) override { return requests.count(id) != 0; }
    std::optional<std::string> requestAttribute(const std::string& id,
                                                const std::string& name) override
    {
        auto r = requests.find(id);
        // Both levels are checked before operator[] is used; otherwise a mere read would create
        // the request and hasRequest() would then report it.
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
    // Gives the ids in the sorted order of the map, not in the order in which they were added, and
    // completed requests stay in the list.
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
        // A second report under the same id and key replaces the first.
        reports[id][key] = report;
    }
    void setCollectionDone(const std::string& id) override { collectionDone[id] = true; }
    void incrementCompletedCount() override { ++completed; }
    bool isTestStillRunning() override { return completed < queued; }
};

// A row is known by its index in FakeView::rows. The parent is NO_ROW for a top row, and children
// holds the indexes of the rows below it in display order.
struct Row
{
    ResultRowId parent = NO_ROW;
    std::vector<ResultRowId> children;
    std::string text[4];
    std::string image;
    std::map<std::string, std::string> values;
};

// Keeps rows in one vector that only grows, so a row id stays valid for the life of the view.
// References into the vector do not, since adding a row may move them all.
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
        // Slot 0 is the top row and slots 1 to passes wait for the rows of each pass: 2 passes
        // give the top row followed by two NO_ROW entries.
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
        // The slot must have been reserved by addTop(); for an unknown id or a slot past the last
        // pass, at() throws std::out_of_range.
        entries[id].at(slot) = row;
    }
    std::vector<ResultRowId> childRows(ResultRowId row) override { return rows.at(row).children; }
    ResultRowId insertRow(ResultRowId parent, size_t index) override
    {
        rows.push_back(Row());
        ResultRowId id = static_cast<ResultRowId>(rows.size() - 1);
        rows[id].parent = parent;
        // Taken only after push_back, which may reallocate the rows and would leave an earlier
        // reference dangling. The index may run from 0 to the number of children, where the latter
        // appends.
        auto& kids = rows.at(parent).children;
        kids.insert(kids.begin() + static_cast<long>(index), id);
        return id;
    }
    // The row index is checked, the column is not: it must be 0 to 3.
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
    // Only the number of calls is kept, not the id.
    void updateProgress(const std::string&) override { ++progress; }
    void showAllDone() override { ++allDone; }
    void saveToLog(const std::string& id) override { logged.push_back(id); }

    // One line per row below a top row: depth, column 0, column 3, picture, _Key.
    Strings tree(ResultRowId top)
    {
        Strings out;
        // A std::function is used because the lambda has to call itself by name. The walk starts
        // with the top row at depth 0 and lists children in display order, two spaces deeper each
        // level. A row without a _Key shows "-", which sets it apart from one whose key is empty.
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

} // namespace Fakes
} // namespace ZorbixGui
