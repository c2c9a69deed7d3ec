// The menu commands: dispatch by entry, the About text, where the user guide is, and the
// desktop asked through an XDG association set up in a private directory.
#include "gui/save/MenuCommands.h"
#include "gui/save/tests/RunProgram.h"

#include "testsupport/Eventually.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ZorbixGui;

// Commands are looked up by the address of the entry. Three of the four entries share the label
// "Same", so a lookup by label could not give About, Exit and nothing for them.
TEST(MenuDispatch, EntriesWithTheSameLabelKeepTheirOwnCommands)
{
    // Two entries whose catalogue labels are equal: only their identities tell them apart.
    struct Entry
    {
        std::string label;
    } about{"Same"}, exitEntry{"Same"}, guide{"User Guide"}, other{"Same"};
    MenuDispatch dispatch;
    dispatch.attach(&about, MenuCommand::About);
    dispatch.attach(&exitEntry, MenuCommand::Exit);
    dispatch.attach(&guide, MenuCommand::UserGuide);
    EXPECT_EQ(dispatch.commandOf(&about), MenuCommand::About);
    EXPECT_EQ(dispatch.commandOf(&exitEntry), MenuCommand::Exit);
    EXPECT_EQ(dispatch.commandOf(&guide), MenuCommand::UserGuide);
    // Never attached, so it has no command even though its label equals that of two attached
    // entries.
    EXPECT_EQ(dispatch.commandOf(&other), std::nullopt);
}

TEST(MenuDispatch, AboutMessageIsTheVersionedNameAndTheCatalogueText)
{
    // Returns an unknown key unchanged, so asking for the wrong key would show up in the message.
    const auto catalogue = [](const std::string& key)
    { return key == "application.about.message" ? std::string("Hardware diagnostics") : key; };
    EXPECT_EQ(aboutMessage("Zorbix Diagnostics Version 2.9.0", catalogue),
              "Zorbix Diagnostics Version 2.9.0\nHardware diagnostics");
}

namespace
{

// Resolves the links in a path, so that expected values still match when the temporary directory
// is itself reached through one. realpath allocates the result, which is copied and then freed; a
// path that cannot be resolved gives an empty string.
std::string real(const std::string& path)
{
    char* r = ::realpath(path.c_str(), nullptr);
    std::string text = r != nullptr ? r : "";
    std::free(r);
    return text;
}

} // namespace

TEST(UserGuide, UriNamesThePageUnderTheResolvedWorkingDirectory)
{
    TempDir dir;
    // The blank in the name must come out as %20 in the URI.
    ASSERT_EQ(::mkdir(dir.file("opt x").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("opt x/docs").c_str(), 0755), 0);
    dir.write("opt x/docs/ug.htm", "<html></html>");
    ASSERT_EQ(::symlink("opt x", dir.file("link").c_str()), 0);
    dir.write("outside.htm", "<html></html>");
    // The link lies in docs, but its target is two levels up, at the top of the temporary
    // directory. The target exists, so the page can be refused only for where it leads.
    ASSERT_EQ(::symlink("../../outside.htm", dir.file("opt x/docs/out.htm").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.file("opt x/docs/sub").c_str(), 0755), 0);
    const std::string base = "file://" + real(dir.path());

    struct Case
    {
        std::string workingDirectory;
        std::string ugPath;
        std::optional<std::string> uri;
    };
    // Each row without a URI fails for a reason of its own. "/docs/../../outside.htm" names a file
    // that does exist, so it is turned down for leaving the directory and not for being absent.
    const Case cases[] = {
        {dir.file("opt x"), "/docs/ug.htm", base + "/opt%20x/docs/ug.htm"},
        {dir.file("link"), "/docs/ug.htm", base + "/opt%20x/docs/ug.htm"}, // links resolved
        {dir.file("opt x"), "/docs/missing.htm", std::nullopt},
        {dir.file("opt x"), "/docs/out.htm", std::nullopt}, // a link out of docs
        {dir.file("opt x"), "/docs/../../outside.htm", std::nullopt},
        {dir.file("opt x"), "/docs/sub", std::nullopt},   // not a file
        {dir.file("opt x"), "docs/ug.htm", std::nullopt}, // must start with "/"
        {dir.file("gone"), "/docs/ug.htm", std::nullopt}, // no working directory
    };
    for (const Case& c : cases)
        EXPECT_EQ(userGuideUri(c.workingDirectory, c.ugPath), c.uri)
            << c.workingDirectory << " " << c.ugPath;
}

namespace
{

class RecordingLauncher : public DesktopLauncher
{
public:
    std::vector<std::string> uris;
    // What openHtm reports back; a test sets it to false to play a desktop that fails.
    bool answer = true;
    bool openHtm(const std::string& uri) override
    {
        uris.push_back(uri);
        return answer;
    }
};

} // namespace

TEST(UserGuide, TheDesktopIsAskedOnlyForAPageThatExists)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("docs").c_str(), 0755), 0);
    dir.write("docs/ug.htm", "<html></html>");
    RecordingLauncher launcher;
    EXPECT_TRUE(openUserGuide(launcher, dir.path(), "/docs/ug.htm"));
    // The page is missing, so the launcher must not be called; the list of URIs below proves it.
    EXPECT_FALSE(openUserGuide(launcher, dir.path(), "/docs/none.htm"));
    launcher.answer = false;
    // The page exists and the launcher is asked, but its false must be passed on.
    EXPECT_FALSE(openUserGuide(launcher, dir.path(), "/docs/ug.htm"));
    // Two entries for three calls: the first and the third.
    EXPECT_EQ(launcher.uris,
              (std::vector<std::string>{"file://" + real(dir.path()) + "/docs/ug.htm",
                                        "file://" + real(dir.path()) + "/docs/ug.htm"}));
}

namespace
{

// A private desktop: its own MIME globs, applications and defaults, nothing of the system's.
class PrivateDesktop
{
public:
    // Builds the directories and then points this process's XDG variables at them. The variables
    // are not put back, and GIO must not have read the desktop yet, so make this object first in a
    // test. EXPECT is used because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    explicit PrivateDesktop(bool withBrowser)
    {
        // A parent comes before its children, as mkdir makes one level at a time. "system" stays
        // empty and later takes the place of the system-wide data and configuration directories.
        for (const char* d : {"data", "data/mime", "data/applications", "config", "system"})
            EXPECT_EQ(::mkdir(m_dir.file(d).c_str(), 0755), 0);
        // Both forms of the glob table say the same; globs2 puts a weight, here 50, in front of
        // each rule.
        m_dir.write("data/mime/globs2", "50:text/html:*.htm\n50:text/html:*.html\n");
        m_dir.write("data/mime/globs", "text/html:*.htm\ntext/html:*.html\n");
        if (withBrowser)
        {
            // The script writes its argument count and then each argument on its own line, so a
            // single "/a b" gives "1" and "/a b". It writes to a .tmp file and renames it, so the
            // record appears whole and a waiting test cannot read half of it.
            const std::string browser = m_dir.write(
                "browser.sh", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + record() +
                                  ".tmp\" && mv \"" + record() + ".tmp\" \"" + record() + "\"\n");
            // Without the execute bit the program named in Exec could not be started.
            EXPECT_EQ(::chmod(browser.c_str(), 0755), 0);
            m_dir.write("data/applications/zorbix-test-browser.desktop",
                        "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + browser +
                            " %u\nMimeType=text/html;\n");
            // Names the entry above as the default for text/html, the type that the globs give to
            // .htm files.
            m_dir.write("config/mimeapps.list",
                        "[Default Applications]\ntext/html=zorbix-test-browser.desktop\n");
        }
        ::setenv("XDG_DATA_HOME", m_dir.file("data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", m_dir.file("system").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", m_dir.file("system").c_str(), 1);
        // No session bus: GIO would announce the launch there, or start one.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + m_dir.file("no-bus")).c_str(), 1);
    }
    // The file exists only once the browser script has run to its end.
    std::string record() const { return m_dir.file("launched.txt"); }

private:
    TempDir m_dir;
};

} // namespace

// GIO reads the desktop once per process; each test runs in a process of its own.
TEST(GioDesktopLauncher, StartsTheAssociatedProgramWithTheUriAsOneArgument)
{
    // Comes before the launcher, since the constructor sets the environment that GIO reads.
    PrivateDesktop desktop(true);
    TempDir top;
    // The blank would split the path into two arguments if it were passed on unquoted, and the
    // recorded count would be 2.
    ASSERT_EQ(::mkdir(top.file("a b").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(top.file("a b/docs").c_str(), 0755), 0);
    top.write("a b/docs/ug.htm", "<html></html>");
    const std::string dir = top.file("a b");
    std::vector<std::string> log;
    GioDesktopLauncher launcher([&](DebugLevel, const std::string& text) { log.push_back(text); });
    ASSERT_TRUE(openUserGuide(launcher, dir, "/docs/ug.htm")) << ::testing::PrintToString(log);
    // The browser is a process of its own and may write its record after openUserGuide has
    // returned, so the record is polled.
    ASSERT_TRUE(TestSupport::eventually([&] { return !readFile(desktop.record()).empty(); }, 30));
    // GIO hands a local file URI to a "%u" program as its path: one argument, blank and all.
    EXPECT_EQ(readFile(desktop.record()), "1\n" + real(dir) + "/docs/ug.htm\n");
}

TEST(GioDesktopLauncher, NoAssociationIsAFailureAndStartsNothing)
{
    // The file types are still known, but no application is set up to open them.
    PrivateDesktop desktop(false);
    std::vector<std::string> log;
    GioDesktopLauncher launcher([&](DebugLevel, const std::string& text) { log.push_back(text); });
    // Calls openHtm directly, so openUserGuide's check for the page plays no part and the failure
    // comes from the absent association.
    EXPECT_FALSE(launcher.openHtm("file:///nowhere/ug.htm"));
    EXPECT_EQ(log, std::vector<std::string>{"No program is associated with .htm files"});
}
