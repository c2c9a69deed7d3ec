/*
 * Checks two static helpers: the process query, which answers -1 for each combination tried, null
 * arguments included, and the upper-casing, which changes only a to z.
 */
#include "keyguard/ProcessUtil.h"

#include <gtest/gtest.h>

#include <string>

using VornDiags::BriskCli::ProcessUtil;

namespace
{

TEST(ProcessUtil, HasNoAnswerOnThisPlatform)
{
    EXPECT_EQ(ProcessUtil::isProcessRunning("init", "--system"), -1);
    EXPECT_EQ(ProcessUtil::isProcessRunning("init", nullptr), -1);
    EXPECT_EQ(ProcessUtil::isProcessRunning(nullptr, nullptr), -1);
}

TEST(ProcessUtil, UpperCasesLowerCaseCharactersInPlace)
{
    const struct
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"memory", "MEMORY"},
        {"MiXeD 9_z-a.", "MIXED 9_Z-A."},
        {"tab\there", "TAB\tHERE"},
        {std::string("\xe9t\xe9", 3), std::string("\xe9T\xe9", 3)}, // bytes above 127 stay
    };
    for (const auto& c : cases)
    {
        std::string text = c.in;
        std::string& result = ProcessUtil::toUpper(text);
        // Comparing addresses shows that the returned reference is the argument itself, not a copy
        // with the same text.
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.out);
    }
}

} // namespace
