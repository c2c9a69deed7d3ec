/*
 * Hands a std::string to C callers as a malloc copy of size() + 1 bytes, embedded NULs included.
 */
#include <common/CBoundary.h>

#include <cstdlib>
#include <cstring>

namespace VornDiags
{
namespace Common
{

char* newCText(const std::string& text) noexcept
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace Common
} // namespace VornDiags
