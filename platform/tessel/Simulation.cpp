/*
 * Holds the settings and journal of a simulated machine in one mutex-guarded State that two sides
 * share. Functions in Simulation set the machine, holds and scripted reports, while those in
 * Internal read them, add journal lines and can park an enumeration. That hold is a handshake: the
 * enumerating thread parks in enumerationStep, waitUntilEnumerationHeld sees it there, and a
 * release lets it go on. The hold must be set before the enumeration reaches the chosen count, or
 * it runs past.
 */
#include "tessel/Simulation.h"

#include "Controller.h"
#include "SimulationState.h"

#include "marlin/Marlin.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace VornDiags
{
namespace Tessel
{
namespace
{

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Simulation::Machine> machine;
    bool requestsHeld = false;
    int holdAfter = -1; // packages done at which enumeration waits; -1 none
    bool enumerationHeld = false;
    unsigned int releases = 0; // counts releaseEnumeration calls
    std::map<unsigned int, Simulation::RequestReport> scripts;
    std::vector<std::string> journal;
};

State& state()
{
    static State s;
    return s;
}

} // namespace

namespace Internal
{

std::optional<Simulation::Machine> installedMachine()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().machine;
}

bool requestsHeld()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().requestsHeld;
}

// Calls stop with the mutex held, so stop must not call anything here that locks it again.
void enumerationStep(int done, const std::function<bool()>& stop)
{
    State& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Only an exact match parks: with holdAfter 3, counts 0 to 2 pass and 3 waits.
    if (s.holdAfter != done)
        return;
    // A release shows as a change from this snapshot, so it is noticed even if it comes between
    // two wakeups.
    const unsigned int releases = s.releases;
    s.enumerationHeld = true;
    s.changed.notify_all();
    // The 50 ms limit gets stop polled even when nobody notifies changed.
    while (s.releases == releases && !stop())
        s.changed.wait_for(lock, std::chrono::milliseconds(50));
    s.enumerationHeld = false;
}

// Leaves holdAfter set, unlike releaseEnumeration, so a later pass reaching that count parks
// again.
void releaseEnumerationHolds()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    ++state().releases;
    state().changed.notify_all();
}

std::optional<Simulation::RequestReport> requestScript(unsigned int requestId)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    auto it = state().scripts.find(requestId);
    if (it == state().scripts.end())
        return std::nullopt;
    return it->second;
}

void recordJournal(const std::string& line)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().journal.push_back(line);
}

} // namespace Internal

namespace Simulation
{

void install(const Machine& machine)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().machine = machine;
}

void setTimeScale(double scale)
{
    System::SysUtil::setTimeScale(scale);
}

void holdEnumerationAfter(int packagesDone)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().holdAfter = packagesDone;
}

bool waitUntilEnumerationHeld(double timeOutSeconds)
{
    std::unique_lock<std::mutex> lock(state().mutex);
    return state().changed.wait_for(lock, std::chrono::duration<double>(timeOutSeconds),
                                    [] { return state().enumerationHeld; });
}

void releaseEnumeration()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().holdAfter = -1;
    ++state().releases;
    state().changed.notify_all();
}

void holdRequests(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        state().requestsHeld = hold;
    }
    // Called after the lock is dropped, so a controller that asks requestsHeld does not block on
    // this thread.
    if (Internal::Controller* c = Internal::currentController())
        c->wake();
}

void scriptRequest(unsigned int requestId, const RequestReport& report)
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().scripts[requestId] = report;
}

bool waitUntilIdle(double timeOutSeconds)
{
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeOutSeconds);
    while (true)
    {
        Internal::Controller* c = Internal::currentController();
        // No controller counts as idle, and checking before the deadline gives even a zero timeout
        // one look.
        if (c == nullptr || c->idle())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::vector<std::string> journal()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    return state().journal;
}

void clearJournal()
{
    std::lock_guard<std::mutex> guard(state().mutex);
    state().journal.clear();
}

void reset()
{
    {
        std::lock_guard<std::mutex> guard(state().mutex);
        State& s = state();
        s.machine.reset();
        s.requestsHeld = false;
        s.holdAfter = -1;
        // Counted up rather than zeroed: a thread parked with snapshot 0 would not notice a reset
        // to 0.
        ++s.releases;
        s.scripts.clear();
        s.journal.clear();
        s.changed.notify_all();
    }
    System::SysUtil::setTimeScale(1.0);
}

} // namespace Simulation
} // namespace Tessel
} // namespace VornDiags
