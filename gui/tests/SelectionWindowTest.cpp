// The selection tree, the selected list and the configuration table rendered in this
// process on the test display, over the staged catalogue and pictures, driven through the
// toolkit's own signals.
#include "FakeLibrary.h"
#include "GuiHarness.h"

#include "gui/ui/ConfigurationTab.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/SessionManager.h"
#include "gui/ui/TreeParser.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

using namespace ZorbixGui;

namespace
{

// By device: a device without tests first, then a device with an alerting test and a
// plain one; names carry markup characters.
const char* const BY_DEVICE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>"
    "<device><_Key>A</_Key><deviceLocation>Chassis A</deviceLocation>"
    "<deviceName>Idle &amp; &lt;b&gt;x&lt;/b&gt;</deviceName></device>"
    "<device><_Key>B</_Key><deviceLocation>Chassis B!Slot 2</deviceLocation>"
    "<deviceStatusCode>1</deviceStatusCode><Dev_Char_N_1 order=\"0\">Serial</Dev_Char_N_1>"
    "<deviceDescription>Card &lt;i&gt;</deviceDescription><deviceName>Box B</deviceName>"
    "<deviceStatus>Warning</deviceStatus>"
    "<test><_Key>t1</_Key><packageKey>p</packageKey>"
    "<testAlertString>Careful &lt;now&gt;</testAlertString><testName>Check &amp; go</testName>"
    "</test><test><_Key>t2</_Key><packageKey>p</packageKey><testName>Plain</testName></test>"
    "</device></tree>";

// The same pairs by test.
const char* const BY_TEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>"
    "<test><_Key>t1</_Key><packageKey>p</packageKey><testName>Check &amp; go</testName>"
    "<device><_Key>B</_Key><deviceLocation>Chassis B!Slot 2</deviceLocation>"
    "<deviceName>Box B</deviceName></device></test>"
    "<test><_Key>t2</_Key><packageKey>p</packageKey><testName>Plain</testName>"
    "<device><_Key>B</_Key><deviceLocation>Chassis B!Slot 2</deviceLocation>"
    "<deviceName>Box B</deviceName></device></test></tree>";

// Shortcuts to the parts of the one application window. They stay null when the display could not
// be opened, so session() may be called only after SetUp has checked the tree.
struct Window
{
    RuzorEreziMain* app = nullptr;
    SessionManager* sessionManager = nullptr;
    ConfigurationTab* configuration = nullptr;
    TreeParser* tree = nullptr;
    SessionManager& session() { return *sessionManager; }
};

// Builds the application on the first call and hands out the same one afterwards, because the main
// object is a singleton and the toolkit is set up once per process. Tests therefore share all its
// state, which is why SetUp resets it. The object is not deleted and lasts until the process ends.
Window& window()
{
    static Window* built = []
    {
        auto* w = new Window();
        ::setenv("DISPLAY", GuiTest::display().c_str(), 1);
        ::setenv("LANG", "C.UTF-8", 1);
        // The fake has to be in place before the application is first asked for, so that its
        // library calls reach the fake.
        FakeLibrary::install();
        WorkingDirectory stage(ZORBIX_STAGE_BIN);
        w->app = &RuzorEreziMain::getInstance();
        // Returns the half-filled object on failure; SetUp then sees the null tree and stops the
        // test before it uses the window.
        if (!gtk_init_check(nullptr, nullptr))
            return w;
        w->app->createShell();
        // The pictures are prepared against the shell's normal background colour, so the shell
        // must exist before this and the pictures before the rest of the window is built.
        ImageRepository::loadImages(gtk_widget_get_style(w->app->getShell())->base[0]);
        w->app->initializeGui();
        w->app->installSelection();
        w->sessionManager = &w->app->getSession();
        w->configuration = w->app->getConfigurationTab();
        w->tree = w->app->getTreeParser();
        w->app->getDocuments().setDeviceXML(BY_DEVICE);
        w->app->getDocuments().setTestXML(BY_TEST);
        gtk_widget_show_all(w->app->getShell());
        return w;
    }();
    return *built;
}

GtkTreeModel* treeModel()
{
    return GTK_TREE_MODEL(window().app->selectionStore());
}

GtkTreeIter row(GtkTreeModel* model, const char* path)
{
    GtkTreeIter iter;
    EXPECT_TRUE(gtk_tree_model_get_iter_from_string(model, &iter, path)) << path;
    return iter;
}

// The model hands out a copy of the string, which must be freed here. A null cell reads as an
// empty text, so the two cannot be told apart by the result.
std::string textAt(GtkTreeModel* model, const char* path, int column)
{
    GtkTreeIter iter = row(model, path);
    gchar* value = nullptr;
    gtk_tree_model_get(model, &iter, column, &value, -1);
    std::string out = value != nullptr ? value : "";
    g_free(value);
    return out;
}

bool flagAt(const char* path, int column)
{
    GtkTreeIter iter = row(treeModel(), path);
    gboolean value = FALSE;
    gtk_tree_model_get(treeModel(), &iter, column, &value, -1);
    return value != FALSE;
}

bool expanded(const char* path)
{
    GtkTreePath* p = gtk_tree_path_new_from_string(path);
    const bool out = gtk_tree_view_row_expanded(GTK_TREE_VIEW(window().app->getSelectionTree()), p);
    gtk_tree_path_free(p);
    return out;
}

GtkTreeModel* selectedModel()
{
    return gtk_tree_view_get_model(GTK_TREE_VIEW(window().app->getSelectedTree()));
}

// The selected list as "label" lines, a child row indented by two blanks.
std::vector<std::string> selectedRows()
{
    std::vector<std::string> out;
    GtkTreeModel* model = selectedModel();
    GtkTreeIter top;
    // Visits two levels, the top rows and their children. A top row is a selected pair and a child
    // is its test's alert text, so one pair with an alert gives two lines.
    for (bool more = gtk_tree_model_get_iter_first(model, &top); more;
         more = gtk_tree_model_iter_next(model, &top))
    {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &top, 0, &text, -1);
        out.push_back(text);
        g_free(text);
        GtkTreeIter child;
        for (bool c = gtk_tree_model_iter_children(model, &child, &top); c;
             c = gtk_tree_model_iter_next(model, &child))
        {
            gtk_tree_model_get(model, &child, 0, &text, -1);
            out.push_back(std::string("  ") + text);
            g_free(text);
        }
    }
    return out;
}

// Each line reads "device~test deviceName / testName", for example "B~t1 Box B / Check & go", in
// the order the session holds the requests. A missing attribute shows as "?" so that it stands out
// in a failed comparison.
std::vector<std::string> pendingPairs()
{
    std::vector<std::string> out;
    for (const auto& request : window().session().getAllPendingRequests())
        out.push_back(request->getAttribute("deviceKey").value_or("?") + "~" +
                      request->getAttribute("testKey").value_or("?") + " " +
                      request->getAttribute("deviceName").value_or("?") + " / " +
                      request->getAttribute("testName").value_or("?"));
    return out;
}

// Emits the signal the check box would send, without a mouse event, so it works for rows that are
// not visible. It relies on the check box being the first renderer of the first column. Freeing
// the list leaves the renderer alive, as the column owns it.
void toggle(const char* path)
{
    GtkTreeViewColumn* column =
        gtk_tree_view_get_column(GTK_TREE_VIEW(window().app->getSelectionTree()), 0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer* check = GTK_CELL_RENDERER(g_list_nth_data(cells, 0));
    g_list_free(cells);
    g_signal_emit_by_name(check, "toggled", path);
}

class SelectionWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(window().tree, nullptr);
        // Every test starts by device with nothing selected.
        gtk_combo_box_set_active(GTK_COMBO_BOX(window().app->getGroupByList()), 1);
        // The window is shared, so ticks and requests of an earlier test must go first. The switch
        // to the device view comes before this, so the paths used in the tests mean the same rows
        // each time: "1" is Box B and "1:0" its first test.
        gtk_button_clicked(GTK_BUTTON(window().app->getRemoveAllButton()));
        ASSERT_TRUE(selectedRows().empty());
    }
};

} // namespace

TEST_F(SelectionWindow, SelectAllTicksEveryPairButTheDisabledDevice)
{
    using R = RuzorEreziMain;
    GtkTreeModel* model = treeModel();
    // The XML escapes are decoded once and the result is then plain text: the "<b>" in the name
    // must be visible and not make it bold.
    EXPECT_EQ(textAt(model, "0", R::SEL_TEXT), "Idle & <b>x</b>") << "plain text, no markup";
    EXPECT_TRUE(flagAt("0", R::SEL_INCONSISTENT)) << "a device without tests is mixed";
    EXPECT_FALSE(flagAt("1", R::SEL_INCONSISTENT));
    EXPECT_FALSE(gtk_widget_get_sensitive(window().app->getRunButton()));

    gtk_button_clicked(GTK_BUTTON(window().app->getSelectAllButton()));
    // The device without tests has nothing to run, so Select All leaves it clear.
    EXPECT_FALSE(flagAt("0", R::SEL_CHECKED));
    EXPECT_TRUE(flagAt("1", R::SEL_CHECKED));
    EXPECT_TRUE(flagAt("1:0", R::SEL_CHECKED));
    EXPECT_TRUE(flagAt("1:1", R::SEL_CHECKED));
    EXPECT_TRUE(expanded("1"));
    // Three lines for two pairs: the first test has an alert text, which is shown as a child row.
    EXPECT_EQ(selectedRows(),
              (std::vector<std::string>{"Box B - Check & go", "  Careful <now>", "Box B - Plain"}));
    EXPECT_EQ(pendingPairs(),
              (std::vector<std::string>{"B~t1 Box B / Check & go", "B~t2 Box B / Plain"}));
    EXPECT_TRUE(gtk_widget_get_sensitive(window().app->getRunButton()));
    EXPECT_TRUE(gtk_widget_get_sensitive(window().app->getRemoveAllButton()));
    // Selecting brings page 1, with the selected list, to the front.
    EXPECT_EQ(window().app->getTabSelectionIndex(), 1);
    GuiTest::screenshot("selection-window-select-all");

    // Select All again adds nothing twice.
    gtk_button_clicked(GTK_BUTTON(window().app->getSelectAllButton()));
    EXPECT_EQ(pendingPairs().size(), 2u);

    gtk_button_clicked(GTK_BUTTON(window().app->getRemoveAllButton()));
    for (const char* path : {"0", "1", "1:0", "1:1"})
        EXPECT_FALSE(flagAt(path, R::SEL_CHECKED)) << path;
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_TRUE(pendingPairs().empty());
    EXPECT_FALSE(gtk_widget_get_sensitive(window().app->getRunButton()));
}

TEST_F(SelectionWindow, TheCheckBoxSignalSpreadsUpAndADisabledItemStaysClear)
{
    using R = RuzorEreziMain;
    toggle("0");
    EXPECT_FALSE(flagAt("0", R::SEL_CHECKED)) << "cleared again at once";
    EXPECT_TRUE(selectedRows().empty());

    toggle("1:1");
    EXPECT_TRUE(flagAt("1:1", R::SEL_CHECKED));
    // A device's tick follows from its tests. With one of two ticked it stays clear, with both it
    // is set, and clearing either one clears it again without touching the other test.
    EXPECT_FALSE(flagAt("1", R::SEL_CHECKED)) << "one of two tests";
    EXPECT_EQ(selectedRows(), (std::vector<std::string>{"Box B - Plain"}));
    toggle("1:0");
    EXPECT_TRUE(flagAt("1", R::SEL_CHECKED)) << "both tests";
    toggle("1:1");
    EXPECT_FALSE(flagAt("1", R::SEL_CHECKED));
    EXPECT_EQ(pendingPairs(), (std::vector<std::string>{"B~t1 Box B / Check & go"}));
}

TEST_F(SelectionWindow, AViewChangeRestoresTheTicksWithoutASecondRequest)
{
    using R = RuzorEreziMain;
    toggle("1:0"); // Box B - Check & go
    // Entry 2 groups by test, entry 1 by device. The pair at "1:0" (Box B, then its first test) is
    // now at "0:0" (the first test, then Box B), so the ticks must be found again by the keys and
    // not by the row path.
    gtk_combo_box_set_active(GTK_COMBO_BOX(window().app->getGroupByList()), 2);
    EXPECT_EQ(textAt(treeModel(), "0", R::SEL_TEXT), "Check & go");
    EXPECT_TRUE(flagAt("0:0", R::SEL_CHECKED));
    EXPECT_TRUE(flagAt("0", R::SEL_CHECKED)) << "its only device";
    EXPECT_TRUE(expanded("0"));
    EXPECT_FALSE(flagAt("1:0", R::SEL_CHECKED));

    // Both views work on the same requests: clearing the pair here removes the one that was made
    // in the device view.
    toggle("0:0"); // the same pair, cleared here
    EXPECT_TRUE(selectedRows().empty());
    toggle("0:0");
    toggle("1"); // a test ticks its devices
    EXPECT_EQ(pendingPairs(),
              (std::vector<std::string>{"B~t1 Box B / Check & go", "B~t2 Box B / Plain"}));
    gtk_combo_box_set_active(GTK_COMBO_BOX(window().app->getGroupByList()), 1);
    // Both tests of Box B were ticked in the other view, so the device's tick is worked out as set
    // here. Restoring the ticks must add no request, hence still two.
    EXPECT_TRUE(flagAt("1", R::SEL_CHECKED));
    EXPECT_EQ(pendingPairs().size(), 2u);
}

TEST_F(SelectionWindow, ConfigurationRowsAndAPlainClickShowTheDevice)
{
    window().configuration->fillConfigurationTab(window().tree->book().model());
    GtkTreeModel* table = gtk_tree_view_get_model(GTK_TREE_VIEW(window().app->getConfigTable()));
    // Box B: name and status share the first row, the description and location follow.
    const std::vector<std::vector<std::string>> expected = {
        {"Idle & <b>x</b>", "Location", "Chassis A"},
        {"", "", ""},
        {"Box B", "Status", "Warning"},
        {"", "Description", "Card <i>"},
        {"", "Location", "Slot 2"},
        {"", "", ""}};
    // Two rows for the first device and four for Box B, each group ending in a blank row. This is
    // an assertion because the loop below reads rows by index.
    ASSERT_EQ(gtk_tree_model_iter_n_children(table, nullptr), static_cast<gint>(expected.size()));
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(textAt(table, std::to_string(r).c_str(), c),
                      expected[r][static_cast<std::size_t>(c)])
                << r << "," << c;
    // Row 2 is the first row of Box B, after the two rows of the device without tests.
    GtkTreeIter first = row(table, "2");
    GdkPixbuf* status = nullptr;
    gtk_tree_model_get(table, &first, 4, &status, -1);
    // Compares pointers, not pixels: the table must hold the very picture of the repository.
    // Reading the cell added a reference, which is released below.
    EXPECT_EQ(status, ImageRepository::getImage("warning")) << "status code 1";
    if (status != nullptr)
        g_object_unref(status);
    EXPECT_EQ(window().app->getXML(100), std::optional<std::string>("<deviceMap></deviceMap>"));
    EXPECT_TRUE(gtk_widget_get_sensitive(window().app->getSaveConfigObj()));
    // The details are found by device key. Of the location "Chassis B!Slot 2" the part after "!"
    // is shown; "Chassis A" has no "!" and is shown whole.
    EXPECT_EQ(window().session().getDetails("B")->at("Location"), "Slot 2");

    // A plain click on a test shows its device's first row on the configuration tab.
    window().app->setTabSelectionIndex(1);
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(window().app->getSelectionTree()));
    GtkTreePath* device = gtk_tree_path_new_from_string("1");
    // GTK selects a child row only while its parent is open, so the device is expanded first.
    gtk_tree_view_expand_row(GTK_TREE_VIEW(window().app->getSelectionTree()), device, FALSE);
    gtk_tree_path_free(device);
    GtkTreePath* test = gtk_tree_path_new_from_string("1:1");
    gtk_tree_selection_select_path(selection, test);
    gtk_tree_path_free(test);
    // Page 1 was set beforehand, so finding page 0 shows that the selection itself changed the
    // page.
    EXPECT_EQ(window().app->getTabSelectionIndex(), 0);
    // The caller owns both the list and the paths in it, so each path is freed before the list.
    GList* rows = gtk_tree_selection_get_selected_rows(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(window().app->getConfigTable())), nullptr);
    ASSERT_NE(rows, nullptr);
    gchar* shown = gtk_tree_path_to_string(static_cast<GtkTreePath*>(rows->data));
    EXPECT_STREQ(shown, "2");
    g_free(shown);
    g_list_foreach(
        rows, [](gpointer p, gpointer) { gtk_tree_path_free(static_cast<GtkTreePath*>(p)); },
        nullptr);
    g_list_free(rows);
    // Leaves no selected row behind in the shared window, so a later selection of the same row is
    // a change again.
    gtk_tree_selection_unselect_all(selection);
    GuiTest::screenshot("selection-window-configuration");
}

TEST_F(SelectionWindow, AfterQueueingTheListEmptiesAndTicksCanBeSetAgain)
{
    using R = RuzorEreziMain;
    gtk_button_clicked(GTK_BUTTON(window().app->getSelectAllButton()));
    ASSERT_EQ(selectedRows().size(), 3u);
    // The queueing takes the pending requests, then the window clears the selection.
    window().session().removeAllPendingRequest();
    // The requests are already gone from the session at this point, so the list and the ticks must
    // be cleared without relying on them.
    window().app->initStatusResults(true);
    EXPECT_TRUE(selectedRows().empty());
    for (const char* path : {"1", "1:0", "1:1"})
        EXPECT_FALSE(flagAt(path, R::SEL_CHECKED)) << path;

    // A row that was cleared this way must act as new: one toggle makes a request again and a
    // second one removes it. A leftover mark from before the queueing would show up here.
    toggle("1:1");
    EXPECT_EQ(selectedRows(), (std::vector<std::string>{"Box B - Plain"}));
    EXPECT_EQ(pendingPairs(), (std::vector<std::string>{"B~t2 Box B / Plain"}));
    toggle("1:1");
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_TRUE(pendingPairs().empty());
}

namespace
{

// Handles events until none is pending, so that what a click set off has finished before anything
// is checked.
void settle()
{
    while (gtk_events_pending())
        gtk_main_iteration();
}

// A press and release of the first button at x within the cell of a row of the tree.
void clickRow(const char* path, bool onCheckBox)
{
    GtkTreeView* view = GTK_TREE_VIEW(window().app->getSelectionTree());
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer* check = GTK_CELL_RENDERER(g_list_nth_data(cells, 0));
    // The third renderer of the column draws the text; the first is the check box.
    GtkCellRenderer* text = GTK_CELL_RENDERER(g_list_nth_data(cells, 2));
    g_list_free(cells);
    GtkTreePath* p = gtk_tree_path_new_from_string(path);
    GdkRectangle area;
    // The area is given in coordinates of the tree's inner window, where the rows are drawn. The
    // event below names that same window, so the numbers can be used without conversion.
    gtk_tree_view_get_cell_area(view, p, column, &area);
    gtk_tree_path_free(p);
    gint start = 0;
    gint width = 0;
    // The start is counted from the left of the cell, so the click goes to area.x + start + width
    // / 2, the middle of the chosen renderer. With area.x 20, start 16 and width 14 that is 43.
    gtk_tree_view_column_cell_get_position(column, onCheckBox ? check : text, &start, &width);
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE})
    {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free drops a reference to the window, so one is taken here; without it the
        // tree's own window would lose a reference with each click.
        event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = area.x + start + width / 2;
        event->button.y = area.y + area.height / 2;
        event->button.button = 1;
        event->button.device = gdk_display_get_core_pointer(gdk_display_get_default());
        gtk_main_do_event(event);
        gdk_event_free(event);
        // The press is fully handled before the release is made, as with a real click.
        settle();
    }
}

} // namespace

TEST_F(SelectionWindow, AClickOnTheCheckBoxTicksOnceAndAClickOnTheTextShowsTheDevice)
{
    using R = RuzorEreziMain;
    // The configuration rows must exist before the click on the text, which has to find the
    // device's row among them.
    window().configuration->fillConfigurationTab(window().tree->book().model());
    settle();
    window().app->setTabSelectionIndex(1);
    clickRow("1", true);
    EXPECT_TRUE(flagAt("1", R::SEL_CHECKED));
    // Guards against a click being handled twice, which would set the tick and clear it again.
    // Three lines are the two tests and one alert text.
    EXPECT_EQ(selectedRows().size(), 3u) << "one tick, both tests";
    EXPECT_EQ(window().app->getTabSelectionIndex(), 1) << "no switch to the configuration";

    // The same row shown by its text and ticked by its box must stay two separate actions: this
    // click changes the page and leaves the selection as it was.
    clickRow("1:1", false);
    EXPECT_TRUE(flagAt("1:1", R::SEL_CHECKED)) << "a click on the text changes no tick";
    EXPECT_EQ(window().app->getTabSelectionIndex(), 0) << "its device's rows are shown";
    EXPECT_EQ(selectedRows().size(), 3u);
}
