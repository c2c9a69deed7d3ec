#include "Decimal.h"

#include <climits>
#include <cstdlib>

namespace VornDiags
{
namespace BriskCli
{

long long Decimal::value(const std::string& text)
{
    // strtoll stops at the first non-digit and saturates on overflow.
    return std::strtoll(text.c_str(), nullptr, 10);
}

int Decimal::intValue(const std::string& text)
{
    const long long number = value(text);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

bool Decimal::isExact(const std::string& text, long long& number)
{
    number = value(text);
    return std::to_string(number) == text;
}

} // namespace BriskCli
} // namespace VornDiags
