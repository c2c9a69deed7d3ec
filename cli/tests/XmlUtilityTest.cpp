/*
 * Pins down the exact XML text of the help builders by comparing whole strings, so a change in
 * spacing, quoting or order fails a test. Cases that need input files write them into a TempDir of
 * their own and reach the builders through BriskCliConfig or HelpXmlHelper, while the small
 * builders get plain strings. A missing file is ordinary input here: it leads to empty output, not
 * to an error.
 */
#include "XmlUtility.h"
#include "BriskCliConfig.h"
#include "HelpXmlHelper.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using VornDiags::BriskCli::BriskCliConfig;
using VornDiags::BriskCli::HelpXmlHelper;
using VornDiags::BriskCli::XmlUtility;

namespace
{
const std::string HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}

// The commands come out in the order of CLI_DEVICE_CLASS_LIST, and tape, listed without a text of
// its own, still appears with an empty desc.
TEST(XmlUtility, CommandHelpEscapesTheConfiguredTexts)
{
    TempDir dir;
    BriskCliConfig config(dir.write("zorbix.cfg", "[GlobalSettings]\n"
                                                  "CLI_DEVICE_CLASS_LIST=memory,cpu,tape\n"
                                                  "[DeviceClasses]\n"
                                                  "memory=DIMMs & \"friends\"\n"
                                                  "cpu=<b>Processors</b>\n"));
    config.load();
    EXPECT_EQ(HEADER + "<commandhelp>"
                       "<command name=\"memory\" desc=\"DIMMs &amp; &quot;friends&quot;\"/>"
                       "<command name=\"cpu\" desc=\"&lt;b&gt;Processors&lt;/b&gt;\"/>"
                       "<command name=\"tape\" desc=\"\"/>"
                       "</commandhelp>",
              XmlUtility::getCommandHelpXml(config));
}

TEST(XmlUtility, CommandHelpWithoutClasses)
{
    TempDir dir;
    BriskCliConfig config(dir.file("missing.cfg"));
    config.load();
    EXPECT_EQ(HEADER + "<commandhelp></commandhelp>", XmlUtility::getCommandHelpXml(config));
}

TEST(XmlUtility, SmallBuilders)
{
    EXPECT_EQ("<a>x<b/></a>", XmlUtility::wrapElement("a", "x<b/>"));
    EXPECT_EQ("<e/>", XmlUtility::emptyElement("e", {}));
    EXPECT_EQ("<e x=\"1\" y=\"&apos;&amp;&lt;\"/>",
              XmlUtility::emptyElement("e", {{"x", "1"}, {"y", "'&<"}}));

    struct Case
    {
        std::string text;
        std::string stripped;
    };
    // The cut ends after the first exact HEADER: text before it goes too, a second one stays, and
    // a declaration in other quotes is left alone.
    const Case cases[] = {
        {HEADER + "<help/>", "<help/>"},
        {"<help/>", "<help/>"},
        {"junk" + HEADER + "<a/>" + HEADER, "<a/>" + HEADER},
        {"<?xml version='1.0'?><a/>", "<?xml version='1.0'?><a/>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.stripped, XmlUtility::stripXmlHeader(c.text)) << c.text;

    // Only the first match gets the insertion; without a match the text comes back unchanged.
    EXPECT_EQ("<r><i/>x</r><r>", XmlUtility::insertAfter("<r>x</r><r>", "<r>", "<i/>"));
    EXPECT_EQ("<q>x</q>", XmlUtility::insertAfter("<q>x</q>", "<r>", "<i/>"));
}

TEST(HelpXmlHelper, FilesKeepTheirLinesAndLoseTheirDeclaration)
{
    TempDir dir;
    dir.write("a.xml", HEADER + "\n<section>\n  <p>one</p>\n</section>\n");
    dir.write("b.xml", "<section>two</section>");
    dir.write("crlf.xml", "<p>x</p>\r\n<p>y</p>\r\n");
    HelpXmlHelper helper(dir.path());
    // The line feed after the opening help tag is the one that followed the declaration in a.xml;
    // b.xml ends without one, so its line end is added.
    EXPECT_EQ(HEADER + "<help>\n<section>\n  <p>one</p>\n</section>\n<section>two</section>\n"
                       "</help>",
              helper.buildHelpXml({"a.xml", "b.xml"}));
    // A file that cannot be read adds only its line end.
    EXPECT_EQ(HEADER + "<help>\n<section>two</section>\n</help>",
              helper.buildHelpXml({"gone.xml", "b.xml"}));
    EXPECT_EQ(HEADER + "<help></help>", helper.buildHelpXml({}));
    // Only the last line feed is dropped, so the carriage return before it stays.
    EXPECT_EQ("<p>x</p>\r\n<p>y</p>\r", helper.readFile(dir.file("crlf.xml")));
    EXPECT_EQ("", helper.readFile(dir.file("gone.xml")));
    EXPECT_EQ("", helper.readFile(dir.path()));
}
