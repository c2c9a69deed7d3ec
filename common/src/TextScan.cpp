#include <common/TextScan.h>

namespace VornDiags
{
namespace Common
{

std::string trimmed(const std::string& text, const char* blanks)
{
    const std::string::size_type begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::string_view trimmedView(std::string_view text, const char* blanks)
{
    const std::string_view::size_type begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos)
        return std::string_view();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace Common
} // namespace VornDiags
