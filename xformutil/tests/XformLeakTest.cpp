// Many transformations in a row, on every road, leave no memory behind. The
// libraries' allocations are counted by libxml2's own accounting, set up
// before anything in this program uses the libraries; LeakSanitizer in the
// sanitizer build watches the rest.
#include "XformTestSupport.h"
#include "xformutil/XslUtility.h"

#include <gtest/gtest.h>

#include <libxml/xmlmemory.h>

#include <map>
#include <sstream>
#include <string>

using VornDiags::XslUtility;
using xformtest::styleSheet;
using xformtest::TempDir;

namespace
{

const bool ACCOUNTED = xmlMemSetup(xmlMemFree, xmlMemMalloc, xmlMemRealloc, xmlMemoryStrdup) == 0;

TEST(XformLeak, LoopOfTransformsLeavesNoMemoryBehind)
{
    ASSERT_TRUE(ACCOUNTED);
    TempDir dir;
    const std::string good = dir.write(
        "good.xsl", styleSheet("<xsl:param name=\"p\" select=\"'-'\"/><xsl:template "
                               "match=\"/\"><out><xsl:value-of select=\"concat($p, /r)\"/></out>"
                               "</xsl:template>",
                               "<xsl:output indent=\"yes\"/>"));
    const std::string writes =
        dir.write("writes.xsl", styleSheet("<xsl:template match=\"/\"><xsl:document href=\"" +
                                           dir.file("out") + "\">x</xsl:document></xsl:template>"));
    const std::string broken = dir.write("broken.xsl", "<xsl:stylesheet");
    std::map<std::string, std::string> eight;
    for (int i = 0; i < 8; ++i)
    {
        eight["p" + std::to_string(i)] = "1";
    }

    XslUtility* utility = XslUtility::getInstance();
    auto round = [&]
    {
        std::ostringstream out;
        int failures = 0;
        failures += utility->transform(good, {{"p", "'v'"}}, "<r>x</r>", out) != 0;
        failures += utility->transform(good, {}, "<r><unclosed></r>", out) != -1;
        failures += utility->transform(good, eight, "<r>x</r>", out) != -1;
        failures += utility->transform(dir.file("absent.xsl"), {}, "<r>x</r>", out) != -1;
        failures += utility->transform(broken, {}, "<r>x</r>", out) != -1;
        failures += utility->transform(writes, {}, "<r>x</r>", out) != -1;
        return failures;
    };
    // The first round sets up what the libraries keep for the process.
    ASSERT_EQ(round(), 0);
    const int used = xmlMemUsed();
    const int blocks = xmlMemBlocks();
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_EQ(round(), 0);
    }
    EXPECT_EQ(xmlMemUsed(), used);
    EXPECT_EQ(xmlMemBlocks(), blocks);
}

} // namespace
