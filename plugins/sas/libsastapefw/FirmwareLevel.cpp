/*
 * Checks that a drive's firmware level is no lower than the expected one. A fixed eight-byte field
 * is turned into a string, and both levels are then read through at(), which upper-cases and pads
 * with NUL, so the comparison needs no length checks.
 */
#include "FirmwareLevel.h"

#include <cstring>

namespace SASTest
{
namespace
{

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool digitOrLetter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

bool separator(char c)
{
    return c == '.' || c == '-' || c == '_' || c == ' ';
}

// Position i of a level, NUL past its end or after its first NUL.
char at(const std::string& level, size_t i)
{
    const size_t length = strnlen(level.c_str(), level.size());
    return i < length ? upper(level[i]) : '\0';
}

} // namespace

std::string expectedFirmwareLevel(const char (&field)[8])
{
    return std::string(field, strnlen(field, sizeof field));
}

bool firmwareLevelPasses(const std::string& expected, const std::string& drive)
{
    bool passed = false;
    for (size_t i = 0; i < 4; ++i)
    {
        const char e = at(expected, i);
        const char d = at(drive, i);
        if (separator(e))
        {
            if (d != e)
                return false;
            continue;
        }
        if (!digitOrLetter(e))
            continue;
        // A NUL from a short drive level fails here: B5 against an expected B5A1 stops at the
        // third position.
        if (!digitOrLetter(d) || d < e)
            return false;
        if (d > e)
            return true;
        passed = true;
    }
    return passed;
}

} // namespace SASTest
