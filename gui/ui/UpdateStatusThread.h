// The status thread: polls the request and report map documents while queued requests
// run, and hands each change to the display thread. At most one runs at a time; whether
// one runs, its start and its end are decided under one class-wide lock, which the
// queueing thread's job-group decision also takes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace ZorbixGui
{

class RuzorEreziMain;
class SessionManager;

class UpdateStatusThread
{
public:
    using Sleeper = std::function<void(int millis)>;

    // Starts a status run when none is alive: first runs onStart (on the caller's thread,
    // under the class-wide lock), then the thread. False when one was alive already.
    static bool startIfIdle(RuzorEreziMain& main, const std::function<void()>& onStart);
    static bool isAlive();
    // Runs work under the class-wide lock with whether a status run is alive.
    static void withRunState(const std::function<void(bool alive)>& work);
    // 1500 ms, plus 250 ms for every ten running tests, at most 3000 ms.
    static int getAdaptiveSleepMillis(const SessionManager& session);
    // How the thread waits (tests shorten it).
    static void setSleeper(Sleeper sleeper);
    static void sleep(int millis);

private:
    static void run(RuzorEreziMain& main);

    static std::mutex s_lock; // guards s_alive: the run's existence, start and end
    static bool s_alive;
};

} // namespace ZorbixGui
