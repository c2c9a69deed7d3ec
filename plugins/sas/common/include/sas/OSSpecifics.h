// The one time seam of the plug-ins: every delay and every reading of the clock goes
// through these. The build links one implementation: the system's clock for the plug-ins,
// a recording clock for the unit tests (tests/FakeClock.h).
#ifndef SAS_OSSPECIFICS_H
#define SAS_OSSPECIFICS_H

#include <ctime>

namespace OSSpecifics
{

// Waits ms milliseconds as the time-out of a wait on no descriptors; a signal does not
// cut the wait short.
void SleepForMS(unsigned int ms);

// The local time now.
struct tm localTimeNow();

} // namespace OSSpecifics

#endif
