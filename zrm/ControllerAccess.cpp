/*
 * Hands out the controller and converts the plain values exchanged around it: character arrays,
 * decimal numbers and language codes. The controller's source is one atomic pointer shared by all
 * threads; while it is null, getController falls back to Controller::getInstance.
 */
#include "zrm/ControllerAccess.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ZRMEngine
{
namespace
{

std::atomic<Controller* (*)()> s_source{nullptr};

bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

} // namespace

Controller* getController()
{
    auto source = s_source.load();
    return source != nullptr ? source() : Controller::getInstance();
}

void setControllerSource(Controller* (*source)())
{
    s_source.store(source);
}

// Takes ownership of an array made with new[] and nulls the caller's pointer, so it can't be freed
// twice. supplied tells a null text from an empty one.
std::string takeText(char*& text, bool* supplied)
{
    std::unique_ptr<char[]> owned(text);
    text = nullptr;
    if (supplied != nullptr)
        *supplied = owned != nullptr;
    return owned != nullptr ? std::string(owned.get()) : std::string();
}

// Clamps to the 32-bit range: "4294967296" gives INT32_MAX. Text without leading digits gives 0,
// and "12ab" gives 12.
std::int32_t readDecimal(const std::string& text)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

std::string decimal(std::int32_t value)
{
    return std::to_string(value);
}

// Accepts two or three lower-case letters, optionally with a region: "en_US" has 2 letters and a
// rest of 3. "en_us" falls back to "en".
std::string checkedLanguage(const std::string& code)
{
    std::size_t letters = 0;
    while (letters < code.size() && isLower(code[letters]))
        ++letters;
    const bool base = letters == 2 || letters == 3;
    const std::size_t rest = code.size() - letters;
    const bool region = rest == 3 && (code[letters] == '_' || code[letters] == '-') &&
                        isUpper(code[letters + 1]) && isUpper(code[letters + 2]);
    return base && (rest == 0 || region) ? code : std::string("en");
}

} // namespace ZRMEngine
