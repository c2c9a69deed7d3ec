// The one place of the GUI's XML text rules: escaping of written values and
// the libxml2 options every reader parses with.
#pragma once

#include <string>

namespace ZorbixGui
{

// Escapes "&", "<" and ">" for element text, and the double quote as well for
// attribute values.
std::string escapeXmlText(const std::string& text);
std::string escapeXmlAttribute(const std::string& text);

// libxml2 parser options: no network, no external entities or DTD loading, no
// entity substitution.
int xmlReaderOptions();

// Removes leading and trailing blanks and control characters (bytes up to and
// including the space).
std::string trimBlanks(const std::string& text);

} // namespace ZorbixGui
