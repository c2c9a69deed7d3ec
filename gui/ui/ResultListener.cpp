/*
 * Answers the mouse on the results tree: a right click opens a menu with two delete commands, a
 * double-click opens a message box or a window with details. The right click stores the row's id,
 * job group state and delete rule in the listener, and the menu entry chosen later works from
 * these. handleSelection has planDelete or planDeleteAll make a plan and then carries it out on
 * the session, the status table and the save entry.
 */
#include "gui/ui/ResultListener.h"

#include "gui/save/ResultCommands.h"
#include "gui/ui/DeviceTestDetailsHelper.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusTable.h"

#include <algorithm>

namespace ZorbixGui
{

const char* const ResultListener::DELETE = "_DELETE";
const char* const ResultListener::DELETEALL = "_DELETEALL";

namespace
{

ResultListener* s_listener = nullptr;

gint runBox(RuzorEreziMain& main, GtkMessageType type, GtkButtonsType buttons,
            const std::string& title, const std::string& message)
{
    // The message goes in as an argument of "%s", so a percent sign in a text is shown and not
    // read as a format.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(main.getShell()), GTK_DIALOG_MODAL, type,
                                            buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    const gint response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response;
}

// The first selected row of the results tree.
bool firstSelected(RuzorEreziMain& main, GtkTreeIter* iter)
{
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(main.getResultTree()));
    GtkTreeModel* model = nullptr;
    GList* rows = gtk_tree_selection_get_selected_rows(selection, &model);
    // An empty selection gives a null list; iter is filled only when the answer is true.
    const bool found = rows != nullptr &&
                       gtk_tree_model_get_iter(model, iter, static_cast<GtkTreePath*>(rows->data));
    g_list_free_full(rows, reinterpret_cast<GDestroyNotify>(&gtk_tree_path_free));
    return found;
}

std::string textOf(GtkTreeIter* iter, int column)
{
    gchar* text = nullptr;
    // For a text column this allocates a copy that must be freed; an unset cell leaves null and
    // reads as an empty string.
    gtk_tree_model_get(GTK_TREE_MODEL(StatusTable::get().resultStore()), iter, column, &text, -1);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer self)
{
    // GTK sends the plain presses of a double-click first, so the tree can select the row before
    // this event comes. Returning FALSE leaves the tree's own handling in place.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1)
        guardHandler("results tree",
                     [&] { static_cast<ResultListener*>(self)->mouseDoubleClick(); });
    return FALSE;
}

gboolean onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer self)
{
    // Acting on the release lets the tree handle the press first, since mouseUp works on the
    // selected row and not on the pointer's position.
    if (event->button == 3)
        guardHandler("results tree", [&] { static_cast<ResultListener*>(self)->mouseUp(event); });
    return FALSE;
}

void onMenuItem(GtkMenuItem* item, gpointer self)
{
    // The key points to one of the two static strings set in mouseUp; an entry without one gives
    // an empty key, which handleSelection ignores.
    const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "menuKey"));
    guardHandler("results tree menu",
                 [&] { static_cast<ResultListener*>(self)->handleSelection(key ? key : ""); });
}

} // namespace

void ResultListener::install(RuzorEreziMain& main)
{
    if (s_listener == nullptr)
        s_listener = new ResultListener(main); // lives as long as the results tree
    g_signal_connect(main.getResultTree(), "button-press-event", G_CALLBACK(&onButtonPress),
                     s_listener);
    g_signal_connect(main.getResultTree(), "button-release-event", G_CALLBACK(&onButtonRelease),
                     s_listener);
}

ResultListener* ResultListener::instance()
{
    return s_listener;
}

GtkWidget* ResultListener::mouseUp(GdkEventButton* event)
{
    GtkTreeIter iter;
    if (!firstSelected(m_main, &iter))
        return nullptr;
    SessionManager& session = m_main.getSession();
    // The menu's command runs after this method has returned, so what it needs about the row is
    // kept in members.
    m_haveItem = true;
    m_ctrlid = textOf(&iter, RuzorEreziMain::COL_RESULT_ID);
    m_currJobGroup = session.checkIfCurrentJobGroup(m_ctrlid);
    const auto report = session.getReport(m_ctrlid);
    // The rule is fixed from the state when the menu opens, while handleSelection reads the job
    // groups and overall progress afresh when the entry is chosen.
    const DeleteMenuItem item =
        deleteMenuItem(session.isTestStillRunning(),
                       report ? report->getAttribute("done") : std::nullopt, report != nullptr);
    m_rule = item.rule;

    GtkWidget* menu = gtk_menu_new();
    GtkWidget* remove =
        gtk_menu_item_new_with_label(m_main.text("diaginfo.result.rclick.delete").c_str());
    g_object_set_data(G_OBJECT(remove), "menuKey", const_cast<char*>(DELETE));
    // A refused Delete stays visible but greyed out; Delete All is offered regardless, and
    // planDeleteAll decides what it may do.
    gtk_widget_set_sensitive(remove, item.enabled);
    g_signal_connect(remove, "activate", G_CALLBACK(&onMenuItem), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), remove);
    GtkWidget* all =
        gtk_menu_item_new_with_label(m_main.text("diaginfo.result.rclick.deleteall").c_str());
    g_object_set_data(G_OBJECT(all), "menuKey", const_cast<char*>(DELETEALL));
    g_signal_connect(all, "activate", G_CALLBACK(&onMenuItem), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), all);
    gtk_widget_show_all(menu);
    if (event != nullptr)
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, nullptr, nullptr, event->button,
                       event->time);
    return menu;
}

// Yes alone counts as consent; No or closing the box gives false, and handleSelection then stops
// with nothing removed.
bool ResultListener::handleLastJobGroupDelete()
{
    return runBox(m_main, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                  m_main.text("diaginfo.result.confirmdelete.title"),
                  m_main.text("diaginfo.result.rclick.deletewarntwo")) == GTK_RESPONSE_YES;
}

void ResultListener::handleCurrentJobGroupDelete()
{
    runBox(m_main, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
           m_main.text("diaginfo.result.warndelete.title"),
           m_main.text("diaginfo.result.rclick.deletewarnone"));
}

void ResultListener::handleSelection(const std::string& menuKey)
{
    SessionManager& session = m_main.getSession();
    StatusTable& table = StatusTable::get();
    const auto reports = session.getAllReport();
    DeletePlan plan;
    if (menuKey == DELETE)
    {
        // Until mouseUp has found a row, m_ctrlid and m_rule hold no choice to act on.
        if (!m_haveItem)
            return;
        const auto jobGroups = session.getJobGroupHashMap();
        plan = planDelete(m_rule, m_ctrlid, jobGroups.count(m_ctrlid) != 0,
                          table.getOverallProgress(), m_currJobGroup, reports.size());
    }
    else if (menuKey == DELETEALL)
    {
        std::vector<ReportCollectionState> states;
        for (const auto& collection : reports)
        {
            if (!collection)
                continue;
            const std::string key = collection->getAttribute("_Key").value_or("");
            // Only the exact text "true" counts as done: a missing attribute compares unequal and
            // gives false, and a missing key becomes an empty one.
            states.push_back(
                {key, collection->getAttribute("done") == std::optional<std::string>("true"),
                 session.checkIfCurrentJobGroup(key)});
        }
        plan = planDeleteAll(session.isTestStillRunning(), states);
    }
    else
        return;
    // Asked before the warning and the removals, so that a refusal leaves the session and the
    // table unchanged.
    if (plan.confirmFirst && !handleLastJobGroupDelete())
        return;
    if (plan.warnCurrentJobGroup)
        handleCurrentJobGroupDelete();
    for (const std::string& id : plan.remove)
        session.removeCompletedTestFromSession(id);
    if (plan.removeAll)
    {
        // Gets the same list of reports the plan was made from. The table's elapsed time, overall
        // progress and job groups are cleared only here; a single delete leaves them alone.
        session.removeAllCompletedTestFromSession(reports);
        table.resetElapsedTime();
        table.resetOverallProgress();
        table.clearJobGroupTableItems();
    }
    if (plan.disableSaveResults)
        gtk_widget_set_sensitive(m_main.getSaveResultsObj(), FALSE);
}

void ResultListener::mouseDoubleClick()
{
    GtkTreeIter iter;
    if (!firstSelected(m_main, &iter))
        return;
    const std::string shown = textOf(&iter, RuzorEreziMain::COL_RESULT_RESULT);
    if (shown.empty())
        return;
    StatusTable& table = StatusTable::get();
    const auto values = table.rowValues(table.handleOf(&iter));
    const auto value = [&values](const char* name)
    {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    };
    // The presence of the name decides, not its value: a row with an empty deviceKey goes on and
    // ends at the box that says there are no details.
    if (values.count("deviceKey") == 0)
    {
        const MessageIcon icon = resultRowIcon(value("_res_"));
        runBox(m_main,
               icon == MessageIcon::Error     ? GTK_MESSAGE_ERROR
               : icon == MessageIcon::Warning ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO,
               GTK_BUTTONS_OK, m_main.text("diaginfo.result.dlgbox.title"), shown);
        return;
    }
    SessionManager& session = m_main.getSession();
    const std::string deviceKey = value("deviceKey");
    const std::string testKey = value("testKey");
    const auto device = deviceKey.empty() ? std::nullopt : session.getDetails(deviceKey);
    const auto test = testKey.empty() ? std::nullopt : session.getDetails(testKey);
    if (!device || !test || device->empty() || test->empty())
    {
        runBox(m_main, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK,
               m_main.text("diaginfo.result.overallresult.title"),
               m_main.text("diaginfo.result.shownodetails"));
        return;
    }
    GtkWidget* dialog = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The loop at the end reads this handle's alive flag, because the widget pointer must not be
    // used once the dialog is destroyed.
    const WindowHandle handle = watchWindow(dialog);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(m_main.getShell()));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    // Destroying the main window takes the dialog along, which also ends the waiting loop below.
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    if (GdkPixbuf* icon = ImageRepository::getImage("appicon"))
        gtk_window_set_icon(GTK_WINDOW(dialog), icon);
    gtk_window_set_title(GTK_WINDOW(dialog),
                         m_main.text("diaginfo.result.overallresult.title").c_str());
    GtkWidget* scrolledArea = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolledArea), GTK_POLICY_ALWAYS,
                                   GTK_POLICY_ALWAYS);
    GtkWidget* panel = gtk_vbox_new(FALSE, 4);
    gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scrolledArea), panel);
    gtk_container_add(GTK_CONTAINER(dialog), scrolledArea);

    GdkRectangle area;
    gdk_screen_get_monitor_geometry(gtk_widget_get_screen(dialog), 0, &area);
    const int width = detailsDialogWidth(area.width);
    gtk_widget_set_size_request(dialog, width, detailsDialogHeight(area.height));

    DeviceTestDetailsHelper helper(m_main);
    helper.computeResultsTextWidth(dialog, 30);
    gtk_widget_set_size_request(panel, helper.getTotalTextWidth(), -1);
    helper.groupDeviceDetails(panel, *device);
    helper.groupTestDetails(panel, *test);
    helper.groupResultDetails(panel, shown);

    GtkRequisition wanted;
    gtk_widget_size_request(panel, &wanted);
    // The dialog takes the content's height less 15, but at least 1: a panel 415 high gives 400,
    // and on a monitor 1080 high starting at 0 the window is placed at (1080 - 400) / 2 = 340.
    const int height = std::max(wanted.height - 15, 1);
    gtk_widget_set_size_request(dialog, width, height);
    gtk_window_move(GTK_WINDOW(dialog), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);
    gtk_widget_show_all(dialog);
    // Handles events until the dialog is gone, so the double-click handler returns only then and
    // helper stays alive while the window is shown.
    while (*handle.alive)
        gtk_main_iteration();
}

} // namespace ZorbixGui
