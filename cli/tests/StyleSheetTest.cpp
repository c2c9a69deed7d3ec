// The staged configuration and style sheets, rendered over the documents the jobs build.
#include "BriskCliConfig.h"
#include "CliJobInfo.h"
#include "CliXmlLibrary.h"
#include "CliXslEngine.h"
#include "Documents.h"
#include "StageCopy.h"
#include "TempDir.h"
#include "Utility.h"

#include <gtest/gtest.h>

#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

using namespace VornDiags::BriskCli;

namespace
{

using Params = std::map<std::string, std::string>;

// Starts the documents built here. help() also searches the help files for exactly these bytes, so
// a change here changes what it strips.
const std::string HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string outfmt(int format)
{
    return std::to_string(format);
}

// Renders with the copied configuration: m_cwd is constructed before SetUp runs, so the relative
// names zorbix.cfg and ./help/en/ refer to the copied bin directory. The helpers differ in the
// document they build and the parameters they pass; all of them end in render().
class StyleSheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_config = new BriskCliConfig("zorbix.cfg");
        m_config->load();
    }
    void TearDown() override { delete m_config; }

    std::string render(const std::string& type, const Params& params, const std::string& xml)
    {
        // A new engine and a new stream for each call keep one rendering from affecting the next
        // within a test.
        CliXslEngine engine(*m_config);
        std::ostringstream out;
        engine.process(type, params, xml, out);
        return out.str();
    }

    // The show job's rendering: directives of key, the _XMLFMT sheet for the XML format.
    std::string show(const std::string& key, int format, Params params = {})
    {
        // params is a copy, so the caller's map stays as it was. These two entries replace any
        // that the caller passed under the same names.
        params["outfmt"] = outfmt(format);
        params["deviceclass"] = CliXslEngine::xpathString("memory");
        // The suffix goes into the sheet's type only; the directives are still looked up under the
        // plain key.
        const std::string type = key + (format == CliJobInfo::XML_FORMAT ? "_XMLFMT" : "");
        return render(type, params, withDirectives(*m_config, key, fixture("tree-memory.xml")));
    }

    // Adds no _XMLFMT suffix, unlike show(), so it serves the list and table formats only.
    std::string showSimulated(const std::string& fixtureName, const std::string& key, int format,
                              const std::string& deviceClass)
    {
        const Params params = {{"outfmt", outfmt(format)},
                               {"deviceclass", CliXslEngine::xpathString(deviceClass)}};
        return render(key, params, withDirectives(*m_config, key, fixture(fixtureName)));
    }

    // The class name is passed capitalized because the sheet prints it as given:
    // ResultInEveryFormat expects deviceclass="Memory" in the XML answer.
    std::string result(int format)
    {
        const Params params = {{"outfmt", outfmt(format)},
                               {"deviceclass", CliXslEngine::xpathString("Memory")}};
        return render(format == CliJobInfo::XML_FORMAT ? "RESULT_XSL_XMLFMT" : "RESULT_XSL", params,
                      resultDocument(*m_config));
    }

    std::string commandHelp()
    {
        std::string xml = HEADER + "<commandhelp>";
        // The commands follow the order of getDeviceClasses(), which CommandHelpListsEveryClass
        // relies on. Names and descriptions are put into the attributes as they are, so they must
        // not hold characters that XML would need escaped.
        for (const std::string& name : m_config->getDeviceClasses())
            xml += "<command name=\"" + name + "\" desc=\"" +
                   m_config->getValue(name, "DeviceClasses") + "\"/>";
        return render("CMD_XSL", {}, xml + "</commandhelp>");
    }

    // The help document of a class: each help file's lines joined without their ends and
    // without its declaration, each followed by a line end.
    std::string help(const std::string& deviceClass)
    {
        std::vector<std::string> files;
        Utility::tokenize(m_config->getValue(deviceClass, "HelpXml"), files, Utility::CHECK_NONE,
                          ",");
        std::string xml = HEADER + "<help>";
        for (const std::string& file : files)
        {
            // A file that can't be opened adds nothing but a line end; the tests notice it by the
            // text that is absent from the answer.
            std::ifstream in("./help/en/" + file);
            std::string text, line;
            while (std::getline(in, line))
                text += line;
            // XML allows a declaration only at the very start of a document, and xml already
            // begins with one. A file without this exact declaration is taken whole; otherwise
            // anything before the declaration is dropped with it.
            const std::string::size_type at = text.find(HEADER);
            xml += (at == std::string::npos ? text : text.substr(at + HEADER.size())) + "\n";
        }
        return render("HELP_XSL", {}, xml + "</help>");
    }

    WorkingDirectory m_cwd{stageCopyBin()};
    BriskCliConfig* m_config = nullptr;
};

// What every text answer must be: lines that end with a line end, no trailing blanks.
void expectCleanText(const std::string& text, const std::string& what)
{
    // Ends this helper only, not the calling test, and keeps back() below from being called on an
    // empty text.
    ASSERT_FALSE(text.empty()) << what;
    EXPECT_EQ('\n', text.back()) << what;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line))
    {
        ++number;
        // The test for an empty line comes first, since back() needs at least one character. Blank
        // lines are allowed.
        EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t'))
            << what << " line " << number << ": '" << line << "'";
        // Stricter than the check above: a tab may not stand anywhere in the line.
        EXPECT_EQ(std::string::npos, line.find('\t')) << what << " line " << number;
    }
}

// Parses an XML answer back; the root's name and the number of elements named child.
void expectXml(const std::string& text, const std::string& root, const std::string& child,
               int children, const std::string& what)
{
    // The document must be released with xmlFreeDoc, so the count is taken before that; the last
    // check needs the text alone.
    xmlDocPtr doc = CliXmlLibrary::parse(text);
    ASSERT_NE(nullptr, doc) << what << "\n" << text;
    xmlNodePtr top = xmlDocGetRootElement(doc);
    ASSERT_NE(nullptr, top) << what;
    EXPECT_EQ(root, reinterpret_cast<const char*>(top->name)) << what;
    int count = 0;
    // Only direct children of the root count. The line ends and blanks of the indentation are text
    // nodes between them, which the node type leaves out.
    for (xmlNodePtr node = top->children; node != nullptr; node = node->next)
        if (node->type == XML_ELEMENT_NODE && child == reinterpret_cast<const char*>(node->name))
            ++count;
    EXPECT_EQ(children, count) << what << "\n" << text;
    xmlFreeDoc(doc);
    // Indented: one element per line.
    EXPECT_NE(std::string::npos, text.find("\n  <" + child)) << what;
}

} // namespace

TEST_F(StyleSheetTest, DeviceListGolden)
{
    // The golden comparisons are exact: a changed blank or line end in a style sheet fails them,
    // just as a changed value does.
    EXPECT_EQ(fixture("golden/devices.lst"), show("DEVICE_XSL", CliJobInfo::LST_FORMAT));
}

TEST_F(StyleSheetTest, DeviceTestTableGolden)
{
    // The only golden comparison of DEVICETEST_XSL as a table outside golden/answers; it uses the
    // same tree as the list above.
    EXPECT_EQ(fixture("golden/devicetests.tbl"), show("DEVICETEST_XSL", CliJobInfo::TBL_FORMAT));
}

TEST_F(StyleSheetTest, ResultListGolden)
{
    EXPECT_EQ(fixture("golden/result.lst"), result(CliJobInfo::LST_FORMAT));
}

TEST_F(StyleSheetTest, ResultTableGolden)
{
    EXPECT_EQ(fixture("golden/result.tbl"), result(CliJobInfo::TBL_FORMAT));
}

// Trees that the object-model library built over the simulated machine, kept as they were.
TEST_F(StyleSheetTest, SimulatedMemoryDetailsGolden)
{
    EXPECT_EQ(fixture("golden/simulated-memory-details.lst"),
              showSimulated("tree-memory-simulated.xml", "DEVICEDETAILS_XSL",
                            CliJobInfo::LST_FORMAT, "memory"));
}

// The autoloader and the drive have different tests: each test is shown under the index
// that test-index selects it by, within its device.
TEST_F(StyleSheetTest, SimulatedTapeTestsGolden)
{
    EXPECT_EQ(fixture("golden/simulated-tape-tests.tbl"),
              showSimulated("tree-tape-simulated.xml", "TEST_XSL", CliJobInfo::TBL_FORMAT, "tape"));
}

TEST_F(StyleSheetTest, TableLeavesOutColumnsThatNoRowFills)
{
    const std::string all = show("TEST_XSL", CliJobInfo::TBL_FORMAT);
    // The line end directly after the word shows that Warning is the last column of the header.
    EXPECT_NE(std::string::npos, all.find("  Warning\n")) << all;
    // Picking the first test leaves one row without a warning, so the whole column has to go,
    // header included.
    const std::string first = show("TEST_XSL", CliJobInfo::TBL_FORMAT, {{"test-index", "'1'"}});
    EXPECT_EQ(std::string::npos, first.find("Warning")) << first;
    // The widths follow the remaining row too: "Quick Memory Test" has 17 characters, so "Test
    // Name" with 9 is followed by 8 blanks of padding and the 2 that separate columns.
    EXPECT_EQ(0u, first.find("Test Index  Test Name          Description")) << first;
}

TEST_F(StyleSheetTest, EveryShowTypeInEveryFormat)
{
    // root, item and items describe the XML answer: the name of its root, and the name and number
    // of the root's children. firstLabel is the line that the list must begin with.
    struct Case
    {
        const char* key;
        const char* root;
        const char* item;
        int items;
        const char* firstLabel; // of the list format
    };
    // Labels are padded to the longest one of the answer. In the details that is "Additional
    // Information" with 22 characters, so "Device Index" with 12 gets 10 blanks more than in the
    // plain device list. The same tree gives 3 devices but 2 tests.
    const Case cases[] = {
        {"DEVICE_XSL", "devices", "device", 3, "Device Index : 1\n"},
        {"DEVICEDETAILS_XSL", "devices", "device", 3, "Device Index           : 1\n"},
        {"TEST_XSL", "tests", "test", 2, "Test Index   : 1\n"},
        {"DEVICETEST_XSL", "devices", "device", 3, "Device Index : 1\n"},
    };
    for (const Case& c : cases)
    {
        const std::string list = show(c.key, CliJobInfo::LST_FORMAT);
        expectCleanText(list, std::string(c.key) + " lst");
        // Position 0 means that the answer starts with the label, with no blank line or heading
        // before it.
        EXPECT_EQ(0u, list.find(c.firstLabel)) << c.key << "\n" << list;

        const std::string table = show(c.key, CliJobInfo::TBL_FORMAT);
        expectCleanText(table, std::string(c.key) + " tbl");
        std::istringstream lines(table);
        std::string header, rule;
        std::getline(lines, header);
        std::getline(lines, rule);
        // Turning one side into a std::string makes this compare the characters; two const char
        // pointers would be compared by address.
        EXPECT_EQ(0u, header.find(c.key == std::string("TEST_XSL") ? "Test Index" : "Device Index"))
            << c.key << "\n"
            << table;
        // No character other than a dash or a blank may occur in the second line.
        EXPECT_EQ(std::string::npos, rule.find_first_not_of("- ")) << c.key << "\n" << table;

        // show() adds _XMLFMT for this format by itself, so the plain key is passed here too.
        expectXml(show(c.key, CliJobInfo::XML_FORMAT), c.root, c.item, c.items,
                  std::string(c.key) + " xml");
    }
}

TEST_F(StyleSheetTest, TableColumnsAreAsWideAsTheirWidestCell)
{
    const std::string table = show("DEVICEDETAILS_XSL", CliJobInfo::TBL_FORMAT);
    std::istringstream lines(table);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    // A header, a rule and three devices make five rows. The test stops here on another number,
    // because rows[0] and rows[1] are read next.
    ASSERT_EQ(5u, rows.size()) << table;
    // The rule under each header: as many dashes as the column is wide, two blanks apart.
    EXPECT_EQ("------------  -----------  --------------------  --------  "
              "----------------------------  ----------------------  "
              "--------------------------------------------------------------------",
              rows[1]);
    // Every cell starts where its header starts.
    const std::string::size_type location = rows[0].find("Location");
    // Starts at 2 to skip the header and the rule. "System Board!DIMM_" has 18 characters, so the
    // comparison leaves out the socket's own letter and digit.
    for (size_t i = 2; i < rows.size(); ++i)
        EXPECT_EQ("System Board!DIMM_", rows[i].substr(location, 18)) << rows[i];
}

TEST_F(StyleSheetTest, IndexesSelectDevicesAndTests)
{
    // The selection is a comma-separated list inside a quoted text, and it needn't be sorted.
    // Devices keep their numbers when others are left out: the third is still shown as 3, not as
    // the second of two.
    const std::string devices =
        show("DEVICE_XSL", CliJobInfo::LST_FORMAT, {{"device-index", "'3,1'"}});
    EXPECT_NE(std::string::npos, devices.find("Device Index : 1\n"));
    EXPECT_EQ(std::string::npos, devices.find("Device Index : 2\n"));
    EXPECT_NE(std::string::npos, devices.find("Device Index : 3\n"));

    // Test 2 keeps its number as well, although it is now the first one in the answer.
    const std::string tests = show("TEST_XSL", CliJobInfo::LST_FORMAT, {{"test-index", "'2'"}});
    EXPECT_EQ(0u, tests.find("Test Index   : 2\nTest Name    : Full Memory Test\n")) << tests;
    EXPECT_EQ(std::string::npos, tests.find("Quick Memory Test")) << tests;

    // Both selections apply together: one device remains, and within it one test.
    const std::string both = show("DEVICETEST_XSL", CliJobInfo::XML_FORMAT,
                                  {{"device-index", "'2'"}, {"test-index", "'2'"}});
    expectXml(both, "devices", "device", 1, "DEVICETEST_XSL_XMLFMT");
    // The angle brackets around the text make sure that it is the whole content of an element and
    // not part of a longer value.
    EXPECT_NE(std::string::npos, both.find(">DIMM A2<"));
    EXPECT_NE(std::string::npos, both.find(">Full Memory Test<"));
    EXPECT_EQ(std::string::npos, both.find(">Quick Memory Test<"));

    // An index that names no device shows nothing.
    EXPECT_EQ("", show("DEVICE_XSL", CliJobInfo::LST_FORMAT, {{"device-index", "'7'"}}));
}

TEST_F(StyleSheetTest, ValuesAreShownAsTheirCharacters)
{
    const std::string xml = show("DEVICEDETAILS_XSL", CliJobInfo::XML_FORMAT);
    // The value is Serial <HMA82GR7> in both answers. The XML answer has to escape the angle
    // brackets again to stay well formed, while the list below shows them as plain characters.
    EXPECT_NE(std::string::npos, xml.find(">Serial &lt;HMA82GR7&gt;<")) << xml;
    EXPECT_NE(std::string::npos, show("DEVICEDETAILS_XSL", CliJobInfo::LST_FORMAT)
                                     .find("Additional Information : Serial <HMA82GR7>\n"));
    EXPECT_NE(std::string::npos,
              show("TEST_XSL", CliJobInfo::LST_FORMAT)
                  .find("Warning      : Runs for a long time & loads the system\n"));
}

TEST_F(StyleSheetTest, EmptyTreeRendersInEveryFormat)
{
    // HEADER and an empty root are enough for a tree without devices; withDirectives then adds
    // what the sheets of each key need.
    const std::string empty = HEADER + "<tree></tree>";
    for (const char* key : {"DEVICE_XSL", "TEST_XSL", "DEVICETEST_XSL", "DEVICEDETAILS_XSL"})
    {
        const std::string tree = withDirectives(*m_config, key, empty);
        // A list without entries is empty text, which is why expectCleanText, which refuses empty
        // text, isn't used here.
        EXPECT_EQ("", render(key, {{"outfmt", "10"}}, tree)) << key;
        const std::string table = render(key, {{"outfmt", "11"}}, tree);
        expectCleanText(table, std::string(key) + " empty tbl");
        // The table keeps its header and rule when there are no rows, so it has exactly two line
        // ends.
        EXPECT_EQ(2, std::count(table.begin(), table.end(), '\n')) << table;
        // No parameters are passed at all, so the XML sheets must manage without outfmt and
        // deviceclass.
        xmlDocPtr doc = CliXmlLibrary::parse(render(std::string(key) + "_XMLFMT", {}, tree));
        EXPECT_NE(nullptr, doc) << key;
        xmlFreeDoc(doc);
    }
}

TEST_F(StyleSheetTest, ResultInEveryFormat)
{
    const std::string list = result(CliJobInfo::LST_FORMAT);
    expectCleanText(list, "RESULT_XSL lst");
    const std::string table = result(CliJobInfo::TBL_FORMAT);
    expectCleanText(table, "RESULT_XSL tbl");
    const std::string xml = result(CliJobInfo::XML_FORMAT);
    // The requests must be direct children of the result element, as that is where expectXml
    // counts.
    expectXml(xml, "result", "request", 2, "RESULT_XSL_XMLFMT");
    EXPECT_NE(std::string::npos, xml.find("<result deviceclass=\"Memory\">")) << xml;
    // The message holds both a greater-than sign and an ampersand, and both must come out escaped
    // exactly once.
    EXPECT_NE(std::string::npos,
              xml.find("<evtString label=\"Messages\">Correctable errors &gt; threshold &amp; "
                       "rising</evtString>"))
        << xml;
    EXPECT_NE(std::string::npos, xml.find("<overall label=\"Overall Result\">failed</overall>"))
        << xml;
}

TEST_F(StyleSheetTest, OverallVerdictIsTheWorstResult)
{
    struct Case
    {
        std::vector<std::string> results;
        const char* overall;
    };
    // The rows give the ranking failed, warning, unknown, passed, from worst to best. The worst
    // word comes first in some rows and last in others, so its position must not matter. With no
    // results at all the verdict stays at passed.
    const Case cases[] = {
        {{"passed", "passed"}, "passed"},
        {{"passed", "warning"}, "warning"},
        {{"unknown", "passed"}, "unknown"},
        {{"warning", "unknown"}, "warning"},
        {{"failed", "warning"}, "failed"},
        {{}, "passed"},
        {{"aborted"}, "passed"}, // not one of the four words: it lowers nothing
    };
    for (const Case& c : cases)
    {
        std::string xml = HEADER + "<reportMap><consolidatedReport>";
        int id = 1;
        // Reports are numbered from 1 so that each has its own ctrlid. The words are inserted
        // unescaped, which is fine for plain letters.
        for (const std::string& r : c.results)
            xml += "<modReport ctrlid=\"" + std::to_string(id++) + "\"><testResult>" + r +
                   "</testResult></modReport>";
        xml += "</consolidatedReport></reportMap>";
        const std::string text =
            render("RESULT_XSL", {{"outfmt", "10"}}, withDirectives(*m_config, "RESULT_XSL", xml));
        // The whole text is compared, so the reports themselves must print nothing here: the
        // answer is a blank line and the verdict.
        EXPECT_EQ(std::string("\nOverall Result : ") + c.overall + "\n", text) << c.overall;
    }
}

TEST_F(StyleSheetTest, RunTimeIsShownWhenTheRunHadOne)
{
    std::string doc = resultDocument(*m_config);
    const std::string pass = "<passCount>2</passCount>";
    // Searches for the opening without its closing bracket, as attributes may follow the name. The
    // insertion is made behind at, so at stays valid, and resuming at at + 1 finds the next report
    // instead of the same one.
    for (std::string::size_type at = doc.find("<modReport"); at != std::string::npos;
         at = doc.find("<modReport", at + 1))
    {
        // Points just behind the pass count that follows the start of the report. This relies on
        // each report in the document holding exactly this element.
        const std::string::size_type p = doc.find(pass, at) + pass.size();
        doc.insert(p, "<runTime>30 minutes</runTime>");
    }
    const std::string text = render("RESULT_XSL", {{"outfmt", "10"}}, doc);
    EXPECT_NE(std::string::npos, text.find("Run Time        : 30 minutes\n")) << text;
}

TEST_F(StyleSheetTest, CommandHelpListsEveryClass)
{
    // The names are padded to the longest, "network" with 7 characters, so "memory" gets one more
    // blank before the colon's own.
    EXPECT_EQ("memory  : System memory modules (DIMMs)\n"
              "cpu     : Processors and their caches\n"
              "network : Network adapters and their ports\n"
              "cddvd   : CD and DVD drives\n"
              "disk    : Hard disks and solid-state drives\n"
              "raid    : RAID controllers and their logical drives\n"
              "tape    : Tape drives and tape libraries\n",
              commandHelp());
}

TEST_F(StyleSheetTest, HelpOfEveryClass)
{
    const std::vector<std::string> classes = m_config->getDeviceClasses();
    // Both the names and their order are fixed here. ASSERT stops the test before the loop if the
    // configuration lists something else.
    ASSERT_EQ(
        (std::vector<std::string>{"memory", "cpu", "network", "cddvd", "disk", "raid", "tape"}),
        classes);
    for (const std::string& name : classes)
    {
        const std::string text = help(name);
        expectCleanText(text, name + " help");
        // The class's own file first, under its name in capitals; the settings follow.
        std::string title = name;
        // toupper is defined for values of unsigned char and EOF only, hence the cast before the
        // call.
        for (char& ch : title)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(0u, text.find(title + " - ")) << text;
        EXPECT_NE(std::string::npos, text.find("\nTest settings of every device class:\n")) << text;
        // Looks for an indented line in which the class is used as an argument of the program, so
        // each class needs an example of its own.
        EXPECT_NE(std::string::npos, text.find("\n  zorbix " + name + " --")) << text;
    }
}

TEST_F(StyleSheetTest, HelpLinesKeepTheirLeadingBlanks)
{
    const std::string text = help("memory");
    // The expected start has a blank line and then a line indented by two blanks; a sheet that
    // normalized white space would lose both.
    EXPECT_EQ(0u, text.find("MEMORY - System memory modules (DIMMs)\n\n  Tests the memory"))
        << text;
}

namespace
{

// The formats of the kept answers, by the extension of their files.
const struct
{
    const char* name;
    int format;
} FORMATS[] = {{"lst", CliJobInfo::LST_FORMAT},
               {"tbl", CliJobInfo::TBL_FORMAT},
               {"xml", CliJobInfo::XML_FORMAT}};

// Every show and result answer over the fixtures, in every format, with and without the
// index selections, byte for byte as kept in golden/answers.
TEST_F(StyleSheetTest, EveryAnswerAsKept)
{
    struct Source
    {
        const char* name; // of the golden file
        const char* fixture;
        const char* deviceClass;
    };
    const Source trees[] = {{"memory", "tree-memory-simulated.xml", "memory"},
                            {"tape", "tree-tape-simulated.xml", "tape"},
                            {"plain", "tree-memory.xml", "memory"},
                            // blank fields, blank rows' ends, a device without tests, pretty
                            // printed, blank and mixed characteristics
                            {"edges", "tree-memory-edges.xml", "memory"}};
    // Four trees, four keys and two selections make 32 answers per format. With the result
    // document that is 33, or 99 over the three formats.
    const char* const keys[] = {"DEVICE_XSL", "DEVICEDETAILS_XSL", "TEST_XSL", "DEVICETEST_XSL"};
    // Both indexes are passed to each sheet, whichever it uses. The plain tree shows two tests, so
    // the 3 in the selection names none there.
    const struct
    {
        const char* name;
        Params params;
    } selections[] = {{"all", {}},
                      {"picked", {{"device-index", "'2,3'"}, {"test-index", "'1,3'"}}}};
    for (const auto& format : FORMATS)
    {
        for (const Source& tree : trees)
            for (const char* key : keys)
                for (const auto& selection : selections)
                {
                    // Copied because the two entries below differ between formats and trees while
                    // the selection is shared.
                    Params params = selection.params;
                    params["outfmt"] = outfmt(format.format);
                    params["deviceclass"] = CliXslEngine::xpathString(tree.deviceClass);
                    const std::string type =
                        std::string(key) +
                        (format.format == CliJobInfo::XML_FORMAT ? "_XMLFMT" : "");
                    // Gives names such as golden/answers/tape-TEST_XSL-picked.tbl; a new tree, key
                    // or selection therefore needs a kept file for each format.
                    const std::string name = std::string("golden/answers/") + tree.name + "-" +
                                             key + "-" + selection.name + "." + format.name;
                    EXPECT_EQ(
                        fixture(name),
                        render(type, params, withDirectives(*m_config, key, fixture(tree.fixture))))
                        << name;
                }
        const std::string name = std::string("golden/answers/result.") + format.name;
        EXPECT_EQ(fixture(name), result(format.format)) << name;
    }
}

// Documents that the answers kept above do not show, each in every format: the shipped
// fields under other labels (shorter and longer than their texts, one to be escaped in
// XML), and tests that have a field twice or as an attribute.
TEST_F(StyleSheetTest, OtherDocumentsAsKept)
{
    // Gives the first seven dispname attributes new values in document order. The result is empty
    // text if there are fewer than seven, or an eighth after them, so the labels can't silently
    // miss a field.
    const auto relabelled = [](std::string document)
    {
        const char* const labels[] = {"No",     "Name of the device", "At", "Health", "T", "Test",
                                      "R&amp;D"};
        const std::string attribute = "dispname=\"";
        std::string::size_type at = 0;
        for (const char* label : labels)
        {
            // The search resumes at the start of the label put in last; no label contains
            // dispname, so the next hit is the next attribute.
            at = document.find(attribute, at);
            if (at == std::string::npos)
                return std::string();
            at += attribute.size();
            // Replaces up to the closing quote: in dispname="Location" that is 8 characters, which
            // become the 2 of "At". The labels go into raw XML, which is why R&D is written with
            // its escape.
            document.replace(at, document.find('"', at) - at, label);
        }
        return document.find(attribute, at) == std::string::npos ? document : std::string();
    };
    const auto replaced = [](const std::string& what, const std::string& with)
    {
        // Captures by value because the returned function is called after the parameters of
        // replaced are gone.
        return [what, with](std::string document)
        {
            // Only the first occurrence is changed, so one test gets the second field or the
            // attribute and the others stay as they are.
            const std::string::size_type at = document.find(what);
            return at == std::string::npos ? std::string()
                                           : document.replace(at, what.size(), with);
        };
    };
    const struct
    {
        const char* name; // of the golden files
        const char* fixture;
        const char* deviceClass;
        const char* key;
        std::function<std::string(std::string)> change; // the empty text when it fails
    } cases[] = {
        {"relabelled-memory", "tree-memory.xml", "memory", "DEVICETEST_XSL", relabelled},
        {"relabelled-tape", "tree-tape-simulated.xml", "tape", "DEVICETEST_XSL", relabelled},
        {"twice-memory", "tree-memory.xml", "memory", "TEST_XSL",
         replaced("<testCapabilities>abort,suspend</testCapabilities>",
                  "<testCapabilities>abort,suspend</testCapabilities>"
                  "<testCapabilities>loop</testCapabilities>")},
        {"attribute-memory", "tree-memory.xml", "memory", "TEST_XSL",
         replaced("<test>", "<test testAlertString=\"Set as an attribute\">")},
    };
    for (const auto& c : cases)
    {
        // The change is applied after the directives are added, so it works on the very text that
        // is rendered.
        const std::string document = c.change(withDirectives(*m_config, c.key, fixture(c.fixture)));
        // Empty text means that the pattern wasn't found. Stopping here names the case, instead of
        // comparing an unchanged document with the kept files.
        ASSERT_FALSE(document.empty()) << c.name;
        for (const auto& format : FORMATS)
        {
            const Params params = {{"outfmt", outfmt(format.format)},
                                   {"deviceclass", CliXslEngine::xpathString(c.deviceClass)}};
            const std::string name =
                std::string("golden/answers/") + c.name + "-" + c.key + "." + format.name;
            EXPECT_EQ(fixture(name),
                      render(std::string(c.key) +
                                 (format.format == CliJobInfo::XML_FORMAT ? "_XMLFMT" : ""),
                             params, document))
                << name;
        }
    }
}

} // namespace
