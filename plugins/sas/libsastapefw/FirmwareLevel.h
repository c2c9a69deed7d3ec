// The firmware-level comparison of the firmware test.
#ifndef SAS_FIRMWARELEVEL_H
#define SAS_FIRMWARELEVEL_H

#include <cstddef>
#include <string>

namespace SASTest
{

// The record's expected level: at most its 8 characters, up to a NUL.
std::string expectedFirmwareLevel(const char (&field)[8]);

// Whether the drive's revision passes against the expected level, by their first four
// characters (missing ones count as NUL, lower-case letters as upper case): position by
// position, a separator (. - _ blank) must be matched exactly, other characters that are
// neither digits nor letters are skipped, and the first digit or letter that differs
// decides (digits sort before letters); equal levels pass, a level without any digit or
// letter never does.
bool firmwareLevelPasses(const std::string& expected, const std::string& drive);

} // namespace SASTest

#endif
