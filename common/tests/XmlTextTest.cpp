/*
 * Checks encodeXmlText, whose result has to stand both as element content and inside an attribute
 * value in either kind of quotes. A table drives the main test: each row holds an input, the exact
 * escaped spelling and what a parser reads back, so a change in spelling and a change in meaning
 * both show. A second test sweeps the 256 byte values through four contexts and asks only for
 * well-formed output.
 */
#include <common/XmlText.h>

#include "XmlCheck.h"

#include <gtest/gtest.h>

#include <string>

using VornDiags::Common::encodeXmlText;

namespace
{

// U+FFFD in UTF-8, expected wherever the input holds something XML cannot carry. It must stay
// defined above ESCAPE_CASES, whose initialisation copies it.
const std::string FFFD = "\xEF\xBF\xBD";

// The description also becomes part of the test name through caseName. GoogleTest needs those
// names to be unique, so give a new row its own wording.
struct EscapeCase
{
    const char* what;
    std::string input;
    std::string escaped;
    // What an XML parser reads back from the escaped text.
    std::string readBack;
};

// Expected text and read-back differ in more than the escaping: a raw carriage return is kept, yet
// the parser turns it into a line feed. Leading zeros of a reference go, so "&#0000065;" becomes
// "&#65;". A truncated E2 82 gives one replacement, but ED A0 80 gives three, because A0 cannot
// follow ED. Literals such as "a\x01" "b" are split because a hex escape would otherwise take the
// b as another digit.
const EscapeCase ESCAPE_CASES[] = {
    {"empty", "", "", ""},
    {"plain", "Slot 1 (64 GB)", "Slot 1 (64 GB)", "Slot 1 (64 GB)"},
    {"less-than", "<2 GB", "&lt;2 GB", "<2 GB"},
    {"greater-than", "a>b", "a&gt;b", "a>b"},
    {"double quote", "say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
    {"apostrophe", "it's", "it&apos;s", "it's"},
    {"lone ampersand", "Memory & Cache", "Memory &amp; Cache", "Memory & Cache"},
    {"ampersand at the end", "R&", "R&amp;", "R&"},
    {"only an ampersand", "&", "&amp;", "&"},
    {"entity kept", "a &amp; b", "a &amp; b", "a & b"},
    {"all five entities kept", "&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
    {"capitalised entity", "&AMP;", "&amp;AMP;", "&AMP;"},
    {"capitalised entity 2", "&Lt;", "&amp;Lt;", "&Lt;"},
    {"entity without semicolon", "&amp", "&amp;amp", "&amp"},
    {"unknown entity", "&nbsp;", "&amp;nbsp;", "&nbsp;"},
    {"decimal reference", "&#65;", "&#65;", "A"},
    {"decimal reference with leading zeros", "&#0000065;", "&#65;", "A"},
    {"hex reference with leading zeros", "&#x0000000bbbb;", "&#xbbbb;", "\xEB\xAE\xBB"},
    {"hex reference with one leading zero", "&#x0041;", "&#x41;", "A"},
    {"hex reference", "&#x41;", "&#x41;", "A"},
    {"hex reference upper-case digits", "&#xE9;", "&#xE9;", "\xC3\xA9"},
    {"hex reference highest", "&#x10FFFF;", "&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
    {"reference to tab", "&#9;", "&#9;", "\t"},
    {"hex marker in capitals", "&#X41;", "&amp;#X41;", "&#X41;"},
    {"reference without digits", "&#;", "&amp;#;", "&#;"},
    {"hex reference without digits", "&#x;", "&amp;#x;", "&#x;"},
    {"reference without semicolon", "&#65", "&amp;#65", "&#65"},
    {"reference with a letter", "&#6a;", "&amp;#6a;", "&#6a;"},
    {"reference to NUL", "&#0;", "&amp;#0;", "&#0;"},
    {"reference to a control", "&#1;", "&amp;#1;", "&#1;"},
    {"reference to a surrogate", "&#xD800;", "&amp;#xD800;", "&#xD800;"},
    {"reference to U+FFFE", "&#xFFFE;", "&amp;#xFFFE;", "&#xFFFE;"},
    {"reference beyond Unicode", "&#x110000;", "&amp;#x110000;", "&#x110000;"},
    {"reference that overflows", "&#99999999999999999999;", "&amp;#99999999999999999999;",
     "&#99999999999999999999;"},
    {"kept reference then text", "&#38;#60;", "&#38;#60;", "&#60;"},
    {"ampersand before entity", "&&amp;", "&amp;&amp;", "&&"},
    {"mixed", "<&amp;>", "&lt;&amp;&gt;", "<&>"},
    {"tab, line feed, carriage return kept", "a\tb\nc\rd", "a\tb\nc\rd", "a\tb\nc\nd"},
    {"control character",
     "a\x01"
     "b",
     "a" + FFFD + "b", "a" + FFFD + "b"},
    {"NUL byte", std::string("a\0b", 3), "a" + FFFD + "b", "a" + FFFD + "b"},
    {"escape character", "\x1B[0m", FFFD + "[0m", FFFD + "[0m"},
    {"DEL kept", "\x7F", "\x7F", "\x7F"},
    {"two-byte UTF-8", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"three-byte UTF-8", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
    {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"invalid byte",
     "a\xFF"
     "b",
     "a" + FFFD + "b", "a" + FFFD + "b"},
    {"lone continuation byte", "\x80", FFFD, FFFD},
    {"truncated at the end", "x\xC3", "x" + FFFD, "x" + FFFD},
    {"truncated before ASCII", "\xC3(", FFFD + "(", FFFD + "("},
    {"truncated three-byte sequence", "\xE2\x82", FFFD, FFFD},
    {"truncated three-byte then ASCII", "\xE2\x82<", FFFD + "&lt;", FFFD + "<"},
    {"overlong two-byte", "\xC0\xAF", FFFD + FFFD, FFFD + FFFD},
    {"overlong three-byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD, FFFD + FFFD + FFFD},
    {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD, FFFD + FFFD + FFFD},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, FFFD + FFFD + FFFD + FFFD},
    {"U+FFFE", "\xEF\xBF\xBE", FFFD, FFFD},
    {"U+FFFF", "\xEF\xBF\xBF", FFFD, FFFD},
    {"U+FFFD kept", FFFD, FFFD, FFFD},
};

// GoogleTest finds this by argument-dependent lookup and prints the description in place of the
// row's raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out)
{
    *out << c.what;
}

class Escaping : public ::testing::TestWithParam<EscapeCase>
{
};

TEST_P(Escaping, EscapesAndParses)
{
    const EscapeCase& c = GetParam();
    const std::string escaped = encodeXmlText(c.input);
    EXPECT_EQ(escaped, c.escaped);
    EXPECT_EQ(TestSupport::parsedText("<a>" + escaped + "</a>"), c.readBack);
    // Only well-formedness is checked in attributes: a parser turns raw tabs and line feeds there
    // into spaces, so readBack would not match. Using both quote kinds shows that neither can end
    // its value early.
    EXPECT_TRUE(TestSupport::isWellFormed("<a v=\"" + escaped + "\" w='" + escaped + "'/>"));
}

// The prefix makes this suite "Table/Escaping", which keeps it apart from the plain "Escaping"
// suite of the test below.
INSTANTIATE_TEST_SUITE_P(Table, Escaping, ::testing::ValuesIn(ESCAPE_CASES),
                         [](const ::testing::TestParamInfo<EscapeCase>& info)
                         { return TestSupport::caseName(info.param.what); });

TEST(Escaping, EveryByteGivesWellFormedText)
{
    // Each byte alone, and each byte behind "&#" and after a lead byte.
    for (int b = 0; b < 256; ++b)
    {
        // The count constructor makes a one-character string even for byte 0, which a C string
        // could not hold.
        const std::string byte(1, static_cast<char>(b));
        // The context decides which path a byte takes: '9' makes "&#9;", a valid reference to
        // keep, while 'A' makes "&#A;", whose ampersand needs escaping. Behind E2, a byte can at
        // best continue a three-byte sequence that stays incomplete.
        for (const std::string& text : {byte, "&#" + byte + ";", "\xE2" + byte, "&" + byte})
        {
            const std::string escaped = encodeXmlText(text);
            EXPECT_TRUE(TestSupport::isWellFormed("<a>" + escaped + "</a>")) << "byte " << b;
        }
    }
}

} // namespace
