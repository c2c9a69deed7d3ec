// Small pieces of reading the tree's line-based text formats (package files, controller
// configuration, the stand-ins' scenarios), so that each reader trims and reads hexadecimal
// digits alike.
#ifndef COMMON_TEXTSCAN_H
#define COMMON_TEXTSCAN_H

#include <string>
#include <string_view>

namespace VornDiags
{
namespace Common
{

// text without the characters of blanks at its start and end.
std::string trimmed(const std::string& text, const char* blanks = " \t");
// The same part of text, as a view into it (no copy).
std::string_view trimmedView(std::string_view text, const char* blanks = " \t");

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hexDigitValue(char c);

} // namespace Common
} // namespace VornDiags

#endif
