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

#include <functional>
#include <stdexcept>

namespace ZorbixGui
{

// A document that the reader could not read; the text names the problem.
class XmlReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Events of a streaming read; an empty element gives a start and an end.
struct XmlEvents
{
    std::function<void(const std::string& name)> start;
    std::function<void(const std::string& text)> text;
    std::function<void(const std::string& name)> end;
};

// Reads the document with libxml2's streaming reader under xmlReaderOptions;
// throws XmlReadError on a malformed or empty document.
void readXmlEvents(const std::string& document, const XmlEvents& events);

// Element names compared without regard to ASCII case.
bool sameName(const std::string& a, const char* b);

} // namespace ZorbixGui
