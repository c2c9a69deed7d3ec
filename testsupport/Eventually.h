// Waiting in tests: poll a condition in real time with a generous bound, so that a test
// states what must happen rather than how long it may take.
#ifndef TESTSUPPORT_EVENTUALLY_H
#define TESTSUPPORT_EVENTUALLY_H

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport
{

// True as soon as condition holds; false when it still does not after the bound.
inline bool eventually(const std::function<bool()>& condition, double seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace TestSupport

#endif
