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

namespace
{

bool isOneOf(char c, const char* set)
{
    for (; *set != '\0'; ++set)
        if (*set == c)
            return true;
    return false;
}

} // namespace

std::string_view trimmedView(std::string_view text, const char* blanks)
{
    // Compared by hand: the line readers trim every line and value, and the few blanks are
    // cheaper to compare than to search for each byte.
    std::string_view::size_type begin = 0, end = text.size();
    while (begin < end && isOneOf(text[begin], blanks))
        ++begin;
    while (end > begin && isOneOf(text[end - 1], blanks))
        --end;
    return text.substr(begin, end - begin);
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
