/*
 * Turns a request's reports and attributes into rows of a results tree and cells of a status
 * table, then marks the request finished. setResult is the polling step: it takes complete
 * requests, writes their results and events under one top row, and ends with finish and setStatus.
 * setStatus redraws the status cells and hands an aborted request to setAborted, which builds
 * similar rows and does its own finishing. Both paths share the request attribute "done": once it
 * exists, neither builds rows for the request or counts it again.
 */
#include "gui/xml/ResultsBook.h"

#include "gui/xml/StatusResults.h"

#include <algorithm>

namespace ZorbixGui
{

// The session, view and key store are kept as references, so they must outlive this object.
ResultsBook::ResultsBook(ResultsSession& session, ResultsView& view, RequestKeyStore& keys,
                         CatalogueLookup catalogue, DebugPrinter printer)
    : m_session(session), m_view(view), m_keys(keys), m_catalogue(std::move(catalogue)),
      m_printer(std::move(printer))
{
}

std::string ResultsBook::text(const std::string& key) const
{
    // An unset catalogue gives the key itself, so a cell still gets a text.
    return m_catalogue ? m_catalogue(key) : key;
}

std::string ResultsBook::attribute(const std::string& id, const std::string& name)
{
    // A missing attribute and an empty one both become "". Checks for the mere presence of "done"
    // therefore ask the session directly.
    return m_session.requestAttribute(id, name).value_or("");
}

ResultRowId ResultsBook::createIfEmpty(ResultRowId topRow, int pass, const std::string& id)
{
    std::vector<std::string> passes;
    const std::vector<ResultRowId> children = m_view.childRows(topRow);
    for (ResultRowId child : children)
    {
        // Events of pass 0 are also children of the top row and carry no "pass" value. They enter
        // as "" so that positions in passes match positions in children, which the index below
        // relies on.
        passes.push_back(m_view.rowValue(child, "pass").value_or(""));
    }
    PassRowPosition at = passRowPosition(passes, pass);
    if (at.exists)
    {
        return children[at.index];
    }
    // A new pass goes to its place, not simply to the end: with rows for passes 1 and 3, pass 2 is
    // inserted between them.
    ResultRowId row = m_view.insertRow(topRow, at.index);
    // This value is how a later call recognises the row; without it the pass would look as if it
    // had none.
    m_view.setRowValue(row, "pass", std::to_string(pass));
    m_view.setRowText(row, COL_RESULT_DEVICE, attribute(id, "deviceName"));
    m_view.setRowText(row, COL_RESULT_TEST, attribute(id, "testName"));
    return row;
}

// Slot 0 of entry is the top row and slot n the row of pass n; callers check first that slot 0
// holds a row. A new row is written both to the caller's entry and to the view, so later reports
// in the same loop and later calls reuse it.
ResultRowId ResultsBook::passRow(const std::string& id, std::vector<ResultRowId>& entry, int pass,
                                 bool label)
{
    // With runPasses 3 the entry has 4 slots, so passes 1 to 3 are accepted and pass 4 throws,
    // naming 3 passes.
    if (pass < 0 || static_cast<size_t>(pass) >= entry.size())
    {
        throw StatusValueError("pass " + std::to_string(pass) + " has no row: the request runs " +
                               std::to_string(entry.empty() ? 0 : entry.size() - 1) + " passes");
    }
    if (entry[pass] == NO_ROW)
    {
        entry[pass] = createIfEmpty(entry[0], pass, id);
        m_view.setReportTreeSlot(id, static_cast<size_t>(pass), entry[pass]);
        // setResult passes false and writes the label itself when the result of the pass comes;
        // setAborted passes true to have it from the start.
        if (label)
        {
            m_view.setRowText(entry[pass], COL_RESULT_PASS_NO,
                              text("status.pass.text") + " " + std::to_string(pass));
        }
    }
    return entry[pass];
}

// Must run before setStatus: with "done" set, setAborted returns at once for a request whose
// status is "aborted", so the request is not counted a second time.
void ResultsBook::finish(const std::string& id)
{
    m_session.incrementCompletedCount();
    m_session.setRequestAttribute(id, "done", "true");
    m_view.saveToLog(id);
    m_session.setCollectionDone(id);
}

void ResultsBook::setResult()
{
    std::vector<std::string> ids = m_keys.ids();
    for (const std::string& id : m_session.queuedRequestIds())
    {
        // Queued requests unknown to the key store are added so that they get finished too; the
        // search keeps a request found in both lists from being handled twice.
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
        {
            ids.push_back(id);
        }
    }
    bool finished = false;
    for (const std::string& id : ids)
    {
        if (!m_session.hasRequest(id) || attribute(id, "isComplete") != "true")
        {
            continue;
        }
        if (m_session.requestAttribute(id, "done"))
        {
            // finish leaves the key store alone, so the keys of a finished request are dropped
            // here on a later call. This also clears up after setAborted.
            if (attribute(id, "done") == "true")
            {
                m_keys.remove(id);
            }
            continue;
        }
        int passes = 0;
        try
        {
            passes = parseDecimal("runPasses", attribute(id, "runPasses"));
            if (passes < 1)
            {
                throw StatusValueError("\"runPasses\" is not a positive number: " +
                                       attribute(id, "runPasses"));
            }
        }
        catch (const StatusValueError& e)
        {
            debugPrint(m_printer, DebugLevel::DIAG_INFORMATION,
                       "RuzorErezi::setResult() Exception Caught when Looping through Vector");
            debugPrint(m_printer, DebugLevel::DIAG_INFORMATION, e.what());
            // Finished without rows, so that polling does not wait for it for ever.
            finish(id);
            setStatus(id);
            finished = true;
            continue;
        }
        std::vector<ResultRowId> entry = m_view.reportTreeEntry(id);
        if (entry.empty() || entry[0] == NO_ROW)
        {
            debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                       "RuzorErezi::setResult() Exception Caught");
            debugPrint(m_printer, DebugLevel::DIAG_INFORMATION,
                       "no report-tree entry for request " + id);
            return;
        }
        // Without keys the list is empty, the loop does nothing, and the request is still finished
        // below.
        const std::vector<std::string> keys =
            sortReportKeys(m_keys.keys(id).value_or(std::vector<std::string>()));
        for (const std::string& k : keys)
        {
            std::optional<TextAttributes> report = m_session.report(id, k);
            if (!report || report->has("done"))
            {
                continue;
            }
            // Marked first: a report that cannot be shown is skipped, never retried.
            report->set("done", "true");
            // The report is held by value here, so the mark reaches the session only through this
            // store.
            m_session.storeReport(id, k, *report);
            try
            {
                const std::string passText = report->value("passCount");
                int pass = parseDecimal("passCount", passText);
                // A single-pass request gets no pass row: its pass 1 becomes 0 and is shown on the
                // top row. With runPasses 3, pass 1 stays 1 and has its own row.
                if (passes == 1 && pass == 1)
                {
                    pass = 0;
                }
                const std::string message = report->value("reportMessage");
                if (report->has("testResult"))
                {
                    const std::string result =
                        shownResult(report->value("testResult"), report->value("reportEventCode"));
                    if (result == "aborted" && report->value("testResult") == "warning")
                    {
                        m_view.setStatusText(id, 6, "aborted");
                    }
                    if (passes > 1)
                    {
                        // The worst case is folded in one result at a time, starting from "". It
                        // must be stored before the top row reads it back below.
                        m_session.setRequestAttribute(
                            id, "worstcase", worstCaseResult(attribute(id, "worstcase"), result));
                    }
                    if (pass != 0)
                    {
                        ResultRowId row = passRow(id, entry, pass, false);
                        m_view.setRowText(row, COL_RESULT_PASS_NO,
                                          text("status.pass.text") + " " + std::to_string(pass));
                        m_view.setRowText(row, COL_RESULT_DEVICE, attribute(id, "deviceName"));
                        m_view.setRowText(row, COL_RESULT_TEST, attribute(id, "testName"));
                        m_view.setRowImage(row, result);
                        m_view.setRowText(row, COL_RESULT_RESULT, message);
                        m_view.setRowValue(row, "_Key", k);
                        m_view.setRowValue(row, "ID", passText);
                        m_view.setRowValue(row, "_res_", result);
                    }
                    // The top row is rewritten for each result, so with several passes it shows
                    // the worst case so far and, after the last one, that of the whole run.
                    const std::string word = passes > 1 ? attribute(id, "worstcase") : result;
                    ResultRowId top = entry[0];
                    m_view.setRowImage(top, word);
                    if (passes > 1)
                    {
                        static const std::pair<const char*, const char*> TEXTS[] = {
                            {"passed", "test.complete.success"},
                            {"warning", "test.complete.warning"},
                            {"failed", "test.complete.error"},
                            {"aborted", "test.user.aborted"}};
                        for (const auto& t : TEXTS)
                        {
                            if (word == t.first)
                            {
                                m_view.setRowText(top, COL_RESULT_RESULT, text(t.second));
                            }
                        }
                        m_view.setRowValue(top, "_res_", word);
                    }
                    else
                    {
                        m_view.setRowText(top, COL_RESULT_RESULT, message);
                        m_view.setRowValue(top, "_res_", result);
                    }
                    // Later results overwrite this, so the top row ends with the key of the last
                    // result in sorted order. Its "ID" is the request id, while on a pass row it
                    // is the pass number.
                    m_view.setRowValue(top, "_Key", k);
                    m_view.setRowValue(top, "ID", id);
                    m_view.setStatusImage(id, word);
                }
                else
                {
                    // An event may come before the result of its pass. The pass row is then made
                    // without a label, and the result fills in the same row later.
                    ResultRowId parent = pass == 0 ? entry[0] : passRow(id, entry, pass, false);
                    ResultRowId row = m_view.insertRow(parent, m_view.childRows(parent).size());
                    const std::string type = report->value("eventType");
                    m_view.setRowImage(row, type);
                    m_view.setRowText(row, COL_RESULT_RESULT, message);
                    m_view.setRowValue(row, "_Key", k);
                    m_view.setRowValue(row, "_res_", type);
                }
            }
            catch (const StatusValueError& e)
            {
                debugPrint(m_printer, DebugLevel::DIAG_INFORMATION,
                           "RuzorErezi::setResult() Exception Caught when Looping through Vector");
                debugPrint(m_printer, DebugLevel::DIAG_INFORMATION, e.what());
            }
        }
        finish(id);
        setStatus(id);
        finished = true;
    }
    // Asked once after the loop, so several requests finishing together give one notice, and a
    // polling call that finished nothing gives none.
    if (finished && !m_session.isTestStillRunning())
    {
        m_view.showAllDone();
    }
}

void ResultsBook::setStatus(const std::string& id)
{
    try
    {
        if (!m_session.hasRequest(id))
        {
            return;
        }
        std::optional<std::string> percent = m_session.requestAttribute(id, "percentComplete");
        m_view.setStatusText(id, 3, percent.value_or("0") + "%");
        // Columns 4 and 6 are left to setAborted in this case, as it writes them itself.
        if (attribute(id, "requestStatus") == "aborted")
        {
            setAborted(id);
        }
        else
        {
            const std::string diag = attribute(id, "diagnosticStatus");
            m_view.setStatusText(id, 6, text("diaginfo.status.diagstatus." + diag));
            m_view.setStatusText(id, 4, attribute(id, "passCount"));
            // Other states leave the picture alone; setResult has already put the result's picture
            // there when it calls this method.
            if (diag == "executing" || diag == "suspended")
            {
                m_view.setStatusImage(id, diag);
            }
        }
        m_view.updateProgress(id);
    }
    catch (const std::exception& e)
    {
        // An abort that cannot be shown, for example without a report-tree entry, ends here as a
        // log entry, and updateProgress is skipped for this call.
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, "RuzorErezi::setStatus() Exception Caught");
        debugPrint(m_printer, DebugLevel::DIAG_INFORMATION, e.what());
    }
}

void ResultsBook::setAborted(const std::string& id)
{
    if (!m_session.hasRequest(id) || m_session.requestAttribute(id, "done"))
    {
        return;
    }
    std::vector<ResultRowId> entry = m_view.reportTreeEntry(id);
    if (entry.empty() || entry[0] == NO_ROW)
    {
        // Nothing has been changed up to here, so the abort can still be shown by a later call.
        throw StatusValueError("no report-tree entry for request " + id);
    }
    // Unreadable counts show the abort on the top row only; it is still final.
    int runs = 1;
    int pass = 0;
    try
    {
        runs = parseDecimal("runPasses", attribute(id, "runPasses"));
        pass = parseDecimal("passCount", attribute(id, "passCount"));
    }
    catch (const StatusValueError& e)
    {
        debugPrint(m_printer, DebugLevel::DIAG_INFORMATION, e.what());
        runs = 1;
        pass = 0;
    }
    const std::string aborted = "aborted";
    const std::string abortedText = text("test.user.aborted");
    ResultRowId top = entry[0];
    m_view.setRowImage(top, aborted);
    m_view.setRowText(top, COL_RESULT_RESULT, abortedText);
    m_view.setRowValue(top, "ID", id);
    m_view.setRowValue(top, "_Key", abortedTopRowKey(id));
    m_view.setRowValue(top, "_res_", aborted);
    // With runPasses 3 and passCount 2, the row of pass 2 is marked aborted as well. For a single
    // pass, or passCount 0, the top row alone shows the abort.
    if (runs > 1 && pass != 0)
    {
        ResultRowId row = passRow(id, entry, pass, true);
        const std::string label = m_view.rowText(row, COL_RESULT_PASS_NO);
        m_view.setRowValue(row, "_Key", label);
        m_view.setRowImage(row, aborted);
        m_view.setRowText(row, COL_RESULT_RESULT, abortedText);
        m_view.setRowValue(row, "ID", std::to_string(pass));
        m_view.setRowValue(row, "_res_", aborted);
        // The row's label serves as the key of a report made from its text, so "_Key" on the row
        // and the key in the session agree.
        m_session.storeReport(id, label, createReport(m_view.rowText(row, COL_RESULT_RESULT)));

        // setResult makes rows in the same step that finishes a request, so the reports of an
        // aborted one are normally still unshown. They get their rows here; a result for the
        // aborted pass itself replaces the texts just written.
        for (const std::string& k :
             sortReportKeys(m_keys.keys(id).value_or(std::vector<std::string>())))
        {
            std::optional<TextAttributes> r = m_session.report(id, k);
            if (!r || r->has("done"))
            {
                continue;
            }
            r->set("done", "true");
            m_session.storeReport(id, k, *r);
            const std::string passText = r->value("passCount");
            if (passText.empty())
            {
                continue;
            }
            try
            {
                int p = parseDecimal("passCount", passText);
                if (!r->has("testResult"))
                {
                    // Pass 0 needs no case of its own here: passRow returns slot 0, the top row.
                    ResultRowId parent = passRow(id, entry, p, true);
                    ResultRowId event = m_view.insertRow(parent, m_view.childRows(parent).size());
                    const std::string type = r->value("eventType");
                    m_view.setRowImage(event, type);
                    m_view.setRowText(event, COL_RESULT_RESULT, r->value("reportMessage"));
                    m_view.setRowValue(event, "_Key", k);
                    m_view.setRowValue(event, "_res_", type);
                    continue;
                }
                std::string t = shownResult(r->value("testResult"), r->value("reportEventCode"));
                if (t == "aborted" && r->value("testResult") == "warning")
                {
                    m_view.setStatusText(id, 6, "aborted");
                }
                // A result for pass 0 changes no row, so the top row keeps showing the abort.
                if (p != 0)
                {
                    ResultRowId passRowId = passRow(id, entry, p, true);
                    m_view.setRowImage(passRowId, t);
                    m_view.setRowText(passRowId, COL_RESULT_RESULT, r->value("reportMessage"));
                    m_view.setRowValue(passRowId, "_Key", k);
                    m_view.setRowValue(passRowId, "ID", passText);
                    m_view.setRowValue(passRowId, "_res_", t);
                }
            }
            catch (const StatusValueError& e)
            {
                // A report with a bad pass number loses its row, but the loop goes on and the
                // abort is still completed.
                debugPrint(m_printer, DebugLevel::DIAG_INFORMATION, e.what());
            }
        }
    }
    m_view.setStatusImage(id, aborted);
    m_view.setStatusText(id, 6, text("diaginfo.status.diagstatus.aborted"));
    m_view.setStatusText(id, 4, attribute(id, "passCount"));
    m_session.incrementCompletedCount();
    if (!m_session.isTestStillRunning())
    {
        m_view.showAllDone();
    }
    // Set after the rows and cells are written, so an exception while building them leaves the
    // request open for another call.
    m_session.setRequestAttribute(id, "done", "true");
    m_session.setCollectionDone(id);
    m_view.saveToLog(id);
}

} // namespace ZorbixGui
