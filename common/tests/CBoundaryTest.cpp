/*
 * Checks that the guards around C entry points turn any exception into a fallback value, an empty
 * text or a normal return.
 */
#include <common/CBoundary.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace VornDiags::Common;

namespace
{

TEST(CBoundary, ResultOfWorkOrFallbackWhateverIsThrown)
{
    EXPECT_EQ(guardedCall(-1, [] { return 7; }), 7);
    EXPECT_EQ(guardedCall(-1, []() -> int { throw std::runtime_error("x"); }), -1);
    EXPECT_EQ(guardedCall(-1, []() -> int { throw 3; }), -1);
    bool ran = false;
    // The form without a fallback is for work that returns nothing.
    guardedCall([&] { ran = true; });
    EXPECT_TRUE(ran);
    guardedCall([] { throw std::bad_alloc(); }); // returns normally
}

TEST(CBoundary, TextsAreMallocCopiesAndAFailureGivesTheEmptyText)
{
    char* text = guardedText([] { return std::string("a\0b", 3); });
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a"); // a C text ends at its first NUL
    // The byte behind the NUL was copied too, so the copy covers the full length.
    EXPECT_EQ(text[2], 'b');
    std::free(text);

    char* failed = guardedText([]() -> std::string { throw std::runtime_error("x"); });
    // A failure also gives memory the caller must free, not null.
    ASSERT_NE(failed, nullptr);
    EXPECT_STREQ(failed, "");
    std::free(failed);
}

} // namespace
