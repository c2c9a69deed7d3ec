/*
 * Carries the program from its command line to its exit code. main stores the language argument,
 * creates the one application object and runs initialize, which opens the display and works
 * through the start-up steps up to the event loop. The code it returns decides whether an error
 * screen follows; then the shutdown runs in a fixed order and ends the process. A close request
 * goes through confirmClose, and destroying the main window is what ends the loop.
 */
#include "gui/ui/RuzorEreziMain.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/bridge/Keyguard.h"
#include "gui/bridge/LibraryLoadError.h"
#include "gui/bridge/User.h"
#include "gui/log/XMLFileLog.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/DisplayThread.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/LocaleChoice.h"
#include "gui/ui/SplashScreenDisplay.h"
#include "gui/ui/StartupRules.h"
#include "gui/utils/SystemUtility.h"

#include "common/UpdatePackage.h"

#include <unistd.h>

#include <cstdio>

namespace ZorbixGui
{

const char* const RuzorEreziMain::PASSED = "passed";
const char* const RuzorEreziMain::FAILED = "failed";
const char* const RuzorEreziMain::ABORT = "aborted";
const char* const RuzorEreziMain::WARN = "warning";
const char* const RuzorEreziMain::INFO = "information";
const char* const RuzorEreziMain::ERROR = "error";
const char* const RuzorEreziMain::SUSPENDED = "suspended";
const char* const RuzorEreziMain::EXECUTING = "executing";
const char* const RuzorEreziMain::COMPLETED = "completed";
const char* const RuzorEreziMain::DEVICEOK = "deviceok";
const char* const RuzorEreziMain::TESTOK = "testok";
const char* const RuzorEreziMain::TESTWARN = "testwarn";
const char* const RuzorEreziMain::STATUS_OK = "0";
const char* const RuzorEreziMain::STATUS_ABORTED = "1";
// The part before the equals sign is INSTANCE_LOCK_KEY: the entry registers the lock name, the key
// takes and releases the lock, so change the two together.
const char* const RuzorEreziMain::INSTANCE_LOCK_ENTRY = "jufeljmt=_atknwroexf_";
const char* const RuzorEreziMain::INSTANCE_LOCK_KEY = "jufeljmt";

// Must be set before the first getInstance call, since the constructor reads it once to choose the
// language.
std::optional<std::string> RuzorEreziMain::s_languageArgument;
std::string RuzorEreziMain::s_lc;

namespace
{

const char* const TESSEL_CFG = "tessel.cfg";
const char* const DEBUG_LOG_PATH = "../log/RuzorErezi.log";

// The exit status when the program cannot start for a reason that has no start-up code:
// no display connection (it cannot show anything, not even its error screen), or an
// unexpected error.
const int CANNOT_START = 1;

void printError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

} // namespace

DebugLog& RuzorEreziMain::debugLog()
{
    // Never destroyed: the program ends with _exit, and workers may still log.
    static DebugLog* log = new DebugLog();
    return *log;
}

void RuzorEreziMain::printDebug(const std::string& message, const std::string& level)
{
    debugLog().print(message, level);
}

void RuzorEreziMain::printDebug(const std::exception& error, const std::string& level)
{
    debugLog().print(error, level);
}

RuzorEreziMain& RuzorEreziMain::getInstance()
{
    // Made on the start-up thread before any other thread exists; never destroyed.
    static RuzorEreziMain* instance = new RuzorEreziMain();
    return *instance;
}

RuzorEreziMain::RuzorEreziMain() : sessMgr(SessionManager::getInstance())
{
    // The debug log is not open yet, so these lines and those of the locale choice are buffered
    // until setupDebugLog passes them to open.
    const std::string newline = SystemUtility::getOsNewline();
    for (const std::string& line : environmentBlock(environmentFacts()))
        m_preInitLogBuffer += line + newline;

    LocaleInputs inputs;
    inputs.argument = s_languageArgument;
    inputs.defaultLocale = defaultLocale();
    // Handed over as functions, not results, so they run only if chooseLocale calls them.
    inputs.isSles9 = &SystemUtility::isOsSles9;
    inputs.langAndCountry = &SystemUtility::getLangAndCountry;
    inputs.tesselLines = readLines(TESSEL_CFG, inputs.tesselError);
    const LocaleChoice choice = chooseLocale(inputs);
    for (const std::string& line : choice.lines)
        m_preInitLogBuffer += line + newline;
    // Set before the catalogue is loaded, as load takes the language from here; the help path and
    // the object model use it later.
    s_lc = choice.language;

    m_resources = Catalogue::load(".", s_lc, inputs.defaultLocale);
    if (!m_resources.isLoaded())
        printError("zorbix-gui: no message catalogue " + std::string(Catalogue::BASE_NAME) +
                   " in the working directory; the texts show their keys");
    m_versionedAppName = versionedAppName(m_resources);

    setAppDebugPrinter([](DebugLevel level, const std::string& message)
                       { printDebug(message, debugLevelWord(level)); });
}

void RuzorEreziMain::setupDebugLog()
{
    std::string error;
    const auto lines = readLines(TESSEL_CFG, error);
    // An unreadable file leaves the log unopened, and the start-up goes on without it.
    if (!lines)
    {
        printError("Error in reading DEBUG parameter from tessel.cfg file");
        return;
    }
    const std::string level = DebugLog::levelFromConfig(*lines);
    debugLog().setLevel(level);
    // With DIAG_NO no file is opened, and the buffered start-up lines are not written.
    if (level != DebugLog::DIAG_NO)
        debugLog().open(DEBUG_LOG_PATH, m_preInitLogBuffer);
}

bool RuzorEreziMain::isQlnRunning()
{
    return VornDiags::Common::isUpdatePackageInstalling(
        VornDiags::Common::UPDATE_PACKAGE_LOCK_FILE);
}

void RuzorEreziMain::endWithCode(int code)
{
    // Stored first, because destroying the window makes its handler quit the loop, after which
    // startUp returns this value. Without a window only a running loop is left to stop.
    m_endCode = code;
    if (m_shell != nullptr)
        gtk_widget_destroy(m_shell);
    else if (gtk_main_level() > 0)
        gtk_main_quit();
}

int RuzorEreziMain::initialize()
{
    // 1. Debug log.
    setupDebugLog();

    // 2. Display and main window. GTK parses none of the program's arguments.
    int gtkArgc = 1;
    char name[] = "zorbix-gui";
    char* gtkArgvData[] = {name, nullptr};
    char** gtkArgv = gtkArgvData;
    // Unlike gtk_init, this returns on failure instead of ending the process, so the cause can be
    // logged and a code returned.
    if (!gtk_init_check(&gtkArgc, &gtkArgv))
    {
        printError("zorbix-gui: cannot open the display");
        printDebug("Cannot open the display", DebugLog::DIAG_ERROR);
        return CANNOT_START;
    }
    // Comes before startUp because the picture step reads this window's style.
    createShell();

    try
    {
        return startUp();
    }
    catch (const LibraryLoadError& error)
    {
        printDebug(error.what(), DebugLog::DIAG_ERROR);
        return LINK_ERROR;
    }
    catch (const std::exception& error)
    {
        // No start-up code stands for it: said on the error stream, never a crash.
        printError(std::string("zorbix-gui: cannot start: ") + error.what());
        printDebug(std::string("Caught Exception in start-up : ") + error.what(),
                   DebugLog::DIAG_ERROR);
        return CANNOT_START;
    }
}

void RuzorEreziMain::createShell()
{
    m_display = gdk_display_get_default();
    installGtkDisplayPoster();
    m_shell = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Runs however the window is destroyed: the null pointer tells the other methods it is gone,
    // and gtk_main_quit is called only if a loop runs, since the window can also go during
    // start-up.
    g_signal_connect(m_shell, "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer self)
                                {
                                    static_cast<RuzorEreziMain*>(self)->m_shell = nullptr;
                                    if (gtk_main_level() > 0)
                                        gtk_main_quit();
                                }),
                     this);
}

// The order matters: the checks for rights, a second instance and an update come before the
// results log and the window's content are touched, so a refused start leaves them alone.
int RuzorEreziMain::startUp()
{
    // 3. libZRMInterface.
    InterfaceManager::getInstance();

    // 4. Root.
    if (!User().hasAllRights())
        return NOT_ADMIN;

    // 5. Single instance.
    Keyguard& keyguard = Keyguard::getInstance();
    if (!keyguard.setKeyLockNames({INSTANCE_LOCK_ENTRY}))
    {
        printDebug("Initializing locknames failed", DebugLog::DIAG_ERROR);
        return LOCKINIT_ERROR;
    }
    // False means the lock is already taken. Once taken here, it is kept until main releases it
    // after the loop.
    if (!keyguard.testAndSet(INSTANCE_LOCK_KEY))
    {
        printDebug("GUI instance already running", DebugLog::DIAG_ERROR);
        return GUI_INSTANCE_FOUND;
    }

    // 6. Update package.
    if (isQlnRunning())
        return QLN_RUNNING;

    // 7. Pictures, transparent pixels in the list background.
    try
    {
        GtkStyle* style = gtk_widget_get_style(m_shell);
        ImageRepository::loadImages(style->base[GTK_STATE_NORMAL]);
    }
    catch (const std::exception&)
    {
        return LINK_ERROR;
    }

    // 8. Help texts of the language.
    m_helpHandler =
        std::make_unique<HelpTextHandler>("./help/" + s_lc, "./help.lst", appDebugPrinter());
    m_helpHandler->initialize(true);

    // 9. Results log.
    setupResultsLog();

    // 10. Main window.
    initializeGui();

    // 11. The object model's language.
    InterfaceManager::getInstance().initialize(s_lc);

    // 12 and 13. Discovery, the selection tree and the configuration tab.
    const int discovered = discoverAndFill();
    if (discovered >= 0)
        return discovered;

    // 14. Event loop, until the main window is destroyed.
    if (m_shell != nullptr)
        gtk_main();
    // Stays 0 after an ordinary close; endWithCode is what puts another value here.
    return m_endCode;
}

void RuzorEreziMain::setupResultsLog()
{
    try
    {
        const ResultsLogSettings settings = resultsLogSettings(m_resources);
        if (settings.deleteAtStartup)
            deleteOldResultsLog(settings.path);
        auto log =
            std::make_unique<XMLFileLog>(settings.path, settings.maxBytes, appDebugPrinter());
        // The log becomes the member only once init has succeeded; after an exception m_resultLog
        // is not replaced, m_logHealth is false and the start-up goes on.
        log->init(true);
        m_resultLog = std::move(log);
    }
    catch (const std::exception& error)
    {
        m_logHealth = false;
        printDebug(std::string("Exception during intializing log - ") + error.what(),
                   DebugLog::DIAG_ERROR);
    }
}

void RuzorEreziMain::handleError(int code)
{
    SplashScreenDisplay screen(*this, m_display);
    screen.openSplashErrorScreen(text(startupMessageKey(code)));
}

bool RuzorEreziMain::confirmClose()
{
    const std::string question = closeQuestion(m_resources, sessMgr.isTestStillRunning(),
                                               sessMgr.getNumberOfQueuedRequests());
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(m_shell), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s", question.c_str());
    gtk_window_set_title(GTK_WINDOW(box), text("closeapp.dlgbox.title").c_str());
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    // GTK_RESPONSE_NONE: the box went with its parent already.
    if (answer != GTK_RESPONSE_NONE)
        gtk_widget_destroy(box);
    // No and closing the box both count as a refusal.
    if (answer != GTK_RESPONSE_YES)
        return false;
    // Tests are aborted only after a Yes. When all could be aborted, the wait is 2000 * 1000
    // microseconds, 2 seconds; otherwise the warning below is shown and false keeps the window
    // open.
    if (abortAllTests())
    {
        // The display thread waits; the window does not repaint meanwhile.
        g_usleep(2000 * 1000);
        return true;
    }
    GtkWidget* warning = gtk_message_dialog_new(
        GTK_WINDOW(m_shell), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text("closeapp.dlgbox.nontermination").c_str());
    gtk_window_set_title(GTK_WINDOW(warning), m_versionedAppName.c_str());
    if (gtk_dialog_run(GTK_DIALOG(warning)) != GTK_RESPONSE_NONE)
        gtk_widget_destroy(warning);
    return false;
}

void RuzorEreziMain::requestClose()
{
    if (m_shell == nullptr)
        return;
    // Stays false if confirmClose throws, so a failed question does not close the window.
    bool close = false;
    guardHandler("close confirmation", [&] { close = confirmClose(); });
    // Checked again: the dialogs handle events while open, so the window may have been destroyed
    // in the meantime.
    if (close && m_shell != nullptr)
        gtk_widget_destroy(m_shell);
}

void RuzorEreziMain::main(int argc, char** argv)
{
    if (argc > 1)
        s_languageArgument = std::string(argv[1]);
    RuzorEreziMain& app = getInstance();
    const int code = app.initialize();
    // Only codes above 100 get an error screen, and it needs an open display: CANNOT_START, 1, and
    // a normal end, 0, go straight to the shutdown.
    if (code > 100 && app.m_display != nullptr)
        app.handleError(code);
    // Hand-offs to the display thread end here, while the display is still open.
    endDisplayHandoffs();
    // exists is asked first so that the shutdown does not create a Keyguard when the start-up
    // ended before using one.
    if (Keyguard::exists() && !Keyguard::getInstance().release(INSTANCE_LOCK_KEY))
        printDebug("GUI instance mutex lock release failed", DebugLog::DIAG_ERROR);
    if (app.m_display != nullptr)
    {
        gdk_display_close(app.m_display);
        app.m_display = nullptr;
    }
    // Closed this late because a failed lock release is still written to it.
    debugLog().close();
    // _exit runs no destructors or exit handlers and does not flush stdio, so the streams are
    // flushed by hand.
    std::fflush(nullptr);
    ::_exit(code);
}

} // namespace ZorbixGui
