// The system's clock. Whole-plug-in test runs scale it from outside by interposing the two
// C-library calls below (tests/TimeScale.cpp), so nothing here reads the environment.
#include "sas/OSSpecifics.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace
{

int64_t monotonicMS()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

namespace OSSpecifics
{

void SleepForMS(unsigned int ms)
{
    const int64_t deadline = monotonicMS() + ms;
    for (;;)
    {
        const int64_t left = deadline - monotonicMS();
        if (left <= 0)
            return;
        // An interrupted wait (EINTR) goes round again with what is left.
        ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, INT32_MAX)));
    }
}

struct tm localTimeNow()
{
    const time_t now = ::time(nullptr);
    struct tm local = {};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace OSSpecifics
