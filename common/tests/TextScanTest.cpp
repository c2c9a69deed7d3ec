/*
 * Checks the trimming of blanks, as a copy and as a view, and the value of hexadecimal digits.
 */
#include <common/TextScan.h>

#include <gtest/gtest.h>

#include <string>

using namespace VornDiags::Common;

namespace
{

TEST(TextScan, TrimsOnlyTheGivenBlanksAtBothEnds)
{
    struct Case
    {
        std::string text;
        const char* blanks;
        std::string trimmedText;
    };
    // Only characters from the given set go, so " a\r" keeps its return with " \t" and loses it
    // with " \t\r". Blanks inside the text stay.
    for (const Case& c : {Case{"  a b\t", " \t", "a b"}, Case{"\t\t", " \t", ""},
                          Case{"", " \t", ""}, Case{"x", " \t", "x"}, Case{" a\r", " \t", "a\r"},
                          Case{" a\r", " \t\r", "a"}, Case{"\ra b \r", " \t\r", "a b"},
                          // A NUL byte is text, never a blank.
                          Case{std::string(" \0a\0\t", 5), " \t", std::string("\0a\0", 3)}})
    {
        EXPECT_EQ(trimmed(c.text, c.blanks), c.trimmedText) << "[" << c.text << "]";
        EXPECT_EQ(trimmedView(c.text, c.blanks), c.trimmedText) << "[" << c.text << "]";
    }
    EXPECT_EQ(trimmed(" \tv \t"), "v"); // blank and tab by default
    EXPECT_EQ(trimmedView(" \tv \t"), "v");
}

TEST(TextScan, HexadecimalDigitsOfEitherCase)
{
    const std::string digits = "0123456789abcdef";
    for (size_t i = 0; i < digits.size(); ++i)
    {
        // Each digit stands at the index equal to its value, such as 'b' at 11.
        EXPECT_EQ(hexDigitValue(digits[i]), static_cast<int>(i)) << digits[i];
        EXPECT_EQ(hexDigitValue(static_cast<char>(std::toupper(digits[i]))), static_cast<int>(i));
    }
    // Slash, colon, at sign and backquote are direct neighbours of the digit and letter ranges,
    // where a bound that is off by one would show. The byte 0xff is negative where char is signed.
    for (char c : {'g', 'G', 'x', ' ', '/', ':', '@', '`', '\0', '\xff'})
        EXPECT_EQ(hexDigitValue(c), -1) << static_cast<int>(c);
}

} // namespace
