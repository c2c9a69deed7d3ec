#include "FakeClock.h"

#include "sas/OSSpecifics.h"

#include <mutex>

namespace
{

std::mutex s_mutex; // guards everything below
struct tm s_local = {};
std::vector<unsigned int> s_sleeps;

} // namespace

namespace FakeClock
{

void setLocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_local = {};
    s_local.tm_year = year - 1900;
    s_local.tm_mon = month - 1;
    s_local.tm_mday = day;
    s_local.tm_hour = hour;
    s_local.tm_min = minute;
    s_local.tm_sec = second;
}

std::vector<unsigned int> sleeps()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_sleeps;
}

void reset()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_sleeps.clear();
}

} // namespace FakeClock

namespace OSSpecifics
{

void SleepForMS(unsigned int ms)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_sleeps.push_back(ms);
}

struct tm localTimeNow()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_local;
}

} // namespace OSSpecifics
