// The results document of a save, read from the results tree as it stands: every row with
// its named values and the text it shows, and the reports of the session.
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusTable.h"

#include "gui/xml/CommandRules.h"

namespace ZorbixGui
{

namespace
{

std::string columnText(GtkTreeModel* model, GtkTreeIter* iter, int column)
{
    gchar* text = nullptr;
    gtk_tree_model_get(model, iter, column, &text, -1);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

SavedResultRow savedRow(StatusTable& table, GtkTreeModel* model, GtkTreeIter* iter, bool top)
{
    SavedResultRow saved;
    saved.row.isTopRow = top;
    saved.row.device = columnText(model, iter, RuzorEreziMain::COL_RESULT_DEVICE);
    saved.row.test = columnText(model, iter, RuzorEreziMain::COL_RESULT_TEST);
    saved.row.values = table.rowValues(table.handleOf(iter));
    saved.shownText = columnText(model, iter, RuzorEreziMain::COL_RESULT_RESULT);
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(model, &child, iter))
    {
        do
            saved.children.push_back(savedRow(table, model, &child, false));
        while (gtk_tree_model_iter_next(model, &child));
    }
    return saved;
}

} // namespace

std::optional<std::string> RuzorEreziMain::resultsDocument() const
{
    if (m_resultsDocument)
        return m_resultsDocument();
    if (!StatusTable::attached())
        return std::nullopt;
    StatusTable& table = StatusTable::get();
    GtkTreeModel* model = GTK_TREE_MODEL(table.resultStore());
    // Each request's rows read their own reports: report keys are a request's own.
    const std::string open = "<resultMap>";
    const std::string close = "</resultMap>";
    std::string document;
    GtkTreeIter top;
    if (gtk_tree_model_get_iter_first(model, &top))
    {
        do
        {
            const auto collection = sessMgr.getReport(columnText(model, &top, COL_RESULT_ID));
            const ReportXmlLookup lookup =
                [collection](const std::string& key) -> std::optional<std::string>
            {
                if (!collection)
                    return std::nullopt;
                const std::optional<Report> report = collection->getReport(key);
                return report ? std::optional<std::string>(report->toXML()) : std::nullopt;
            };
            const std::string one =
                ZorbixGui::resultsDocument({savedRow(table, model, &top, true)}, lookup);
            document += one.substr(open.size(), one.size() - open.size() - close.size());
        } while (gtk_tree_model_iter_next(model, &top));
    }
    // An empty tree throws std::invalid_argument, which the save reports as a failure.
    if (document.empty())
        return ZorbixGui::resultsDocument({}, nullptr);
    return open + document + close;
}

} // namespace ZorbixGui
