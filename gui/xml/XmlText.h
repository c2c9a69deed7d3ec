// The GUI's XML reading rules: the libxml2 options every reader parses with
// and the streaming reader. Written values escape through common/XmlText.h.
#pragma once

#include <string>

namespace ZorbixGui
{

// Initialises libxml2 once, before any thread parses (the readers call it).
void initXmlLibrary();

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

// Reads the document with libxml2's streaming reader under
// VornDiags::Common::XML_STRICT_READ_OPTIONS;
// throws XmlReadError on a malformed or empty document.
void readXmlEvents(const std::string& document, const XmlEvents& events);

// Element names compared without regard to ASCII case.
bool sameName(const std::string& a, const char* b);

} // namespace ZorbixGui
