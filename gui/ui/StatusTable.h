// The status table, the elapsed time, the overall progress and the results tree on GTK+ 2:
// the rows of each queued request, redrawn from the session on the display thread. The
// bookkeeping of what a row shows is ResultsBook's; this class only renders it.
#pragma once

#include "gui/ui/SessionManager.h"
#include "gui/xml/ResultsBook.h"
#include "gui/xml/StatusResults.h"

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ZorbixGui
{

class RuzorEreziMain;

// A row of the status table or the results tree, held by the session.
class TableRow : public SessionRow
{
public:
    TableRow(GtkTreeModel* model, GtkTreeIter* iter, ResultRowId handle);
    ~TableRow() override;
    bool isDisposed() const override;
    void dispose() override;
    // False when the row is gone.
    bool iter(GtkTreeIter* out) const;
    ResultRowId handle() const { return m_handle; }

private:
    GtkTreeModel* m_model;
    GtkTreeRowReference* m_reference;
    ResultRowId m_handle;
};

class StatusTable : public ResultsView
{
public:
    // Model columns beyond the texts: the pictures, the row background, the row handle.
    static const int STATUS_PICTURE = 9; // the result column's picture
    static const int STATUS_BACKGROUND = 10;
    static const int RESULT_PICTURE = 4;
    static const int RESULT_HANDLE = 5;

    // Made once, when the main window is built; gives the two views their models.
    static void attach(RuzorEreziMain& main);
    static StatusTable& get();
    static bool attached();

    // Rows of a request just queued.
    void setStatusResultsTables(const std::string& id);
    void setStatus(const std::string& id);
    void setResult();
    void setAborted(const std::string& id);
    void setElapsedTime();
    void resetElapsedTime();
    void setOverallProgress(const std::string& id);
    void resetOverallProgress();
    int getOverallProgress() const;
    void setJobGroupColor(const std::shared_ptr<TableRow>& row);
    void resetJobGroupColor();
    std::vector<std::shared_ptr<TableRow>> getJobGroupTableItems() const { return m_list; }
    void clearJobGroupTableItems() { m_list.clear(); }
    // Makes room for pictures in the result column (the first row's blank picture).
    void keepResultColumnRoom();
    // The "deviceKey" and "testKey" data of a request's status row.
    std::pair<std::string, std::string> statusRowKeys(const std::string& id) const
    {
        const auto found = m_statusKeys.find(id);
        return found == m_statusKeys.end() ? std::pair<std::string, std::string>() : found->second;
    }
    // The request id of a status-table row.
    std::string statusRowId(GtkTreeIter* iter) const;

    RequestKeyStore& getReqKeyStore() { return m_reqKeys; }
    // Whether a status cycle has results to show: stored keys, or a complete request
    // whose final state is not yet shown.
    bool haveResultsToShow();

    GtkListStore* statusStore() const { return m_statusStore; }
    GtkTreeStore* resultStore() const { return m_resultStore; }
    // The results log entry of a request, as written.
    std::string resultLogEntryOf(const std::string& id);

    // ResultsView.
    std::vector<ResultRowId> reportTreeEntry(const std::string& id) override;
    void setReportTreeSlot(const std::string& id, size_t slot, ResultRowId row) override;
    std::vector<ResultRowId> childRows(ResultRowId row) override;
    ResultRowId insertRow(ResultRowId parent, size_t index) override;
    std::string rowText(ResultRowId row, int column) override;
    void setRowText(ResultRowId row, int column, const std::string& text) override;
    void setRowImage(ResultRowId row, const std::string& word) override;
    std::optional<std::string> rowValue(ResultRowId row, const std::string& name) override;
    void setRowValue(ResultRowId row, const std::string& name, const std::string& value) override;
    void setStatusText(const std::string& id, int column, const std::string& text) override;
    void setStatusImage(const std::string& id, const std::string& word) override;
    void updateProgress(const std::string& id) override;
    void showAllDone() override;
    void saveToLog(const std::string& id) override;

    // Named values of a results row (none when the row is unknown).
    std::map<std::string, std::string> rowValues(ResultRowId row) const;
    // The handle of a results-tree row.
    ResultRowId handleOf(GtkTreeIter* iter) const;

private:
    explicit StatusTable(RuzorEreziMain& main);
    bool resultIter(ResultRowId row, GtkTreeIter* iter) const;
    bool statusIter(const std::string& id, GtkTreeIter* iter) const;
    ResultRowId newResultRow(GtkTreeIter* iter);
    ResultRowData rowData(ResultRowId row, bool top);

    RuzorEreziMain& m_main;
    SessionManager& m_session;
    GtkListStore* m_statusStore = nullptr;
    GtkTreeStore* m_resultStore = nullptr;
    RequestKeyStore m_reqKeys;
    std::unique_ptr<ResultsSession> m_sessionView;
    std::unique_ptr<ResultsBook> m_book;
    JobGroupProgress m_progress;
    std::vector<std::shared_ptr<TableRow>> m_list;
    std::map<ResultRowId, std::shared_ptr<TableRow>> m_rows;
    std::map<ResultRowId, std::map<std::string, std::string>> m_values;
    ResultRowId m_nextHandle = 0;
    std::map<std::string, std::pair<std::string, std::string>> m_statusKeys;
    GdkColor m_grey{};
};

} // namespace ZorbixGui
