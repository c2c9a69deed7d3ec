// Queueing: the Run button's action, the modal queueing dialog and its worker thread,
// which hands the pending requests to the library one by one.
#pragma once

#include "gui/ui/DisplayThread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace ZorbixGui
{

class RuzorEreziMain;
class QueueDisplay;

class QueueThread
{
public:
    QueueThread(RuzorEreziMain& main, QueueDisplay& dialog, std::string numPasses,
                std::string quickTest);
    ~QueueThread();
    void start();
    void cancel() { m_cancel = true; }
    bool ended() const { return m_ended; }
    void join();
    // Requests the library accepted.
    int accepted() const { return m_accepted; }

private:
    void run();

    RuzorEreziMain& m_main;
    QueueDisplay& m_queueDisplay;
    const std::string m_numPasses;
    const std::string m_quickTest;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_ended{false};
    std::atomic<int> m_accepted{0};
    bool m_newGroupHere = false; // this queueing started the current job group
    std::thread m_thread;
};

class QueueDisplay
{
public:
    explicit QueueDisplay(GtkWidget* parent);
    // Shows the dialog, queues, and returns when the dialog has closed: the number of
    // requests the library accepted.
    int open(RuzorEreziMain& main);

    // Hand-offs of the queueing thread.
    void updateProgress(int current, int total);
    void handleError(const std::string& deviceName, const std::string& testName,
                     const std::string& deviceKey, const std::string& testKey);
    void doneQueueing();

    // The close handler: cancels, waits for the thread while events go on, closes.
    void close();

private:
    GtkWidget* m_parent;
    RuzorEreziMain* m_main = nullptr;
    WindowHandle m_shell;
    GtkWidget* m_progressBar = nullptr;
    GtkWidget* m_countLabel = nullptr;
    GtkWidget* m_button = nullptr;
    std::unique_ptr<QueueThread> m_queueThread;
    bool m_closing = false;
};

// The Run button's action (RunTestsListener): the passes check, the queueing dialog, the
// status and results views, and the status thread.
class RunTestsListener
{
public:
    static void install(RuzorEreziMain& main);
    static void widgetSelected(RuzorEreziMain& main);
};

} // namespace ZorbixGui
