/*
 * Passes tasks from any thread to an installed poster, and can switch all hand-offs off. The ended
 * flag is tested once before posting and again when the task runs, because the display may end in
 * between.
 */
#include "gui/ui/DisplayPost.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ZorbixGui
{

namespace
{

std::mutex s_mutex; // guards s_poster and the waiters' states
std::condition_variable s_changed;
DisplayPoster s_poster;
std::atomic<bool> s_ended{false};

} // namespace

void setDisplayPoster(DisplayPoster poster)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_poster = std::move(poster);
    // Installing a poster also turns hand-offs on again after an earlier end.
    s_ended = false;
}

void postToDisplay(DisplayTask task)
{
    DisplayPoster poster;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        poster = s_poster;
    }
    if (!poster || s_ended)
        return;
    poster(
        [task = std::move(task)]
        {
            if (!s_ended)
                task();
        });
}

bool postToDisplayAndWait(DisplayTask task)
{
    struct State
    {
        bool finished = false;
        bool ran = false;
    };
    // Shared with the posted closure, which may run after the waiter has been released and has
    // returned.
    auto state = std::make_shared<State>();
    DisplayPoster poster;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        // Copied so that the poster is called without the lock; one that runs the task at once
        // would otherwise block on s_mutex in the closure below.
        poster = s_poster;
    }
    if (!poster || s_ended)
        return false;
    poster(
        [task = std::move(task), state]
        {
            const bool run = !s_ended;
            if (run)
                task();
            std::lock_guard<std::mutex> lock(s_mutex);
            state->ran = run;
            state->finished = true;
            s_changed.notify_all();
        });
    std::unique_lock<std::mutex> lock(s_mutex);
    // An end of the hand-offs wakes the waiter too; if the task has not finished by then, the
    // result is false.
    s_changed.wait(lock, [&] { return state->finished || s_ended; });
    return state->finished && state->ran;
}

void endDisplayHandoffs()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_ended = true;
    s_changed.notify_all();
}

bool displayHandoffsEnded()
{
    return s_ended;
}

} // namespace ZorbixGui
