/*
 * Keeps the status table, the results tree, the elapsed time and the overall progress in step with
 * the session. A newly queued request gets a status row and a top results row, both registered
 * with the session under its id. Later updates go to the ResultsBook, which reads the session
 * through SessionResults and calls back into StatusTable to change cells, pictures and rows.
 * Status rows are found by request id, results rows by a numeric handle kept both in a hidden
 * model column and in a map. attach() must run before get(), because the single table is created
 * there.
 */
#include "gui/ui/StatusTable.h"

#include "gui/log/XMLFileLog.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"

#include <chrono>

namespace ZorbixGui
{

namespace
{

// Null until attach() creates the table, then the same object from there on.
StatusTable* s_table = nullptr;

// The session's requests and report collections as the bookkeeping sees them.
class SessionResults : public ResultsSession
{
public:
    explicit SessionResults(SessionManager& session) : m_session(session) {}

    bool hasRequest(const std::string& id) override
    {
        return m_session.getQueuedRequest(id) != nullptr;
    }
    // An unknown request and a missing attribute both come back as nullopt; call hasRequest() to
    // tell them apart.
    std::optional<std::string> requestAttribute(const std::string& id,
                                                const std::string& name) override
    {
        const auto request = m_session.getQueuedRequest(id);
        if (!request)
            return std::nullopt;
        return request->getAttribute(name);
    }
    void setRequestAttribute(const std::string& id, const std::string& name,
                             const std::string& value) override
    {
        if (const auto request = m_session.getQueuedRequest(id))
            request->setAttribute(name, value);
    }
    // Requests without a "_Key" attribute are left out, so the list can be shorter than the queue.
    std::vector<std::string> queuedRequestIds() override
    {
        std::vector<std::string> ids;
        for (const auto& request : m_session.getAllQueuedRequest())
            if (const auto key = request->getAttribute("_Key"))
                ids.push_back(*key);
        return ids;
    }
    // Hands out a copy of the attributes, so edits to it reach the session only through
    // storeReport(). The result is nullopt when either the collection or the report under that key
    // is missing.
    std::optional<TextAttributes> report(const std::string& id, const std::string& key) override
    {
        const auto collection = m_session.getReport(id);
        if (!collection)
            return std::nullopt;
        const std::optional<Report> found = collection->getReport(key);
        if (!found)
            return std::nullopt;
        TextAttributes out;
        for (const auto& item : found->attributes())
            out.set(item.first, item.second);
        return out;
    }
    // Unlike the lookups above, this throws when the request has no collection, so a report cannot
    // be dropped unnoticed.
    void storeReport(const std::string& id, const std::string& key,
                     const TextAttributes& report) override
    {
        const auto collection = m_session.getReport(id);
        if (!collection)
            throw StatusValueError("no report collection for request " + id);
        Report stored;
        for (const auto& item : report.items())
            stored.setAttribute(item.first, item.second);
        collection->addReport(key, stored);
    }
    void setCollectionDone(const std::string& id) override
    {
        if (const auto collection = m_session.getReport(id))
            collection->setAttribute("done", "true");
    }
    void incrementCompletedCount() override { m_session.incrementCompletedCount(); }
    bool isTestStillRunning() override { return m_session.isTestStillRunning(); }

private:
    SessionManager& m_session;
};

std::string percentText(int value)
{
    return std::to_string(value) + "%";
}

// Milliseconds since the system clock's epoch; setElapsedTime() subtracts the session's start time
// from it, so both must use the same unit and origin.
std::int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Swaps a view's model for one with the same leading columns and some more.
template <typename Store>
Store* replaceModel(GtkWidget* view, std::vector<GType> types, Store* (*make)(gint, GType*))
{
    Store* store = make(static_cast<gint>(types.size()), types.data());
    gtk_tree_view_set_model(GTK_TREE_VIEW(view), GTK_TREE_MODEL(store));
    // The view has taken its own reference, so dropping ours leaves the view keeping the store
    // alive. The returned pointer is borrowed and holds only while the view keeps this model.
    g_object_unref(store);
    return store;
}

} // namespace

// An iterator or a path would go stale as rows come and go; a row reference follows the row and
// turns invalid once the row is removed. The path serves only to create it and is freed at once.
TableRow::TableRow(GtkTreeModel* model, GtkTreeIter* iter, ResultRowId handle)
    : m_model(model), m_handle(handle)
{
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    m_reference = gtk_tree_row_reference_new(model, path);
    gtk_tree_path_free(path);
}

TableRow::~TableRow()
{
    gtk_tree_row_reference_free(m_reference);
}

bool TableRow::isDisposed() const
{
    return !gtk_tree_row_reference_valid(m_reference);
}

// Looks up a fresh iterator through the reference on each call, so callers need not keep one
// across model changes. When it returns false, out must not be used.
bool TableRow::iter(GtkTreeIter* out) const
{
    if (isDisposed())
        return false;
    GtkTreePath* path = gtk_tree_row_reference_get_path(m_reference);
    const bool found = gtk_tree_model_get_iter(m_model, out, path);
    gtk_tree_path_free(path);
    return found;
}

// Removing the row invalidates the reference, so a second call does nothing. In the results tree
// the row's children go with it.
void TableRow::dispose()
{
    GtkTreeIter it;
    if (!iter(&it))
        return;
    // One class serves both views, and the two store types have separate remove functions, so the
    // model's type picks the call.
    if (GTK_IS_TREE_STORE(m_model))
        gtk_tree_store_remove(GTK_TREE_STORE(m_model), &it);
    else
        gtk_list_store_remove(GTK_LIST_STORE(m_model), &it);
}

// Only the first call has an effect; a later one keeps the existing table, even if it passes
// another window.
void StatusTable::attach(RuzorEreziMain& main)
{
    if (s_table == nullptr)
        s_table = new StatusTable(main);
}

// Precondition: attach() has run. Code that may run earlier asks attached() first.
StatusTable& StatusTable::get()
{
    return *s_table;
}

bool StatusTable::attached()
{
    return s_table != nullptr;
}

StatusTable::StatusTable(RuzorEreziMain& main)
    : m_main(main), m_session(main.getSession()),
      m_sessionView(std::make_unique<SessionResults>(main.getSession()))
{
    // The order of the added types must agree with the column constants in the header. With eight
    // text columns the pictures land at 8 and 9 and the colour at 10, matching STATUS_PICTURE and
    // STATUS_BACKGROUND.
    std::vector<GType> statusTypes(RuzorEreziMain::STATUS_COLUMNS, G_TYPE_STRING);
    statusTypes.push_back(GDK_TYPE_PIXBUF);
    statusTypes.push_back(GDK_TYPE_PIXBUF);
    statusTypes.push_back(GDK_TYPE_COLOR);
    m_statusStore =
        replaceModel<GtkListStore>(main.getStatusTable(), statusTypes, &gtk_list_store_newv);
    // Every cell paints the row's background: the job-group shade, or none.
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(main.getStatusTable()));
    for (GList* c = columns; c != nullptr; c = c->next)
    {
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(c->data));
        for (GList* cell = cells; cell != nullptr; cell = cell->next)
            gtk_tree_view_column_add_attribute(GTK_TREE_VIEW_COLUMN(c->data),
                                               GTK_CELL_RENDERER(cell->data), "cell-background-gdk",
                                               STATUS_BACKGROUND);
        // The caller owns only the list, not the renderers in it; the same goes for the column
        // list freed below.
        g_list_free(cells);
    }
    g_list_free(columns);
    // The same rule as for the status store: with four text columns the picture is column 4 and
    // the handle column 5, as RESULT_PICTURE and RESULT_HANDLE expect.
    std::vector<GType> resultTypes(RuzorEreziMain::RESULT_COLUMNS, G_TYPE_STRING);
    resultTypes.push_back(GDK_TYPE_PIXBUF);
    resultTypes.push_back(G_TYPE_LONG);
    m_resultStore =
        replaceModel<GtkTreeStore>(main.getResultTree(), resultTypes, &gtk_tree_store_newv);

    // The display's standard grey: the background of a window in its normal state.
    if (GtkStyle* style = gtk_widget_get_style(main.getShell()))
        m_grey = style->bg[GTK_STATE_NORMAL];
    else
        gdk_color_parse("#d6d6d6", &m_grey);

    CatalogueLookup catalogue = [&main](const std::string& key) { return main.text(key); };
    // Built last, since the book is given this table as its view and needs both stores in place.
    // It works on m_sessionView and m_reqKeys, which are declared before it and so are destroyed
    // after it.
    m_book = std::make_unique<ResultsBook>(*m_sessionView, *this, m_reqKeys, catalogue,
                                           appDebugPrinter());
}

// False when the session has no row for the id or the row has been removed from the store.
bool StatusTable::statusIter(const std::string& id, GtkTreeIter* iter) const
{
    const auto row = std::dynamic_pointer_cast<TableRow>(m_session.getStatusTblEntry(id));
    return row && row->iter(iter);
}

// Removed rows stay in m_rows, so finding the handle is not enough; iter() also checks that the
// row still exists.
bool StatusTable::resultIter(ResultRowId row, GtkTreeIter* iter) const
{
    const auto found = m_rows.find(row);
    return found != m_rows.end() && found->second->iter(iter);
}

// Gives a row already in the tree its handle. The number goes into the model, for handleOf(), and
// into m_rows, for resultIter(); a row lacking either could be found in one direction only.
// Handles count up from 0 and are not reused.
ResultRowId StatusTable::newResultRow(GtkTreeIter* iter)
{
    const ResultRowId handle = m_nextHandle++;
    gtk_tree_store_set(m_resultStore, iter, RESULT_HANDLE, static_cast<glong>(handle), -1);
    m_rows[handle] = std::make_shared<TableRow>(GTK_TREE_MODEL(m_resultStore), iter, handle);
    return handle;
}

ResultRowId StatusTable::handleOf(GtkTreeIter* iter) const
{
    glong handle = NO_ROW;
    gtk_tree_model_get(GTK_TREE_MODEL(m_resultStore), iter, RESULT_HANDLE, &handle, -1);
    return handle;
}

// gtk_tree_model_get returns a copy of the text that must be freed; an unset cell gives null,
// which becomes "".
std::string StatusTable::statusRowId(GtkTreeIter* iter) const
{
    gchar* id = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(m_statusStore), iter, RuzorEreziMain::COL_STATUS_ID, &id, -1);
    std::string out = id != nullptr ? id : "";
    g_free(id);
    return out;
}

// Adds the rows for a queued request and registers them with the session; an unknown id adds
// nothing. Each call appends new rows, so it should run once per request.
void StatusTable::setStatusResultsTables(const std::string& id)
{
    const auto request = m_session.getQueuedRequest(id);
    if (!request)
        return;
    const std::string runPasses = request->getAttribute("runPasses").value_or("");
    int passes = 1;
    try
    {
        // The pass count sizes the slot list below, so it must be at least 1. Text that is not a
        // number, zero or a negative value is logged and counted as one pass, while the total-pass
        // column still shows the text as received.
        passes = parseDecimal("runPasses", runPasses);
        if (passes < 1)
            throw StatusValueError("\"runPasses\" is not a positive number: " + runPasses);
    }
    catch (const StatusValueError& error)
    {
        appDebug(DebugLevel::DIAG_ERROR, "RuzorErezi::setStatusResultsTables() Exception Caught");
        appDebug(DebugLevel::DIAG_INFORMATION, error.what());
        passes = 1;
    }
    const std::string device = request->getAttribute("deviceName").value_or("");
    const std::string test = request->getAttribute("testName").value_or("");

    GtkTreeIter status;
    gtk_list_store_append(m_statusStore, &status);
    gtk_list_store_set(m_statusStore, &status, RuzorEreziMain::COL_STATUS_ID, id.c_str(),
                       RuzorEreziMain::COL_STATUS_DEVICE, device.c_str(),
                       RuzorEreziMain::COL_STATUS_TEST, test.c_str(),
                       RuzorEreziMain::COL_STATUS_PROGRESS, "0%",
                       RuzorEreziMain::COL_STATUS_CUR_PASS, "1",
                       RuzorEreziMain::COL_STATUS_TOT_PASS, runPasses.c_str(), -1);
    // Status rows are looked up by request id, so this one carries NO_ROW instead of a handle.
    auto statusRow = std::make_shared<TableRow>(GTK_TREE_MODEL(m_statusStore), &status, NO_ROW);
    m_statusKeys[id] = {request->getAttribute("deviceKey").value_or(""),
                        request->getAttribute("testKey").value_or("")};
    setJobGroupColor(statusRow);

    GtkTreeIter top;
    gtk_tree_store_append(m_resultStore, &top, nullptr);
    gtk_tree_store_set(m_resultStore, &top, COL_RESULT_ID, id.c_str(), COL_RESULT_DEVICE,
                       device.c_str(), COL_RESULT_TEST, test.c_str(), -1);
    const ResultRowId topHandle = newResultRow(&top);
    m_values[topHandle]["pass"] = "0";
    m_values[topHandle]["deviceKey"] = request->getAttribute("deviceKey").value_or("");
    m_values[topHandle]["testKey"] = request->getAttribute("testKey").value_or("");

    // Slot 0 holds the top row and slots 1 to passes are left empty for the pass rows, which
    // setReportTreeSlot() fills in later. With "runPasses" of "3" the entry has four slots.
    SessionManager::ReportTreeEntry entry(static_cast<std::size_t>(passes) + 1);
    entry[0] = m_rows[topHandle];
    // From here on statusIter() and reportTreeEntry() can find the request; before this, updates
    // for its status row would be ignored.
    m_session.addStatusTblEntry(id, statusRow);
    m_session.addReportTblEntry(id, entry);
}

// This and the next two methods leave the decisions to the book, which changes the display by
// calling the ResultsView methods further down.
void StatusTable::setStatus(const std::string& id)
{
    m_book->setStatus(id);
}

void StatusTable::setResult()
{
    m_book->setResult();
}

void StatusTable::setAborted(const std::string& id)
{
    m_book->setAborted(id);
}

// What counts for "done" is whether the attribute exists, not its value: a complete request with
// "done" set to anything no longer qualifies.
bool StatusTable::haveResultsToShow()
{
    if (!m_reqKeys.empty())
        return true;
    for (const auto& request : m_session.getAllQueuedRequest())
        if (request->getAttribute("isComplete").value_or("") == "true" &&
            !request->getAttribute("done"))
            return true;
    return false;
}

void StatusTable::setElapsedTime()
{
    const std::string text = elapsedTimeText(nowMillis() - m_session.getStartTime());
    gtk_entry_set_text(GTK_ENTRY(m_main.getElapsedTimeField()), text.c_str());
}

void StatusTable::resetElapsedTime()
{
    gtk_entry_set_text(GTK_ENTRY(m_main.getElapsedTimeField()), "00:00:00");
}

// Works out the request's own progress, feeds it into the job group's and shows the group's
// figure. Nothing changes when the id is not a current queued request.
void StatusTable::setOverallProgress(const std::string& id)
{
    const auto request = m_session.getCurrentQueuedRequest(id);
    if (!request)
        return;
    const std::string passText = request->getAttribute("passCount").value_or("");
    const int pass = parseDecimal("passCount", passText);
    const int progress = JobGroupProgress::requestProgress(
        request->getAttribute("percentComplete").value_or(""), passText,
        request->getAttribute("runPasses").value_or(""),
        request->getAttribute("isComplete").value_or("") == "true");
    const std::optional<int> overall =
        m_progress.update(id, pass, progress, m_session.getJobGroupCount());
    // The request's share is saved to the session before the check on overall, so it is kept even
    // when there is no new figure to draw.
    if (const std::optional<int> stored = m_progress.stored(id))
        m_session.setJobGroupProgress(id, *stored);
    if (!overall)
        return;
    // The bar takes a fraction from 0 to 1: an overall value of 42 sets 0.42 and the label "42%".
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_main.getOverallProgressBar()),
                                  *overall / 100.0);
    gtk_label_set_text(GTK_LABEL(m_main.getOverallProgressLabel()), percentText(*overall).c_str());
}

// The stored shares must go along with the display, or the next update would count progress from
// the earlier run.
void StatusTable::resetOverallProgress()
{
    m_progress.clear();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_main.getOverallProgressBar()), 0.0);
    gtk_label_set_text(GTK_LABEL(m_main.getOverallProgressLabel()), "0%");
}

// Reads the percentage back from the bar. Adding 0.5 rounds instead of truncating: 0.29 times 100
// comes out just under 29 in floating point and would otherwise give 28.
int StatusTable::getOverallProgress() const
{
    return static_cast<int>(
        gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(m_main.getOverallProgressBar())) * 100.0 +
        0.5);
}

// Remembers the row in m_list as well as shading it, since resetJobGroupColor() clears only the
// rows listed there.
void StatusTable::setJobGroupColor(const std::shared_ptr<TableRow>& row)
{
    m_list.push_back(row);
    GtkTreeIter it;
    if (row->iter(&it))
        gtk_list_store_set(m_statusStore, &it, STATUS_BACKGROUND, &m_grey, -1);
}

void StatusTable::resetJobGroupColor()
{
    // The selection highlight is drawn over the shade by the toolkit, so a selected row
    // needs no care of its own here.
    for (const auto& row : m_list)
    {
        GtkTreeIter it;
        // A row removed since it was shaded yields no iterator and is skipped.
        if (row->iter(&it))
            gtk_list_store_set(m_statusStore, &it, STATUS_BACKGROUND, nullptr, -1);
    }
    m_list.clear();
}

void StatusTable::keepResultColumnRoom()
{
    GtkTreeIter first;
    if (!gtk_tree_model_get_iter_first(GTK_TREE_MODEL(m_statusStore), &first))
        return;
    GdkPixbuf* picture = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(m_statusStore), &first, STATUS_PICTURE, &picture, -1);
    if (picture != nullptr)
    {
        // The model handed out its own reference to the picture, so it is released here. A picture
        // already present is left alone, so the blank one cannot replace a real result.
        g_object_unref(picture);
        return;
    }
    gtk_list_store_set(m_statusStore, &first, STATUS_PICTURE,
                       ImageRepository::getImage("img_blank"), -1);
}

// Keeps the slot positions: an empty slot or a removed row becomes NO_ROW instead of being left
// out, so index 2 still means pass 2. An unknown request gives an empty list.
std::vector<ResultRowId> StatusTable::reportTreeEntry(const std::string& id)
{
    const auto entry = m_session.getReportTblEntry(id);
    std::vector<ResultRowId> out;
    if (!entry)
        return out;
    for (const auto& slot : *entry)
    {
        const auto row = std::dynamic_pointer_cast<TableRow>(slot);
        out.push_back(row && !row->isDisposed() ? row->handle() : NO_ROW);
    }
    return out;
}

// Throws when the handle is unknown or the session does not accept the slot.
void StatusTable::setReportTreeSlot(const std::string& id, size_t slot, ResultRowId row)
{
    const auto found = m_rows.find(row);
    if (found == m_rows.end() || !m_session.setReportTblSlot(id, slot, found->second))
        throw StatusValueError("request " + id + " has no pass row " + std::to_string(slot));
}

// Handles in display order, direct children only. A missing parent throws, which keeps it distinct
// from a parent without children.
std::vector<ResultRowId> StatusTable::childRows(ResultRowId row)
{
    std::vector<ResultRowId> out;
    GtkTreeIter parent;
    if (!resultIter(row, &parent))
        throw StatusValueError("results row " + std::to_string(row) + " is gone");
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(GTK_TREE_MODEL(m_resultStore), &child, &parent))
    {
        do
            out.push_back(handleOf(&child));
        while (gtk_tree_model_iter_next(GTK_TREE_MODEL(m_resultStore), &child));
    }
    return out;
}

// An index past the last child appends the row. The new row has a handle but no texts yet.
ResultRowId StatusTable::insertRow(ResultRowId parent, size_t index)
{
    GtkTreeIter parentIter;
    if (!resultIter(parent, &parentIter))
        throw StatusValueError("results row " + std::to_string(parent) + " is gone");
    GtkTreeIter it;
    gtk_tree_store_insert(m_resultStore, &it, &parentIter, static_cast<gint>(index));
    return newResultRow(&it);
}

// The column must be one of the text columns, because the value is read as a string and then freed
// as one.
std::string StatusTable::rowText(ResultRowId row, int column)
{
    GtkTreeIter it;
    if (!resultIter(row, &it))
        throw StatusValueError("results row " + std::to_string(row) + " is gone");
    gchar* text = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(m_resultStore), &it, column, &text, -1);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    return out;
}

void StatusTable::setRowText(ResultRowId row, int column, const std::string& text)
{
    GtkTreeIter it;
    if (!resultIter(row, &it))
        throw StatusValueError("results row " + std::to_string(row) + " is gone");
    gtk_tree_store_set(m_resultStore, &it, column, text.c_str(), -1);
}

void StatusTable::setRowImage(ResultRowId row, const std::string& word)
{
    GtkTreeIter it;
    if (!resultIter(row, &it))
        throw StatusValueError("results row " + std::to_string(row) + " is gone");
    gtk_tree_store_set(m_resultStore, &it, RESULT_PICTURE, ImageRepository::getImage(word), -1);
}

std::optional<std::string> StatusTable::rowValue(ResultRowId row, const std::string& name)
{
    const auto values = m_values.find(row);
    if (values == m_values.end())
        return std::nullopt;
    const auto found = values->second.find(name);
    if (found == values->second.end())
        return std::nullopt;
    return found->second;
}

// Does not check that the row exists: the values live in m_values beside the model, and the first
// one set for a handle creates its entry.
void StatusTable::setRowValue(ResultRowId row, const std::string& name, const std::string& value)
{
    m_values[row][name] = value;
}

std::map<std::string, std::string> StatusTable::rowValues(ResultRowId row) const
{
    const auto found = m_values.find(row);
    return found == m_values.end() ? std::map<std::string, std::string>() : found->second;
}

// Ignores a missing row, where setRowText() throws; setStatusImage() does the same.
void StatusTable::setStatusText(const std::string& id, int column, const std::string& text)
{
    GtkTreeIter it;
    if (statusIter(id, &it))
        gtk_list_store_set(m_statusStore, &it, column, text.c_str(), -1);
}

void StatusTable::setStatusImage(const std::string& id, const std::string& word)
{
    GtkTreeIter it;
    if (statusIter(id, &it))
        gtk_list_store_set(m_statusStore, &it, STATUS_PICTURE, ImageRepository::getImage(word), -1);
}

// The elapsed time is drawn first, so it moves on even when setOverallProgress() returns early.
void StatusTable::updateProgress(const std::string& id)
{
    setElapsedTime();
    setOverallProgress(id);
}

// Sets the bar and label directly without touching m_progress, and enables saving the results and
// the configuration.
void StatusTable::showAllDone()
{
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_main.getOverallProgressBar()), 1.0);
    gtk_label_set_text(GTK_LABEL(m_main.getOverallProgressLabel()), "100%");
    gtk_widget_set_sensitive(m_main.getSaveResultsObj(), TRUE);
    gtk_widget_set_sensitive(m_main.getSaveConfigObj(), TRUE);
}

// Copies the row and its whole subtree by recursion; only the row passed in with top set is marked
// as the top row.
ResultRowData StatusTable::rowData(ResultRowId row, bool top)
{
    ResultRowData data;
    data.isTopRow = top;
    data.device = rowText(row, COL_RESULT_DEVICE);
    data.test = rowText(row, COL_RESULT_TEST);
    data.values = rowValues(row);
    for (ResultRowId child : childRows(row))
        data.children.push_back(rowData(child, false));
    return data;
}

// Returns "" when the request has no entry or its top row is gone, which saveToLog() takes as
// nothing to write.
std::string StatusTable::resultLogEntryOf(const std::string& id)
{
    const std::vector<ResultRowId> entry = reportTreeEntry(id);
    if (entry.empty() || entry[0] == NO_ROW)
        return "";
    const auto collection = m_session.getReport(id);
    // The lookup holds its own copy of the collection handle. A missing collection or report gives
    // nullopt, so the entry can be built without that report's XML.
    const ReportXmlLookup lookup =
        [collection](const std::string& key) -> std::optional<std::string>
    {
        if (!collection)
            return std::nullopt;
        const std::optional<Report> report = collection->getReport(key);
        if (!report)
            return std::nullopt;
        return report->toXML();
    };
    return resultLogEntry(rowData(entry[0], true), lookup);
}

// Does nothing once the log is marked unhealthy, when there is no log, or when the entry is empty.
void StatusTable::saveToLog(const std::string& id)
{
    XMLFileLog* log = m_main.getResultLog();
    if (!m_main.isLogHealthy() || log == nullptr)
        return;
    const std::string entry = resultLogEntryOf(id);
    if (entry.empty())
        return;
    log->appendResults(entry);
    try
    {
        log->writeLog();
    }
    catch (const std::exception& error)
    {
        // After one failed write the health flag makes later calls return at the top, so the
        // failure is not repeated for each request that follows.
        m_main.setLogHealth(false);
        RuzorEreziMain::printDebug(
            std::string("Reseting log health. Error in writing result log - ") + error.what(),
            "DIAG_ERROR");
    }
}

} // namespace ZorbixGui
