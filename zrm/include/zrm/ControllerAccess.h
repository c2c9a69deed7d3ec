// How the library reaches the diagnostic controller, and the small conversions between
// the controller's values and attribute texts.
#ifndef ZRM_CONTROLLERACCESS_H
#define ZRM_CONTROLLERACCESS_H

#include "tessel/Tessel.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ZRMEngine
{

using Controller = VornDiags::Tessel::DiagnosticController;

// The process's controller: DiagnosticController::getInstance(), unless a test chose
// another source. Every call of the library into the controller starts here.
Controller* getController();

// Test seam: from now on getController() returns source() (nullptr: back to the
// controller's own getInstance). The object manager still deletes what it was given at
// its destruction, as it does the real controller.
void setControllerSource(Controller* (*source)());

// Takes a text that the controller handed out (and releases it): its bytes, or the empty
// text for none. supplied tells whether there was a text at all.
std::string takeText(char*& text, bool* supplied = nullptr);

// Releases lists, events and results that the controller handed out.
template <typename T>
using Owned = std::unique_ptr<T>;

// A text read as a decimal number the way strtol does (leading blanks and one sign
// skipped, digits up to the first other character, 0 without digits), limited to the
// signed 32-bit range.
std::int32_t readDecimal(const std::string& text);

// Signed 32-bit decimal text.
std::string decimal(std::int32_t value);

// True exactly when text is "true".
inline bool isTrue(const std::string& text)
{
    return text == "true";
}

inline const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The language code to use for localized texts: code when it is two or three lower-case
// letters, optionally followed by "_" or "-" and two upper-case letters; else "en".
std::string checkedLanguage(const std::string& code);

} // namespace ZRMEngine

#endif
