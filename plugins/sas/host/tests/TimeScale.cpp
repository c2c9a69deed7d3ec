// Test-only preload shim that runs a plug-in's waits faster, for whole-plug-in runs under
// sashost: with SAS_TIME_SCALE=N in the environment, a wait on no descriptors
// (poll(NULL, 0, t), the plug-ins' SleepForMS) lasts t/N, and the monotonic clock runs N
// times as fast, so the waiting code still sees its t milliseconds pass. Never staged.
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace
{

using ClockFunction = int (*)(clockid_t, struct timespec*);
using PollFunction = int (*)(struct pollfd*, nfds_t, int);

double s_scale = 1;
int64_t s_base = 0; // the real monotonic time at load, where both clocks agree

ClockFunction realClock()
{
    static const ClockFunction f =
        reinterpret_cast<ClockFunction>(::dlsym(RTLD_NEXT, "clock_gettime"));
    return f;
}

int64_t nanoseconds(const struct timespec& t)
{
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

__attribute__((constructor)) void start()
{
    const char* text = std::getenv("SAS_TIME_SCALE");
    const double scale = text != nullptr ? std::strtod(text, nullptr) : 1;
    s_scale = scale > 0 ? scale : 1;
    struct timespec now;
    realClock()(CLOCK_MONOTONIC, &now);
    s_base = nanoseconds(now);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t id,
                                                                    struct timespec* ts)
{
    const int result = realClock()(id, ts);
    if (result != 0 || id != CLOCK_MONOTONIC || s_scale == 1)
        return result;
    const int64_t scaled =
        s_base + static_cast<int64_t>(static_cast<double>(nanoseconds(*ts) - s_base) * s_scale);
    ts->tv_sec = static_cast<time_t>(scaled / 1000000000);
    ts->tv_nsec = static_cast<long>(scaled % 1000000000);
    return 0;
}

extern "C" __attribute__((visibility("default"))) int poll(struct pollfd* fds, nfds_t count,
                                                           int timeout)
{
    if (fds == nullptr && count == 0 && timeout > 0 && s_scale != 1)
    {
        // Rounded up, so that the scaled clock has passed the whole wait when it ends.
        const int64_t ns = static_cast<int64_t>(static_cast<double>(timeout) * 1e6 / s_scale) + 1;
        struct timespec wait = {static_cast<time_t>(ns / 1000000000),
                                static_cast<long>(ns % 1000000000)};
        return ::nanosleep(&wait, nullptr) == 0 ? 0 : -1;
    }
    static const PollFunction real = reinterpret_cast<PollFunction>(::dlsym(RTLD_NEXT, "poll"));
    return real(fds, count, timeout);
}
