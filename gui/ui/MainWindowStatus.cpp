// The main window's operations for queueing, status and results.
#include "gui/ui/QueueDisplay.h"
#include "gui/ui/ResultListener.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusAbortListener.h"
#include "gui/ui/StatusTable.h"
#include "gui/ui/TreeParser.h"

namespace ZorbixGui
{

// RunTestsListener::widgetSelected checks this text with isValidPassesText before
// QueueDisplay::open reads it again for the worker. The entry owns the returned characters, so
// building the std::string makes a copy that outlives later edits.
std::string RuzorEreziMain::getNumPasses() const
{
    return gtk_entry_get_text(GTK_ENTRY(m_numPasses));
}

std::string RuzorEreziMain::isQuickTestSet() const
{
    // Returned as text because QueueThread writes it unchanged into a request's quickMode
    // attribute.
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(m_quickButton)) ? "true" : "false";
}

void RuzorEreziMain::setCapabilities(const std::string& testKey, const std::string& capabilities)
{
    m_documents.setCapabilities(testKey, capabilities);
}

std::optional<std::string> RuzorEreziMain::getCapabilities(const std::string& testKey) const
{
    // Discovery fills the table through the documents' store.
    return m_documents.getCapabilities(testKey);
}

void RuzorEreziMain::attachStatusResults()
{
    StatusTable::attach(*this);
    RunTestsListener::install(*this);
    StatusAbortListener::install(*this);
    ResultListener::install(*this);
}

// Called once the queue dialog has closed; queued is true when at least one test was accepted, and
// only then are the two save widgets switched off here.
void RuzorEreziMain::initStatusResults(bool queued)
{
    setButtons(false);
    if (queued)
    {
        gtk_widget_set_sensitive(m_saveResults, FALSE);
        gtk_widget_set_sensitive(m_saveConfig, FALSE);
    }
    setTabSelectionIndex(2);
    // The tests chosen are queued: the selected list empties and the ticks go.
    if (m_treeParser)
        m_treeParser->clearSelection();
    // The model may be either kind of store, and each needs its own clear call. A null model fails
    // both type checks and is left alone.
    GtkTreeModel* selected = gtk_tree_view_get_model(GTK_TREE_VIEW(m_selectedTree));
    if (GTK_IS_TREE_STORE(selected))
        gtk_tree_store_clear(GTK_TREE_STORE(selected));
    else if (GTK_IS_LIST_STORE(selected))
        gtk_list_store_clear(GTK_LIST_STORE(selected));
    // The top rows are gathered first, so the walk is over before clearSelectionTree works on
    // them. An empty store gives an empty list.
    std::vector<GtkTreeIter> tops;
    GtkTreeIter top;
    if (gtk_tree_model_get_iter_first(GTK_TREE_MODEL(m_selectionStore), &top))
    {
        do
            tops.push_back(top);
        while (gtk_tree_model_iter_next(GTK_TREE_MODEL(m_selectionStore), &top));
    }
    clearSelectionTree(tops);
    gtk_widget_show(m_resultTree);
    StatusTable::get().keepResultColumnRoom();
}

} // namespace ZorbixGui
