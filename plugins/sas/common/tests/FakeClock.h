// The unit tests' clock: a fixed local time that the test sets, and sleeps that wait no
// real time but are recorded in order.
#ifndef SAS_TESTS_FAKECLOCK_H
#define SAS_TESTS_FAKECLOCK_H

#include <vector>

namespace FakeClock
{

// month 1 to 12, year in full.
void setLocalTime(int year, int month, int day, int hour, int minute, int second);
std::vector<unsigned int> sleeps();
void reset();

} // namespace FakeClock

#endif
