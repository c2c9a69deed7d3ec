// The firmware-level comparison, position by position.
#include "FirmwareLevel.h"

#include <gtest/gtest.h>

namespace
{

struct Case
{
    const char* expected;
    const char* drive;
    bool passes;
};

TEST(FirmwareLevelTest, ComparesTheFirstFourCharacters)
{
    const Case cases[] = {
        {"B5A1", "B5A1", true},  // equal
        {"B5A1", "B5A2", true},  // a greater drive level
        {"B5A1", "B5A0", false}, // a smaller one
        {"b5a1", "B5A1", true},  // case does not count
        {"B5A1", "b5a1", true},
        {"B5A1", "C000", true}, // the first difference decides
        {"B5A1", "A999", false},
        {"1234", "A234", true}, // digits sort before letters
        {"A234", "1234", false},
        {"12.3", "12-3", false}, // a separator must match
        {"12.3", "12.3", true},
        {"12 3", "12 4", true},
        {"12_3", "12_3", true},
        {"12#3", "12x3", true}, // other characters are skipped
        {"12#3", "12x2", false},
        {"B5A1", "B5", false}, // a missing drive character is no digit or letter
        {"B5", "B5A1", true},  // missing expected characters are skipped
        {"", "B5A1", false},   // nothing to compare never passes
        {"....", "....", false},
        {"#..#", "#..#", false},
        {"B5A1XYZ9", "B5A1", true}, // only four positions count
        {"B5A1", "B5A1-extra", true},
        {"B5A1", "B5!1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SASTest::firmwareLevelPasses(c.expected, c.drive), c.passes)
            << "expected " << c.expected << ", drive " << c.drive;
}

TEST(FirmwareLevelTest, TheExpectedLevelIsAtMostItsEightCharacters)
{
    const char full[8] = {'B', '5', 'A', '1', 'X', 'Y', 'Z', '9'};
    EXPECT_EQ(SASTest::expectedFirmwareLevel(full), "B5A1XYZ9");
    const char shortLevel[8] = {'B', '5', 0, 'Q', 'Q', 'Q', 'Q', 'Q'};
    EXPECT_EQ(SASTest::expectedFirmwareLevel(shortLevel), "B5");
    const char empty[8] = {};
    EXPECT_EQ(SASTest::expectedFirmwareLevel(empty), "");
}

} // namespace
