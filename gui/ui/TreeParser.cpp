/*
 * Connects the selection tree and the list of chosen pairs to a SelectionBook, which holds the
 * model and decides what each action changes. GTK signals reach free functions that forward to the
 * TreeParser given as user data; the handler calls the book, and the results return by two routes:
 * callbacks that add or remove rows of the selected list, and changed item ids that
 * repaintChanged() paints. An item id indexes both the model's items and m_iters, while
 * m_itemOfRow leads from a tree row back to its id. install() must run before build(), because
 * rendering uses the widgets it fetches.
 */
#include "gui/ui/TreeParser.h"

#include "gui/bridge/Request.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/ConfigurationTab.h"
#include "gui/ui/DebugLog.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/SessionManager.h"

namespace ZorbixGui
{

// The session's pending list as the selection sees it.
class TreeParser::Pending : public PendingRequests
{
public:
    explicit Pending(SessionManager& session) : m_session(session) {}

    bool hasRequest(const std::string& testKey, const std::string& deviceKey) override
    {
        // The probe carries just the two keys, so the queue is searched without the display names
        // that addRequest() sets.
        Request probe(testKey, deviceKey);
        return m_session.hasRequestQueued(probe);
    }
    void addRequest(const std::string& testKey, const std::string& deviceKey,
                    const std::string& testName, const std::string& deviceName) override
    {
        // The two names travel as attributes; the keys alone go to the constructor.
        auto request = std::make_shared<Request>(testKey, deviceKey);
        request->setAttribute("testName", testName);
        request->setAttribute("deviceName", deviceName);
        m_session.addPendingRequest(request);
    }
    void removeRequest(const std::string& pairKey) override
    {
        m_session.removePendingPair(pairKey);
    }

private:
    // Not owned: the session must outlive this adapter.
    SessionManager& m_session;
};

namespace
{

// Frees a list from gtk_tree_selection_get_selected_rows(), whose paths and nodes both belong to
// the caller. A null list is fine: the loop does not run and g_list_free() accepts null.
void freePaths(GList* rows)
{
    for (GList* row = rows; row != nullptr; row = row->next)
        gtk_tree_path_free(static_cast<GtkTreePath*>(row->data));
    g_list_free(rows);
}

// The pointer is the "this" that install() handed to GTK, so the TreeParser must live as long as
// the widgets can still send signals.
TreeParser* self(gpointer data)
{
    return static_cast<TreeParser*>(data);
}

void onToggled(GtkCellRendererToggle*, gchar* path, gpointer data)
{
    guardHandler("selection tree toggle", [&] { self(data)->onToggled(path); });
}

void onChanged(GtkTreeSelection*, gpointer data)
{
    guardHandler("selection tree click", [&] { self(data)->onSelectionChanged(); });
}

// Runs before GTK's own press handling, so m_pressOnCheck is already set when that press changes
// the selection. Returning FALSE lets the press go on to GTK; TRUE would stop both selecting and
// toggling.
gboolean onPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    self(data)->onButtonPress(event);
    return FALSE;
}

gboolean onRelease(GtkWidget*, GdkEventButton*, gpointer data)
{
    self(data)->onButtonRelease();
    return FALSE;
}

void onRowActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, gpointer data)
{
    self(data)->onDefaultSelection();
}

void onGroupBy(GtkComboBox*, gpointer data)
{
    guardHandler("view change", [&] { self(data)->onViewChanged(); });
}

// Serves both buttons. The "buttonKey" string attached to the button tells them apart:
// "_SELECTALL" ticks everything, and another key or none at all means untick.
void onButton(GtkButton* button, gpointer data)
{
    const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "buttonKey"));
    const bool all = key != nullptr && std::string(key) == "_SELECTALL";
    guardHandler("select all", [&] { self(data)->onSelectAll(all); });
}

gboolean onSelectedPress(GtkWidget*, GdkEventButton* event, gpointer data)
{
    // GDK also sends the ordinary presses of a double click, so the event type has to be tested;
    // button 1 is the left one.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
        guardHandler("selected list", [&] { self(data)->onSelectedListDoubleClick(); });
    return FALSE;
}

void textCellData(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter* iter,
                  gpointer data)
{
    self(data)->cellData(cell, iter);
}

void selectedPictureData(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel*,
                         GtkTreeIter* iter, gpointer data)
{
    self(data)->selectedPicture(cell, iter);
}

} // namespace

// The book keeps using the pending list, so m_pending has to be declared before m_book in the
// class: members are built in that order and destroyed in reverse. The callbacks capture this, and
// addRow() and removeRow() need the store that install() sets.
TreeParser::TreeParser(RuzorEreziMain& main, SessionManager& session,
                       ConfigurationTab& configuration)
    : m_main(main), m_pending(std::make_unique<Pending>(session)), m_configuration(configuration),
      m_book(*m_pending,
             SelectionView{[this](const SelectedRow& row) { addRow(row); },
                           [this](const std::string& pairKey) { removeRow(pairKey); },
                           [this](int tab) { m_main.setTabSelectionIndex(tab); },
                           [this](bool enabled) { m_main.setButtons(enabled); }},
             appDebugPrinter())
{
}

// Defined here, where Pending is a complete type; unique_ptr could not delete it from the header.
TreeParser::~TreeParser() = default;

void TreeParser::install()
{
    m_tree = m_main.getSelectionTree();
    m_store = m_main.selectionStore();
    m_selected = m_main.getSelectedTree();
    m_selectedStore = GTK_TREE_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(m_selected)));

    // The tree's one column: check box, picture, text.
    GtkTreeViewColumn* column = gtk_tree_view_get_column(GTK_TREE_VIEW(m_tree), 0);
    // The list nodes are ours to free, the renderers are not. The positions are fixed: 0 is the
    // check box, 1 the picture, 2 the text, so packing the column differently must be matched
    // here.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    m_toggle = GTK_CELL_RENDERER(g_list_nth_data(cells, 0));
    GtkCellRenderer* picture = GTK_CELL_RENDERER(g_list_nth_data(cells, 1));
    GtkCellRenderer* text = GTK_CELL_RENDERER(g_list_nth_data(cells, 2));
    g_list_free(cells);
    // With the check box the column's only activatable cell, a click anywhere on the row
    // would toggle it; the picture takes clicks on itself (and does nothing with them).
    g_object_set(picture, "mode", GTK_CELL_RENDERER_MODE_ACTIVATABLE, nullptr);
    g_object_set(text, "mode", GTK_CELL_RENDERER_MODE_ACTIVATABLE, nullptr);
    // The qualified name picks the free function; a plain onToggled would find the member of this
    // class.
    g_signal_connect(m_toggle, "toggled", G_CALLBACK(&ZorbixGui::onToggled), this);
    gtk_tree_view_column_set_cell_data_func(column, text, &textCellData, this, nullptr);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_tree));
    g_signal_connect(selection, "changed", G_CALLBACK(&onChanged), this);
    g_signal_connect(m_tree, "button-press-event", G_CALLBACK(&onPress), this);
    g_signal_connect(m_tree, "button-release-event", G_CALLBACK(&onRelease), this);
    g_signal_connect(m_tree, "row-activated", G_CALLBACK(&onRowActivated), this);

    // The selected list: a warning picture before the alert text of a child row.
    GtkTreeViewColumn* selectedColumn = gtk_tree_view_get_column(GTK_TREE_VIEW(m_selected), 0);
    GtkCellRenderer* warning = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(selectedColumn, warning, FALSE);
    // Packing puts the new cell behind the existing text cell; moving it to position 0 brings it
    // in front.
    gtk_cell_layout_reorder(GTK_CELL_LAYOUT(selectedColumn), warning, 0);
    gtk_tree_view_column_set_cell_data_func(selectedColumn, warning, &selectedPictureData, this,
                                            nullptr);
    g_signal_connect(m_selected, "button-press-event", G_CALLBACK(&onSelectedPress), this);

    g_signal_connect(m_main.getGroupByList(), "changed", G_CALLBACK(&onGroupBy), this);
    g_signal_connect(m_main.getSelectAllButton(), "clicked", G_CALLBACK(&onButton), this);
    g_signal_connect(m_main.getRemoveAllButton(), "clicked", G_CALLBACK(&onButton), this);
}

// Draws whatever model the book holds after the attempt, even when the result is false.
bool TreeParser::build(const std::optional<std::string>& document, int view)
{
    const bool ok = m_book.build(document, view);
    render();
    return ok;
}

// Gives no value in three cases: the path leads to no row, the row has no item, or the item lacks
// that name. A value that is present but empty comes back as an empty string, which is not the
// same as none.
std::optional<std::string> TreeParser::rowData(GtkTreePath* row, const std::string& name) const
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter(GTK_TREE_MODEL(m_store), &iter, row))
        return std::nullopt;
    const int id = itemAt(&iter);
    if (id < 0)
        return std::nullopt;
    const auto& data = m_book.model().items[static_cast<std::size_t>(id)].data;
    const auto found = data.find(name);
    if (found == data.end())
        return std::nullopt;
    return found->second;
}

void TreeParser::clearSelection()
{
    m_book.clearSelection();
    // Both maps refer to rows of the selected store, so they are emptied together with it; an
    // entry left behind would point at a row that is gone.
    m_pairRows.clear();
    m_tips.clear();
    gtk_tree_store_clear(m_selectedStore);
    repaintChanged();
}

// A GtkTreeStore iterator keeps its node in user_data, and that pointer stays the same while the
// row exists, so it can serve as the row's key. Rows without an item give -1, which callers must
// test before indexing.
int TreeParser::itemAt(GtkTreeIter* iter) const
{
    const auto found = m_itemOfRow.find(iter->user_data);
    return found == m_itemOfRow.end() ? -1 : found->second;
}

// Rebuilds the whole tree from the book's model. m_building is set throughout because clearing and
// reattaching the store can change the selection, which onSelectionChanged() would otherwise take
// for a click.
void TreeParser::render()
{
    m_building = true;
    const SelectionTreeModel& model = m_book.model();
    // Filled while detached from the view, so the view lays out once.
    g_object_ref(m_store);
    // Detaching makes the view drop its reference to the store; the one taken above keeps the
    // store alive until it is attached again.
    gtk_tree_view_set_model(GTK_TREE_VIEW(m_tree), nullptr);
    gtk_tree_store_clear(m_store);
    // Sized once before the loop, so the pointers to parent iterators taken below stay valid.
    m_iters.assign(model.items.size(), GtkTreeIter{});
    m_itemOfRow.clear();
    // Parents come before their children in item order of every level.
    std::vector<int> order(model.roots.rbegin(), model.roots.rend());
    // The vector serves as a stack, filled in reverse so that the first item is popped first. With
    // roots 0 and 3, and 1 and 2 as children of 0, it holds 3, 0; popping 0 pushes 2, 1, and the
    // rows are appended as 0, 1, 2, 3.
    while (!order.empty())
    {
        const int id = order.back();
        order.pop_back();
        const SelectionItem& item = model.items[static_cast<std::size_t>(id)];
        // The parent's iterator is already filled, since children are pushed only after their
        // parent was popped. A negative parent marks a root, which GTK expects as a null parent.
        GtkTreeIter* parent =
            item.parent >= 0 ? &m_iters[static_cast<std::size_t>(item.parent)] : nullptr;
        GtkTreeIter& iter = m_iters[static_cast<std::size_t>(id)];
        gtk_tree_store_append(m_store, &iter, parent);
        m_itemOfRow[iter.user_data] = id;
        // The check box's mixed state stands for a disabled item, and an item without an image
        // name gets a null picture. The final -1 ends GTK's list of column and value pairs.
        gtk_tree_store_set(m_store, &iter, RuzorEreziMain::SEL_CHECKED, item.checked ? TRUE : FALSE,
                           RuzorEreziMain::SEL_INCONSISTENT, item.disabled ? TRUE : FALSE,
                           RuzorEreziMain::SEL_ACTIVATABLE, TRUE, RuzorEreziMain::SEL_ICON,
                           item.image.empty() ? nullptr : ImageRepository::getImage(item.image),
                           RuzorEreziMain::SEL_TEXT, item.text.c_str(), -1);
        for (auto child = item.children.rbegin(); child != item.children.rend(); ++child)
            order.push_back(*child);
    }
    gtk_tree_view_set_model(GTK_TREE_VIEW(m_tree), GTK_TREE_MODEL(m_store));
    g_object_unref(m_store);
    // Has to follow the reattachment: expansion belongs to the view, not to the store, and is lost
    // while the view has no model.
    for (std::size_t id = 0; id < model.items.size(); ++id)
        if (model.items[id].expanded)
            paint(static_cast<int>(id));
    // The result is dropped on purpose: the new rows already show these changes, and the next
    // repaintChanged() need not paint them again.
    m_book.takeChangedItems();
    // Scrolled to the top.
    GtkAdjustment* vertical = gtk_tree_view_get_vadjustment(GTK_TREE_VIEW(m_tree));
    if (vertical != nullptr)
        gtk_adjustment_set_value(vertical, 0);
    m_building = false;
}

// Brings one existing row up to date with its item: check state, mixed state and expansion. Text
// and picture are written by render() alone.
void TreeParser::paint(int id)
{
    const SelectionItem& item = m_book.model().items[static_cast<std::size_t>(id)];
    GtkTreeIter& iter = m_iters[static_cast<std::size_t>(id)];
    gtk_tree_store_set(m_store, &iter, RuzorEreziMain::SEL_CHECKED, item.checked ? TRUE : FALSE,
                       RuzorEreziMain::SEL_INCONSISTENT, item.disabled ? TRUE : FALSE, -1);
    GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(m_store), &iter);
    // Expanding a row also opens its ancestors, which is why the order of paint() calls matters;
    // see repaintChanged().
    if (item.expanded)
        gtk_tree_view_expand_to_path(GTK_TREE_VIEW(m_tree), path);
    else
        gtk_tree_view_collapse_row(GTK_TREE_VIEW(m_tree), path);
    gtk_tree_path_free(path);
}

void TreeParser::repaintChanged()
{
    // Children are painted before their parents, so a parent's expansion comes last.
    const std::vector<int> changed = m_book.takeChangedItems();
    // Say item 2 is collapsed and listed before its expanded child 5. Painting 5 first opens 2 as
    // well, and painting 2 afterwards closes it again; the other order would leave 2 open.
    for (auto id = changed.rbegin(); id != changed.rend(); ++id)
        paint(*id);
}

// Holds back redrawing of the selected list while several rows change. Each call with true needs a
// matching call with false, and pairs must not nest, because one pointer remembers one frozen
// window. An unrealized list has no window, and then both calls do nothing.
void TreeParser::freezeSelectedList(bool frozen)
{
    // The window frozen is the one thawed: a tab shown meanwhile may realize the list.
    if (frozen)
    {
        m_frozenSelected = m_selected != nullptr ? gtk_widget_get_window(m_selected) : nullptr;
        if (m_frozenSelected != nullptr)
            gdk_window_freeze_updates(m_frozenSelected);
    }
    else if (m_frozenSelected != nullptr)
    {
        gdk_window_thaw_updates(m_frozenSelected);
        m_frozenSelected = nullptr;
    }
}

void TreeParser::onToggled(const gchar* path)
{
    GtkTreeIter iter;
    if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(m_store), &iter, path))
        return;
    const int id = itemAt(&iter);
    if (id < 0)
        return;
    // The toggle renderer reports the click without changing any state, so the new value is the
    // opposite of what the book holds.
    const bool checked = !m_book.model().items[static_cast<std::size_t>(id)].checked;
    freezeSelectedList(true);
    // The book may call addRow() and removeRow() from inside this call, hence the freeze around
    // it.
    m_book.toggle(id, checked);
    repaintChanged();
    freezeSelectedList(false);
}

void TreeParser::onButtonPress(GdkEventButton* event)
{
    // A press on a check box: the selection change it brings is not a plain click.
    m_pressOnCheck = false;
    // The position lookup below works in bin window coordinates; a press in another window of the
    // view, such as a column header, would give a wrong row.
    if (event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(m_tree)))
        return;
    GtkTreePath* path = nullptr;
    GtkTreeViewColumn* column = nullptr;
    gint cellX = 0;
    // Fails on the empty area below the rows; no path is allocated then, so there is nothing to
    // free.
    if (!gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(m_tree), static_cast<gint>(event->x),
                                       static_cast<gint>(event->y), &path, &column, &cellX,
                                       nullptr))
        return;
    gint start = 0;
    gint width = 0;
    if (gtk_tree_view_column_cell_get_position(column, m_toggle, &start, &width))
    {
        GdkRectangle area;
        gtk_tree_view_get_cell_area(GTK_TREE_VIEW(m_tree), path, column, &area);
        // Turns the press into an offset within the cell area, to compare with the check box's
        // place in the column. With area.x 40, start 0 and width 16, a press at 45 gives 5 and
        // counts as on the box; one at 56 gives 16 and is already outside.
        const gint x = static_cast<gint>(event->x) - area.x;
        m_pressOnCheck = x >= start && x < start + width;
    }
    gtk_tree_path_free(path);
}

// Ends the press, so a later selection change, by keyboard for instance, counts as a plain click
// again.
void TreeParser::onButtonRelease()
{
    m_pressOnCheck = false;
}

// Shows the configuration for the first selected row. An empty selection, a row without an item,
// or an item for which the book has no location leaves the tabs as they are.
void TreeParser::onSelectionChanged()
{
    if (m_building || m_pressOnCheck)
        return;
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_tree));
    GList* rows = gtk_tree_selection_get_selected_rows(selection, nullptr);
    int id = -1;
    if (rows != nullptr)
    {
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter(GTK_TREE_MODEL(m_store), &iter,
                                    static_cast<GtkTreePath*>(rows->data)))
            id = itemAt(&iter);
    }
    // Freed before the early returns below, so no path out of this method leaks the list.
    freePaths(rows);
    if (id < 0)
        return;
    const auto location = m_book.locationForClick(id);
    if (!location)
        return;
    freezeSelectedList(true);
    // An open Help tab stays in front; from other tabs the view moves to the configuration.
    // showLocation() runs in both cases, so the rows are ready when the user leaves Help.
    if (m_main.getTabSelectionIndex() != SelectionBook::TAB_HELP)
        m_main.setTabSelectionIndex(SelectionBook::TAB_CONFIGURATION);
    m_configuration.showLocation(*location);
    freezeSelectedList(false);
}

void TreeParser::onViewChanged()
{
    const int view = gtk_combo_box_get_active(GTK_COMBO_BOX(m_main.getGroupByList()));
    // GTK reports -1 when no entry is active; there is no view to change to then.
    if (view < 0)
        return;
    switch (m_book.changeView(view, m_main.getDocuments()))
    {
    case SelectionBook::ViewChange::Unchanged:
        break;
    case SelectionBook::ViewChange::Built:
        render();
        break;
    case SelectionBook::ViewChange::Failed:
    {
        // GTK returns a newly allocated string, or null with no active entry. It is copied before
        // being freed, and g_free() accepts null.
        gchar* chosen = gtk_combo_box_get_active_text(GTK_COMBO_BOX(m_main.getGroupByList()));
        const std::string name = chosen != nullptr ? chosen : "";
        g_free(chosen);
        const std::string message =
            Catalogue::fill(m_main.text("diagsel.changeview.failed.mesg"), {name});
        // The message is passed through "%s", so a percent sign in the translated text or the view
        // name is not read as a format.
        GtkWidget* box = gtk_message_dialog_new(
            GTK_WINDOW(m_main.getShell()),
            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_ERROR,
            GTK_BUTTONS_OK, "%s", message.c_str());
        gtk_window_set_title(GTK_WINDOW(box),
                             m_main.text("diagsel.changeview.failed.title").c_str());
        // GTK_RESPONSE_NONE means the box was destroyed while it ran, for instance along with its
        // parent window; destroying it again would touch a dead widget.
        if (gtk_dialog_run(GTK_DIALOG(box)) != GTK_RESPONSE_NONE)
            gtk_widget_destroy(box);
        // The tree of the view last built stays; so does its item in the list.
        break;
    }
    }
    gtk_widget_grab_focus(m_tree);
}

void TreeParser::onSelectAll(bool checked)
{
    // Kept in a local so that the window frozen is also the one thawed. It is null while the tree
    // is not realized, and then there is nothing to freeze.
    GdkWindow* window = gtk_widget_get_window(m_tree);
    if (window != nullptr)
        gdk_window_freeze_updates(window);
    freezeSelectedList(true);
    // Can add or remove many rows of the selected list and change many ticks; with both windows
    // frozen, they appear in one redraw.
    m_book.setAll(checked);
    repaintChanged();
    freezeSelectedList(false);
    if (window != nullptr)
        gdk_window_thaw_updates(window);
}

void TreeParser::onSelectedListDoubleClick()
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(m_selected));
    GList* rows = gtk_tree_selection_get_selected_rows(selection, nullptr);
    std::string tip;
    if (rows != nullptr)
    {
        GtkTreeIter iter;
        if (gtk_tree_model_get_iter(GTK_TREE_MODEL(m_selectedStore), &iter,
                                    static_cast<GtkTreePath*>(rows->data)))
        {
            // Just the warning child rows have an entry here, so a double click on a pair's own
            // row leaves the tip empty and opens no box.
            const auto found = m_tips.find(iter.user_data);
            if (found != m_tips.end())
                tip = found->second;
        }
    }
    // The tip was copied out, so neither the paths nor the map entry is needed while the modal box
    // runs.
    freePaths(rows);
    if (tip.empty())
        return;
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(m_main.getShell()),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", tip.c_str());
    gtk_window_set_title(GTK_WINDOW(box), m_main.text("diaginfo.testsel.warn.title").c_str());
    if (gtk_dialog_run(GTK_DIALOG(box)) != GTK_RESPONSE_NONE)
        gtk_widget_destroy(box);
}

// Activating a row, by double click or Enter, changes nothing and just leaves a debug record.
void TreeParser::onDefaultSelection()
{
    RuzorEreziMain::printDebug("Default Called", DebugLog::DIAG_INFORMATION);
}

void TreeParser::cellData(GtkCellRenderer* cell, GtkTreeIter* iter)
{
    // Disabled items in the theme's inactive-title text colour.
    const int id = itemAt(iter);
    const bool disabled = id >= 0 && m_book.model().items[static_cast<std::size_t>(id)].disabled;
    // One renderer draws all rows and keeps its properties from row to row, so enabled rows must
    // switch the colour off explicitly; otherwise they would inherit the grey of a disabled row
    // drawn before them.
    if (disabled)
    {
        GtkStyle* style = gtk_widget_get_style(m_tree);
        g_object_set(cell, "foreground-gdk", &style->text[GTK_STATE_INSENSITIVE], "foreground-set",
                     TRUE, nullptr);
    }
    else
        g_object_set(cell, "foreground-set", FALSE, nullptr);
}

// Rows with an entry in m_tips get the warning picture. The others need the explicit null, or the
// shared renderer would repeat the picture of the row drawn before.
void TreeParser::selectedPicture(GtkCellRenderer* cell, GtkTreeIter* iter)
{
    const bool warning = m_tips.count(iter->user_data) != 0;
    g_object_set(cell, "pixbuf",
                 warning ? ImageRepository::getImage(RuzorEreziMain::TESTWARN) : nullptr, nullptr);
}

// Called by the book when a pair becomes selected. The key should not be in the list yet, because
// m_pairRows holds one row per key. A row with a tip also gets a child row showing the text.
void TreeParser::addRow(const SelectedRow& row)
{
    GtkTreeIter iter;
    gtk_tree_store_append(m_selectedStore, &iter, nullptr);
    gtk_tree_store_set(m_selectedStore, &iter, 0, row.label.c_str(), -1);
    // The iterator can be stored because GtkTreeStore iterators stay valid until their row is
    // removed.
    m_pairRows[row.pairKey] = iter;
    if (!row.tip.empty())
    {
        GtkTreeIter child;
        gtk_tree_store_append(m_selectedStore, &child, &iter);
        gtk_tree_store_set(m_selectedStore, &child, 0, row.tip.c_str(), -1);
        m_tips[child.user_data] = row.tip;
        // Expansion has to wait until the child exists, since GTK does not expand a row without
        // children.
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(m_selectedStore), &iter);
        gtk_tree_view_expand_row(GTK_TREE_VIEW(m_selected), path, TRUE);
        gtk_tree_path_free(path);
    }
}

// Takes a pair's row out together with its warning child; an unknown key is ignored.
void TreeParser::removeRow(const std::string& pairKey)
{
    const auto found = m_pairRows.find(pairKey);
    if (found == m_pairRows.end())
        return;
    GtkTreeIter child;
    if (gtk_tree_model_iter_children(GTK_TREE_MODEL(m_selectedStore), &child, &found->second))
    {
        // The tips go before the rows do: they are keyed by node address, and GTK may reuse a
        // freed address for a new row, which would then show a warning that is not its own.
        do
            m_tips.erase(child.user_data);
        while (gtk_tree_model_iter_next(GTK_TREE_MODEL(m_selectedStore), &child));
    }
    // GTK moves the iterator on or invalidates it when removing the row, so the stored copy is
    // useless afterwards and its entry is erased next.
    gtk_tree_store_remove(m_selectedStore, &found->second);
    m_pairRows.erase(found);
}

} // namespace ZorbixGui
