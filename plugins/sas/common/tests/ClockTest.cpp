// The system clock of the plug-ins: a wait is not cut short by a signal.
#include "sas/OSSpecifics.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>

namespace
{

void ignoreSignal(int) {}

TEST(ClockTest, ASignalDoesNotCutAWaitShort)
{
    struct sigaction action = {};
    action.sa_handler = ignoreSignal; // no SA_RESTART: the wait sees EINTR
    struct sigaction saved;
    ASSERT_EQ(::sigaction(SIGALRM, &action, &saved), 0);
    // Signals every 10 ms during a wait of 120 ms.
    struct itimerval timer = {{0, 10000}, {0, 10000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);
    const auto start = std::chrono::steady_clock::now();
    OSSpecifics::SleepForMS(120);
    const auto waited = std::chrono::steady_clock::now() - start;
    struct itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &saved, nullptr);
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 120);
}

TEST(ClockTest, LocalTimeIsTheSystemsLocalTime)
{
    const time_t before = ::time(nullptr);
    struct tm now = OSSpecifics::localTimeNow();
    const time_t after = ::time(nullptr);
    const time_t read = ::mktime(&now);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

} // namespace
