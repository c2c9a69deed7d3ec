/*
 * Handles mouse actions on the status table: a right click opens a menu to abort, suspend or
 * resume a test, and a double click shows device and test details. The GTK callbacks pass the
 * events on to one shared listener through guardHandler. On a right click, the press selects the
 * row and the release remembers its id and builds the menu; the chosen entry then looks the
 * request up again by that id. Aborting all tests goes through RuzorEreziMain::abortAllTests,
 * which asks each queued request and reports refusals once.
 */
#include "gui/ui/StatusAbortListener.h"

#include "gui/ui/DeviceTestDetailsHelper.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusTable.h"
#include "gui/xml/CommandRules.h"

namespace ZorbixGui
{

// createMenu stores these keys on the menu entries, and handleSelection compares them by content
// to find the action.
const char* const StatusAbortListener::ABORT = "_ABORT";
const char* const StatusAbortListener::SUSPEND = "_SUSPEND";
const char* const StatusAbortListener::RESUME = "_RESUME";
const char* const StatusAbortListener::ABORTALL = "_ABORTALL";

namespace
{

// Created by the first install and reused by later ones; the signal handlers keep it as their data
// pointer, so it must stay alive as long as the table does.
StatusAbortListener* s_listener = nullptr;

gboolean onButtonPress(GtkWidget* table, GdkEventButton* event, gpointer data)
{
    auto* listener = static_cast<StatusAbortListener*>(data);
    // The single presses that come before a double click return FALSE below, so the table has
    // already selected the row by now.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
    {
        guardHandler("StatusAbortListener", [listener] { listener->mouseDoubleClick(); });
        return TRUE;
    }
    if (event->type == GDK_BUTTON_PRESS && event->button == 3)
    {
        // A right click selects the row under the pointer, as a left click does.
        GtkTreePath* path = nullptr;
        // The path is set, and has to be freed, only when there is a row at this position;
        // otherwise the selection stays as it was.
        if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(table), static_cast<gint>(event->x),
                                          static_cast<gint>(event->y), &path, nullptr, nullptr,
                                          nullptr))
        {
            GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(table));
            gtk_tree_selection_unselect_all(selection);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        // TRUE ends the handling here, so the table's own button handler does not change the
        // selection again.
        return TRUE;
    }
    return FALSE;
}

// The menu waits for the release because the press has to select the row first.
gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* listener = static_cast<StatusAbortListener*>(data);
    if (event->button != 3)
        return FALSE;
    guardHandler("StatusAbortListener", [listener, event] { listener->mouseUp(event); });
    return TRUE;
}

void onMenuEntry(GtkMenuItem* item, gpointer data)
{
    auto* listener = static_cast<StatusAbortListener*>(data);
    const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "menuKey"));
    // An entry without a key gives "", which matches no action in handleSelection.
    const std::string menuKey = key != nullptr ? key : "";
    guardHandler("StatusAbortListener",
                 [listener, menuKey] { listener->handleSelection(menuKey); });
}

GtkWidget* menuEntry(GtkWidget* menu, const std::string& text, const char* key, bool enabled,
                     StatusAbortListener* listener)
{
    GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
    // The entry owns its copy of the key and frees it together with its other data.
    g_object_set_data_full(G_OBJECT(item), "menuKey", g_strdup(key), g_free);
    gtk_widget_set_sensitive(item, enabled);
    g_signal_connect(item, "activate", G_CALLBACK(&onMenuEntry), listener);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

void messageBox(RuzorEreziMain& main, GtkMessageType type, const std::string& title,
                const std::string& message)
{
    // The message goes in through "%s", so a percent sign in a catalogue text is not read as a
    // format.
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(main.getShell()),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               type, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // GTK_RESPONSE_NONE means the box was destroyed while it ran, for instance along with its
    // parent; destroying it again would touch a dead widget.
    if (gtk_dialog_run(GTK_DIALOG(box)) != GTK_RESPONSE_NONE)
        gtk_widget_destroy(box);
}

} // namespace

// The status table must exist already. Call this once for a table, since each call connects the
// handlers again and a click would then be handled twice.
void StatusAbortListener::install(RuzorEreziMain& main)
{
    if (s_listener == nullptr)
        s_listener = new StatusAbortListener(main);
    g_signal_connect(main.getStatusTable(), "button-press-event", G_CALLBACK(&onButtonPress),
                     s_listener);
    g_signal_connect(main.getStatusTable(), "button-release-event", G_CALLBACK(&onButtonRelease),
                     s_listener);
}

// Returns the id of the first selected row, or "" when no row is selected.
std::string StatusAbortListener::selectedId() const
{
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(m_main.getStatusTable()));
    GtkTreeModel* model = nullptr;
    GList* rows = gtk_tree_selection_get_selected_rows(selection, &model);
    std::string id;
    if (rows != nullptr)
    {
        GtkTreeIter it;
        if (gtk_tree_model_get_iter(model, &it, static_cast<GtkTreePath*>(rows->data)))
            id = StatusTable::get().statusRowId(&it);
    }
    // The list and the paths in it belong to the caller, so both are freed, also when several rows
    // were selected.
    for (GList* row = rows; row != nullptr; row = row->next)
        gtk_tree_path_free(static_cast<GtkTreePath*>(row->data));
    g_list_free(rows);
    return id;
}

void StatusAbortListener::mouseUp(GdkEventButton* event)
{
    const std::string id = selectedId();
    if (id.empty() || !m_main.getSession().isTestStillRunning())
        return;
    // Must be set before createMenu, which looks up the request by this id; the menu entry needs
    // it again when it is activated later.
    m_itemSelected = id;
    createMenu(event);
}

// The lookup is made anew on each call and the callers test for null, so no request pointer is
// kept while the menu is open.
std::shared_ptr<Request> StatusAbortListener::getSelectedRequest() const
{
    return m_main.getSession().getQueuedRequest(m_itemSelected);
}

// Returns null when there is no request for the remembered id. With a null event the menu is built
// and returned but not popped up.
GtkWidget* StatusAbortListener::createMenu(GdkEventButton* event)
{
    const auto request = getSelectedRequest();
    if (!request)
        return nullptr;
    const std::string caps =
        m_main.getCapabilities(request->getAttribute("testKey").value_or("")).value_or("");
    // The attributes and capabilities, with "" for missing ones, decide which entries are enabled
    // and whether the second one says resume or suspend.
    const StatusMenuRules rules =
        statusMenuRules(request->getAttribute("isComplete").value_or(""),
                        request->getAttribute("diagnosticStatus").value_or(""),
                        request->getAttribute("runPasses").value_or(""), caps);
    GtkWidget* menu = gtk_menu_new();
    menuEntry(menu, m_main.text("diaginfo.status.rclick.abort"), ABORT, rules.abortEnabled, this);
    if (rules.secondIsResume)
        menuEntry(menu, m_main.text("diaginfo.status.rclick.resume"), RESUME, rules.secondEnabled,
                  this);
    else
        menuEntry(menu, m_main.text("diaginfo.status.rclick.suspend"), SUSPEND, rules.secondEnabled,
                  this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    // Enabled whatever the state of the selected request, since it concerns the whole queue.
    menuEntry(menu, m_main.text("diaginfo.status.rclick.abortall"), ABORTALL, true, this);
    gtk_widget_show_all(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), m_main.getStatusTable(), nullptr);
    if (event != nullptr)
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button,
                       event->time);
    return menu;
}

void StatusAbortListener::handleSelection(const std::string& menuKey)
{
    // Comes before the lookup because it needs no selected request and must work even when that
    // one can no longer be found.
    if (menuKey == ABORTALL)
    {
        m_main.abortAllTests();
        return;
    }
    // The queue may have changed while the menu was open; without a request the choice has no
    // effect.
    const auto request = getSelectedRequest();
    if (!request)
        return;
    if (menuKey == ABORT)
        request->abort();
    else if (menuKey == SUSPEND)
        request->suspend();
    else if (menuKey == RESUME)
        request->resume();
}

void StatusAbortListener::mouseDoubleClick()
{
    const std::string id = selectedId();
    if (id.empty())
        return;
    const auto keys = StatusTable::get().statusRowKeys(id);
    SessionManager& session = m_main.getSession();
    // The first key leads to the device and the second to the test; an empty key counts as no
    // details and is not looked up.
    const auto device = keys.first.empty() ? std::nullopt : session.getDetails(keys.first);
    const auto test = keys.second.empty() ? std::nullopt : session.getDetails(keys.second);
    // The details window needs both parts. If either is absent or empty, a message box is shown in
    // its place.
    if (!device || !test || device->empty() || test->empty())
    {
        GtkWidget* box = gtk_message_dialog_new(
            GTK_WINDOW(m_main.getShell()),
            GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_OTHER,
            GTK_BUTTONS_OK, "%s", m_main.text("diaginfo.status.shownodetails").c_str());
        gtk_window_set_title(GTK_WINDOW(box),
                             m_main.text("diaginfo.status.dblclick.title").c_str());
        if (gtk_dialog_run(GTK_DIALOG(box)) != GTK_RESPONSE_NONE)
            gtk_widget_destroy(box);
        return;
    }
    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Taken right after creation, so that the loop at the end can tell when the window is gone
    // without touching the widget.
    const WindowHandle handle = watchWindow(dialog);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m_main.getShell()));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // Closing the main window also destroys this one, which lets the loop below end.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (GdkPixbuf* icon = ImageRepository::getImage("appicon"))
        gtk_window_set_icon(GTK_WINDOW(dialog), icon);
    gtk_window_set_title(GTK_WINDOW(dialog), m_main.text("diaginfo.status.dblclick.title").c_str());
    GtkWidget* scrolledArea = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledArea), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    GtkWidget* panel = gtk_vbox_new(FALSE, 4);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scrolledArea), panel);
    gtk_container_add(GTK_CONTAINER(dialog), scrolledArea);

    GdkRectangle area;
    gdk_screen_get_monitor_geometry(gtk_widget_get_screen(dialog), 0, &area);
    // Narrow monitors give the window a larger share: 800 pixels lead to 440, 1920 to 864.
    const int width = area.width < 1024 ? area.width * 55 / 100 : area.width * 45 / 100;
    // Sets the width before the helper is given the window for its text width. The height is
    // provisional and is replaced once the content is known.
    gtk_window_resize(GTK_WINDOW(dialog), width, area.height / 4);

    DeviceTestDetailsHelper helper(m_main);
    helper.computeStatusTextWidth(dialog, 30);
    helper.groupDeviceDetails(panel, *device);
    helper.groupTestDetails(panel, *test);

    GtkRequisition wanted;
    gtk_widget_size_request(panel, &wanted);
    // The height follows the filled panel but is at least a quarter of the monitor: on 1080 lines
    // a panel of 400 gives 385, and one of 200 gives 270.
    const int height = std::max(wanted.height - 15, area.height / 4);
    gtk_window_resize(GTK_WINDOW(dialog), width, height);
    // Adding the monitor's origin centres the window on that monitor even if it does not start at
    // (0, 0).
    gtk_window_move(GTK_WINDOW(dialog), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    gtk_widget_show_all(dialog);
    // Handles events here until the window is destroyed, so the method returns after closing and
    // helper lives as long as the window.
    while (*handle.alive)
        gtk_main_iteration();
}

// Returns true when no request refused, which includes an empty queue.
bool RuzorEreziMain::abortAllTests()
{
    bool refused = false;
    for (const auto& request : sessMgr.getAllQueuedRequest())
    {
        // Called before the refusals are combined, so one refusal does not keep the remaining
        // requests from being aborted.
        const bool done = request->abortIfSupported(
            [this](const std::string& testKey) { return getCapabilities(testKey).value_or(""); });
        refused = refused || !done;
    }
    // One warning covers any number of refusals and appears after the whole queue has been
    // handled.
    if (refused)
    {
        messageBox(*this, GTK_MESSAGE_WARNING, text("abortall.dlgbox.title"),
                   text("abortall.dlgbox.mesg"));
        return false;
    }
    return true;
}

} // namespace ZorbixGui
