// Escaping of text for XML element content and attribute values.
#ifndef COMMON_XMLTEXT_H
#define COMMON_XMLTEXT_H

#include <string>

namespace VornDiags
{
namespace Common
{

// Returns text made safe to stand as XML character data or as a quoted attribute value,
// whatever bytes it holds, so that every document built from it is well-formed:
// - "<", ">", the double quote and the apostrophe become "&lt;", "&gt;", "&quot;" and
//   "&apos;";
// - an "&" stays when it begins "&amp;", "&lt;", "&gt;", "&quot;" or "&apos;" (exact bytes)
//   or a numeric character reference to a character that XML allows ("&#" decimal digits
//   ";" or "&#x" hex digits ";"), so text that is escaped already is not escaped twice;
//   a kept reference is written without leading zeros (the same character, in the one
//   form that every parser takes); every other "&" becomes "&amp;";
// - control characters that XML forbids (below 0x20 except tab, line feed and carriage
//   return), U+FFFE, U+FFFF and byte sequences that are not valid UTF-8 become U+FFFD
//   (one per maximal ill-formed subsequence);
// - every other byte stays as it is.
// This is the one escaping rule of the system: every document that its libraries,
// programs and modules write escapes through it.
std::string encodeXmlText(const std::string& text);
// The same, appended to out.
void appendXmlText(std::string& out, const std::string& text);

} // namespace Common
} // namespace VornDiags

#endif
