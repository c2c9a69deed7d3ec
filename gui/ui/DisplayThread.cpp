/*
 * Connects the hand-off functions to GTK: tasks become idle callbacks, windows get a flag that
 * tells whether they still exist, and handler work runs behind a catch-all. A change posted to a
 * window tests its flag on the display thread, where the flag is also cleared, so no lock is
 * needed.
 */
#include "gui/ui/DisplayThread.h"

#include "gui/bridge/LibraryLoadError.h"
#include "gui/ui/RuzorEreziMain.h"

namespace ZorbixGui
{

namespace
{

gboolean runTask(gpointer data)
{
    auto* task = static_cast<DisplayTask*>(data);
    guardHandler("display hand-off", *task);
    delete task;
    // FALSE removes the idle source, so each task runs once and its deletion above is final.
    return FALSE;
}

void clearAlive(GtkWidget*, gpointer data)
{
    auto* alive = static_cast<std::shared_ptr<bool>*>(data);
    **alive = false;
}

// GLib calls this when the closure is released; it frees only the handler's own shared_ptr, while
// the flag lives on in the window handles.
void dropAlive(gpointer data, GClosure*)
{
    delete static_cast<std::shared_ptr<bool>*>(data);
}

} // namespace

void installGtkDisplayPoster()
{
    setDisplayPoster(
        [](DisplayTask task) {
            // The task moves to the heap to pass through GLib's plain data pointer; runTask owns
            // it from here.
            g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &runTask, new DisplayTask(std::move(task)),
                            nullptr);
        });
}

WindowHandle watchWindow(GtkWidget* window)
{
    WindowHandle handle{window, std::make_shared<bool>(true)};
    g_signal_connect_data(window, "destroy", G_CALLBACK(&clearAlive),
                          new std::shared_ptr<bool>(handle.alive), &dropAlive,
                          static_cast<GConnectFlags>(0));
    return handle;
}

void postToWindow(const WindowHandle& window, std::function<void(GtkWidget*)> change)
{
    postToDisplay(
        [window, change = std::move(change)]
        {
            if (window.alive && *window.alive)
                change(window.window);
        });
}

void guardHandler(const char* where, const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (const LibraryLoadError& error)
    {
        RuzorEreziMain::printDebug(error.what(), "DIAG_ERROR");
        RuzorEreziMain::getInstance().endWithCode(101);
    }
    catch (const std::exception& error)
    {
        RuzorEreziMain::printDebug(
            std::string("Caught Exception in ") + where + " : " + error.what(), "DIAG_ERROR");
    }
    catch (...)
    {
        RuzorEreziMain::printDebug(std::string("Caught unknown exception in ") + where,
                                   "DIAG_ERROR");
    }
}

} // namespace ZorbixGui
