// Queueing, status polling, the status table, abort, suspend and resume, and the results
// tree, run in this process on the test display over the real libraries and a simulated
// machine made for the cases (gui/tests/scenario/runs.pkg).
#include "GuiHarness.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/bridge/LibraryLoadError.h"
#include "gui/bridge/XformUtility.h"
#include "gui/log/XMLFileLog.h"
#include "gui/save/SaveFileCommand.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/QueueDisplay.h"
#include "gui/ui/ResultListener.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusAbortListener.h"
#include "gui/ui/StatusTable.h"
#include "gui/ui/UpdateStatusThread.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace ZorbixGui;

namespace
{

// One test on one device. The two keys go into a request when it is queued, and the two names
// serve to look the pair up and to compare with what the tables show.
struct Pair
{
    std::string testKey;
    std::string deviceKey;
    std::string testName;
    std::string deviceName;
};

// Returns the decoded text of the first element of that name, or an empty string when there is
// none. The opening tag is matched literally, so an element written with attributes is not found.
std::string field(const std::string& element, const std::string& name)
{
    const std::string open = "<" + name + ">";
    const std::size_t at = element.find(open);
    if (at == std::string::npos)
        return "";
    const std::size_t end = element.find("</" + name + ">", at);
    std::string text = element.substr(at + open.size(), end - at - open.size());
    // "&amp;" has to be decoded last: "&amp;lt;" then ends as "&lt;", the text that was escaped,
    // and not as "<". The step of p past each replacement keeps a new "&" from being read again as
    // the start of an entity.
    for (const auto& entity : {std::pair<const char*, const char*>{"&lt;", "<"},
                               {"&gt;", ">"},
                               {"&quot;", "\""},
                               {"&apos;", "'"},
                               {"&amp;", "&"}})
        for (std::size_t p = 0; (p = text.find(entity.first, p)) != std::string::npos; ++p)
            text.replace(p, std::strlen(entity.first), entity.second);
    return text;
}

// The device-to-test tree's pairs: device name and test name as the library gives them.
std::vector<Pair> pairsOf(const std::string& tree)
{
    // Walks the text with two nested searches, an outer one over the devices and an inner one over
    // the tests of each device. A device with three tests gives three pairs, a device without
    // tests gives none.
    std::vector<Pair> pairs;
    std::size_t at = 0;
    while ((at = tree.find("<device>", at)) != std::string::npos)
    {
        const std::size_t end = tree.find("</device>", at);
        const std::string device = tree.substr(at, end - at);
        const std::size_t firstTest = device.find("<test>");
        // The device's own part ends at its first test. Reading "_Key" from this part keeps a
        // test's key from being taken for the device's. Without a test, firstTest is npos and the
        // part is the whole device.
        const std::string own = device.substr(0, firstTest);
        std::size_t t = firstTest;
        while (t != std::string::npos)
        {
            const std::size_t tEnd = device.find("</test>", t);
            const std::string test = device.substr(t, tEnd - t);
            pairs.push_back({field(test, "_Key"), field(own, "_Key"), field(test, "testName"),
                             field(own, "deviceName")});
            t = device.find("<test>", tEnd);
        }
        // The next search starts at the closing tag just found, so the same device is not met
        // twice.
        at = end;
    }
    return pairs;
}

// The cases share one application, one stage and one session, so status rows, results and journal
// entries of earlier cases are still there when a later one starts. A case therefore looks rows up
// by request id, or compares with a count taken before it acts.
class StatusRun : public ::testing::Test
{
protected:
    static Stage* s_stage;
    // Filled once by main() after the libraries are enumerated; pair() searches it.
    static std::vector<Pair> s_pairs;

    static RuzorEreziMain& main()
    {
        // The lambda initialises a function-local static, so the start-up runs at the first call
        // and later cases get the same application. The order of its steps matters: the stage and
        // the environment come first, then GTK, then the widgets, then the libraries.
        static RuzorEreziMain* built = []
        {
            s_stage = new Stage(200);
            // The scenario is copied into the stage's packages before the controller setting names
            // it.
            fs::copy_file(std::string(ZORBIXGUI_SCENARIO) + "/runs.pkg",
                          s_stage->root() + "/packages/runs.pkg");
            s_stage->setController("Packages", "runs.pkg");
            fs::create_directories(s_stage->root() + "/log");
            ::setenv("DISPLAY", GuiTest::display().c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            if (::chdir(s_stage->bin().c_str()) != 0)
                return static_cast<RuzorEreziMain*>(nullptr);
            setLibraryDirectoryForTests(s_stage->bin());
            RuzorEreziMain* app = &RuzorEreziMain::getInstance();
            // GTK must be initialised before the first widget is created, and DISPLAY must be set
            // before that.
            if (!gtk_init_check(nullptr, nullptr))
                return static_cast<RuzorEreziMain*>(nullptr);
            app->createShell();
            // The shell has to exist by now, because its style supplies the normal-state base
            // colour handed to the image loader.
            ImageRepository::loadImages(gtk_widget_get_style(app->getShell())->base[0]);
            app->initializeGui();
            gtk_widget_show_all(app->getShell());
            InterfaceManager& manager = InterfaceManager::getInstance();
            manager.initialize("en");
            auto log = std::make_unique<XMLFileLog>(s_stage->root() + "/log/RuzorEreziResults.xml",
                                                    512 * 1024);
            // The log is initialised while this code still owns it; the next statement moves the
            // ownership to the application.
            log->init(true);
            app->setResultLog(std::move(log));
            manager.enumerateAll();
            // The tree is read after enumerateAll(), so that it can list the devices and tests
            // found there.
            s_pairs = pairsOf(manager.getDeviceTestTree());
            const std::string tests = manager.getTestObjects();
            // The loop header has no step of its own: at moves to the end of each test in the last
            // line of the body.
            for (std::size_t at = 0; (at = tests.find("<test>", at)) != std::string::npos;)
            {
                const std::size_t end = tests.find("</test>", at);
                const std::string test = tests.substr(at, end - at);
                // Stores each test's capability text under its key. The menu cases below rely on
                // tests that differ in their abort and suspend capabilities.
                app->setCapabilities(field(test, "_Key"), field(test, "testCapabilities"));
                at = end;
            }
            // Status cycles ten times faster than the program's.
            UpdateStatusThread::setSleeper(
                [](int millis)
                { std::this_thread::sleep_for(std::chrono::milliseconds(millis / 10)); });
            return app;
        }();
        return *built;
    }

    void SetUp() override { ASSERT_NE(&main(), nullptr); }

    // Both names must match exactly, in the decoded form that field() gives, such as "Module <A2>
    // & co". An unknown pair records a failure and returns empty keys, but does not stop the case
    // by itself.
    static Pair pair(const std::string& test, const std::string& device)
    {
        for (const Pair& p : s_pairs)
            if (p.testName == test && p.deviceName == device)
                return p;
        ADD_FAILURE() << "no pair " << test << " on " << device;
        return {};
    }

    // Pending requests as the selection makes them.
    static void select(const std::vector<Pair>& pairs)
    {
        for (const Pair& p : pairs)
        {
            // The test key comes before the device key. Both are strings, so swapped arguments
            // would still compile.
            auto request = std::make_shared<Request>(p.testKey, p.deviceKey);
            request->setAttribute("testName", p.testName);
            request->setAttribute("deviceName", p.deviceName);
            main().getSession().addPendingRequest(request);
        }
    }

    // Presses Run with a passes text; returns when the queueing dialog has closed.
    static void run(const std::string& passes)
    {
        gtk_entry_set_text(GTK_ENTRY(main().getPassesField()), passes.c_str());
        // The first case finds the button insensitive after a run, so it is made sensitive again
        // before the next press.
        gtk_widget_set_sensitive(main().getRunButton(), TRUE);
        // The listener is called directly instead of through a simulated click, so the call
        // returns after the queueing work and any message box it opened.
        RunTestsListener::widgetSelected(main());
    }

    // Dispatches events until the condition holds.
    static bool until(const std::function<bool()>& condition, double seconds = 60)
    {
        // The deadline uses the steady clock, which changes of the system time do not move. A
        // value of 0.5 seconds becomes 500 milliseconds.
        const auto end = std::chrono::steady_clock::now() +
                         std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (std::chrono::steady_clock::now() < end)
        {
            // Waiting events are dispatched before the condition is looked at, on the thread that
            // calls. A plain sleep here would leave the window's updates undone and the condition
            // could stay false until the deadline.
            while (gtk_events_pending())
                gtk_main_iteration();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits for the status thread to finish while events go on being dispatched. With no run
    // active it returns true at once, so cases also use it as a precondition.
    static bool statusRunEnded()
    {
        return until([] { return !UpdateStatusThread::isAlive(); });
    }

    // The cells of a request's status row, its result picture last.
    static std::vector<std::string> statusRow(const std::string& id)
    {
        // Searches the rows for the id and gives seven text cells and a picture name. Index 6 is
        // the state text, such as "Completed", and index 7 the picture. An unknown id gives an
        // empty vector, which is why waiting conditions check for size 8 before they index.
        GtkTreeModel* model = GTK_TREE_MODEL(StatusTable::get().statusStore());
        GtkTreeIter it;
        if (gtk_tree_model_get_iter_first(model, &it))
        {
            do
            {
                std::vector<std::string> cells;
                // The result column shows only its picture.
                for (int c = 0; c < RuzorEreziMain::COL_STATUS_RESULT; ++c)
                {
                    gchar* text = nullptr;
                    // gtk_tree_model_get hands out a copy of the string, which is freed below; the
                    // -1 ends its argument list.
                    gtk_tree_model_get(model, &it, c, &text, -1);
                    cells.push_back(text != nullptr ? text : "");
                    g_free(text);
                }
                GdkPixbuf* picture = nullptr;
                gtk_tree_model_get(model, &it, StatusTable::STATUS_PICTURE, &picture, -1);
                // Pictures are told apart by pointer, so the store has to hold the very object the
                // repository returns. "-" means that no picture is set, "?" a picture that is none
                // of those compared.
                cells.push_back(picture == nullptr                                  ? "-"
                                : picture == ImageRepository::getImage("passed")    ? "passed"
                                : picture == ImageRepository::getImage("warning")   ? "warning"
                                : picture == ImageRepository::getImage("failed")    ? "failed"
                                : picture == ImageRepository::getImage("aborted")   ? "aborted"
                                : picture == ImageRepository::getImage("suspended") ? "suspended"
                                : picture == ImageRepository::getImage("executing") ? "executing"
                                : picture == ImageRepository::getImage("img_blank") ? "blank"
                                                                                    : "?");
                // Reading an object column adds a reference, which is given back here, after the
                // comparisons.
                if (picture != nullptr)
                    g_object_unref(picture);
                if (cells[0] == id)
                    return cells;
            } while (gtk_tree_model_iter_next(model, &it));
        }
        return {};
    }

    // Compares by pointer like statusRow(), for the pictures expected in the results tree. It
    // takes no reference and releases none; the caller keeps that duty.
    static std::string pictureName(GdkPixbuf* picture)
    {
        for (const char* name : {"passed", "warning", "failed", "aborted", "information", "error"})
            if (picture != nullptr && picture == ImageRepository::getImage(name))
                return name;
        return picture == nullptr ? "-" : "?";
    }

    // The results subtree of a request: one line per row, indented by depth: column 0,
    // column 3, picture, "_Key", "_res_".
    static std::vector<std::string> resultRows(const std::string& id)
    {
        std::vector<std::string> out;
        GtkTreeModel* model = GTK_TREE_MODEL(StatusTable::get().resultStore());
        // A std::function, because the lambda has to call itself by name for the children. A row
        // is written before its children, so the output reads top down like the expanded tree.
        std::function<void(GtkTreeIter*, int)> walk = [&](GtkTreeIter* it, int depth)
        {
            gchar* first = nullptr;
            gchar* result = nullptr;
            GdkPixbuf* picture = nullptr;
            gtk_tree_model_get(model, it, 0, &first, 3, &result, StatusTable::RESULT_PICTURE,
                               &picture, -1);
            // "_Key" and "_res_" come from the values kept for the row's handle, not from the
            // model columns read above. A missing one shows as "-".
            const auto values = StatusTable::get().rowValues(StatusTable::get().handleOf(it));
            const auto value = [&](const char* name)
            { return values.count(name) ? values.at(name) : std::string("-"); };
            // Two spaces stand for each level. A pass at depth 1 gives "  Pass 1|The pass
            // passed.|passed|12|passed" when its key is 12.
            out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') +
                          (first ? first : "") + "|" + (result ? result : "") + "|" +
                          pictureName(picture) + "|" + value("_Key") + "|" + value("_res_"));
            g_free(first);
            g_free(result);
            if (picture != nullptr)
                g_object_unref(picture);
            GtkTreeIter child;
            if (gtk_tree_model_iter_children(model, &child, it))
            {
                do
                    walk(&child, depth + 1);
                while (gtk_tree_model_iter_next(model, &child));
            }
        };
        GtkTreeIter top;
        if (gtk_tree_model_get_iter_first(model, &top))
        {
            do
            {
                gchar* first = nullptr;
                gtk_tree_model_get(model, &top, 0, &first, -1);
                const bool mine = first != nullptr && id == first;
                g_free(first);
                // The search goes on after a match, so a second top row for the same request would
                // appear in the output and fail the comparison.
                if (mine)
                    walk(&top, 0);
            } while (gtk_tree_model_iter_next(model, &top));
        }
        return out;
    }

    // The ids queued by the last run, in queueing order.
    static std::vector<std::string> lastGroup() { return main().getSession().getCurrentJobGroup(); }

    // An unknown request and an attribute that was not set both give an empty string, so a waiting
    // condition may ask before the value exists.
    static std::string attribute(const std::string& id, const std::string& name)
    {
        const auto request = main().getSession().getQueuedRequest(id);
        return request ? request->getAttribute(name).value_or("") : "";
    }

    // Replaces the numbers of report keys (sequence numbers of the process) by "#".
    static std::vector<std::string> withoutSequence(std::vector<std::string> rows)
    {
        // "|digits|" -> "|#|", left to right, without overlaps (std::regex does not build
        // warning-free under the address sanitizer).
        for (std::string& row : rows)
        {
            std::string out;
            std::size_t i = 0;
            while (i < row.size())
            {
                std::size_t j = i + 1;
                // Moves j over the digits that follow a bar. The cast is needed because
                // std::isdigit is undefined for negative char values, which bytes of UTF-8 text
                // can have.
                while (row[i] == '|' && j < row.size() &&
                       std::isdigit(static_cast<unsigned char>(row[j])))
                    ++j;
                // At least one digit and a closing bar are required: "a|12|b" becomes "a|#|b",
                // while "||" and "|Pass 2|" stay as they are.
                if (row[i] == '|' && j > i + 1 && j < row.size() && row[j] == '|')
                {
                    out += "|#|";
                    // Skips the closing bar too, so it cannot open another match: "|1|2|" becomes
                    // "|#|2|".
                    i = j + 1;
                }
                else
                    out += row[i++];
            }
            row = out;
        }
        return rows;
    }

    // Hands the text to xmllint through a temporary file and takes exit status 0 as well-formed.
    // When xmllint cannot be started the result is false as well.
    static bool wellFormed(const std::string& xml)
    {
        TempDir dir;
        const std::string path = dir.write("entry.xml", xml);
        return std::system(("xmllint --noout " + path + " 2>/dev/null").c_str()) == 0;
    }
};

Stage* StatusRun::s_stage = nullptr;
std::vector<Pair> StatusRun::s_pairs;

} // namespace

TEST_F(StatusRun, TwoPassesToCompletionFillTheStatusTableAndTheResultsTree)
{
    // The second device name contains "<", ">" and "&", so this case also covers the escaping on
    // the way to the table, the tree and the log.
    select({pair("Quick check", "Module A1"), pair("Quick check", "Module <A2> & co")});
    run("2");
    EXPECT_EQ(main().getTabSelectionIndex(), 2) << "the status tab";
    // The group lists the ids in queueing order, so index 0 belongs to Module A1 and index 1 to
    // the other device.
    const std::vector<std::string> group = lastGroup();
    ASSERT_EQ(group.size(), 2u);
    EXPECT_EQ(main().getSession().getPendingReqSize(), 0);
    ASSERT_TRUE(statusRunEnded());
    const std::string a1 = group[0];
    const std::string a2 = group[1];

    EXPECT_EQ(statusRow(a1), (std::vector<std::string>{a1, "Module A1", "Quick check", "100%", "2",
                                                       "2", "Completed", "passed"}));
    EXPECT_EQ(statusRow(a2), (std::vector<std::string>{a2, "Module <A2> & co", "Quick check",
                                                       "100%", "2", "2", "Completed", "failed"}));
    EXPECT_EQ(withoutSequence(resultRows(a1)),
              (std::vector<std::string>{
                  a1 + "|The test passed.|passed|#|passed",
                  "  Pass 1|The pass passed.|passed|#|passed",
                  "    |Pattern 7 & <walking ones> written.|information|#|information",
                  "    |Pattern 8 checked.|information|#|information",
                  "  Pass 2|The pass passed.|passed|#|passed",
                  "    |Pattern 7 & <walking ones> written.|information|#|information",
                  "    |Pattern 8 checked.|information|#|information",
              }));
    // Pass 1 ends with a warning and pass 2 fails, so the request as a whole is failed, in its top
    // row and in "worstcase" below.
    EXPECT_EQ(withoutSequence(resultRows(a2)),
              (std::vector<std::string>{
                  a2 + "|The test failed.|failed|#|failed",
                  "  Pass 1|Pass ended with a warning on DIMM_A2.|warning|#|warning",
                  "    |Correctable error seen.|warning|#|warning",
                  "  Pass 2|Pass failed: bit 9 stuck.|failed|#|failed",
              }));
    EXPECT_EQ(attribute(a2, "worstcase"), "failed");
    EXPECT_EQ(attribute(a1, "done"), "true");
    // The report carries a "done" of its own besides the one on the request.
    EXPECT_EQ(main().getSession().getReport(a2)->getAttribute("done"),
              std::optional<std::string>("true"));

    // The progress widgets and the save entries at the end.
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(main().getOverallProgressLabel())), "100%");
    EXPECT_EQ(StatusTable::get().getOverallProgress(), 100);
    EXPECT_TRUE(gtk_widget_get_sensitive(main().getSaveResultsObj()));
    EXPECT_TRUE(gtk_widget_get_sensitive(main().getSaveConfigObj()));
    EXPECT_FALSE(gtk_widget_get_sensitive(main().getRunButton()));

    // The results log entry: escaped, well-formed, one pass element per pass.
    const std::string entry = StatusTable::get().resultLogEntryOf(a2);
    EXPECT_TRUE(wellFormed(entry)) << entry;
    // rfind with position 0 can match at the very start and nowhere else, so comparing with 0 is a
    // test for a prefix.
    EXPECT_EQ(entry.rfind("<result><requestID>" + a2 +
                              "</requestID><deviceName>Module &lt;A2&gt; &amp; co</deviceName>",
                          0),
              0u)
        << entry;
    EXPECT_NE(entry.find("<pass><passID>1</passID>"), std::string::npos) << entry;
    EXPECT_NE(entry.find("<pass><passID>2</passID>"), std::string::npos) << entry;
    EXPECT_TRUE(wellFormed(StatusTable::get().resultLogEntryOf(a1)));

    // Both entries are in the results log, which xmllint reads.
    const std::string log = s_stage->root() + "/log/RuzorEreziResults.xml";
    EXPECT_EQ(std::system(("xmllint --noout " + log).c_str()), 0);
    const std::string text = readText(log);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find(StatusTable::get().resultLogEntryOf(a1)), std::string::npos) << text;
    EXPECT_NE(text.find(entry), std::string::npos) << text;
    // Both entries were found above, so comparing their positions compares their order in the
    // file.
    EXPECT_LT(text.find(StatusTable::get().resultLogEntryOf(a1)), text.find(entry))
        << "in the order they finished";
    GuiTest::screenshot("status-run-results-" + std::string("completed"));
}

TEST_F(StatusRun, AbortInPassTwoShowsTheAbortedPassAndEndsTheRun)
{
    select({pair("Long scan", "Module A1")});
    run("2");
    const std::vector<std::string> group = lastGroup();
    ASSERT_EQ(group.size(), 1u);
    const std::string id = group[0];
    // Waiting for pass 2 makes sure that one pass has finished before the abort, so the tree must
    // show a passed pass followed by an aborted one.
    ASSERT_TRUE(until([&] { return attribute(id, "passCount") == "2"; }))
        << attribute(id, "passCount");
    GuiTest::screenshot("status-run-pass-two");

    // The menu of the row: abort and suspend enabled while executing.
    StatusAbortListener listener(main());
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(main().getStatusTable()));
    // The selection may still hold a row of an earlier case, and the listener works from what is
    // selected.
    gtk_tree_selection_unselect_all(selection);
    GtkTreeModel* model = GTK_TREE_MODEL(StatusTable::get().statusStore());
    GtkTreeIter it;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &it));
    // The assertion ends the case when the rows run out, so the loop does not go on with an
    // iterator that is no longer valid.
    while (StatusTable::get().statusRowId(&it) != id)
        ASSERT_TRUE(gtk_tree_model_iter_next(model, &it));
    gtk_tree_selection_select_iter(selection, &it);
    EXPECT_EQ(listener.selectedId(), id);
    listener.mouseUp(nullptr); // the right button's release: the menu acts on this row
    listener.handleSelection(StatusAbortListener::ABORT);
    ASSERT_TRUE(statusRunEnded());
    // This is the absolute number of aborts in the shared stage's journal, so it holds as long as
    // no earlier case has aborted a test. The case for closing compares with a count taken before
    // instead.
    EXPECT_EQ(s_stage->journal("abort").size(), 1u);

    EXPECT_EQ(statusRow(id), (std::vector<std::string>{id, "Module A1", "Long scan", "100%", "2",
                                                       "2", "Aborted", "aborted"}));
    const std::vector<std::string> rows = resultRows(id);
    ASSERT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
    // The rows made for the abort have keys that are not numbers, "aborted_" with the id and "Pass
    // 2". They are compared as they stand, and just the finished pass needs withoutSequence().
    EXPECT_EQ(rows[0],
              id + "|The test was aborted by the user.|aborted|aborted_" + id + "|aborted");
    EXPECT_EQ(withoutSequence(rows)[1], "  Pass 1|The pass passed.|passed|#|passed");
    EXPECT_EQ(rows[2], "  Pass 2|The test was aborted by the user.|aborted|Pass 2|aborted");
    const std::string entry = StatusTable::get().resultLogEntryOf(id);
    EXPECT_TRUE(wellFormed(entry)) << entry;
    EXPECT_NE(entry.find("<testResult>aborted</testResult>"), std::string::npos) << entry;
    EXPECT_EQ(attribute(id, "done"), "true");
}

namespace
{

// Selects the status row of a request.
void selectRow(RuzorEreziMain& app, const std::string& id)
{
    // Leaves nothing selected when the id has no row, because the old selection is cleared first.
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(app.getStatusTable()));
    gtk_tree_selection_unselect_all(selection);
    GtkTreeModel* model = GTK_TREE_MODEL(StatusTable::get().statusStore());
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter_first(model, &it))
        return;
    do
        if (StatusTable::get().statusRowId(&it) == id)
            gtk_tree_selection_select_iter(selection, &it);
    while (gtk_tree_model_iter_next(model, &it));
}

// A menu entry by its catalogue key instead of its displayed label, so the checks do not depend on
// the language.
struct MenuEntry
{
    std::string key;
    bool enabled;
};

std::vector<MenuEntry> entries(GtkWidget* menu)
{
    std::vector<MenuEntry> out;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* c = children; c != nullptr; c = c->next)
    {
        // Children without a "menuKey" give null here and are left out, so the sizes the cases
        // check count the keyed entries alone.
        const char* key = static_cast<const char*>(g_object_get_data(G_OBJECT(c->data), "menuKey"));
        if (key != nullptr)
            out.push_back({key, gtk_widget_get_sensitive(GTK_WIDGET(c->data)) != FALSE});
    }
    // Frees the list but not the widgets, which still belong to the menu. The keys were copied, so
    // the result stays usable after the menu is destroyed.
    g_list_free(children);
    return out;
}

} // namespace

TEST_F(StatusRun, SuspendAndResumeShowInTheTableAndTheMenu)
{
    select({pair("Long scan", "Module A1")});
    run("1");
    const std::string id = lastGroup().at(0);
    ASSERT_TRUE(until([&] { return attribute(id, "diagnosticStatus") == "executing"; }));
    // The request's attribute and the table row are waited for separately, since one changing does
    // not show that the other has. The size check guards the index while the row does not exist
    // yet.
    ASSERT_TRUE(
        until([&] { return statusRow(id).size() == 8 && statusRow(id)[7] == "executing"; }));
    StatusAbortListener listener(main());
    selectRow(main(), id);
    listener.mouseUp(nullptr);
    GtkWidget* menu = listener.createMenu(nullptr);
    ASSERT_NE(menu, nullptr);
    auto shown = entries(menu);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].key, "_ABORT");
    EXPECT_TRUE(shown[0].enabled);
    EXPECT_EQ(shown[1].key, "_SUSPEND");
    EXPECT_TRUE(shown[1].enabled);
    EXPECT_EQ(shown[2].key, "_ABORTALL");
    gtk_widget_destroy(menu);

    listener.handleSelection(StatusAbortListener::SUSPEND);
    ASSERT_TRUE(
        until([&] { return statusRow(id).size() == 8 && statusRow(id)[6] == "Suspended"; }));
    EXPECT_EQ(statusRow(id)[7], "suspended");
    GuiTest::screenshot("status-run-suspended");
    // No new mouseUp() is needed: the listener still acts on the row chosen before. The second
    // entry now offers to resume where it offered to suspend.
    menu = listener.createMenu(nullptr);
    shown = entries(menu);
    EXPECT_EQ(shown[1].key, "_RESUME");
    EXPECT_TRUE(shown[1].enabled);
    gtk_widget_destroy(menu);

    listener.handleSelection(StatusAbortListener::RESUME);
    ASSERT_TRUE(
        until([&] { return statusRow(id).size() == 8 && statusRow(id)[6] == "Executing"; }));
    // Ends the long test early and leaves no run behind for the next case.
    EXPECT_TRUE(main().abortAllTests()) << "every queued request is complete or abortable";
    ASSERT_TRUE(statusRunEnded());
    EXPECT_EQ(statusRow(id)[6], "Aborted");
    EXPECT_EQ(statusRow(id)[7], "aborted");
}

TEST_F(StatusRun, ASingleShotTestWithoutAbortRefusesAndTheMenuSaysSo)
{
    select({pair("Stubborn test", "Module <A2> & co")});
    run("1");
    const std::string id = lastGroup().at(0);
    ASSERT_TRUE(until([&] { return attribute(id, "diagnosticStatus") == "executing"; }));
    StatusAbortListener listener(main());
    selectRow(main(), id);
    listener.mouseUp(nullptr);
    GtkWidget* menu = listener.createMenu(nullptr);
    ASSERT_NE(menu, nullptr);
    const auto shown = entries(menu);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].enabled) << "one pass, no abort capability";
    EXPECT_FALSE(shown[1].enabled) << "no suspend capability";
    EXPECT_TRUE(shown[2].enabled);
    gtk_widget_destroy(menu);
    // Abort all refuses it: the warning box comes and is answered.
    std::thread answer(
        []
        {
            // The box is answered from a second thread because abortAllTests() below does not
            // return until it is closed. An empty window name means that the box did not appear in
            // time, and then no key is sent.
            const std::string box = GuiTest::waitForWindow("^Abort All$", 30);
            GuiTest::screenshot("status-run-abortall-warning");
            if (!box.empty())
                GuiTest::pressKeys(box, "Return");
        });
    const bool all = main().abortAllTests();
    // Joined before any assertion that could leave the case: destroying a thread that is still
    // joinable ends the process.
    answer.join();
    EXPECT_FALSE(all);
    ASSERT_TRUE(statusRunEnded()) << "it runs to its end";
    EXPECT_EQ(statusRow(id)[6], "Completed");
    EXPECT_EQ(statusRow(id)[7], "passed");
}

TEST_F(StatusRun, NothingQueuedStartsNoStatusRun)
{
    // A run left over from an earlier case would make the isAlive() check below fail for the wrong
    // reason.
    ASSERT_TRUE(statusRunEnded());
    // Set by hand, so that the check below can tell entries left alone from entries switched off
    // by the start of a run.
    gtk_widget_set_sensitive(main().getSaveResultsObj(), TRUE);
    run("1"); // an empty pending list
    EXPECT_FALSE(UpdateStatusThread::isAlive());
    EXPECT_TRUE(gtk_widget_get_sensitive(main().getSaveResultsObj()))
        << "the save entries stay as they were";
    EXPECT_EQ(main().getTabSelectionIndex(), 2);
}

namespace
{

// Answers the next window of that title with keys, from another thread.
std::thread answer(const std::string& title, const std::string& keys, const std::string& shot)
{
    // The strings are captured by value, since the thread runs on after this function has
    // returned. The title goes into a pattern between "^" and "$", so it must hold no pattern
    // characters. The caller has to join the thread.
    return std::thread(
        [title, keys, shot]
        {
            const std::string box = GuiTest::waitForWindow("^" + title + "$", 30);
            // The picture is taken before the keys are sent, because the keys close the box.
            if (!shot.empty())
                GuiTest::screenshot(shot);
            if (!box.empty())
                GuiTest::pressKeys(box, keys);
        });
}

} // namespace

TEST_F(StatusRun, AWrongPassesTextIsRefusedAndNothingIsQueued)
{
    select({pair("Quick check", "Module A1")});
    const int queued = main().getSession().getQueuedCount();
    // The texts cover a number too low, one too high, a leading zero and an empty field. "05" is
    // refused although its value would be 5.
    for (const char* passes : {"0", "21", "05", ""})
    {
        SCOPED_TRACE(passes);
        std::thread box = answer("Number of passes", "Return", "");
        run(passes);
        box.join();
        EXPECT_EQ(main().getSession().getQueuedCount(), queued);
        // The same pending request serves all four rounds, so a refusal must neither queue it nor
        // drop it.
        EXPECT_EQ(main().getSession().getPendingReqSize(), 1) << "the pending list stays";
    }
    // Without this the request left pending would be queued by the next case's run.
    main().getSession().removeAllPendingRequest();
}

TEST_F(StatusRun, ARefusedRequestIsReportedAndQueueingGoesOn)
{
    ASSERT_TRUE(statusRunEnded());
    // The first pair is written out by hand, because pair() would report a failure for names the
    // libraries do not know. It comes first to show that its refusal does not stop the request
    // behind it.
    select({{"no-such-test", "no!device", "Ghost test", "Ghost device"},
            pair("Quick check", "Module A1")});
    std::thread box = answer("Test not queued", "Return", "status-run-refused");
    run("1");
    box.join();
    const std::vector<std::string> group = lastGroup();
    // The group holds accepted requests, so the refused one leaves no id in it and index 0 is the
    // Quick check.
    ASSERT_EQ(group.size(), 1u) << "the second was queued";
    ASSERT_TRUE(statusRunEnded());
    EXPECT_EQ(statusRow(group[0])[6], "Completed");
}

TEST_F(StatusRun, CloseWhileTestsRunAbortsThemAfterTheQuestion)
{
    ASSERT_TRUE(statusRunEnded());
    select({pair("Long scan", "Module A1")});
    run("3");
    const std::string id = lastGroup().at(0);
    ASSERT_TRUE(until([&] { return attribute(id, "diagnosticStatus") == "executing"; }));
    // Taken just before the close, so the check below sees this case's abort alone, whatever
    // earlier cases added to the journal.
    const std::size_t aborts = s_stage->journal("abort").size();
    // The answer has to be waiting before confirmClose() is called, since that call blocks on the
    // question.
    std::thread box = answer("Exit", "alt+y", "status-run-close-question");
    EXPECT_TRUE(main().confirmClose()) << "every running test could be aborted";
    box.join();
    EXPECT_EQ(s_stage->journal("abort").size(), aborts + 1);
    ASSERT_TRUE(statusRunEnded());
    EXPECT_EQ(statusRow(id)[6], "Aborted");
}

// Saving the results after a run: the archive unzip reads, the page well-formed HTML naming
// the devices and their verdicts, as the results tree shows them.
TEST_F(StatusRun, SavedResultsPageHoldsTheDevicesAndVerdicts)
{
    select({pair("Quick check", "Module A1"), pair("Quick check", "Module <A2> & co")});
    // With a single pass the second device ends with its warning. The failure seen in the first
    // case belongs to pass 2, so the page must show "warning" here.
    run("1");
    ASSERT_TRUE(statusRunEnded());
    TempDir dir;
    const std::string archive = dir.file("results.zip");
    // The saver gets the transformation as a function, which passes the style sheet and the XML on
    // to the real XformUtility with no parameters.
    ArchiveSaver saver([](const std::string& sheet, const std::string& xml, std::string& out)
                       { return XformUtility::getInstance().transform(sheet, {}, xml, out); },
                       nullptr);
    const SaveOutcome outcome =
        saver.save(SaveKind::Results, archive, "en", [] { return main().resultsDocument(); });
    ASSERT_TRUE(outcome.saved) << outcome.messageKey;
    EXPECT_EQ(outcome.notAdded, std::vector<std::string>{});
    EXPECT_EQ(std::system(("unzip -tq " + archive + " >/dev/null").c_str()), 0);
    // Unpacked beside the archive, so that the page and the files it refers to can be checked in
    // place.
    ASSERT_EQ(std::system(("cd " + dir.path() + " && unzip -q results.zip").c_str()), 0);
    const std::string page = readText(dir.file("results.html"));
    EXPECT_EQ(std::system(("xmllint --html --noout " + dir.file("results.html")).c_str()), 0);
    EXPECT_NE(page.find("Module A1"), std::string::npos) << page;
    EXPECT_NE(page.find("Module &lt;A2&gt; &amp; co"), std::string::npos) << page;
    // Each device's row carries its verdict picture and the text the tree shows.
    const std::size_t a1 = page.find("Module A1");
    const std::size_t a2 = page.find("Module &lt;A2&gt; &amp; co");
    // The verdict checks below search from one device name towards the other, so they mean
    // something only in this order.
    ASSERT_LT(a1, a2);
    // The "passed" picture must lie between the two names to belong to Module A1. If it is
    // missing, find gives npos, the largest value, and the check fails too.
    EXPECT_LT(page.find("alt=\"passed\"", a1), a2);
    EXPECT_NE(page.find("<img src=\"images/warn.gif\" alt=\"warning\"", a2), std::string::npos);
    EXPECT_NE(page.find("Pass ended with a warning on DIMM_A2.", a2), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("docs/css/kvr.css")));
    // A look at the page (not needed by the test): headless Chromium when there is one.
    if (std::system("command -v chromium >/dev/null 2>&1") == 0)
        std::system(("cd " + dir.path() +
                     " && timeout 60 chromium --headless --no-sandbox --disable-gpu "
                     "--screenshot=" ZORBIXGUI_SCREENSHOTS "/saved-results-page.png "
                     "--window-size=1024,768 file://" +
                     dir.file("results.html") + " >/dev/null 2>&1")
                        .c_str());
}

namespace
{

// Selects the results tree's top row of a request; false when there is none.
bool selectResultRow(const std::string& id)
{
    GtkTreeModel* model = GTK_TREE_MODEL(StatusTable::get().resultStore());
    GtkTreeIter top;
    bool found = false;
    if (gtk_tree_model_get_iter_first(model, &top))
        do
        {
            gchar* text = nullptr;
            gtk_tree_model_get(model, &top, RuzorEreziMain::COL_RESULT_ID, &text, -1);
            found = text != nullptr && id == text;
            // Once found is set, the condition ends the loop without moving the iterator, so top
            // still points at the matching row for the selection below.
            g_free(text);
        } while (!found && gtk_tree_model_iter_next(model, &top));
    GtkTreeSelection* selection =
        gtk_tree_view_get_selection(GTK_TREE_VIEW(RuzorEreziMain::getInstance().getResultTree()));
    // Cleared whether or not the row was found, so a false result also means that nothing is
    // selected.
    gtk_tree_selection_unselect_all(selection);
    if (found)
        gtk_tree_selection_select_iter(selection, &top);
    return found;
}

int topRowCount()
{
    // With a null parent GTK counts the top-level rows, one for each request shown in the tree.
    return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(StatusTable::get().resultStore()),
                                          nullptr);
}

} // namespace

TEST_F(StatusRun, DeleteAsksAboutTheLastRunThenDeleteAllEmptiesTheResults)
{
    select({pair("Quick check", "Module A1"), pair("Quick check", "Module <A2> & co")});
    run("1");
    ASSERT_TRUE(statusRunEnded());
    const std::vector<std::string> group = lastGroup();
    ASSERT_EQ(group.size(), 2u);
    ResultListener& listener = *ResultListener::instance();
    // Rows of earlier cases may still be in the tree, so the checks compare with this number and
    // not with 2.
    const int before = topRowCount();

    // Nothing selected: no menu.
    gtk_tree_selection_unselect_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(main().getResultTree())));
    EXPECT_EQ(listener.mouseUp(nullptr), nullptr);

    ASSERT_TRUE(selectResultRow(group[0]));
    // This listener's mouseUp() returns the menu itself, and null without a selection; the status
    // table's listener builds it in createMenu().
    GtkWidget* menu = listener.mouseUp(nullptr);
    ASSERT_NE(menu, nullptr);
    const std::vector<MenuEntry> shown = entries(menu);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].key, "_DELETE");
    EXPECT_TRUE(shown[0].enabled) << "no test runs and the request is done";
    EXPECT_EQ(shown[1].key, "_DELETEALL");
    EXPECT_TRUE(shown[1].enabled);
    gtk_widget_destroy(menu);

    // The run's progress is not 0: the question first; No keeps the rows.
    std::thread no = answer("Delete results", "alt+n", "results-delete-question");
    listener.handleSelection(ResultListener::DELETE);
    no.join();
    EXPECT_EQ(topRowCount(), before);
    std::thread yes = answer("Delete results", "alt+y", "");
    listener.handleSelection(ResultListener::DELETE);
    yes.join();
    EXPECT_EQ(topRowCount(), before - 1);
    // The search fails and thereby clears the selection, so the deletion of everything below runs
    // with no row selected.
    EXPECT_FALSE(selectResultRow(group[0]));
    EXPECT_FALSE(main().getSession().getReport(group[0]));

    // No answering thread is started here, because deleting everything is expected to ask no
    // question in this state.
    listener.handleSelection(ResultListener::DELETEALL);
    EXPECT_EQ(topRowCount(), 0);
    EXPECT_TRUE(main().getSession().getAllReport().empty());
    // With no results left there is nothing to save, and the progress and the elapsed time start
    // again from zero.
    EXPECT_FALSE(gtk_widget_get_sensitive(main().getSaveResultsObj()));
    EXPECT_EQ(StatusTable::get().getOverallProgress(), 0);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(main().getElapsedTimeField())), "00:00:00");
    EXPECT_TRUE(StatusTable::get().getJobGroupTableItems().empty());
    GuiTest::screenshot("results-deleted-all");
}

TEST_F(StatusRun, DoubleClickShowsTheDetailsOrSaysThereAreNone)
{
    select({pair("Quick check", "Module A1")});
    run("1");
    ASSERT_TRUE(statusRunEnded());
    ASSERT_EQ(lastGroup().size(), 1u);
    const std::string id = lastGroup().at(0);
    StatusAbortListener listener(main());
    selectRow(main(), id);
    // Nothing is known of the row's device and test yet.
    std::thread none = answer("Test Details", "Return", "status-run-no-details");
    // Blocks until the message is answered, so the thread that answers is started first.
    listener.mouseDoubleClick();
    none.join();

    // The first key is the device's and the second the test's. Details stored under them are what
    // the next double click finds.
    const auto keys = StatusTable::get().statusRowKeys(id);
    // Details maps are keyed by the catalogue texts of the field labels.
    main().getSession().addDetails(keys.first, {{"Name", "Module A1"},
                                                {"Description", "A memory module"},
                                                {"Location", "System Board!DIMM_A1"}});
    // These texts are made up for the dialog: the row's test is "Quick check", while the details
    // say "Long scan".
    main().getSession().addDetails(
        keys.second, {{"Test name", "Long scan"}, {"Test description", "Scans long."}});
    // Written by the thread below and read after its join, so it needs no lock. It stays empty
    // when the dialog does not appear, and the size check then stops the case before the index is
    // used.
    std::vector<int> geometry;
    std::thread dialog(
        [&geometry]
        {
            const std::string window = GuiTest::waitForWindow("^Test Details$", 30);
            if (window.empty())
                return;
            // Measured before the close is requested, while the window still exists.
            geometry = GuiTest::windowGeometry(window);
            GuiTest::screenshot("status-run-details");
            GuiTest::requestClose(window);
        });
    listener.mouseDoubleClick();
    dialog.join();
    ASSERT_EQ(geometry.size(), 4u);
    // 45 % of 1024 is 460.8, and the fraction is cut off.
    EXPECT_EQ(geometry[2], 460) << "45 % of a display 1024 pixels wide";
}
