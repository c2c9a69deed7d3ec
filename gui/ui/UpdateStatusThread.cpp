/*
 * Runs the background status loop and connects it to the session, the interface manager and the
 * status table. startIfIdle() launches a detached thread, whose run() fills a set of hooks and
 * passes them to runStatusLoop(). Values read from the documents go straight into the session's
 * objects on this thread, while changes to the status table go through onDisplay(). The flag
 * s_alive is read and written under s_lock, and a separate lock guards the replaceable sleeper.
 */
#include "gui/ui/UpdateStatusThread.h"

#include "gui/bridge/InterfaceManager.h"
#include "gui/ui/AppDebug.h"
#include "gui/ui/DisplayPost.h"
#include "gui/ui/RuzorEreziMain.h"
#include "gui/ui/StatusTable.h"
#include "gui/xml/StatusDocuments.h"

#include <chrono>
#include <thread>

namespace ZorbixGui
{

std::mutex UpdateStatusThread::s_lock;
bool UpdateStatusThread::s_alive = false;

namespace
{

std::mutex s_sleeperLock; // guards s_sleeper
// Empty by default, which makes sleep() really wait.
UpdateStatusThread::Sleeper s_sleeper;

// Runs a display change for the status thread; nothing once the main window is gone, and
// never an exception through the hand-off.
void onDisplay(RuzorEreziMain& main, const char* where, const std::function<void()>& change)
{
    postToDisplayAndWait(
        [&main, where, change]
        {
            try
            {
                // Tested inside the posted function, when the change is about to run, because the
                // window may have closed since it was posted.
                if (main.getShell() != nullptr && StatusTable::attached())
                    change();
            }
            catch (const std::exception& error)
            {
                appDebug(DebugLevel::DIAG_ERROR, std::string(where) + " " + error.what());
            }
        });
}

} // namespace

bool UpdateStatusThread::startIfIdle(RuzorEreziMain& main, const std::function<void()>& onStart)
{
    // Held while onStart runs. The mutex is not recursive, so onStart must not call startIfIdle(),
    // isAlive() or withRunState().
    std::lock_guard<std::mutex> lock(s_lock);
    if (s_alive)
        return false;
    if (onStart)
        onStart();
    // Set after onStart, so an exception there leaves the state idle, and before the thread
    // exists, so the new run cannot clear the flag too early.
    s_alive = true;
    // Nobody joins the thread and it holds main by reference, so main must outlive the run.
    std::thread([&main] { run(main); }).detach();
    return true;
}

// The answer can be out of date as soon as the lock is released; a decision that depends on it
// belongs in withRunState().
bool UpdateStatusThread::isAlive()
{
    std::lock_guard<std::mutex> lock(s_lock);
    return s_alive;
}

void UpdateStatusThread::withRunState(const std::function<void(bool alive)>& work)
{
    std::lock_guard<std::mutex> lock(s_lock);
    // Work runs with the lock held, so a run can neither start nor end meanwhile; work must not
    // call back into the methods that take this lock.
    work(s_alive);
}

int UpdateStatusThread::getAdaptiveSleepMillis(const SessionManager& session)
{
    return adaptiveSleepMillis(session.getRunningTestCount());
}

void UpdateStatusThread::setSleeper(Sleeper sleeper)
{
    std::lock_guard<std::mutex> lock(s_sleeperLock);
    s_sleeper = std::move(sleeper);
}

void UpdateStatusThread::sleep(int millis)
{
    // Copied under the lock but called outside it, so a long wait does not block setSleeper(). A
    // new sleeper takes effect from the next wait.
    Sleeper sleeper;
    {
        std::lock_guard<std::mutex> lock(s_sleeperLock);
        sleeper = s_sleeper;
    }
    if (sleeper)
        sleeper(millis);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(millis));
}

void UpdateStatusThread::run(RuzorEreziMain& main)
{
    SessionManager& session = main.getSession();
    const DebugPrinter& printer = appDebugPrinter();
    StatusLoopHooks hooks;
    hooks.isTestStillRunning = [&session]
    {
        // The final test and the end of the run are one step under the class-wide lock.
        std::lock_guard<std::mutex> lock(s_lock);
        // Were the lock released between this test and clearing the flag, startIfIdle() could
        // refuse a new run because of a thread about to end, and newly queued requests would go
        // unpolled.
        const bool running = session.isTestStillRunning();
        if (!running)
            s_alive = false;
        return running;
    };
    hooks.runningTestCount = [&session] { return session.getRunningTestCount(); };
    hooks.sleep = [](int millis) { sleep(millis); };
    hooks.getRequestObjects = [] { return InterfaceManager::getInstance().getRequestObjects(); };
    hooks.getReportObjects = [] { return InterfaceManager::getInstance().getReportObjects(); };
    hooks.readReports = [&session, &printer](const std::string& document)
    {
        parseReports(
            document, StatusTable::get().getReqKeyStore(),
            [&session](const std::string& id, const std::string& key, const TextAttributes& fields)
            {
                const auto collection = session.getReport(id);
                // A report for an unknown request throws with the id in its message instead of
                // being dropped silently.
                if (!collection)
                    throw std::runtime_error("no report collection for request " + id);
                Report report;
                for (const auto& item : fields.items())
                    report.setAttribute(item.first, item.second);
                collection->addReport(key, report);
            },
            printer);
    };
    hooks.readRequests = [&main, &session, &printer](const std::string& document)
    {
        RequestSink sink;
        sink.setAttribute =
            [&session](const std::string& id, const std::string& name, const std::string& value)
        {
            const auto request = session.getQueuedRequest(id);
            // False tells the parser that the id is not among the queued requests.
            if (!request)
                return false;
            request->setAttribute(name, value);
            return true;
        };
        sink.isDone = [&session](const std::string& id)
        {
            const auto request = session.getQueuedRequest(id);
            // A missing request, a missing "done" attribute and any value other than "true" all
            // count as not done.
            return request && request->getAttribute("done").value_or("") == "true";
        };
        sink.updateStatus = [&main](const std::string& id)
        {
            // The inner function copies the id, so it does not depend on the parser's string.
            onDisplay(main, "RuzorErezi::setStatus() Exception Caught",
                      [id] { StatusTable::get().setStatus(id); });
        };
        parseRequests(document, sink, printer);
    };
    hooks.haveKeysToShow = [] { return StatusTable::get().haveResultsToShow(); };
    hooks.updateResult = [&main]
    {
        onDisplay(main, "RuzorErezi::setResult() Exception Caught",
                  [] { StatusTable::get().setResult(); });
    };
    try
    {
        runStatusLoop(hooks, printer);
    }
    catch (const std::exception& error)
    {
        // The loop catches its own; this is the last stop before the thread's end.
        appDebug(DebugLevel::DIAG_ERROR,
                 std::string("Caught Exception in UpdateStatusThread: ") + error.what());
        // An exception can end the loop before isTestStillRunning has cleared the flag; left set,
        // it would make startIfIdle() refuse all later runs.
        std::lock_guard<std::mutex> lock(s_lock);
        s_alive = false;
    }
}

} // namespace ZorbixGui
