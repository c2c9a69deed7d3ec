// The help tab, the hover tips, the menu commands and the save commands on the main window,
// built in this process on the test display over the staged program directory. Dialogs are
// answered by a script that looks at each box as it opens.
#include "GuiHarness.h"

#include "gui/bridge/LibraryLoadError.h"
#include "gui/ui/RuzorEreziMain.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <set>

using namespace ZorbixGui;

#if defined(__SANITIZE_ADDRESS__)
// Whole stacks for leaks, so that the suppression of GTK+'s icon cache (kept for the process,
// filled by the file chooser) matches.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}
#endif

namespace
{

// The tests share one application object and one window, because main() builds them in a function
// static. What a test puts into them is still there for the next one, which is why tests that
// install row data or a document source take it out again at their end.
class WindowCommands : public ::testing::Test
{
protected:
    static RuzorEreziMain& main()
    {
        static RuzorEreziMain* built = []
        {
            ::setenv("DISPLAY", GuiTest::display().c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            // The help paths below are relative, so the stage has to be the working directory
            // while the help is loaded. The object is local to the lambda, so tests that need the
            // directory later make their own.
            WorkingDirectory stage(ZORBIX_STAGE_BIN);
            RuzorEreziMain* app = &RuzorEreziMain::getInstance();
            // GTK opens the display named in DISPLAY and takes its locale from the environment
            // here, so both variables are set first. The widgets come after it, as they need an
            // open display.
            if (!gtk_init_check(nullptr, nullptr))
                return static_cast<RuzorEreziMain*>(nullptr);
            app->createShell();
            app->initializeGui();
            auto help = std::make_unique<HelpTextHandler>("./help/en", "./help.lst");
            help->initialize(true);
            app->setHelpTextHandler(std::move(help));
            setLibraryDirectoryForTests(ZORBIX_STAGE_BIN);
            gtk_widget_show_all(app->getShell());
            return app;
        }();
        return *built;
    }
    void SetUp() override { ASSERT_NE(&main(), nullptr); }
};

// Runs the main loop until nothing is waiting, so that text, layout and windows are up to date
// before a test reads them. The limit of 500 turns keeps a source that is always ready from
// holding the test for good.
void settle()
{
    for (int i = 0; i < 500 && gtk_events_pending(); ++i)
        gtk_main_iteration();
}

// Returns the visible text as UTF-8. GTK leaves pictures and hidden text out of it, so a position
// in this string matches one in the buffer only while the buffer holds neither. The string GTK
// hands out belongs to the caller and is freed after the copy.
std::string helpText(RuzorEreziMain& app)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.getHelpList()));
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string copy = text;
    g_free(text);
    return copy;
}

// The names of the tags at the character offset of the first occurrence of needle.
std::set<std::string> tagsAt(RuzorEreziMain& app, const std::string& needle, std::size_t skip = 0)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(app.getHelpList()));
    const std::string all = helpText(app);
    std::size_t at = all.find(needle);
    std::set<std::string> names;
    // A missing needle gives a marker and not an empty set, so a check that expects no tags fails
    // when the text is absent.
    if (at == std::string::npos)
        return {"<missing>"};
    // The skip is in bytes, as is the result of find, and is added before the change to
    // characters. GTK counts characters: after a single "é", which takes two bytes, byte offset 2
    // is character offset 1.
    at += skip;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_offset(buffer, &iter,
                                       static_cast<gint>(g_utf8_strlen(all.c_str(), at)));
    // The list belongs to the caller but the tags do not, so only the list is freed below. Each
    // name read from a tag is a copy that has to be freed too; a tag without a name is entered as
    // "".
    GSList* tags = gtk_text_iter_get_tags(&iter);
    for (GSList* t = tags; t != nullptr; t = t->next)
    {
        gchar* name = nullptr;
        g_object_get(t->data, "name", &name, nullptr);
        names.insert(name != nullptr ? name : "");
        g_free(name);
    }
    g_slist_free(tags);
    return names;
}

// Answers dialogs as they open: each gets the next step of the script, which reads the box
// and answers it (a response id).
class DialogScript
{
public:
    // A step answers a file chooser when chooser is set, a message box otherwise.
    struct Step
    {
        bool chooser;
        std::function<gint(GtkWidget* dialog)> answer;
    };
    explicit DialogScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        // The tests look at the results right after activating a menu item, so the answers have to
        // come from the main loop that runs while a dialog is open. A timer does this. It keeps
        // the address of this object, which therefore must stay where it is until the destructor
        // removes the timer.
        m_timer = g_timeout_add(100, &DialogScript::tick, this);
    }
    ~DialogScript() { g_source_remove(m_timer); }
    std::size_t answered() const { return m_next; }
    // The folder every file chooser is turned to before it is answered.
    void setFolder(const std::string& folder) { m_folder = folder; }

private:
    // Looks every 100 ms for a visible dialog of the kind the next step expects and answers at
    // most one. A dialog of the other kind is passed over and stays open, so the order of the
    // steps must match the order in which the program opens its boxes.
    static gboolean tick(gpointer self)
    {
        auto* script = static_cast<DialogScript*>(self);
        GList* windows = gtk_window_list_toplevels();
        for (GList* at = windows; at != nullptr; at = at->next)
        {
            GtkWidget* w = GTK_WIDGET(at->data);
            if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w) ||
                script->m_next >= script->m_steps.size())
                continue;
            const Step& step = script->m_steps[script->m_next];
            if (step.chooser != (GTK_IS_FILE_CHOOSER(w) != FALSE))
                continue;
            // The count goes up only for a chooser step, as the first condition guards the
            // increment. Tick 1 sets the folder, ticks 1 to 5 wait, and tick 6 answers, about 500
            // ms after the folder was set. Setting it once keeps the load from starting again at
            // each tick.
            if (step.chooser && ++script->m_chooserTicks == 1 && !script->m_folder.empty())
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(w), script->m_folder.c_str());
            if (step.chooser && script->m_chooserTicks < 6)
                continue; // the chooser loads its folder first
            // The next chooser starts its own count, so it also gets its folder and its waiting
            // time.
            script->m_chooserTicks = 0;
            ++script->m_next;
            const gint response = step.answer(w);
            gtk_dialog_response(GTK_DIALOG(w), response);
            // The list was taken before the response, which can lead to windows being destroyed,
            // so it is not walked any further.
            break;
        }
        g_list_free(windows);
        // TRUE keeps the timer running for the steps that follow.
        return TRUE;
    }
    std::vector<Step> m_steps;
    // Index of the next step, and so also the number of steps answered.
    std::size_t m_next = 0;
    int m_chooserTicks = 0;
    std::string m_folder;
    guint m_timer = 0;
};

// What a message box showed, copied while it is open, so that the test can check it after the box
// has gone.
struct Box
{
    std::string title;
    std::string text;
    GtkMessageType type;
};
// Meant for message boxes: "text" and "message-type" are properties of GtkMessageDialog. A missing
// title or text becomes "", since a std::string cannot be built from null.
Box readBox(GtkWidget* dialog)
{
    Box box{gtk_window_get_title(GTK_WINDOW(dialog)) ? gtk_window_get_title(GTK_WINDOW(dialog))
                                                     : "",
            "", GTK_MESSAGE_OTHER};
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, "message-type", &box.type, nullptr);
    box.text = text != nullptr ? text : "";
    g_free(text);
    return box;
}

} // namespace

TEST_F(WindowCommands, HelpTabShowsThePackWithItsStyles)
{
    RuzorEreziMain& app = main();
    app.setTabSelectionIndex(4);
    app.displayHelpText("tapediag");
    settle();
    const std::string shown = helpText(app);
    GuiTest::screenshot("help-tab-tapediag");
    ASSERT_NE(shown.find("Supported tests\n"), std::string::npos) << shown;
    // The whole set is compared, so a second tag on the same text would fail the check as well.
    EXPECT_EQ(tagsAt(app, "Supported tests\n"), std::set<std::string>{"zorbix-magenta-bold"});
    EXPECT_EQ(tagsAt(app, "1. "), std::set<std::string>{"zorbix-blue-bold"});
    // Two groups: one separator bar of five blanks between them.
    ASSERT_NE(shown.find("\n     \n\n"), std::string::npos) << shown;
    EXPECT_EQ(tagsAt(app, "     \n"), std::set<std::string>{"zorbix-separator"});
    EXPECT_EQ(tagsAt(app, "Assumptions\n    - "), std::set<std::string>{"zorbix-black-bold"});
    // Counted from the "A" of "Assumptions": the word takes 0 to 10, the line break 11, the four
    // blanks 12 to 15, the dash 16 and a blank 17. So 16 is the dash, still bold, and 18 the first
    // character of the entry, which has no tag.
    EXPECT_EQ(tagsAt(app, "Assumptions\n    - ", 16), std::set<std::string>{"zorbix-black-bold"});
    EXPECT_EQ(tagsAt(app, "Assumptions\n    - ", 18), std::set<std::string>{}) << "the entry";
    // The device name opens the text, bold dark magenta.
    EXPECT_EQ(tagsAt(app, shown.substr(0, 3)), std::set<std::string>{"zorbix-magenta-bold"});

    app.displayHelpText("NOHELP_KEY");
    // Comparing the whole text also shows that the pack shown before was replaced and not added
    // to.
    EXPECT_EQ(helpText(app), " No help is available for this item.");
    app.displayHelpText("nosuchpackage");
    EXPECT_EQ(helpText(app), " No help is available for this item.");
}

TEST_F(WindowCommands, ClickToHelpAndHoverTipsOfTheSelectionTree)
{
    RuzorEreziMain& app = main();
    GtkTreeStore* store = app.selectionStore();
    gtk_tree_store_clear(store);
    GtkTreeIter withHelp;
    GtkTreeIter without;
    gtk_tree_store_append(store, &withHelp, nullptr);
    gtk_tree_store_set(store, &withHelp, RuzorEreziMain::SEL_TEXT, "Memory test", -1);
    gtk_tree_store_append(store, &without, nullptr);
    gtk_tree_store_set(store, &without, RuzorEreziMain::SEL_TEXT, "Unknown", -1);
    // Stands in for the program's row data: row 0 has a help key and a tip, row 1 has neither. The
    // tests below rely on that difference.
    app.setSelectionRowData(
        [](GtkTreePath* row, const std::string& name) -> std::optional<std::string>
        {
            if (gtk_tree_path_get_indices(row)[0] != 0)
                return std::nullopt;
            if (name == "HELP_KEY")
                return std::string("memdiag");
            // The tags and the ampersand have a meaning in Pango markup, so the check of tipText()
            // further down shows that the text comes back unchanged.
            if (name == "TIP_TEXT")
                return std::string("Checks every memory module with <b>patterns</b> & more");
            return std::nullopt;
        });
    // The row areas are read next, and they are right only after the tree has taken in the new
    // rows.
    settle();
    GtkTreeView* tree = GTK_TREE_VIEW(app.getSelectionTree());
    GdkRectangle first;
    GdkRectangle second;
    GtkTreePath* p0 = gtk_tree_path_new_from_indices(0, -1);
    GtkTreePath* p1 = gtk_tree_path_new_from_indices(1, -1);
    // Without a column GTK fills in only y and height and sets x to 0, so the points used below
    // lie 5 pixels from the left edge, halfway down the row.
    gtk_tree_view_get_cell_area(tree, p0, nullptr, &first);
    gtk_tree_view_get_cell_area(tree, p1, nullptr, &second);
    gtk_tree_path_free(p0);
    gtk_tree_path_free(p1);

    HoverTextHandler& hover = *app.getHoverText();
    // Starts from the text for no help, so that the change made by the click can be seen.
    app.displayHelpText("NOHELP_KEY");
    hover.clickAt(tree, first.x + 5, first.y + first.height / 2);
    // A search backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the name.
    EXPECT_EQ(helpText(app).rfind("System Memory", 0), 0u) << helpText(app);
    hover.clickAt(tree, 5, second.y + second.height * 20); // empty space: unchanged
    EXPECT_EQ(helpText(app).rfind("System Memory", 0), 0u);
    // This row exists but has no help key, so the text changes to the one for no help, unlike the
    // click on empty space.
    hover.clickAt(tree, second.x + 5, second.y + second.height / 2);
    EXPECT_EQ(helpText(app), " No help is available for this item.");

    hover.hoverAt(tree, first.x + 5, first.y + first.height / 2);
    // The tip window has to be laid out and placed before its size and position are read.
    settle();
    ASSERT_TRUE(hover.tipVisible());
    EXPECT_EQ(hover.tipText(), "Checks every memory module with <b>patterns</b> & more");
    GuiTest::screenshot("hover-tip");
    gint w = 0;
    gint h = 0;
    gtk_window_get_size(GTK_WINDOW(hover.tipWindow()), &w, &h);
    EXPECT_EQ(w, HoverTextHandler::TIP_WIDTH);
    gint x = 0;
    gint y = 0;
    gtk_window_get_position(GTK_WINDOW(hover.tipWindow()), &x, &y);
    GdkScreen* screen = gtk_widget_get_screen(hover.tipWindow());
    EXPECT_GE(x, 0);
    EXPECT_LE(x + w, gdk_screen_get_width(screen));
    EXPECT_LE(y + h, gdk_screen_get_height(screen));
    // A row without tip text hides the tip; leaving the tree too.
    hover.hoverAt(tree, second.x + 5, second.y + second.height / 2);
    EXPECT_FALSE(hover.tipVisible());
    hover.hoverAt(tree, first.x + 5, first.y + first.height / 2);
    EXPECT_TRUE(hover.tipVisible());
    hover.pointerLeft();
    EXPECT_FALSE(hover.tipVisible());
    // The window is shared, so the rows and the callback are removed for the tests that follow.
    gtk_tree_store_clear(store);
    app.setSelectionRowData(nullptr);
}

TEST_F(WindowCommands, AboutShowsTheVersionedNameAndTheMessage)
{
    RuzorEreziMain& app = main();
    Box seen;
    DialogScript script({{false, [&](GtkWidget* d)
                          {
                              seen = readBox(d);
                              GuiTest::screenshot("about-box");
                              return GTK_RESPONSE_OK;
                          }}});
    gtk_menu_item_activate(GTK_MENU_ITEM(app.getAboutObj()));
    // Read straight after the activation: 1 means that the box had opened and was answered before
    // the call returned.
    EXPECT_EQ(script.answered(), 1u);
    EXPECT_EQ(seen.title, "About Zorbix Diagnostics");
    EXPECT_EQ(seen.text,
              "Zorbix Diagnostics Version 2.9.0\nHardware diagnostics for Linux servers");
    EXPECT_EQ(seen.type, GTK_MESSAGE_OTHER);
}

// Goes through the loop that asks for a name: a wrong ending, a pattern and a refused replacement
// each lead back to the chooser, and the fourth name is accepted. The archive is then opened with
// outside tools, so the result does not rest on the program's own reading.
TEST_F(WindowCommands, SaveConfigurationThroughTheNameLoop)
{
    RuzorEreziMain& app = main();
    WorkingDirectory stage(ZORBIX_STAGE_BIN);
    TempDir dir;
    // Takes the name in advance, so that choosing config.zip brings up the question about
    // replacing it.
    const std::string existing = dir.write("config.zip", "old");
    app.setConfigDocumentSource(
        []() -> std::optional<std::string>
        {
            return std::string(
                "<deviceMap><device><_Key>System Board!DIMM_A1</_Key>"
                "<deviceLocation>System Board!DIMM_A1</deviceLocation>"
                "<deviceStatusCode>0</deviceStatusCode><deviceClass>Memory</deviceClass>"
                "<deviceDescription>DDR3 &amp; module</deviceDescription>"
                "<deviceName>DIMM A1</deviceName><deviceStatus>OK</deviceStatus></device>"
                "</deviceMap>");
        });
    std::vector<Box> boxes;
    auto choose = [&](const std::string& name)
    {
        // The name is captured by value, because the step is run long after this call has
        // returned.
        return DialogScript::Step{true, [&, name](GtkWidget* d)
                                  {
                                      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d),
                                                                        name.c_str());
                                      return GTK_RESPONSE_ACCEPT;
                                  }};
    };
    auto answer = [&](gint response)
    {
        // The response is copied for the same reason, while boxes is shared by reference and
        // collects the message boxes in the order they open.
        return DialogScript::Step{false, [&, response](GtkWidget* d)
                                  {
                                      boxes.push_back(readBox(d));
                                      return response;
                                  }};
    };
    DialogScript script({choose("config.txt"),
                         answer(GTK_RESPONSE_OK),
                         choose("*.zip"),
                         answer(GTK_RESPONSE_OK),
                         choose("config.zip"),
                         answer(GTK_RESPONSE_CANCEL),
                         choose("config.zip"),
                         answer(GTK_RESPONSE_OK),
                         {false, [&](GtkWidget* d)
                          {
                              GuiTest::screenshot("save-closing-box");
                              boxes.push_back(readBox(d));
                              return GTK_RESPONSE_OK;
                          }}});
    script.setFolder(dir.path());
    // Enabled by hand, since fillConfigurationTab(), which enables this item, is not run here.
    gtk_widget_set_sensitive(app.getSaveConfigObj(), TRUE);
    gtk_menu_item_activate(GTK_MENU_ITEM(app.getSaveConfigObj()));
    // Nine steps: four choosers and five message boxes. Box 3 is the second question about
    // replacing the file, answered with OK, so box 4 is the closing one.
    EXPECT_EQ(script.answered(), 9u);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_EQ(boxes[0].text, "The file name must end in .zip.");
    EXPECT_EQ(boxes[0].type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(boxes[1].text, "Choose another file name.");
    EXPECT_EQ(boxes[2].title, "File exists");
    EXPECT_EQ(boxes[2].text,
              "The file " + existing + " already exists. Do you want to replace it?");
    EXPECT_EQ(boxes[2].type, GTK_MESSAGE_QUESTION);
    EXPECT_EQ(boxes[4].title, "Save Configuration");
    EXPECT_EQ(boxes[4].text, "Saved " + existing + " (page config.html).");
    EXPECT_EQ(boxes[4].type, GTK_MESSAGE_INFO);

    // The old content "old" is no archive, so a good result here shows that the file was really
    // replaced.
    const GuiTest::Command test = GuiTest::run("unzip -t " + existing);
    EXPECT_EQ(test.status, 0) << test.out;
    const GuiTest::Command page = GuiTest::run("unzip -p " + existing + " config.html");
    EXPECT_NE(page.out.find("DIMM A1"), std::string::npos) << page.out;
    // The document holds the ampersand in escaped form, and the page must have it escaped again.
    EXPECT_NE(page.out.find("DDR3 &amp; module"), std::string::npos);
    const std::string pagePath = dir.write("page.html", page.out);
    // The error output is joined to the normal one, so an empty text means that the parser had no
    // complaint.
    EXPECT_EQ(GuiTest::run("xmllint --html --noout " + pagePath + " 2>&1").out, "");
    const GuiTest::Command list = GuiTest::run("unzip -l " + existing);
    EXPECT_NE(list.out.find("docs/css/kvr.css"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("images/"), std::string::npos);
    app.setConfigDocumentSource(nullptr);
}

TEST_F(WindowCommands, SavingResultsOfAnEmptyTreeFailsAndCancellingSaysNothing)
{
    RuzorEreziMain& app = main();
    WorkingDirectory stage(ZORBIX_STAGE_BIN);
    TempDir dir;
    std::vector<Box> boxes;
    gtk_widget_set_sensitive(app.getSaveResultsObj(), TRUE);
    {
        // The block ends this script, and with it its timer, before the next one starts; otherwise
        // both would look for dialogs at the same time.
        DialogScript cancelled({{true, [](GtkWidget*) { return GTK_RESPONSE_CANCEL; }}});
        gtk_menu_item_activate(GTK_MENU_ITEM(app.getSaveResultsObj()));
        EXPECT_EQ(cancelled.answered(), 1u);
    }
    DialogScript script({{true,
                          [&](GtkWidget* d)
                          {
                              gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "r.zip");
                              return GTK_RESPONSE_ACCEPT;
                          }},
                         {false, [&](GtkWidget* d)
                          {
                              boxes.push_back(readBox(d));
                              return GTK_RESPONSE_OK;
                          }}});
    script.setFolder(dir.path());
    gtk_menu_item_activate(GTK_MENU_ITEM(app.getSaveResultsObj()));
    // Stops here if no box came, as the lines below read the first entry.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Save Results");
    EXPECT_EQ(boxes[0].text, "Could not save " + dir.file("r.zip") + ".");
    EXPECT_EQ(boxes[0].type, GTK_MESSAGE_ERROR);
    // A failed save must not leave a file behind under the chosen name.
    EXPECT_FALSE(dir.exists("r.zip"));
}
