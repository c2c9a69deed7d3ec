// The one road from a worker thread to the display thread: every change a worker wants on
// screen is handed over here. The program installs the GTK main loop's poster; tests may
// install their own.
#pragma once

#include <functional>

namespace ZorbixGui
{

using DisplayTask = std::function<void()>;
using DisplayPoster = std::function<void(DisplayTask)>;

void setDisplayPoster(DisplayPoster poster);
// Hands the task over and returns at once; without a poster the task is dropped.
void postToDisplay(DisplayTask task);
// Hands the task over and waits until it ran; false when it will not run any more (the
// display loop has ended, see endDisplayHandoffs) or no poster is set.
bool postToDisplayAndWait(DisplayTask task);
// From now on no handed task runs and every waiter is released.
void endDisplayHandoffs();
bool displayHandoffsEnded();

} // namespace ZorbixGui
