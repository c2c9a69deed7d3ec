/*
 * Checks the text helpers and the lock-file test of Utility, mostly with tables of inputs and
 * expected outputs that one loop runs through. The text helpers are called on fresh values for
 * each row, so rows don't depend on one another. The lock path is different: it is shared by the
 * whole program, so a fixture saves it before each of those tests and puts it back afterwards.
 */
#include "Utility.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

using VornDiags::BriskCli::Utility;

namespace
{

// tokens is the expected list even when result isn't 0, because tokens found before an error stay
// in the list.
struct TokenizeCase
{
    const char* text;
    int flags;
    const char* delimiters;
    int result;
    std::vector<std::string> tokens;
};

const int NONE = Utility::CHECK_NONE;
const int AT_START = Utility::CHECK_DELIM_AT_START;
const int EMPTY = Utility::CHECK_EMPTY_TOKEN;
const int BOTH = AT_START | EMPTY;

} // namespace

TEST(UtilityTokenize, TableOfFlagsAndResults)
{
    // The results are 0 for success, 1 for a delimiter at the start and 2 for an empty token, the
    // last two only when their flag is set. Delimiters at the start are no empty token, so ",1"
    // passes with EMPTY, but one at the end is. An empty text counts as a delimiter at the start.
    const TokenizeCase cases[] = {
        {"1,2,3", NONE, ",", 0, {"1", "2", "3"}},
        {",1", AT_START, ",", 1, {}},
        {",1", NONE, ",", 0, {"1"}},
        {",1", EMPTY, ",", 0, {"1"}},
        {"1,,2", EMPTY, ",", 2, {"1"}},
        {"1,2,", EMPTY, ",", 2, {"1", "2"}},
        {"1,,2", NONE, ",", 0, {"1", "2"}},
        {"1,2,", NONE, ",", 0, {"1", "2"}},
        {"", NONE, ",", 0, {}},
        {"", AT_START, ",", 1, {}},
        {",,,", NONE, ",", 0, {}},
        {",,,", AT_START, ",", 1, {}},
        {",,,", EMPTY, ",", 0, {}},
        {"1,2,3", BOTH, ",", 0, {"1", "2", "3"}},
        {"1,,2", BOTH, ",", 2, {"1"}},
        {"7", BOTH, ",", 0, {"7"}},
        {"memory, cpu", NONE, ",", 0, {"memory", " cpu"}},
        // A set of two delimiters: a run as long as the set is no empty token.
        {"a, b", EMPTY, ", ", 0, {"a", "b"}},
        {"a, ,b", EMPTY, ", ", 2, {"a"}},
        {"a;b,c", NONE, ",;", 0, {"a", "b", "c"}},
        // No delimiters: the whole text is one token.
        {"a,b", NONE, "", 0, {"a,b"}},
        {"a,b", BOTH, "", 0, {"a,b"}},
        {"", NONE, "", 0, {}},
        {"", AT_START, "", 1, {}},
    };
    for (const TokenizeCase& c : cases)
    {
        // A new list for each row, since tokenize appends and doesn't clear.
        std::vector<std::string> tokens;
        EXPECT_EQ(c.result, Utility::tokenize(c.text, tokens, c.flags, c.delimiters))
            << "text '" << c.text << "' flags " << c.flags;
        EXPECT_EQ(c.tokens, tokens) << "text '" << c.text << "' flags " << c.flags;
    }
}

TEST(UtilityTokenize, AppendsToWhatTheListHolds)
{
    std::vector<std::string> tokens = {"x"};
    EXPECT_EQ(0, Utility::tokenize("a,b", tokens, Utility::CHECK_NONE, ","));
    EXPECT_EQ((std::vector<std::string>{"x", "a", "b"}), tokens);
}

TEST(UtilityCompare, NoCaseAndCounted)
{
    struct Case
    {
        const char* a;
        const char* b;
        int n; // -1: compareNoCase
        bool equal;
    };
    // In the counted rows the end of a text counts as a difference, so "de" and "DEVICE" are equal
    // for 2 characters but not for 6. Two texts that both end before n are equal, as "abc" and
    // "ABC" are for 10. "DEVICE-INDEX=" has 13 characters, so what follows the equals sign is
    // ignored.
    const Case cases[] = {
        {"Show", "show", -1, true},
        {"show", "shows", -1, false},
        {"--SHOW", "--show", -1, true},
        {"", "", -1, true},
        {"a", "b", -1, false},
        {"de", "DEVICE", 2, true},
        {"de", "DEVICE", 6, false},
        {"device-index=1", "DEVICE-INDEX=", 13, true},
        {"device-index", "device-index=", 13, false},
        {"abc", "ABC", 10, true},
        {"abc", "abd", 2, true},
        {"abc", "abd", 3, false},
        {"x", "y", 0, true},
        {"\xc4", "\xe4", -1, false}, // only ASCII letters change case
    };
    for (const Case& c : cases)
    {
        const int result =
            c.n < 0 ? Utility::compareNoCase(c.a, c.b) : Utility::compareNoCaseN(c.a, c.b, c.n);
        // Only zero or not zero is checked; the sign of the result isn't fixed by this test.
        EXPECT_EQ(c.equal, result == 0) << "'" << c.a << "' '" << c.b << "' n " << c.n;
        // The comparisons are symmetric in what they call equal.
        const int swapped =
            c.n < 0 ? Utility::compareNoCase(c.b, c.a) : Utility::compareNoCaseN(c.b, c.a, c.n);
        EXPECT_EQ(c.equal, swapped == 0) << "'" << c.b << "' '" << c.a << "' n " << c.n;
    }
}

TEST(UtilityText, ToLower)
{
    EXPECT_EQ("memory", Utility::toLower("Memory"));
    EXPECT_EQ("cddvd-2 x", Utility::toLower("CDDVD-2 X"));
    EXPECT_EQ("caf\xc3\x89", Utility::toLower("CAF\xc3\x89")); // bytes above 127 stay
}

TEST(UtilityText, TrimRemovesBlanksOnly)
{
    struct Case
    {
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    // A tab or line end stops the trimming, so blanks behind it stay: "\t a \n" isn't changed at
    // all.
    const Case cases[] = {
        {"  a b  ", "a b  ", "  a b", "a b"},
        {"\t a \n", "\t a \n", "\t a \n", "\t a \n"},
        {"  \ta\n  ", "\ta\n  ", "  \ta\n", "\ta\n"},
        {"    ", "", "", ""},
        {"", "", "", ""},
        {"x", "x", "x", "x"},
    };
    for (const Case& c : cases)
    {
        // The functions change their argument in place, so each gets a copy of its own.
        std::string left = c.text, right = c.text, both = c.text;
        Utility::trimLeft(left);
        Utility::trimRight(right);
        Utility::trim(both);
        EXPECT_EQ(c.left, left) << "'" << c.text << "'";
        EXPECT_EQ(c.right, right) << "'" << c.text << "'";
        EXPECT_EQ(c.both, both) << "'" << c.text << "'";
    }
}

TEST(UtilityText, EncodeForXml)
{
    struct Case
    {
        std::string text;
        std::string encoded;
    };
    // References that are already there are kept, so encoding a text a second time doesn't change
    // it. Their names are case-sensitive, which is why &AMP; has its ampersand escaped. The
    // literals with \x01 and \xbd are split because the b after them would be read as another
    // hexadecimal digit.
    const Case cases[] = {
        {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
        {"it's > 2", "it&apos;s &gt; 2"},
        {"&amp;", "&amp;"},
        {"&lt;&gt;&quot;&apos;", "&lt;&gt;&quot;&apos;"},
        {"&#38;", "&#38;"},
        {"&#x26;", "&#x26;"},
        {"ends in &", "ends in &amp;"},
        {"&AMP;", "&amp;AMP;"},
        {"&unknown;", "&amp;unknown;"},
        // Only well-formed references to allowed characters are kept.
        {"&#1", "&amp;#1"},
        {"&#;", "&amp;#;"},
        {"&#0;", "&amp;#0;"},
        // Characters XML forbids and bytes that are not UTF-8 become U+FFFD.
        {"a\x01"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"\xff", "\xef\xbf\xbd"},
        {"tab\tline\nret\r", "tab\tline\nret\r"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.encoded, Utility::encodeForXml(c.text)) << c.text;
}

// m_saved is read when the fixture is constructed, before a test can set another path, and
// TearDown restores it even after a failed assertion.
class UtilityQln : public ::testing::Test
{
protected:
    void TearDown() override { Utility::setQlnLockPath(m_saved); }

    TempDir m_dir;
    std::string m_saved = Utility::getQlnLockPath();
};

TEST_F(UtilityQln, DefaultPathIsTheUpdateLockFile)
{
    EXPECT_EQ("/var/lock/.qlinst", m_saved);
}

// The answer follows the file as it comes and goes, so it must be determined anew on each call and
// not remembered. The content doesn't matter: an empty file is enough.
TEST_F(UtilityQln, TrueExactlyWhileTheLockFileCanBeOpened)
{
    const std::string lock = m_dir.file(".qlinst");
    Utility::setQlnLockPath(lock);
    EXPECT_FALSE(Utility::isQlnRunning());

    m_dir.write(".qlinst", "");
    EXPECT_TRUE(Utility::isQlnRunning());

    ASSERT_EQ(0, unlink(lock.c_str()));
    EXPECT_FALSE(Utility::isQlnRunning());
}

// A plain open of a FIFO for reading waits until a writer comes, so a blocking open would hang
// here instead of failing.
TEST_F(UtilityQln, FifoWithoutWriterDoesNotBlock)
{
    const std::string lock = m_dir.file(".qlinst");
    ASSERT_EQ(0, mkfifo(lock.c_str(), 0600));
    Utility::setQlnLockPath(lock);
    EXPECT_TRUE(Utility::isQlnRunning());
}

// The target exists and could be opened, so the false answer is due to the link itself.
TEST_F(UtilityQln, SymbolicLinkIsNotFollowed)
{
    const std::string target = m_dir.write("real", "");
    const std::string lock = m_dir.file(".qlinst");
    ASSERT_EQ(0, symlink(target.c_str(), lock.c_str()));
    Utility::setQlnLockPath(lock);
    EXPECT_FALSE(Utility::isQlnRunning());
}
