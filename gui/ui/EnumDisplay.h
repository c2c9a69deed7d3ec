// The discovery window: the splash content with a progress bar, shown modally over the
// main window while the discovery thread enumerates the machine; the progress thread
// polls the library once a second; a close before the end asks whether to cancel.
#pragma once

#include "gui/ui/DisplayThread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ZorbixGui
{

class RuzorEreziMain;
class SplashScreenDisplay;

class EnumDisplay : public std::enable_shared_from_this<EnumDisplay>
{
public:
    // Held by the display thread and by the discovery thread, which may outlive the
    // window after a cancel.
    static std::shared_ptr<EnumDisplay> create(RuzorEreziMain& parent);
    ~EnumDisplay();
    EnumDisplay(const EnumDisplay&) = delete;
    EnumDisplay& operator=(const EnumDisplay&) = delete;

    // Shows the window and runs until it is gone: true when discovery finished, false
    // when the user cancelled it.
    bool open();
    // From the progress thread: the bar shows the value once the display thread gets it.
    void updateProgress(int percent);
    // From the discovery thread: hands the completion step to the display thread.
    void doneEnumeration();
    bool getDone() const { return m_done; }

    // The discovery thread's body (EnumThread).
    void runEnumThread();
    // A missing library operation met by the discovery thread, kept for start-up.
    std::optional<std::string> libraryLoadError() const;

private:
    explicit EnumDisplay(RuzorEreziMain& parent);

    void runUpdateEnumThread();
    void completion();
    void waitForProgressThread();

public:
    // The close handler of the window (display thread); true holds the close back.
    bool closeRequestedForGtk();

private:
    RuzorEreziMain& m_parent;
    GdkDisplay* m_display = nullptr;
    GtkWidget* m_shell = nullptr;
    GtkWidget* m_progressBar = nullptr;
    WindowHandle m_handle;
    std::unique_ptr<SplashScreenDisplay> m_splash;

    std::atomic<bool> m_done{false}; // read by the progress thread
    // Display thread only.
    bool m_cancel = false;
    bool m_asking = false;            // the cancel question is open
    bool m_completionPending = false; // completion arrived while the question was open
    bool m_windowGone = true;

    std::thread m_updateThread;
    std::mutex m_sleepLock; // guards nothing but the progress thread's pause
    std::condition_variable m_wake;

    mutable std::mutex m_LockDone; // guards m_loadError
    std::optional<std::string> m_loadError;
};

} // namespace ZorbixGui
