// zorbix-gui's Help menu as a whole program: the user guide through the desktop's
// association of ".htm" files, set up in a private directory, and the About box.
#include "GuiHarness.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

using namespace GuiTest;

namespace
{

// The tests put this between "^" and "$" to find the main window, so it has to match the whole
// window title. A change of version in the program's title must be made here too, or
// readyMainWindow finds no window and the tests stop there.
const std::string TITLE = "Zorbix Diagnostics Version 2.9.0";

// A desktop of its own: text/html for "*.htm" and, when asked, a program for it that records
// its arguments.
class PrivateDesktop
{
public:
    explicit PrivateDesktop(bool withBrowser)
    {
        // Parents stand before their children in this list because mkdir creates one level at a
        // time: "data" must exist before "data/mime".
        for (const char* d : {"data", "data/mime", "data/applications", "config", "system"})
            EXPECT_EQ(::mkdir(m_dir.file(d).c_str(), 0755), 0);
        // The system's type database (the pictures are told apart by it too), without the
        // system's programs.
        EXPECT_EQ(::symlink("/usr/share/mime", m_dir.file("system/mime").c_str()), 0);
        // A globs2 line starts with a weight (50), then the type and the pattern; the older globs
        // format has no weight. Both are written so that a reader of either format finds text/html
        // for "*.htm".
        m_dir.write("data/mime/globs2", "50:text/html:*.htm\n50:text/html:*.html\n");
        m_dir.write("data/mime/globs", "text/html:*.htm\ntext/html:*.html\n");
        if (withBrowser)
        {
            // The script writes the number of its arguments, then each argument on its own line,
            // so one argument gives "1", a newline and the argument. It writes to a ".tmp" name
            // and renames it at the end, because a test polls the record and must not read half of
            // it.
            const std::string browser = m_dir.write(
                "browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record() +
                                  ".tmp\" && mv \"" + record() + ".tmp\" \"" + record() + "\"\n");
            EXPECT_EQ(::chmod(browser.c_str(), 0755), 0);
            m_dir.write("data/applications/zorbix-test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser +
                            " %u\nMimeType=text/html;\n");
            m_dir.write("config/mimeapps.list",
                        "[Default Applications]\ntext/html=zorbix-test-browser.desktop\n");
        }
    }
    std::string record() const { return m_dir.file("launched.txt"); }
    GuiProgram::Options options() const
    {
        GuiProgram::Options o;
        // The data directories name just the private tree, so programs installed on the machine
        // are not candidates for text/html. With no browser set up, nothing is left to open the
        // page.
        o.environment = {{"LANG", "C.UTF-8"},
                         {"XDG_DATA_HOME", m_dir.file("data")},
                         {"XDG_DATA_DIRS", m_dir.file("system")},
                         {"XDG_CONFIG_HOME", m_dir.file("config")},
                         {"XDG_CONFIG_DIRS", m_dir.file("system")}};
        return o;
    }

private:
    TempDir m_dir;
};

// A path that cannot be resolved is returned unchanged, so a comparison then fails with a readable
// path.
std::string real(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) != nullptr ? buffer : path;
}

// Ctrl+X brings up the Exit question and Alt+Y confirms it; the outcome is that of the ended
// process. A missing question is recorded as a failure, but the wait still follows.
Outcome closeNormally(GuiProgram& program, const std::string& window)
{
    pressKeys(window, "ctrl+x");
    const std::string question = waitForWindow("^Exit$", 30);
    EXPECT_FALSE(question.empty());
    pressKeys(question, "alt+y");
    return program.wait();
}

} // namespace

TEST(HelpMenu, UserGuideOpensThePageThroughTheDesktopsProgram)
{
    // Declared before the program, so it is destroyed after it: the private directory outlives the
    // process that reads it.
    PrivateDesktop desktop(true);
    Stage stage;
    stage.setController("DebugLog", "DIAG_INFORMATION");
    GuiProgram program(stage, desktop.options());
    const std::string window = readyMainWindow(stage, "^" + TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    pressKeys(window, "ctrl+u");
    ASSERT_TRUE(eventually([&] { return !readFile(desktop.record()).empty(); }, 30))
        << program.err() << debugLogOf(stage);
    // One argument: the page's path below the program's directory, links resolved.
    EXPECT_EQ(readFile(desktop.record()), "1\n" + real(stage.bin()) + "/docs/ug.htm\n");
    EXPECT_EQ(closeNormally(program, window).status, 0);
}

TEST(HelpMenu, WithoutAProgramForHtmTheErrorBoxIsShown)
{
    PrivateDesktop desktop(false);
    Stage stage;
    stage.setController("DebugLog", "DIAG_INFORMATION");
    GuiProgram program(stage, desktop.options());
    const std::string window = readyMainWindow(stage, "^" + TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    pressKeys(window, "ctrl+u");
    const std::string box = waitForWindow("^User Guide$", 30);
    // Taken before the assertion, so there is a picture of the display even when the box did not
    // appear.
    screenshot("user-guide-error");
    ASSERT_FALSE(box.empty()) << program.err() << debugLogOf(stage);
    pressKeys(box, "Return");
    ASSERT_TRUE(waitUntilGone(box, 30));
    EXPECT_FALSE(readFile(desktop.record()).size() > 0);
    EXPECT_EQ(closeNormally(program, window).status, 0);
}

TEST(HelpMenu, AboutBoxClosesWithOk)
{
    Stage stage;
    stage.setController("DebugLog", "DIAG_INFORMATION");
    GuiProgram::Options options;
    options.environment = {{"LANG", "C.UTF-8"}};
    GuiProgram program(stage, options);
    const std::string window = readyMainWindow(stage, "^" + TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    pressKeys(window, "ctrl+a");
    const std::string box = waitForWindow("^About Zorbix Diagnostics$", 30);
    ASSERT_FALSE(box.empty());
    screenshot("about-program");
    pressKeys(box, "Return");
    ASSERT_TRUE(waitUntilGone(box, 30));
    EXPECT_EQ(closeNormally(program, window).status, 0);
}
