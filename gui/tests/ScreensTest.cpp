// The splash content of the discovery window, built in this process on the test display:
// where each row stands for a short-text and a long-text language.
#include "GuiHarness.h"

#include "gui/ui/Catalogue.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/SplashScreenDisplay.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

using namespace ZorbixGui;

namespace
{

// One child of the splash content. The position comes from the container's child properties and
// the size from the widget's size request, so the numbers are those the code asked for and do not
// depend on fonts or on the window manager. A size that was not requested reads as -1.
struct Placed
{
    GtkWidget* widget;
    int x;
    int y;
    int width;
    int height;
    std::string text; // of a label
};

class SplashScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The toolkit is initialised once per process, however many tests run, and DISPLAY has to
        // be set before that because gtk_init_check opens the display.
        static const bool ready = []
        {
            ::setenv("DISPLAY", GuiTest::display().c_str(), 1);
            return gtk_init_check(nullptr, nullptr) != FALSE;
        }();
        ASSERT_TRUE(ready);
        // Lives until the end of SetUp and so covers loadImages below.
        WorkingDirectory stage(ZORBIX_STAGE_BIN);
        GdkColor white;
        white.pixel = 0;
        // Colour channels have 16 bits in GDK, so 0xffff in all three is full white.
        white.red = white.green = white.blue = 0xffff;
        ImageRepository::loadImages(white);
    }

    // Builds the splash content in a 558 x 409 window and lists what the content holds.
    std::vector<Placed> build(const Catalogue& catalogue, const std::string& language,
                              const std::string& shotName)
    {
        m_splash = std::make_unique<SplashScreenDisplay>(catalogue, "Zorbix", language,
                                                         gdk_display_get_default());
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 558, 409);
        m_splash->createSplashScreen(m_window);
        gtk_widget_show_all(m_window);
        // Lets the window be laid out and drawn before the picture is taken. The limit of 200
        // rounds keeps a steady stream of events from holding the test here.
        for (int i = 0; i < 200 && gtk_events_pending(); ++i)
            gtk_main_iteration();
        GuiTest::screenshot(shotName);
        std::vector<Placed> placed;
        // The window holds a single child, the container with all the rows. It must offer "x" and
        // "y" as child properties, as GtkFixed does.
        GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(m_window));
        GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
        for (GList* at = children; at != nullptr; at = at->next)
        {
            GtkWidget* child = GTK_WIDGET(at->data);
            Placed item{child, 0, 0, 0, 0, ""};
            gtk_container_child_get(GTK_CONTAINER(fixed), child, "x", &item.x, "y", &item.y,
                                    nullptr);
            gtk_widget_get_size_request(child, &item.width, &item.height);
            if (GTK_IS_LABEL(child))
                item.text = gtk_label_get_text(GTK_LABEL(child));
            placed.push_back(item);
        }
        // Frees the list alone. The widgets still belong to the container, so the pointers in the
        // result are valid until the window is destroyed.
        g_list_free(children);
        return placed;
    }

    // Destroys the window before the display object that filled it, then handles the events this
    // leaves, so that the next window starts with an empty queue. It copes with a window that was
    // not built.
    void TearDown() override
    {
        if (m_window != nullptr)
            gtk_widget_destroy(m_window);
        m_splash.reset();
        while (gtk_events_pending())
            gtk_main_iteration();
    }

    static const Placed& find(const std::vector<Placed>& placed, const std::string& text)
    {
        for (const Placed& item : placed)
            if (item.text == text)
                return item;
        // Static because a reference is returned. Its coordinates of -1 match no expected
        // position, so the caller's checks fail as well instead of reading an invalid object.
        static const Placed none{nullptr, -1, -1, -1, -1, ""};
        ADD_FAILURE() << "no label " << text;
        return none;
    }
    const Placed& progressBar(const std::vector<Placed>& placed) const
    {
        for (const Placed& item : placed)
            if (item.widget == m_splash->getProgressBar())
                return item;
        static const Placed none{nullptr, -1, -1, -1, -1, ""};
        ADD_FAILURE() << "no progress bar";
        return none;
    }
    // Gives the buffer of the first text view and sets "where" to its entry. Without a text view
    // it returns null and leaves "where" untouched, so callers must test the buffer first. The
    // buffer stays owned by the view.
    static GtkTextBuffer* correctiveAction(const std::vector<Placed>& placed, const Placed** where)
    {
        for (const Placed& item : placed)
            if (GTK_IS_TEXT_VIEW(item.widget))
            {
                *where = &item;
                return gtk_text_view_get_buffer(GTK_TEXT_VIEW(item.widget));
            }
        return nullptr;
    }
    // The characters of the buffer that carry a tag.
    static std::string taggedText(GtkTextBuffer* buffer)
    {
        std::string tagged;
        GtkTextIter at;
        gtk_text_buffer_get_start_iter(buffer, &at);
        while (!gtk_text_iter_is_end(&at))
        {
            // The call returns a new list for each character; the list is freed below, the tags in
            // it are not ours.
            GSList* tags = gtk_text_iter_get_tags(&at);
            if (tags != nullptr)
            {
                // One character takes at most six bytes in g_unichar_to_utf8, which writes no
                // terminator; the zeroed array supplies it.
                char utf8[8] = {0};
                g_unichar_to_utf8(gtk_text_iter_get_char(&at), utf8);
                tagged += utf8;
            }
            g_slist_free(tags);
            gtk_text_iter_forward_char(&at);
        }
        return tagged;
    }

    std::unique_ptr<SplashScreenDisplay> m_splash;
    GtkWidget* m_window = nullptr;
};

} // namespace

TEST_F(SplashScreen, RowsOfBothLayoutsMeetAtTheDiscoveryLine)
{
    // The title decides where the rows below it go. It starts at 175, so a height of 20 puts the
    // first warning at 195 and a height of 40 puts it at 215; the corrective text follows 40
    // lower. That text is 60 high, so in German it ends at 255 + 60 = 315, exactly where the
    // discovery line starts, and in English at 295. From 315 down both layouts are the same.
    struct Case
    {
        const char* language;
        int titleHeight;
        int firstWarning;
        int corrective;
        const char* cancel;
    } cases[] = {
        {"en", 20, 195, 235, "Cancel"},
        {"de", 40, 215, 255, "Abbrechen"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        const Catalogue catalogue = Catalogue::load(ZORBIX_STAGE_BIN, c.language, {"en", ""});
        const auto placed = build(catalogue, c.language, std::string("splash-") + c.language);
        const Placed& version = find(placed, "Version 2.9.0");
        // 355 + 203 = 558: the label reaches the right edge of the window.
        EXPECT_EQ((std::vector<int>{version.x, version.y, version.width, version.height}),
                  (std::vector<int>{355, 150, 203, 20}));
        const Placed& title = find(placed, catalogue.text("startup.warn.title"));
        EXPECT_EQ((std::vector<int>{title.x, title.y, title.width, title.height}),
                  (std::vector<int>{40, 175, 478, c.titleHeight}));
        const Placed& first = find(placed, "\u2022  " + catalogue.text("startup.qln.warn"));
        EXPECT_EQ(first.y, c.firstWarning);
        const Placed& second = find(placed, "\u2022  " + catalogue.text("startup.tape.warn"));
        EXPECT_EQ(second.y, c.firstWarning + 20);
        const Placed* action = nullptr;
        GtkTextBuffer* buffer = correctiveAction(placed, &action);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ((std::vector<int>{action->x, action->y, action->height}),
                  (std::vector<int>{40, c.corrective, 60}));
        EXPECT_EQ(taggedText(buffer), c.cancel) << "the Cancel button's text in bold";
        const Placed& discovery = find(placed, catalogue.text("enum.discovery"));
        EXPECT_EQ(discovery.y, 315);
        const Placed& bar = progressBar(placed);
        EXPECT_EQ((std::vector<int>{bar.x, bar.y, bar.width, bar.height}),
                  (std::vector<int>{40, 335, 478, 20}));
        const Placed& about = find(placed, catalogue.text("application.about.message"));
        EXPECT_EQ((std::vector<int>{about.x, about.y, about.width, about.height}),
                  (std::vector<int>{12, 392, 210, 20}));
        // Without this flag a splash with no button would pass, as the checks in the loop would
        // not run.
        bool button = false;
        for (const Placed& item : placed)
            if (GTK_IS_BUTTON(item.widget))
            {
                button = true;
                // 433 + 85 = 518, the same right edge as the progress bar's 40 + 478.
                EXPECT_EQ((std::vector<int>{item.x, item.y, item.width, item.height}),
                          (std::vector<int>{433, 369, 85, 25}));
                GtkWidget* face = gtk_bin_get_child(GTK_BIN(item.widget));
                EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(face)), c.cancel);
            }
        EXPECT_TRUE(button);
        // Both languages run in one test, so the first window is taken down by hand. The pointer
        // is then cleared, because the framework calls TearDown again after the test and must not
        // destroy the same window twice.
        TearDown();
        m_window = nullptr;
    }
}

TEST_F(SplashScreen, NoBoldPartWhenTheCorrectiveTextLacksTheCancelText)
{
    // "Stop" does not occur in "Wait and retry.", so there is nothing to set in bold, and the text
    // must still be shown without a tag.
    const Catalogue catalogue = Catalogue::fromTables(
        std::nullopt, Catalogue::Table{{"button.cancel", "Stop"},
                                       {"startup.qln.tape.correctiveaction", "Wait and retry."}});
    const auto placed = build(catalogue, "en", "splash-without-bold");
    const Placed* action = nullptr;
    GtkTextBuffer* buffer = correctiveAction(placed, &action);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(taggedText(buffer), "");
    EXPECT_EQ(progressBar(placed).y, 335);
}
