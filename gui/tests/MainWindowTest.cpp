// The main window built in this process on the test display, over the staged catalogue.
#include "GuiHarness.h"

#include "gui/ui/RuzorEreziMain.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

using namespace ZorbixGui;

namespace
{

class MainWindow : public ::testing::Test
{
protected:
    static RuzorEreziMain& main()
    {
        // Built on first use and shared by the tests of this program, so a test must not leave
        // behind a state that another one trips over.
        static RuzorEreziMain* built = []
        {
            ::setenv("DISPLAY", GuiTest::display().c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            // Stays in scope until the lambda returns, so the window is created and filled from
            // within the stage's bin directory.
            WorkingDirectory stage(ZORBIX_STAGE_BIN);
            RuzorEreziMain* app = &RuzorEreziMain::getInstance();
            // GTK reads DISPLAY here, so the variable has to be set before. Unlike gtk_init, this
            // call reports a missing display and does not end the program.
            if (!gtk_init_check(nullptr, nullptr))
                return static_cast<RuzorEreziMain*>(nullptr);
            app->createShell();
            app->initializeGui();
            return app;
        }();
        return *built;
    }
    void SetUp() override { ASSERT_NE(&main(), nullptr); }
};

std::string tabTitle(RuzorEreziMain& app, int index)
{
    GtkNotebook* tabs = GTK_NOTEBOOK(app.getInfoTabFolder());
    return gtk_notebook_get_tab_label_text(tabs, gtk_notebook_get_nth_page(tabs, index));
}

// Fills the selection store with a chain of three levels, all ticked, and records the
// order in which rows change.
struct ChangeOrder
{
    std::vector<int> depths;
};

// The parameters must match GTK's row-changed signal exactly, since G_CALLBACK casts the type away
// and the compiler cannot check it. A top-level row has depth 1.
void recordChange(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer data)
{
    static_cast<ChangeOrder*>(data)->depths.push_back(gtk_tree_path_get_depth(path));
}

} // namespace

TEST_F(MainWindow, TitlesFirstStatesAndTheDisabledEntries)
{
    RuzorEreziMain& app = main();
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(app.getShell())),
                 "Zorbix Diagnostics Version 2.9.0");
    // Each title is padded to 14 characters, and the blanks are part of the comparison.
    const std::vector<std::string> titles = {"Configuration ", "Test Selection", "Status        ",
                                             "Results       ", "Help          "};
    // An assertion, because the loop below asks for the label of each of the five pages.
    ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(app.getInfoTabFolder())), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tabTitle(app, i), titles[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(app.getGroupBySelectionIdx(), 0);
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getSaveConfigObj()));
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getSaveResultsObj()));
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getRunButton()));
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getRemoveAllButton()));
    EXPECT_TRUE(gtk_widget_get_sensitive(app.getSelectAllButton()));
    EXPECT_STREQ(static_cast<const char*>(
                     g_object_get_data(G_OBJECT(app.getSelectAllButton()), "buttonKey")),
                 "_SELECTALL");
    EXPECT_STREQ(static_cast<const char*>(
                     g_object_get_data(G_OBJECT(app.getRemoveAllButton()), "buttonKey")),
                 "_REMOVEALL");
    gint width = 0;
    gint height = 0;
    gtk_window_get_default_size(GTK_WINDOW(app.getShell()), &width, &height);
    EXPECT_EQ(width, 819);
    EXPECT_EQ(height, 614);
    gtk_widget_show_all(app.getShell()); // a notebook shows only pages that are shown
    app.setTabSelectionIndex(3);
    EXPECT_EQ(app.getTabSelectionIndex(), 3);
}

TEST_F(MainWindow, SetButtonsLeavesSelectAllAndTheGroupByListAlone)
{
    RuzorEreziMain& app = main();
    app.setButtons(true);
    EXPECT_TRUE(gtk_widget_get_sensitive(app.getRunButton()));
    EXPECT_TRUE(gtk_widget_get_sensitive(app.getRemoveAllButton()));
    // Switching on first makes the change to off visible, since both buttons start disabled. It
    // also puts back the state that the test of the first states expects.
    app.setButtons(false);
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getRunButton()));
    EXPECT_FALSE(gtk_widget_get_sensitive(app.getRemoveAllButton()));
    EXPECT_TRUE(gtk_widget_get_sensitive(app.getSelectAllButton()));
    EXPECT_TRUE(gtk_widget_get_sensitive(app.getGroupByList()));
}

TEST_F(MainWindow, ClearSelectionTreeClearsEveryTickDeepestFirst)
{
    RuzorEreziMain& app = main();
    GtkTreeStore* store = app.selectionStore();
    gtk_tree_store_clear(store);
    GtkTreeIter top;
    GtkTreeIter middle;
    GtkTreeIter leaf;
    GtkTreeIter other;
    gtk_tree_store_append(store, &top, nullptr);
    gtk_tree_store_append(store, &middle, &top);
    gtk_tree_store_append(store, &leaf, &middle);
    gtk_tree_store_append(store, &other, nullptr);
    // The row outside the chain is ticked too; otherwise its check at the end would prove nothing.
    for (GtkTreeIter* item : {&top, &middle, &leaf, &other})
        gtk_tree_store_set(store, item, RuzorEreziMain::SEL_CHECKED, TRUE,
                           RuzorEreziMain::SEL_INCONSISTENT, TRUE, RuzorEreziMain::SEL_TEXT, "x",
                           -1);
    ChangeOrder order;
    // Connected after the rows are filled, so that only the changes made by clearSelectionTree are
    // recorded.
    const gulong handler =
        g_signal_connect(store, "row-changed", G_CALLBACK(&recordChange), &order);
    app.clearSelectionTree({top});
    g_signal_handler_disconnect(store, handler);
    // Children come before their parent, and each row changes once: both flags have to be cleared
    // in one gtk_tree_store_set call, as two calls would send the signal twice and record six
    // depths.
    EXPECT_EQ(order.depths, (std::vector<int>{3, 2, 1}));
    for (GtkTreeIter* item : {&top, &middle, &leaf})
    {
        // Both start as TRUE, the opposite of what is expected, so a value that was never filled
        // in cannot pass.
        gboolean checked = TRUE;
        gboolean mixed = TRUE;
        gtk_tree_model_get(GTK_TREE_MODEL(store), item, RuzorEreziMain::SEL_CHECKED, &checked,
                           RuzorEreziMain::SEL_INCONSISTENT, &mixed, -1);
        EXPECT_FALSE(checked);
        EXPECT_FALSE(mixed);
    }
    gboolean untouched = FALSE;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &other, RuzorEreziMain::SEL_CHECKED, &untouched, -1);
    EXPECT_TRUE(untouched) << "only the items given are cleared";
    // An empty list must be accepted. The store is emptied afterwards because the window is shared
    // with the other tests.
    app.clearSelectionTree({}); // nothing
    gtk_tree_store_clear(store);
}
