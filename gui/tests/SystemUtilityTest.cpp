/*
 * Checks operating system detection, locale name parsing and reading of the environment. The table
 * gives each release text as a stream, so no real system file is needed and the expected answer
 * stands beside its input. The last group runs against the live process, so it passes only on
 * Linux.
 */
#include "gui/utils/SystemUtility.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace ZorbixGui;

TEST(SystemUtility, Sles9Check)
{
    struct Case
    {
        const char* os;
        const char* issue;
        bool sles9;
    } cases[] = {
        {"Linux", "Welcome to SUSE LINUX Enterprise Server 9 (i586) - Kernel \\r (\\l).\n", true},
        {"linux", "\nSUSE LINUX 9.0\n", true},
        {"GNU/Linux", "Welcome to SUSE LINUX Enterprise Server 10 (i586)\n", false},
        {"Linux", "SUSE LINUX\nEnterprise Server 9\n", false}, // both on one line
        {"Linux", "SuSE Linux 9.3\n", false},
        {"Linux", "Debian GNU/Linux 12 \\n \\l\n", false},
        {"Linux", "", false},
        {"FreeBSD", "SUSE LINUX 9\n", false},
        {"Linux", "SUSE LINUX 9", true}, // no line separator at the end
    };
    // The issue text is printed on failure, as it is what tells the cases apart.
    for (const Case& c : cases)
    {
        std::istringstream issue(c.issue);
        EXPECT_EQ(SystemUtility::isSles9(c.os, issue), c.sles9) << c.issue;
    }
}

TEST(SystemUtility, LangAndCountry)
{
    EXPECT_EQ(SystemUtility::langAndCountryOf("de_DE.UTF-8"), "de_DE");
    EXPECT_EQ(SystemUtility::langAndCountryOf("zh_CN.GB18030.x"), "zh_CN");
    EXPECT_EQ(SystemUtility::langAndCountryOf("POSIX"), "");
    EXPECT_EQ(SystemUtility::langAndCountryOf(".UTF-8"), "");
    EXPECT_EQ(SystemUtility::langAndCountryOf(nullptr), "");
}

TEST(SystemUtility, SystemFacts)
{
    EXPECT_EQ(SystemUtility::getOsName(), "Linux");
    EXPECT_EQ(SystemUtility::getOsNewline(), "\n");
    ::setenv("ZORBIXGUI_TEST_VARIABLE", "a=b=c", 1);
    // The variable is set before the map is read. Its value holds "=" itself, so a split at any
    // but the first one would give the wrong name or a cut value.
    const auto vars = SystemUtility::getEnvVars();
    ASSERT_EQ(vars.count("ZORBIXGUI_TEST_VARIABLE"), 1u);
    EXPECT_EQ(vars.at("ZORBIXGUI_TEST_VARIABLE"), "a=b=c");
    ::unsetenv("ZORBIXGUI_TEST_VARIABLE");
}
