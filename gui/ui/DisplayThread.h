// The GTK main loop's side of the hand-offs to the display thread.
#pragma once

#include "gui/ui/DisplayPost.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace ZorbixGui
{

// Installs the poster that runs handed tasks from the GTK main loop (g_idle_add).
void installGtkDisplayPoster();

// A window that workers hand changes to. Made on the display thread; its flag turns false
// there when the window is destroyed, and only the display thread reads it.
struct WindowHandle
{
    GtkWidget* window = nullptr;
    std::shared_ptr<bool> alive;
};
WindowHandle watchWindow(GtkWidget* window);

// Hands a change of one window to the display thread; it does nothing when the window has
// been destroyed by the time it runs.
void postToWindow(const WindowHandle& window, std::function<void(GtkWidget*)> change);

// Runs a GTK handler's work: exceptions never unwind through GTK's C frames. A
// LibraryLoadError records the start-up code 101 and ends the main loop; any other error
// is written to the debug log.
void guardHandler(const char* where, const std::function<void()>& work);

} // namespace ZorbixGui
