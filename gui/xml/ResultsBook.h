// The status row and results-tree bookkeeping of finished and aborted
// requests, without widgets: which rows a request's reports become, their
// texts, pictures and values, the worst case over passes, and when a request
// is complete. The window implements ResultsView over its table and tree;
// the session implements ResultsSession.
#pragma once

#include "gui/utils/DebugPrint.h"
#include "gui/xml/StatusDocuments.h"

#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

using ResultRowId = long;
constexpr ResultRowId NO_ROW = -1;

// Results-tree columns.
constexpr int COL_RESULT_ID = 0;
constexpr int COL_RESULT_PASS_NO = 0;
constexpr int COL_RESULT_DEVICE = 1;
constexpr int COL_RESULT_TEST = 2;
constexpr int COL_RESULT_RESULT = 3;

// The session's requests and report collections, by request id.
class ResultsSession
{
public:
    virtual ~ResultsSession() = default;
    virtual bool hasRequest(const std::string& id) = 0;
    // None when there is no such request or attribute.
    virtual std::optional<std::string> requestAttribute(const std::string& id,
                                                        const std::string& name) = 0;
    virtual void setRequestAttribute(const std::string& id, const std::string& name,
                                     const std::string& value) = 0;
    // The ids of the queued requests, in the session's order.
    virtual std::vector<std::string> queuedRequestIds() = 0;
    // The report stored under key in the request's collection.
    virtual std::optional<TextAttributes> report(const std::string& id, const std::string& key) = 0;
    virtual void storeReport(const std::string& id, const std::string& key,
                             const TextAttributes& report) = 0;
    virtual void setCollectionDone(const std::string& id) = 0;
    virtual void incrementCompletedCount() = 0;
    virtual bool isTestStillRunning() = 0;
};

// The status table and the results tree.
class ResultsView
{
public:
    virtual ~ResultsView() = default;
    // The request's report-tree entry: runPasses + 1 slots, NO_ROW where
    // empty; empty when there is no entry.
    virtual std::vector<ResultRowId> reportTreeEntry(const std::string& id) = 0;
    virtual void setReportTreeSlot(const std::string& id, size_t slot, ResultRowId row) = 0;
    virtual std::vector<ResultRowId> childRows(ResultRowId row) = 0;
    // A new row under parent at index (index = number of children appends).
    virtual ResultRowId insertRow(ResultRowId parent, size_t index) = 0;
    virtual std::string rowText(ResultRowId row, int column) = 0;
    virtual void setRowText(ResultRowId row, int column, const std::string& text) = 0;
    // The picture of a result or event word in the result column ("unknown": none).
    virtual void setRowImage(ResultRowId row, const std::string& word) = 0;
    virtual std::optional<std::string> rowValue(ResultRowId row, const std::string& name) = 0;
    virtual void setRowValue(ResultRowId row, const std::string& name,
                             const std::string& value) = 0;
    // Status-table cells of a request: texts of columns 3, 4, 6; picture of column 7.
    virtual void setStatusText(const std::string& id, int column, const std::string& text) = 0;
    virtual void setStatusImage(const std::string& id, const std::string& word) = 0;
    // Elapsed time and overall progress after a status update.
    virtual void updateProgress(const std::string& id) = 0;
    // The last test of the process is done: bar 100, "100%", save entries enabled.
    virtual void showAllDone() = 0;
    // Writes the request's entry to the results log when the log is healthy.
    virtual void saveToLog(const std::string& id) = 0;
};

class ResultsBook
{
public:
    ResultsBook(ResultsSession& session, ResultsView& view, RequestKeyStore& keys,
                CatalogueLookup catalogue, DebugPrinter printer);
    virtual ~ResultsBook() = default;

    // Turns the reports of complete requests into rows and finishes them; a
    // complete request is finished whether or not it has reports.
    void setResult();
    // Redraws a request's status row from its attributes.
    void setStatus(const std::string& id);
    // Shows a request as aborted, once.
    void setAborted(const std::string& id);
    // The row of a pass under the top row, made in ascending pass order.
    ResultRowId createIfEmpty(ResultRowId topRow, int pass, const std::string& id);

private:
    std::string text(const std::string& key) const;
    std::string attribute(const std::string& id, const std::string& name);
    ResultRowId passRow(const std::string& id, std::vector<ResultRowId>& entry, int pass,
                        bool label);
    void finish(const std::string& id);

    ResultsSession& m_session;
    ResultsView& m_view;
    RequestKeyStore& m_keys;
    CatalogueLookup m_catalogue;
    DebugPrinter m_printer;
};

} // namespace ZorbixGui
