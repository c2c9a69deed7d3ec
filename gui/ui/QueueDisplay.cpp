/*
 * Queues the pending test requests from a worker thread while a modal dialog shows progress, then
 * starts the status run if any were accepted. The Run button's handler opens the dialog, which
 * keeps a nested main loop going; the worker drives runQueueLoop through hooks and hands widget
 * changes back to the display thread. Stop, the window's close button and the end of queueing all
 * lead to QueueDisplay::close, which cancels the worker and waits for it before destroying the
 * window. The session's job group is shared with the status run, so it is changed inside
 * withRunState.
 */
#include "gui/ui/QueueDisplay.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/DisplayPost.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusTable.h"
#include "gui/ui/UpdateStatusThread.h"
#include "gui/xml/CommandRules.h"
#include "gui/xml/StatusDocuments.h"

#include <chrono>

namespace ZorbixGui
{

namespace
{

std::int64_t nowMillis()
{
    // Wall-clock milliseconds since the epoch: 1.5 seconds after it gives 1500. The value follows
    // changes of the system clock.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A message box owned by the main window, answered before it returns.
void messageBox(RuzorEreziMain& main, GtkMessageType type, const std::string& title,
                const std::string& message)
{
    GtkWidget* box =
        gtk_message_dialog_new(GTK_WINDOW(main.getShell()),
                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               type, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // The box can be destroyed along with its parent while it runs; gtk_dialog_run then returns
    // GTK_RESPONSE_NONE, and a second destroy would touch a dead widget.
    if (gtk_dialog_run(GTK_DIALOG(box)) != GTK_RESPONSE_NONE)
        gtk_widget_destroy(box);
}

// A new job group begins: the previous group's ids and count are emptied.
void startJobGroup(SessionManager& session)
{
    session.removePrevQueuedRequest();
    session.clearJobGroupCount();
}

} // namespace

// The passes and quick-test texts arrive as values read on the display thread, so the worker never
// has to read GTK widgets itself.
QueueThread::QueueThread(RuzorEreziMain& main, QueueDisplay& dialog, std::string numPasses,
                         std::string quickTest)
    : m_main(main), m_queueDisplay(dialog), m_numPasses(std::move(numPasses)),
      m_quickTest(std::move(quickTest))
{
}

QueueThread::~QueueThread()
{
    // Destroying a std::thread that is still joinable ends the program, so the destructor joins
    // too; after an earlier join this does nothing.
    join();
}

void QueueThread::start()
{
    m_thread = std::thread([this] { run(); });
}

void QueueThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void QueueThread::run()
{
    SessionManager& session = m_main.getSession();
    QueueLoopHooks hooks;
    hooks.pendingCount = [&session] { return session.getPendingReqSize(); };
    hooks.startJobGroupIfIdle = [this, &session]
    {
        // With no status run alive a new group starts here, and m_newGroupHere remembers it so
        // that the first acceptance doesn't empty the group again. With a live run the flag is
        // false and requests join its group.
        UpdateStatusThread::withRunState(
            [this, &session](bool alive)
            {
                if (!alive)
                    startJobGroup(session);
                m_newGroupHere = !alive;
            });
    };
    hooks.sleep = [](int millis) { UpdateStatusThread::sleep(millis); };
    hooks.cancelled = [this] { return m_cancel.load(); };
    hooks.removeAllPending = [&session] { session.removeAllPendingRequest(); };
    hooks.updateProgress = [this](int current, int total)
    { m_queueDisplay.updateProgress(current, total); };
    hooks.firstPendingHasKey = [&session]
    {
        const auto request = session.popPendingRequest();
        return request && request->getAttribute("_Key").has_value();
    };
    hooks.queueFirstPending = [this, &session]
    {
        const auto request = session.popPendingRequest();
        if (!request)
            return 0;
        // Both attributes are set before the manager gets the request, with the values held since
        // the dialog opened.
        request->setAttribute("runPasses", m_numPasses);
        request->setAttribute("quickMode", m_quickTest);
        return InterfaceManager::getInstance().queue(*request);
    };
    hooks.accepted = [this, &session](int id)
    {
        const auto request = session.popPendingRequest();
        // The id's decimal text is the one key for request, group entry, report and table row: id
        // 17 becomes "17" in all four.
        const std::string key = std::to_string(id);
        auto collection = std::make_shared<ReportCollection>();
        collection->setAttribute("_Key", key);
        // Under the run lock: the request joins the group of the status run that polls it.
        UpdateStatusThread::withRunState(
            [&](bool alive)
            {
                // The status run may have ended since the group check. If it was alive then but is
                // gone by the second acceptance, that one starts a new group, and the flag keeps
                // the third in the same group as the second.
                if (!alive && !m_newGroupHere)
                {
                    startJobGroup(session);
                    m_newGroupHere = true;
                }
                session.addQueuedRequest(key, request);
                session.addToCurrentJobGroupList(key);
                session.addReport(key, collection);
                session.incrementQueuedCount();
                session.incrementJobGroupCount();
            });
        ++m_accepted;
        // The table belongs to the display thread, so only the key is handed over. The window may
        // have closed by the time this runs, hence the checks inside the posted call.
        postToDisplay(
            [this, key]
            {
                if (m_main.getShell() != nullptr && StatusTable::attached())
                    guardHandler("RuzorErezi::setStatusResultsTables()",
                                 [key] { StatusTable::get().setStatusResultsTables(key); });
            });
    };
    hooks.refused = [this, &session]
    {
        const auto request = session.popPendingRequest();
        if (!request)
            return;
        // Absent attributes are shown as empty text. The call waits for the error box, so queueing
        // pauses until the user has answered it.
        m_queueDisplay.handleError(request->getAttribute("deviceName").value_or(""),
                                   request->getAttribute("testName").value_or(""),
                                   request->getAttribute("deviceKey").value_or(""),
                                   request->getAttribute("testKey").value_or(""));
    };
    hooks.removeFirstPending = [&session] { session.removePendingRequest(0); };
    hooks.doneQueueing = [this] { m_queueDisplay.doneQueueing(); };
    // An exception escaping a thread function would end the program. Instead the pending requests
    // are dropped and the dialog is told to close, as at a normal end.
    try
    {
        runQueueLoop(hooks, appDebugPrinter());
    }
    catch (const std::exception& error)
    {
        appDebug(DebugLevel::DIAG_ERROR,
                 std::string("Caught Exception in QueueThread ") + error.what());
        session.removeAllPendingRequest();
        m_queueDisplay.doneQueueing();
    }
    // Must stay the last step: close() waits for this flag before it destroys the window.
    m_ended = true;
}

QueueDisplay::QueueDisplay(GtkWidget* parent) : m_parent(parent) {}

// Builds the dialog, starts the worker and blocks until the window is gone, then returns how many
// requests were accepted.
int QueueDisplay::open(RuzorEreziMain& main)
{
    m_main = &main;
    GtkWidget* shell = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    m_shell = watchWindow(shell);
    gtk_window_set_transient_for(GTK_WINDOW(shell), GTK_WINDOW(m_parent));
    gtk_window_set_modal(GTK_WINDOW(shell), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(shell), TRUE);
    gtk_window_set_title(GTK_WINDOW(shell), main.getVersionedAppName().c_str());
    g_signal_connect(shell, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean
                                {
                                    static_cast<QueueDisplay*>(self)->close();
                                    // TRUE stops GTK from destroying the window by default;
                                    // close() does that itself after the worker has ended.
                                    return TRUE;
                                }),
                     this);

    GdkRectangle area;
    gdk_screen_get_monitor_geometry(gtk_widget_get_screen(shell), 0, &area);
    // Half the width and a quarter of the height of monitor 0, centred: 1920 by 1080 at the origin
    // gives 960 by 270 at (480, 405).
    const int width = area.width / 2;
    const int height = area.height / 4;
    gtk_window_set_default_size(GTK_WINDOW(shell), width, height);
    gtk_window_move(GTK_WINDOW(shell), area.x + (area.width - width) / 2,
                    area.y + (area.height - height) / 2);

    GtkWidget* grid = gtk_table_new(3, 4, TRUE);
    gtk_table_set_col_spacings(GTK_TABLE(grid), 19);
    gtk_table_set_row_spacings(GTK_TABLE(grid), 10);
    GtkWidget* margin = gtk_alignment_new(0.5f, 0.5f, 1.0f, 1.0f);
    gtk_alignment_set_padding(GTK_ALIGNMENT(margin), 15, 15, 10, 10);
    gtk_container_add(GTK_CONTAINER(margin), grid);
    gtk_container_add(GTK_CONTAINER(shell), margin);
    const int pending = main.getSession().getPendingReqSize();
    m_countLabel = gtk_label_new(
        main.getResourceBundle().format("queue.count.initial", {std::to_string(pending)}).c_str());
    gtk_table_attach(GTK_TABLE(grid), m_countLabel, 0, 4, 0, 1, GTK_FILL, GTK_FILL, 0, 0);
    m_progressBar = gtk_progress_bar_new();
    gtk_table_attach(GTK_TABLE(grid), m_progressBar, 0, 4, 1, 2,
                     GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 0, 0);
    m_button = gtk_button_new_with_label(main.text("button.stop").c_str());
    g_signal_connect(m_button, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer self)
                                {
                                    auto* dialog = static_cast<QueueDisplay*>(self);
                                    const WindowHandle shell = dialog->m_shell;
                                    // Posted instead of called directly, so the click handler can
                                    // return before close() waits and destroys this very button.
                                    postToWindow(shell, [dialog](GtkWidget*) { dialog->close(); });
                                }),
                     this);
    gtk_table_attach(GTK_TABLE(grid), m_button, 3, 4, 2, 3, GTK_FILL, GTK_FILL, 0, 0);
    gtk_widget_show_all(shell);

    m_queueThread =
        std::make_unique<QueueThread>(main, *this, main.getNumPasses(), main.isQuickTestSet());
    if (!UpdateStatusThread::isAlive() && StatusTable::attached())
        StatusTable::get().resetJobGroupColor();
    m_queueThread->start();
    // The display goes on while the dialog is open.
    while (*m_shell.alive)
        gtk_main_iteration();
    // Joining before the count is read means no further acceptance can change it.
    m_queueThread->join();
    return m_queueThread->accepted();
}

void QueueDisplay::updateProgress(int current, int total)
{
    postToWindow(m_shell,
                 [this, current, total](GtkWidget*)
                 {
                     // The bar takes a fraction from 0 to 1, so 25 percent is set as 0.25.
                     gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progressBar),
                                                   queueProgressPercent(current, total) / 100.0);
                     gtk_label_set_text(
                         GTK_LABEL(m_countLabel),
                         m_main->getResourceBundle()
                             .format("queue.count.progress",
                                     {std::to_string(current), std::to_string(total)})
                             .c_str());
                 });
}

void QueueDisplay::handleError(const std::string& deviceName, const std::string& testName,
                               const std::string& deviceKey, const std::string& testKey)
{
    const WindowHandle shell = m_shell;
    postToDisplayAndWait(
        [this, shell, deviceName, testName, deviceKey, testKey]
        {
            // The window may have gone before this runs, so the copied handle is checked before
            // any member is used.
            if (!*shell.alive)
                return;
            messageBox(*m_main, GTK_MESSAGE_ERROR, m_main->text("queue.failed.queuing"),
                       deviceName + " - " + testName + "\ndeviceKey= " + deviceKey +
                           "\ntestKey= " + testKey);
        });
}

void QueueDisplay::doneQueueing()
{
    // Posted because close() waits for the worker to end; called on the worker itself, it would
    // wait for a flag that only the worker can set.
    postToWindow(m_shell, [this](GtkWidget*) { close(); });
}

void QueueDisplay::close()
{
    // The nested loop below can deliver a second close request, such as the worker's own
    // doneQueueing; m_closing lets only the first through.
    if (m_closing || !*m_shell.alive)
        return;
    m_closing = true;
    m_queueThread->cancel();
    gtk_label_set_text(GTK_LABEL(m_countLabel), m_main->text("queue.cancel").c_str());
    gtk_widget_set_sensitive(m_button, FALSE);
    // A nested loop: a hand-off the thread waits for (its error box) still runs.
    while (!m_queueThread->ended())
    {
        while (gtk_events_pending())
            gtk_main_iteration();
        // The short sleep keeps the wait from using a whole core, and the repeated check skips it
        // once the worker has ended.
        if (!m_queueThread->ended())
            g_usleep(20 * 1000);
    }
    // The window may have been destroyed with its parent during the wait. Destroying it here is
    // what ends the loop in open().
    if (*m_shell.alive)
        gtk_widget_destroy(m_shell.window);
}

void RunTestsListener::install(RuzorEreziMain& main)
{
    g_signal_connect(main.getRunButton(), "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer app)
                                {
                                    auto* self = static_cast<RuzorEreziMain*>(app);
                                    guardHandler("RunTestsListener",
                                                 [self] { widgetSelected(*self); });
                                }),
                     &main);
}

void RunTestsListener::widgetSelected(RuzorEreziMain& main)
{
    // Checked before the dialog exists, so a bad number of passes queues nothing.
    if (!isValidPassesText(main.getNumPasses()))
    {
        messageBox(main, GTK_MESSAGE_ERROR, main.text("runtest.numpasses.errortext"),
                   main.text("runtest.numpasses.errormesg"));
        return;
    }
    int accepted = 0;
    {
        QueueDisplay dialog(main.getShell());
        accepted = dialog.open(main);
    }
    // The main window can be closed while the dialog's nested loop runs, so nothing after this
    // point may touch it without a shell.
    if (main.getShell() == nullptr)
        return;
    // The status view is prepared even when nothing was accepted, but then no status run is
    // started.
    main.initStatusResults(accepted > 0);
    if (accepted == 0)
        return;
    // The start time and the table resets are passed in as a callback, tying them to the start of
    // a new run.
    UpdateStatusThread::startIfIdle(main,
                                    [&main]
                                    {
                                        main.getSession().setStartTime(nowMillis());
                                        StatusTable& table = StatusTable::get();
                                        table.resetElapsedTime();
                                        table.resetOverallProgress();
                                        main.getSession().clearJobGroupHashMap();
                                    });
}

} // namespace ZorbixGui
