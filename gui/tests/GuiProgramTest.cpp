// zorbix-gui as a whole, staged, as root, on Xvfb, over the real libraries and the
// simulated machine: its exit codes, the debug log, the locale rules and the close
// confirmation. Screenshots go to build/gui-screenshots.
#include "GuiHarness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using namespace GuiTest;

namespace
{

const std::string ENGLISH_TITLE = "Zorbix Diagnostics Version 2.9.0";
const std::string GERMAN_TITLE = "Zorbix Diagnose Version 2.9.0";
const char* const LOCK_FIFO = "/var/tmp/_atknwroexf_";

// A stage copy whose controller logs at the information level.
class GuiStage : public Stage
{
public:
    // The base builds the private copy first, so root() can be used here. A log that came with the
    // copy is removed, since the tests read the log from its first line and some expect none at
    // all.
    GuiStage()
    {
        // readyMainWindow waits for a line written at this level; with less logging it would
        // return an empty string though the window is there.
        setController("DebugLog", "DIAG_INFORMATION");
        std::error_code ignored;
        fs::remove(root() + "/log/RuzorErezi.log", ignored);
        fs::create_directories(root() + "/log");
    }
};

GuiProgram::Options english(std::vector<std::string> args = {})
{
    GuiProgram::Options options;
    options.args = std::move(args);
    // C.UTF-8 names no language, so the program falls back to English and its windows can be found
    // by ENGLISH_TITLE.
    options.environment = {{"LANG", "C.UTF-8"}};
    return options;
}

bool exists(const std::string& path)
{
    // lstat looks at the name itself, so a symbolic link counts as present whatever its target is.
    // The results log test depends on this to see that the link was left in place.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The error screen: 558 x 409 (the backdrop's size), centred; closed with its OK button.
std::string errorScreenOtherThan(const std::string& other = "")
{
    // The error screen shares its title with the main window, so the width tells them apart: 558
    // against 819. With two programs running, other names the window to pass over. When no screen
    // came within 60 s, found stays empty, and callers assert on that instead of on the result of
    // eventually.
    std::string found;
    eventually(
        [&]
        {
            for (const std::string& id : windowsNamed(ENGLISH_TITLE))
                if (id != other && windowGeometry(id)[2] == 558)
                    found = id;
            return !found.empty();
        },
        60);
    return found;
}

void pressOk(const std::string& screen)
{
    // The click point is measured from the lower right corner, where the button sits. For 558 x
    // 409 it is 558 - 85 = 473 and 409 - 28 = 381.
    const std::vector<int> geometry = windowGeometry(screen);
    clickAt(screen, geometry[2] - 85, geometry[3] - 28);
}

// Asks the main window to close (File, Exit) and answers the question.
std::string askToClose(const std::string& window, const std::string& questionTitle)
{
    // Returns the question's window, still open, or an empty string when none came within 30 s;
    // the caller then picks the answer by sending alt+y or alt+n to it. The main window must be
    // past discovery, otherwise ctrl+x is lost.
    pressKeys(window, "ctrl+x");
    return waitForWindow("^" + questionTitle + "$", 30);
}

Outcome closeNormally(GuiProgram& program, const std::string& window)
{
    const std::string question = askToClose(window, "Exit");
    // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in
    // a function that returns an Outcome.
    EXPECT_FALSE(question.empty());
    pressKeys(question, "alt+y");
    return program.wait();
}

// "[Sat Mar 01 14:05:09 UTC 2008] : message": English names, the test's time zone.
bool recordMessage(const std::string& line, std::string& message)
{
    static const std::string days = "Mon Tue Wed Thu Fri Sat Sun";
    static const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
    // In the pattern 9 asks for a digit, w and m accept any character until the names are looked
    // up below, and the other characters must match themselves. It is 33 characters long, so the
    // day stands at index 1, the month at 5 and the message starts at 33.
    const std::string pattern = "[www mmm 99 99:99:99 UTC 9999] : ";
    // Checked first because the loop indexes the line up to the pattern's length. On false,
    // message is left as it was.
    if (line.size() < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        const char p = pattern[i];
        const char c = line[i];
        if (p == '9' ? !std::isdigit(static_cast<unsigned char>(c))
                     : (p != 'w' && p != 'm' && c != p))
            return false;
    }
    if (days.find(line.substr(1, 3)) == std::string::npos ||
        months.find(line.substr(5, 3)) == std::string::npos)
        return false;
    message = line.substr(pattern.size());
    return true;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final newline adds no empty entry, but a blank line within the text is kept as an empty
    // string, so indexes into the result match the lines of the log.
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(GuiProgram, StartsAsRootShowsTheMainWindowAndClosesAfterYes)
{
    GuiStage stage;
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, "^" + ENGLISH_TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    EXPECT_TRUE(exists(LOCK_FIFO)) << "the single-instance lock is held";
    screenshot("main-window");
    const std::vector<int> geometry = windowGeometry(window);
    EXPECT_EQ(geometry[2], 819); // four fifths of 1024 x 768, no window manager to maximize
    EXPECT_EQ(geometry[3], 614);

    const std::string question = askToClose(window, "Exit");
    ASSERT_FALSE(question.empty());
    screenshot("close-question");
    // Taken before the key press, so the measured span covers the answer, the delay and the exit.
    // The bound of 1900 ms leaves 100 ms of slack below the 2 s.
    const auto answered = std::chrono::steady_clock::now();
    pressKeys(question, "alt+y");
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The window closes 2 s after the answer.
    EXPECT_GE(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(1900));
    EXPECT_FALSE(exists(LOCK_FIFO)) << "the lock is released at exit";
    EXPECT_EQ(outcome.err, "");
}

TEST(GuiProgram, NoKeepsTheWindowAndTheNextCloseAsksAgain)
{
    GuiStage stage;
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, "^" + ENGLISH_TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    const std::string question = askToClose(window, "Exit");
    ASSERT_FALSE(question.empty());
    pressKeys(question, "alt+n");
    // The first question has to be gone before the window is asked again, or the next search for
    // the title Exit could find the old one and send the answer there.
    ASSERT_TRUE(waitUntilGone(question));
    EXPECT_TRUE(program.running());
    EXPECT_EQ(windowName(window), ENGLISH_TITLE);
    const Outcome outcome = closeNormally(program, window);
    EXPECT_EQ(outcome.status, 0);
}

TEST(GuiProgram, TheCloseBoxAsksTheSameQuestion)
{
    GuiStage stage;
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, "^" + ENGLISH_TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    requestClose(window);
    const std::string question = waitForWindow("^Exit$", 30);
    ASSERT_FALSE(question.empty());
    pressKeys(question, "alt+n");
    ASSERT_TRUE(waitUntilGone(question));
    EXPECT_TRUE(program.running()) << "No keeps the window";
    requestClose(window);
    const std::string again = waitForWindow("^Exit$", 30);
    ASSERT_FALSE(again.empty());
    pressKeys(again, "alt+y");
    EXPECT_EQ(program.wait().status, 0);
}

TEST(GuiProgram, WithoutADisplayItSaysSoAndEndsWith1)
{
    GuiStage stage;
    GuiProgram::Options options = english();
    options.environment["DISPLAY"] = ":999";
    GuiProgram program(stage, options);
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("zorbix-gui: cannot open the display"), std::string::npos)
        << outcome.err;
    // The record shows that the debug log is already open when the display is tried.
    EXPECT_NE(debugLogOf(stage).find("] : Cannot open the display\n"), std::string::npos);
    EXPECT_FALSE(exists(LOCK_FIFO)) << "nothing was taken";
}

TEST(GuiProgram, DebugLogLayout)
{
    GuiStage stage;
    // The settings conflict on purpose: the argument de beats the environment, and XX is reported
    // as unsupported and changes nothing, so the window has the German title.
    stage.setController("GUI_LOCALE", "XX");
    GuiProgram::Options options = english({"de"});
    // Set but empty, LC_ALL is passed over and LC_MESSAGES supplies the default locale fr_FR ahead
    // of LANG. The environment record still lists it, with nothing after the equals sign.
    options.environment["LC_ALL"] = "";
    options.environment["LC_MESSAGES"] = "fr_FR.UTF-8";
    GuiProgram program(stage, options);
    const std::string window = waitForWindow("^" + GERMAN_TITLE + "$");
    ASSERT_FALSE(window.empty()) << program.err();
    program.terminate();

    const std::vector<std::string> log = lines(debugLogOf(stage));
    const std::string dashes(42, '-');
    ASSERT_GE(log.size(), 8u) << debugLogOf(stage);
    EXPECT_EQ(log[0], "BEGIN LOGGING");
    std::string message;
    ASSERT_TRUE(recordMessage(log[1], message)) << log[1];
    EXPECT_EQ(message, dashes);
    EXPECT_EQ(log[2], "Environment Information : ");
    const std::string environmentStart = "{os.name=Linux, os.version=";
    // Only the two ends of the line are compared, because the values between them, such as the
    // architecture, depend on the machine. The 42 dashes follow the closing brace with no line
    // break.
    const std::string environmentEnd =
        ", LANG=C.UTF-8, LC_ALL=, LC_MESSAGES=fr_FR.UTF-8, user.dir=" + stage.bin() + "}" + dashes;
    EXPECT_EQ(log[3].rfind(environmentStart, 0), 0u) << log[3];
    // The sizes are unsigned: with a shorter line the subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(log[3].size(), environmentEnd.size());
    EXPECT_EQ(log[3].substr(log[3].size() - environmentEnd.size()), environmentEnd);
    EXPECT_NE(log[3].find(", os.arch="), std::string::npos);
    EXPECT_EQ(log[4], "Default locale : fr_FR");
    EXPECT_EQ(log[5], "Locale argument in use - de");
    EXPECT_EQ(log[6], "Override LOCALE setting - XX");
    EXPECT_EQ(log[7], "Override LOCALE setting not supported");
    EXPECT_EQ(log[8], "") << "the collected lines end their record";
}

TEST(GuiProgram, WithoutADebugLogLineNoLogIsWritten)
{
    GuiStage stage;
    stage.setController("DebugLog", "");
    GuiProgram program(stage, english());
    // readyMainWindow would not do here, because it watches the debug log for the end of discovery
    // and no log is written.
    ASSERT_FALSE(waitForWindow("^" + ENGLISH_TITLE + "$").empty()) << program.err();
    program.terminate();
    EXPECT_FALSE(exists(stage.root() + "/log/RuzorErezi.log"));
}

TEST(GuiProgram, WithoutTesselCfgTheLocaleIsDetectedAndTheLogIsOff)
{
    GuiStage stage;
    fs::remove(stage.bin() + "/tessel.cfg");
    GuiProgram::Options options;
    options.environment = {{"LANG", "de_DE.UTF-8"}};
    GuiProgram program(stage, options);
    // The pattern fits the English and the German title, so a wrong language fails in the title
    // comparison, with both texts shown, and not as a timeout.
    const std::string window = waitForWindow("^Zorbix Diagnos");
    ASSERT_FALSE(window.empty()) << program.err();
    EXPECT_EQ(windowName(window), GERMAN_TITLE);
    program.terminate();
    EXPECT_NE(program.wait().err.find("Error in reading DEBUG parameter from tessel.cfg file\n"),
              std::string::npos);
    EXPECT_FALSE(exists(stage.root() + "/log/RuzorErezi.log"));
}

TEST(GuiProgram, LocaleRules)
{
    // In the SLES 9 row the argument fr would choose French, but the issue text matches, so
    // LC_CTYPE de_DE.UTF-8, cut at its dot, gives de_DE and the German title. POSIX has no dot to
    // cut at, so English is used although LANG is German. With Server 10 in the issue text,
    // LC_CTYPE has no effect.
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> environment;
        const char* issue; // null: the machine's own /etc/issue
        const char* guiLocale;
        std::string title;
        const char* logLine;
    } cases[] = {
        {"German environment", {}, {{"LANG", "de_DE.UTF-8"}}, nullptr, "", GERMAN_TITLE, nullptr},
        {"argument over the environment",
         {"en"},
         {{"LANG", "de_DE.UTF-8"}},
         nullptr,
         "",
         ENGLISH_TITLE,
         "Locale argument in use - en"},
        {"zh outside CN",
         {},
         {{"LANG", "zh_TW.UTF-8"}},
         nullptr,
         "",
         ENGLISH_TITLE,
         "Non CN zh locale found. Country code - TW"},
        {"an argument that is no language",
         {"--display=:0"},
         {{"LANG", "de_DE.UTF-8"}},
         nullptr,
         "",
         GERMAN_TITLE,
         "Locale argument not valid, ignored - --display=:0"},
        {"SLES 9 after the argument",
         {"fr"},
         {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "de_DE.UTF-8"}},
         "Welcome to SUSE LINUX Enterprise Server 9 (i586) - Kernel \\r (\\l).\n",
         "",
         GERMAN_TITLE,
         "SLES9 lang_country - de_DE"},
        {"SLES 9 without a dot in LC_CTYPE",
         {},
         {{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "POSIX"}},
         "SUSE LINUX Enterprise Server 9\n",
         "",
         ENGLISH_TITLE,
         "SLES9 found but empty lang_country returned. Using default locale - en"},
        {"not SLES 9",
         {},
         {{"LANG", "en_US.UTF-8"}, {"LC_CTYPE", "de_DE.UTF-8"}},
         "SUSE LINUX Enterprise Server 10\n",
         "",
         ENGLISH_TITLE,
         nullptr},
        {"GUI_LOCALE wins",
         {"en"},
         {{"LANG", "en_US.UTF-8"}},
         nullptr,
         "de",
         GERMAN_TITLE,
         "Override LOCALE setting - de"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuiStage stage;
        stage.setController("GUI_LOCALE", c.guiLocale);
        // Declared before program and so destroyed after it: the replaced /etc/issue stays in
        // place for the program's whole life.
        std::unique_ptr<IssueFile> issue;
        if (c.issue != nullptr)
            issue = std::make_unique<IssueFile>(c.issue);
        GuiProgram::Options options;
        options.args = c.args;
        options.environment = c.environment;
        GuiProgram program(stage, options);
        const std::string window = waitForWindow("^Zorbix Diagnos");
        ASSERT_FALSE(window.empty()) << program.err();
        EXPECT_EQ(windowName(window), c.title);
        program.terminate();
        if (c.logLine != nullptr)
        {
            const auto log = lines(debugLogOf(stage));
            // Entire lines are compared, so the message has to stand on a line of its own, without
            // a time stamp in front.
            EXPECT_NE(std::find(log.begin(), log.end(), c.logLine), log.end()) << debugLogOf(stage);
        }
    }
}

// Sets one key of the stage's English catalogue.
void setCatalogue(const Stage& stage, const std::string& key, const std::string& value)
{
    const std::string path = stage.bin() + "/Nabrisk.properties";
    std::string text;
    for (const std::string& line : lines(readText(path)))
        if (line.compare(0, key.size() + 1, key + "=") != 0)
            text += line + "\n";
    writeText(path, text + key + "=" + value + "\n");
}

TEST(GuiProgram, ResultsLogDeletedAtStartUpOnlyWhenItIsRootsRegularFile)
{
    {
        GuiStage stage;
        // Blanks around the value and capital letters must not matter: this still counts as true.
        setCatalogue(stage, "application.reslog.delete.startup", " TRUE ");
        writeText(stage.root() + "/log/RuzorEreziResults.xml", "<DiagnosticResults/>");
        GuiProgram program(stage, english());
        ASSERT_FALSE(waitForWindow("^" + ENGLISH_TITLE + "$").empty()) << program.err();
        program.terminate();
        EXPECT_FALSE(exists(stage.root() + "/log/RuzorEreziResults.xml"));
        EXPECT_EQ(debugLogOf(stage).find("Exception during intializing log"), std::string::npos);
    }
    {
        GuiStage stage;
        setCatalogue(stage, "application.reslog.delete.startup", "true");
        writeText(stage.root() + "/kept.xml", "kept");
        // Neither the link nor the file it points to may be removed: exists() sees the link
        // itself, and the target is checked by its text. The refusal is logged and start-up goes
        // on.
        fs::create_symlink(stage.root() + "/kept.xml", stage.root() + "/log/RuzorEreziResults.xml");
        GuiProgram program(stage, english());
        ASSERT_FALSE(waitForWindow("^" + ENGLISH_TITLE + "$").empty()) << program.err();
        program.terminate();
        EXPECT_TRUE(exists(stage.root() + "/log/RuzorEreziResults.xml"));
        EXPECT_EQ(readText(stage.root() + "/kept.xml"), "kept");
        EXPECT_NE(debugLogOf(stage).find("] : Exception during intializing log - "),
                  std::string::npos);
    }
    {
        GuiStage stage;
        // From bin, ../log/.. is the stage's root and the next step up is its parent, so this path
        // lies outside the stage. The program logs an exception and still shows its window.
        setCatalogue(stage, "application.reslog.path", "../log/../../escape.xml");
        GuiProgram program(stage, english());
        ASSERT_FALSE(waitForWindow("^" + ENGLISH_TITLE + "$").empty())
            << "starts without it" << program.err();
        program.terminate();
        EXPECT_NE(debugLogOf(stage).find("] : Exception during intializing log - "),
                  std::string::npos);
    }
}

TEST(GuiProgram, UpdatePackageInstallingEndsWith112AfterTheErrorScreen)
{
    GuiStage stage;
    writeText("/var/lock/.qlinst", "");
    GuiProgram program(stage, english());
    // Once the screen shows, the check has been made, so the marker is removed straight away.
    // Doing it ahead of the assertion keeps a failure here from leaving the marker to later tests.
    const std::string screen = errorScreenOtherThan();
    ::unlink("/var/lock/.qlinst");
    ASSERT_FALSE(screen.empty()) << program.err();
    screenshot("error-screen");
    const std::vector<int> geometry = windowGeometry(screen);
    // Centred on 1024 x 768: (1024 - 558) / 2 = 233, and (768 - 409) / 2 = 179.5, cut to 179.
    EXPECT_EQ(geometry, (std::vector<int>{233, 179, 558, 409}));
    EXPECT_TRUE(program.running()) << "the screen stays until closed";
    pressOk(screen);
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 112);
    EXPECT_FALSE(exists(LOCK_FIFO)) << "the lock taken before the check is released";
}

TEST(GuiProgram, SecondInstanceEndsWith111AndTheFirstKeepsItsLock)
{
    GuiStage stage;
    GuiProgram first(stage, english());
    const std::string window = readyMainWindow(stage, "^" + ENGLISH_TITLE + "$");
    ASSERT_FALSE(window.empty()) << first.err();
    // Started only when the first is fully up, so that the lock is surely held. Both programs
    // share one stage and so one debug log.
    GuiProgram second(stage, english());
    const std::string screen = errorScreenOtherThan(window);
    ASSERT_FALSE(screen.empty()) << second.err();
    pressOk(screen);
    const Outcome outcome = second.wait();
    EXPECT_EQ(outcome.status, 111);
    EXPECT_TRUE(exists(LOCK_FIFO)) << "the second instance removes nothing";
    EXPECT_NE(debugLogOf(stage).find("] : GUI instance already running\n"), std::string::npos);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(closeNormally(first, window).status, 0);
}

TEST(GuiProgram, UnprivilegedUserEndsWith102WithoutTakingTheLock)
{
    GuiStage stage;
    GuiProgram::Options options = english();
    options.asNobody = true;
    GuiProgram program(stage, options);
    const std::string screen = errorScreenOtherThan();
    ASSERT_FALSE(screen.empty()) << program.err();
    // Checked while the error screen is still open, so it shows that the lock is not held at that
    // point, not just that it was freed at exit.
    EXPECT_FALSE(exists(LOCK_FIFO));
    pressOk(screen);
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 102);
    // The stage's log directory is root's: the log is skipped, and said so once.
    EXPECT_NE(outcome.err.find("Couldn't create RuzorErezi.log File"), std::string::npos)
        << outcome.err;
}

TEST(GuiProgram, MissingLibraryOperationOrPictureEndsWith101)
{
    struct Case
    {
        const char* name;
        // Damages the private copy before the program starts. Copying libKeyguard.so over the
        // other library gives a file that loads but lacks the wanted functions; mode 0775 leaves
        // the content intact but lets the group write to it.
        std::function<void(const Stage&)> breakIt;
        const char* logText;
    } cases[] = {
        {"no libKeyguard", [](const Stage& s) { fs::remove(s.bin() + "/libKeyguard.so"); },
         "library Keyguard"},
        {"no libZRMInterface", [](const Stage& s) { fs::remove(s.bin() + "/libZRMInterface.so"); },
         "library ZRMInterface"},
        {"a library without the operations",
         [](const Stage& s)
         {
             fs::copy_file(s.bin() + "/libKeyguard.so", s.bin() + "/libZRMInterface.so",
                           fs::copy_options::overwrite_existing);
         },
         "does not provide ZRM_InterfaceManager_initialize"},
        {"a library others may write",
         [](const Stage& s) { ::chmod((s.bin() + "/libZRMInterface.so").c_str(), 0775); },
         "library ZRMInterface"},
        {"a missing picture", [](const Stage& s) { fs::remove(s.bin() + "/images/ok.gif"); },
         "Exception while loading images is "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GuiStage stage;
        c.breakIt(stage);
        GuiProgram program(stage, english());
        const std::string screen = errorScreenOtherThan();
        ASSERT_FALSE(screen.empty()) << program.err();
        pressOk(screen);
        const Outcome outcome = program.wait();
        EXPECT_EQ(outcome.status, 101);
        // The exit code is 101 in each row, so the log text has to tell the causes apart. A
        // missing and a group-writable libZRMInterface share one text.
        EXPECT_NE(debugLogOf(stage).find(c.logText), std::string::npos) << debugLogOf(stage);
        EXPECT_FALSE(exists(LOCK_FIFO));
    }
}

TEST(GuiProgram, ErrorScreenWithoutPicturesIsBlueAndOfTheDefaultSize)
{
    GuiStage stage;
    // Without this picture the screen must keep the size and place it has with it. The colour is
    // left to the screenshot, to be judged by eye.
    fs::remove(stage.bin() + "/images/vorn_logo.gif");
    GuiProgram program(stage, english());
    const std::string screen = errorScreenOtherThan();
    ASSERT_FALSE(screen.empty()) << program.err();
    screenshot("error-screen-without-pictures");
    EXPECT_EQ(windowGeometry(screen), (std::vector<int>{233, 179, 558, 409}));
    pressOk(screen);
    EXPECT_EQ(program.wait().status, 101);
    EXPECT_NE(debugLogOf(stage).find("] : Exception while loading images is "), std::string::npos);
}

TEST(GuiProgram, RefusedLockNamesEndWith110)
{
    GuiStage stage;
    // The replacement library comes from a path set by the build. Its mode is set to 0755
    // afterwards, because a library that its group may write can be refused for that alone, which
    // would end with 101 instead of 110.
    fs::copy_file(ZORBIXGUI_REFUSING_KEYGUARD, stage.bin() + "/libKeyguard.so",
                  fs::copy_options::overwrite_existing);
    ::chmod((stage.bin() + "/libKeyguard.so").c_str(), 0755);
    GuiProgram program(stage, english());
    const std::string screen = errorScreenOtherThan();
    ASSERT_FALSE(screen.empty()) << program.err();
    pressOk(screen);
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 110);
    EXPECT_NE(debugLogOf(stage).find("] : Initializing locknames failed\n"), std::string::npos);
}
