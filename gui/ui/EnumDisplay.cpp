/*
 * Shows the modal discovery window while devices are enumerated. open builds it, starts the
 * progress thread and runs GTK events until the window is destroyed; runEnumThread does the
 * discovery and posts completion through doneEnumeration. The progress thread touches the window
 * only through posted tasks. completion, or a confirmed cancel, first stops and joins that thread
 * and then destroys the window, which ends the loop in open.
 */
#include "gui/ui/EnumDisplay.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/bridge/LibraryLoadError.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/ImageRepository.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/SplashScreenDisplay.h"
#include "gui/xml/DiscoverySteps.h"

#include <chrono>

namespace ZorbixGui
{

namespace
{

// The discovery window's size when the logo picture is missing.
const int DEFAULT_WIDTH = 558;
const int DEFAULT_HEIGHT = 409;

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self)
{
    // Starts as true so that an exception swallowed by guardHandler leaves the window open.
    bool holdBack = true;
    guardHandler("discovery window close",
                 [&] { holdBack = static_cast<EnumDisplay*>(self)->closeRequestedForGtk(); });
    return holdBack ? TRUE : FALSE;
}

} // namespace

std::shared_ptr<EnumDisplay> EnumDisplay::create(RuzorEreziMain& parent)
{
    // The object must be owned by a shared_ptr, since open, updateProgress and doneEnumeration
    // call shared_from_this.
    return std::shared_ptr<EnumDisplay>(new EnumDisplay(parent));
}

EnumDisplay::EnumDisplay(RuzorEreziMain& parent) : m_parent(parent), m_display(parent.getDisplay())
{
}

// Destroying a joinable std::thread terminates the process. Joining is no alternative here: the
// thread's callable holds a reference too, so the last one may be released on that very thread.
EnumDisplay::~EnumDisplay()
{
    // The display thread has joined it before letting the window go; a process that
    // ends its start meanwhile never comes here.
    if (m_updateThread.joinable())
        m_updateThread.detach();
}

bool EnumDisplay::open()
{
    // 1. Modal over the main window, with its close handler.
    m_shell = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(m_shell), m_parent.text("enum.discovery").c_str());
    gtk_window_set_modal(GTK_WINDOW(m_shell), TRUE);
    if (m_parent.getShell() != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(m_shell), GTK_WINDOW(m_parent.getShell()));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(m_shell), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(m_shell), FALSE);
    g_signal_connect(m_shell, "delete-event", G_CALLBACK(&onDelete), this);
    m_handle = watchWindow(m_shell);
    m_windowGone = false;
    g_signal_connect(m_shell, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                         static_cast<EnumDisplay*>(self)->m_windowGone = true;
                     }),
                     this);

    // 2. The logo's size, centred on the work area.
    int width = DEFAULT_WIDTH;
    int height = DEFAULT_HEIGHT;
    if (GdkPixbuf* logo = ImageRepository::getImage("vorn_logo"))
    {
        width = gdk_pixbuf_get_width(logo);
        height = gdk_pixbuf_get_height(logo);
    }
    gtk_window_set_default_size(GTK_WINDOW(m_shell), width, height);
    GdkScreen* screen = gtk_widget_get_screen(m_shell);
    GdkRectangle area;
    gdk_screen_get_monitor_geometry(screen, 0, &area);
    // Centres within monitor 0, whose own offset is added. On a 1280 by 1024 monitor at 0, 0 the
    // default size gives x = (1280 - 558) / 2 = 361 and y = (1024 - 409) / 2 = 307.
    gtk_window_move(GTK_WINDOW(m_shell), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);

    // 3. The splash content with its progress bar.
    m_splash = std::make_unique<SplashScreenDisplay>(m_parent, m_display);
    m_splash->createSplashScreen(m_shell);
    m_progressBar = m_splash->getProgressBar();

    // 4. Shown; the progress thread starts.
    gtk_widget_show_all(m_shell);
    auto self = shared_from_this();
    // The thread holds its own reference, so the object outlives it even if the caller lets go.
    m_updateThread = std::thread([self] { self->runUpdateEnumThread(); });

    // 5. Until the window is gone.
    auto keep = self; // the window's handlers point at this object
    // Each call blocks until there is something to handle, and posted tasks such as updateProgress
    // and completion run from here as well.
    while (!m_windowGone)
        gtk_main_iteration_do(TRUE);

    // 6.
    m_splash->disposeFont();
    m_splash.reset();
    m_shell = nullptr;
    // A progress task still in the queue finds null here and returns without touching the
    // destroyed bar.
    m_progressBar = nullptr;
    // False after a Yes to the cancel question, which is where m_cancel is set.
    return !m_cancel;
}

void EnumDisplay::updateProgress(int percent)
{
    auto self = shared_from_this();
    postToDisplay(
        [self, percent]
        {
            if (self->m_windowGone || self->m_progressBar == nullptr)
                return;
            // Clamped to the fraction GTK accepts: 130 becomes 100 and shows 1.0, -5 becomes 0.
            const int shown = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(self->m_progressBar), shown / 100.0);
        });
}

void EnumDisplay::doneEnumeration()
{
    auto self = shared_from_this();
    postToDisplay([self] { self->completion(); });
}

std::optional<std::string> EnumDisplay::libraryLoadError() const
{
    std::lock_guard<std::mutex> lock(m_LockDone);
    return m_loadError;
}

void EnumDisplay::runEnumThread()
{
    try
    {
        InterfaceManager& manager = InterfaceManager::getInstance();
        DiscoverySource source;
        source.enumerateAll = [&] { manager.enumerateAll(); };
        source.getDeviceTestTree = [&] { return manager.getDeviceTestTree(); };
        source.getTestDeviceTree = [&] { return manager.getTestDeviceTree(); };
        source.getTestObjects = [&] { return manager.getTestObjects(); };
        // Marks LibraryLoadError as the kind that should leave runDiscovery, so that the catch
        // below can keep it.
        source.passesThrough = [](const std::exception& error)
        { return dynamic_cast<const LibraryLoadError*>(&error) != nullptr; };
        runDiscovery(source, m_parent.getDocuments(), appDebugPrinter());
    }
    catch (const LibraryLoadError& error)
    {
        std::lock_guard<std::mutex> lock(m_LockDone);
        // Stored as text under the lock, because an exception cannot cross to the thread that
        // later asks libraryLoadError.
        m_loadError = error.what();
    }
    catch (const std::exception& error)
    {
        // runDiscovery logs its own failures; this is one of getInstance.
        appDebug(DebugLevel::DIAG_ERROR, "Caught Exception in EnumThread");
        appDebug(DebugLevel::DIAG_INFORMATION, error.what());
    }
    // Reached after success and after both handled failures, so the window closes in either case.
    doneEnumeration();
}

void EnumDisplay::runUpdateEnumThread()
{
    try
    {
        InterfaceManager& manager = InterfaceManager::getInstance();
        runEnumProgress([this] { return getDone(); },
                        [&] { return manager.getEnumerationProgress(); },
                        [&] { return manager.getDeviceCreationProgress(); },
                        [this](int percent) { updateProgress(percent); },
                        [this](int millis)
                        {
                            // A pause that ends early once discovery is over.
                            std::unique_lock<std::mutex> lock(m_sleepLock);
                            // The predicate is tested before sleeping and after every wake-up, so
                            // a finished discovery costs no pause and a stray wake-up does not
                            // shorten one.
                            m_wake.wait_for(lock, std::chrono::milliseconds(millis),
                                            [this] { return getDone(); });
                        });
    }
    catch (const std::exception& error)
    {
        // The bar stops; discovery itself goes on.
        appDebug(DebugLevel::DIAG_ERROR, "Caught Exception in UpdateEnumThread");
        appDebug(DebugLevel::DIAG_INFORMATION, error.what());
    }
}

// Runs on the display thread and blocks it until the progress thread ends. This works because
// updateProgress posts without waiting; with postToDisplayAndWait the two threads would wait for
// each other. A second call finds nothing to join and returns.
void EnumDisplay::waitForProgressThread()
{
    {
        // Setting the flag under m_sleepLock keeps it from falling between the sleeper's test and
        // its wait, where the notification would be missed.
        std::lock_guard<std::mutex> lock(m_sleepLock);
        m_done = true;
    }
    m_wake.notify_all();
    // A thread that never started has ended.
    if (m_updateThread.joinable())
        m_updateThread.join();
}

void EnumDisplay::completion()
{
    if (m_asking)
    {
        // The cancel question is open: its answer decides.
        m_completionPending = true;
        return;
    }
    waitForProgressThread();
    // Destroying emits "destroy" and not "delete-event", so the cancel question is not asked; the
    // handler sets m_windowGone and open's loop ends.
    if (!m_windowGone && m_shell != nullptr)
        gtk_widget_destroy(m_shell);
}

// Returns true to keep GTK from destroying the window itself. The dialog runs a nested main loop,
// so completion can arrive while the question is open; it then only sets m_completionPending and
// is made up for at the end.
bool EnumDisplay::closeRequestedForGtk()
{
    if (m_done)
        return false;
    if (m_asking)
        return true; // the question is open already
    m_asking = true;
    GtkWidget* box = gtk_message_dialog_new(
        GTK_WINDOW(m_shell), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s",
        m_parent.text("enum.cancel.question").c_str());
    gtk_window_set_title(GTK_WINDOW(box), m_parent.text("enum.cancel.title").c_str());
    const gint answer = gtk_dialog_run(GTK_DIALOG(box));
    // GTK_RESPONSE_NONE is also what gtk_dialog_run gives when the dialog was destroyed while
    // running, so it must not be destroyed again.
    if (answer != GTK_RESPONSE_NONE)
        gtk_widget_destroy(box);
    // Must be cleared before the completion call below, which would otherwise put itself off
    // again.
    m_asking = false;
    if (answer == GTK_RESPONSE_YES)
    {
        m_cancel = true;
        // The thread is joined before the window goes. When discovery ends later, completion finds
        // no thread to join and no window, and does nothing.
        waitForProgressThread();
        if (!m_windowGone && m_shell != nullptr)
            gtk_widget_destroy(m_shell);
        return true;
    }
    // The answer was not Yes, but discovery ended meanwhile, so the window is closed now as a
    // normal finish.
    if (m_completionPending)
        completion();
    return true;
}

} // namespace ZorbixGui
