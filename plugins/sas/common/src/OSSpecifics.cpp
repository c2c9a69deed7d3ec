// The system's clock. Whole-plug-in test runs scale it from outside by interposing the two
// C-library calls below (plugins/sas/host/tests/TimeScale.cpp), so nothing here reads
// the environment.
#include "sas/OSSpecifics.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace
{

int64_t monotonicNS()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

namespace OSSpecifics
{

void SleepForMS(unsigned int ms)
{
    const int64_t deadline = monotonicNS() + static_cast<int64_t>(ms) * 1000000;
    for (;;)
    {
        const int64_t left = deadline - monotonicNS();
        if (left <= 0)
            return;
        // Whole milliseconds rounded up, so the wait never ends before its deadline; an
        // interrupted wait (EINTR) goes round again with what is left.
        const int64_t leftMS = (left + 999999) / 1000000;
        ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(leftMS, INT32_MAX)));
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
