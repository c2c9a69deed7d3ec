// Base-10 numbers as zorbix reads them from its arguments and from zorbix.cfg.
#ifndef ZORBIX_CLI_DECIMAL_H
#define ZORBIX_CLI_DECIMAL_H

#include <string>

namespace VornDiags
{
namespace BriskCli
{

class Decimal
{
public:
    Decimal() = delete;

    // Leading white space and a sign are accepted and the digits are read up to the first
    // character that is not one; a text without digits gives 0. Saturates at the range of
    // long long.
    static long long value(const std::string& text);

    // value() clamped to the range of int.
    static int intValue(const std::string& text);

    // True when text is exactly the decimal text of its value: no sign other than a minus,
    // no leading zeros, blanks or trailing characters. number receives the value.
    static bool isExact(const std::string& text, long long& number);
};

} // namespace BriskCli
} // namespace VornDiags

#endif
