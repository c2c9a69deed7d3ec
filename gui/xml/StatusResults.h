// Status-table and results-tree rules without widgets: elapsed time, the job
// group's overall progress, the worst case over passes, the order of report
// keys, the aborted report, and the XML fragments of result rows.
#pragma once

#include "gui/xml/StatusDocuments.h"

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZorbixGui
{

// "hh:mm:ss" for a span in milliseconds; hours grow past two digits.
std::string elapsedTimeText(long long elapsedMillis);

// A field that must be a whole number and is not, or a bad divisor.
class StatusValueError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decimal text as an int; throws StatusValueError naming the field.
int parseDecimal(const std::string& field, const std::string& text);

// The job group's progress map: request id -> share of its passes done.
class JobGroupProgress
{
public:
    // The request's progress from its fields; throws StatusValueError for a
    // field that is not a number or passes to run that are not positive.
    static int requestProgress(const std::string& percentComplete, const std::string& passCount,
                               const std::string& runPasses, bool isComplete);
    // Stores a request's progress (never lower from pass 2 on) and answers the
    // overall value to show, or none when it is 100 or more (the completion
    // shows 100). A job-group count below 1 throws StatusValueError.
    std::optional<int> update(const std::string& id, int pass, int progress, int jobGroupCount);
    void clear() { m_progress.clear(); }
    std::optional<int> stored(const std::string& id) const;

private:
    std::map<std::string, int> m_progress;
};

// Folds a result word into the worst case: passed < unknown < warning <
// failed; "aborted" is final. Answers the new worst case.
std::string worstCaseResult(const std::string& current, const std::string& result);

// A result word as shown: "warning" with event code "1" is "aborted".
std::string shownResult(const std::string& testResult, const std::string& reportEventCode);

// Report keys (sequence numbers) in numeric order, 9 before 10; keys that
// are not numbers follow in text order.
std::vector<std::string> sortReportKeys(std::vector<std::string> keys);

// Where the row of a pass goes among a top row's children, whose "pass"
// values are given in order: the index of the child that already is the
// pass's row (exists), or the index at which a new row is inserted so that
// pass rows stay in ascending pass order. A value that is not a number throws
// StatusValueError.
struct PassRowPosition
{
    size_t index;
    bool exists;
};
PassRowPosition passRowPosition(const std::vector<std::string>& childPassValues, int pass);

// The report stored for an aborted pass: its message is the row's text.
TextAttributes createReport(const std::string& rowResultText);

// The "_Key" of an aborted request's top row: never a sequence number, so it
// names no report of the collection.
std::string abortedTopRowKey(const std::string& requestId);

// One row of the results tree as the fragments see it.
struct ResultRowData
{
    bool isTopRow = true;                      // has no parent row
    std::string device;                        // column 1
    std::string test;                          // column 2
    std::map<std::string, std::string> values; // "ID", "_Key", "_res_", "pass", ...
    std::vector<ResultRowData> children;
};

// The XML of the report stored under a key, none when there is none.
using ReportXmlLookup = std::function<std::optional<std::string>(const std::string& key)>;

// The row's fragment: requestID or passID, deviceName, testName (escaped),
// then the XML of the report the row shows.
std::string getResultXML(const ResultRowData& row, const ReportXmlLookup& reports);

// The results-log entry of a request from its top row.
std::string resultLogEntry(const ResultRowData& topRow, const ReportXmlLookup& reports);

} // namespace ZorbixGui
