/*
 * Fills the configuration table from the selection tree's model and opens a window with more
 * details for a device. Filling also records the device key of each row, the row of each location
 * and, in the session, the extra entries of each device. A double click later goes from the
 * selected row to its key, and from the key to those entries. The table therefore has to be filled
 * before a location can be shown or details opened.
 */
#include "gui/ui/ConfigurationTab.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/ui/DebugLog.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/SessionManager.h"

namespace ZorbixGui
{

namespace
{

// GTK hands over both the list and the paths in it, so both are freed. An empty list is null and
// passes through without harm.
void freePaths(GList* rows)
{
    for (GList* row = rows; row != nullptr; row = row->next)
        gtk_tree_path_free(static_cast<GtkTreePath*>(row->data));
    g_list_free(rows);
}

// The model columns of the configuration table: three texts, then the pictures of
// columns 0 and 2.
const int NAME_PICTURE = 3;
// Column 1 has no picture, so the two picture columns belong to texts 0 and 2.
const int VALUE_PICTURE = 4;

// Null leaves the cell without a picture.
GdkPixbuf* picture(const std::string& name)
{
    return name.empty() ? nullptr : ImageRepository::getImage(name);
}

// The first press of a double click has already selected the row when this event arrives, so the
// handler can work from the selection. FALSE lets the table go on with its own handling of the
// press.
gboolean onTablePress(GtkWidget*, GdkEventButton* event, gpointer self)
{
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
        guardHandler("additional information",
                     [&] { static_cast<ConfigurationTab*>(self)->showAdditionalInfo(); });
    return FALSE;
}

} // namespace

// Both references are kept, so the window and the session must outlive this object.
ConfigurationTab::ConfigurationTab(RuzorEreziMain& main, SessionManager& session)
    : m_main(main), m_session(session)
{
}

// To be called once, after the table exists: a second call would connect the handler again and
// open the details twice. The handler keeps the address of this object, which must stay valid as
// long as the table can send events.
void ConfigurationTab::install()
{
    GtkWidget* table = m_main.getConfigTable();
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(GTK_TREE_VIEW(table)),
                                GTK_SELECTION_SINGLE);
    g_signal_connect(table, "button-press-event", G_CALLBACK(&onTablePress), this);
}

void ConfigurationTab::fillConfigurationTab(const SelectionTreeModel& model)
{
    const Catalogue& catalogue = m_main.getResourceBundle();
    // The lookup reports a missing key as no value, because text() would return the key itself and
    // the builder could not tell the two apart.
    const ConfigurationTable table =
        buildConfigurationTable(model,
                                [&](const std::string& key) -> std::optional<std::string>
                                {
                                    if (!catalogue.hasKey(key))
                                        return std::nullopt;
                                    return catalogue.text(key);
                                });

    GtkListStore* store =
        GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(m_main.getConfigTable())));
    // The store and m_rowKeys are emptied and refilled together. Entry n of m_rowKeys must belong
    // to row n, as showAdditionalInfo() finds the key by row number.
    gtk_list_store_clear(store);
    m_rowKeys.clear();
    for (const ConfigurationRow& row : table.rows)
    {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // The store copies the strings, so the pointers need to be good only for this call. The -1
        // ends the list of columns.
        gtk_list_store_set(store, &iter, 0, row.text[0].c_str(), 1, row.text[1].c_str(), 2,
                           row.text[2].c_str(), NAME_PICTURE, picture(row.nameImage), VALUE_PICTURE,
                           picture(row.valueImage), -1);
        m_rowKeys.push_back(row.key);
    }
    // Replaces the old map as a whole, since its row numbers would point into the table just
    // cleared.
    m_locations = table.locations;
    for (const auto& [key, entries] : table.additionalEntries)
        m_session.addAdditionalDeviceEntries(key, entries);
    for (const auto& [key, details] : table.details)
        m_session.addDetails(key, details);
    m_main.setTabSelectionIndex(0);

    // The device map document, kept for saving the configuration.
    const std::string deviceMap = InterfaceManager::getInstance().getDeviceObjects();
    m_main.getDocuments().setConfigXML(deviceMap);
    RuzorEreziMain::printDebug(deviceMap, DebugLog::DIAG_INFORMATION);
    // Enabled last, when the document to be saved has been stored.
    gtk_widget_set_sensitive(m_main.getSaveConfigObj(), TRUE);
}

// Selects the row of a location, scrolls to it and gives the table the focus. An unknown location
// returns false and leaves the selection as it was.
bool ConfigurationTab::showLocation(const std::string& location)
{
    const auto found = m_locations.find(location);
    if (found == m_locations.end())
        return false;
    GtkWidget* table = m_main.getConfigTable();
    // A flat list has one level, so the path is just the row number, ended by -1.
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(found->second), -1);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(table));
    gtk_tree_selection_unselect_all(selection);
    gtk_tree_selection_select_path(selection, path);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(table), path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    gtk_widget_grab_focus(table);
    return true;
}

// Opens a modal window with the extra entries of the selected device and returns when it has been
// closed. With no row selected, no key or no entries, it returns without opening anything.
void ConfigurationTab::showAdditionalInfo()
{
    // 1. The first selected row's device key.
    GtkWidget* table = m_main.getConfigTable();
    GtkTreeModel* model = nullptr;
    GList* rows = gtk_tree_selection_get_selected_rows(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(table)), &model);
    std::string key;
    if (rows != nullptr)
    {
        const gint index = gtk_tree_path_get_indices(static_cast<GtkTreePath*>(rows->data))[0];
        // The check keeps a row number beyond the recorded keys from being used; the key then
        // stays empty and nothing opens.
        if (index >= 0 && static_cast<std::size_t>(index) < m_rowKeys.size())
            key = m_rowKeys[static_cast<std::size_t>(index)];
    }
    freePaths(rows);
    // 2 and 3.
    if (key.empty())
        return;
    const auto entries = m_session.getAdditionalDeviceEntries(key);
    if (!entries || entries->empty())
        return;

    // 4. The window.
    std::string title = m_main.text("showhwinfo.title");
    // The device name is added when there is one, so the title ends in, say, " - DIMM A1".
    const auto name = entries->find("deviceName");
    if (name != entries->end())
        title += " - " + name->second;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_transient_for(GTK_WINDOW(window), GTK_WINDOW(m_main.getShell()));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    if (GdkPixbuf* icon = ImageRepository::getImage("appicon"))
        gtk_window_set_icon(GTK_WINDOW(window), icon);
    GdkRectangle area;
    gdk_screen_get_monitor_geometry(gtk_widget_get_screen(window), 0, &area);
    // Three fifths of the monitor's width and a third of its height, in whole pixels. On 1920 by
    // 1080 this is 3 * 384 = 1152 by 360, and the move below puts it at 384, 360 from the
    // monitor's corner.
    const int width = 3 * (area.width / 5);
    const int height = area.height / 3;
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);

    // 5. One table.
    GtkListStore* store = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
    for (const auto& [entryName, value] : additionalInformationRows(*entries))
    {
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        gtk_list_store_set(store, &iter, 0, entryName.c_str(), 1, value.c_str(), -1);
    }
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    // The view holds its own reference, so after this the store lives exactly as long as the view
    // needs it.
    g_object_unref(store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(view), GTK_TREE_VIEW_GRID_LINES_BOTH);
    const char* titles[] = {"showhwinfo.attribute.name", "showhwinfo.attribute.value"};
    // Fixed widths in pixels, 1820 together, which can be wider than the window; the scroller
    // around the view makes the rest reachable.
    const int widths[] = {320, 1500};
    for (int i = 0; i < 2; ++i)
    {
        GtkCellRenderer* cell = gtk_cell_renderer_text_new();
        GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
            m_main.text(titles[i]).c_str(), cell, "text", i, nullptr);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, widths[i]);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_container_add(GTK_CONTAINER(window), scroller);

    // 6. Until it is closed.
    bool gone = false;
    // The flag is a local variable, and its address stays valid because the function does not
    // return before the signal has set it. The plus sign turns the lambda into a plain function
    // pointer, which the cast needs.
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &gone);
    gtk_widget_show_all(window);
    // Runs the main loop from inside the handler, sleeping until there is something to do. The
    // rest of the program goes on being served, and closing the window or destroying its parent
    // ends the loop.
    while (!gone)
        gtk_main_iteration_do(TRUE);
}

} // namespace ZorbixGui
