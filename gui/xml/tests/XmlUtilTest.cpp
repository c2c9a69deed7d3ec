/*
 * Checks the helpers that repair, sort and nest device XML, along with the sort keys and the
 * element writer they build on. Small builder functions assemble input and expected documents as
 * strings, and results are compared as whole text, so a change in element order, blanks or log
 * wording fails a test. Repair is tested first, then sorting of both tree layouts, then nesting by
 * location. Apart from the text returned, the tests pin two side channels: an issues string passed
 * in by the caller and a printer callback that receives diagnostics.
 */
#include "gui/xml/XmlUtil.h"
#include "gui/xml/XMLStrings.h"
#include "gui/xml/XmlDevNode.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace ZorbixGui;

namespace
{
// Header and opening tag must match the library's output byte for byte, because expected documents
// are built from the same two constants as the inputs.
const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>";
const std::string TAIL = "</tree>";

// A device element as the library writes it, with one test.
std::string device(const std::string& name, const std::string& location,
                   const std::string& test = "<test><_Key>t1</_Key></test>")
{
    // The location fills both _Key and deviceLocation, so a row in which the two differ after a
    // repair shows which element was changed. The name follows the location and precedes the
    // status, the same place where a missing name is inserted.
    return "<device><_Key>" + location + "</_Key><deviceLocation>" + location +
           "</deviceLocation><deviceName>" + name + "</deviceName><deviceStatus>OK</deviceStatus>" +
           test + "</device>";
}

// Joins the fragments in the order given and adds nothing between them. An empty list yields just
// header and end tag, which the nesting test uses as its empty document.
std::string tree(const std::vector<std::string>& devices)
{
    std::string out = HEAD;
    for (const auto& d : devices)
    {
        out += d;
    }
    return out + TAIL;
}

// Collects what the nesting code reports, so that a row can compare messages as a plain list in
// the order they arrived.
struct Logged
{
    std::vector<std::pair<DebugLevel, std::string>> records;
    DebugPrinter printer()
    {
        // The callback captures this, so the Logged object must stay alive and in place for as
        // long as the printer can be called.
        return [this](DebugLevel l, const std::string& m) { records.emplace_back(l, m); };
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& r : records)
        {
            // The level is checked here because the returned list drops it. EXPECT does not stop
            // the loop, so the caller still gets the full list to compare.
            EXPECT_EQ(r.first, DebugLevel::DIAG_ERROR);
            out.push_back(r.second);
        }
        return out;
    }
};
} // namespace

// A name splits into a text part and a number only where a number follows a blank. With one colon
// the index is the first number times 100 plus the second: "Disk 1:2" gives 1 * 100 + 2 = 102, and
// "Disk 0:1" gives 1. Names that do not fit, such as "Disk1", "123" or "Tape A:7", stay whole with
// index 0.
TEST(XmlDevNodeTest, SortKeysOfNames)
{
    struct Case
    {
        std::string name;
        std::string sortName;
        // Numbers too large for the type stop at 2147483647 instead of wrapping, both for a plain
        // number and for one after a colon.
        int32_t index;
    } cases[] = {
        {"Disk 0:1", "Disk ", 1},
        {"Disk 1:2", "Disk ", 102},
        {"Port 10", "Port ", 10},
        {"Disk1", "Disk1", 0},
        {"123", "123", 0},
        {"Disk 1:2:3", "Disk 1", 1203},
        {"Disk", "Disk", 0},
        {"", "", 0},
        {"Tape A:7", "Tape A:7", 0},
        {"Slot 99999999999999", "Slot ", 2147483647},
        {"Slot 5:99999999999", "Slot ", 2147483647},
    };
    for (const Case& c : cases)
    {
        // Location and XML are the same for each row, so a difference in the keys can come from
        // the name alone.
        XmlDevNode node("loc", "<device></device>", c.name);
        EXPECT_EQ(node._sortname, c.sortName) << c.name;
        EXPECT_EQ(node._sortindex, c.index) << c.name;
    }
}

TEST(XmlDevNodeTest, DeviceOrder)
{
    // Both nodes share one location and have no XML, which leaves the name keys to decide the
    // order.
    auto less = [](const std::string& a, const std::string& b)
    { return XmlDevNode("x", "", a).compareTo(XmlDevNode("x", "", b)) < 0; };
    // The index is compared as a number: 2 comes before 10, although "10" comes before "2" as
    // text.
    EXPECT_TRUE(less("Disk 2", "Disk 10"));
    EXPECT_FALSE(less("Disk 10", "Disk 2"));
    // The text part is compared before the index and with regard to case. "Disk " precedes "disk "
    // because 'D' has the lower character code, so 9 against 1 no longer matters.
    EXPECT_TRUE(less("Disk 9", "disk 1"));
    // The indexes are 0 * 100 + 9 = 9 and 1 * 100 + 0 = 100.
    EXPECT_TRUE(less("Disk 0:9", "Disk 1:0"));
    // With equal names the location breaks the tie, and the sign must flip when the operands are
    // swapped, as a sort requires.
    XmlDevNode a("A!B", "", "Disk 1");
    XmlDevNode b("A!C", "", "Disk 1");
    EXPECT_LT(a.compareTo(b), 0);
    EXPECT_GT(b.compareTo(a), 0);
    // Equality looks past the XML: the two nodes differ in it and still count as the same device.
    // Duplicate removal in the sort tests shows the same rule.
    EXPECT_TRUE(a.equals(XmlDevNode("A!B", "<device>other</device>", "Disk 1")));
    // This text is also what the sort functions write to the issues string after ">>> ", so a
    // change of format here alters those reports too.
    EXPECT_EQ(a.toString(), "Device Name : Disk 1 | Device Location : A!B | Device XML : ");
}

TEST(XMLStringsTest, ElementWriterEscapesNothing)
{
    // The value goes in raw, so a caller whose text may hold markup characters has to escape it
    // first.
    EXPECT_EQ(XMLStrings::toXML("passID", "a<b"), "<passID>a<b</passID>");
    EXPECT_STREQ(XMLStrings::EMPTYXML_PLACEHOLDER,
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><empty></empty>");
}

// Each row runs one document through preProcess. Only content inside the tree element survives: a
// device outside it is dropped, while text between devices in the tree is kept and a missing end
// tag is added. The numbers in the made-up names and locations start again at 1 for each call,
// since row after row expects 1.
TEST(XmlUtilPreProcessTest, Repairs)
{
    // The new name goes in front of deviceStatus when there is one. The next two fragments cover
    // the fallbacks: in front of test, and in front of the closing device tag.
    const std::string noName = "<device><_Key>SB!D</_Key><deviceLocation>SB!D</deviceLocation>"
                               "<deviceStatus>OK</deviceStatus><test>t</test></device>";
    const std::string noNameNoStatus =
        "<device><_Key>SB!E</_Key><deviceLocation>SB!E</deviceLocation><test>t</test></device>";
    const std::string noNameBare =
        "<device><_Key>SB!F</_Key><deviceLocation>SB!F</deviceLocation></device>";
    // A missing location is repaired at the start of the device with a new _Key and deviceLocation
    // pair, and the old _Key stays behind it. An empty location element is instead filled in place
    // and its _Key is left as it was.
    const std::string noLocation = "<device><_Key>k</_Key><deviceName>Disk</deviceName></device>";
    struct Case
    {
        const char* what;
        std::string input;
        std::string output;
        std::string issues;
    } cases[] = {
        {"no tree", "<device></device>", HEAD + TAIL, ""},
        {"nothing to repair", tree({device("Disk 1", "SB!D")}), tree({device("Disk 1", "SB!D")}),
         ""},
        {"no name before status", tree({noName}),
         tree({"<device><_Key>SB!D</_Key><deviceLocation>SB!D</deviceLocation><deviceName>Unknown "
               "Device 1</deviceName><deviceStatus>OK</deviceStatus><test>t</test></device>"}),
         "Missing device name node : \nORIGINAL FRAGMENT : " + noName +
             "\nMODIFIED FRAGMENT : <device><_Key>SB!D</_Key><deviceLocation>SB!D</deviceLocation>"
             "<deviceName>Unknown Device 1</deviceName><deviceStatus>OK</deviceStatus><test>t</"
             "test></device>\n"},
        {"no name before test, then before end", tree({noNameNoStatus, noNameBare}),
         tree({"<device><_Key>SB!E</_Key><deviceLocation>SB!E</deviceLocation><deviceName>Unknown "
               "Device 1</deviceName><test>t</test></device>",
               "<device><_Key>SB!F</_Key><deviceLocation>SB!F</deviceLocation><deviceName>Unknown "
               "Device 2</deviceName></device>"}),
         ""},
        {"empty name keeps its blanks", tree({device(" \t", "SB!D")}),
         tree({device(" \tUnknown Device 1", "SB!D")}),
         "Empty device name : \nORIGINAL FRAGMENT : " + device(" \t", "SB!D") +
             "\nMODIFIED FRAGMENT : " + device(" \tUnknown Device 1", "SB!D") + "\n"},
        {"no location", tree({noLocation}),
         tree({"<device><_Key>System Board!Unknown Location 1</_Key><deviceLocation>System "
               "Board!Unknown Location 1</deviceLocation><_Key>k</_Key><deviceName>Disk</"
               "deviceName></device>"}),
         "Missing device location node : \nORIGINAL FRAGMENT : " + noLocation +
             "\nMODIFIED FRAGMENT : <device><_Key>System Board!Unknown Location "
             "1</_Key><deviceLocation>System Board!Unknown Location "
             "1</deviceLocation><_Key>k</_Key><deviceName>Disk</deviceName></device>\n"},
        {"empty location", tree({device("Disk", "")}),
         tree({"<device><_Key></_Key><deviceLocation>System Board!Unknown Location "
               "1</deviceLocation><deviceName>Disk</deviceName><deviceStatus>OK</"
               "deviceStatus><test><_Key>t1</_Key></test></device>"}),
         ""},
        {"text between devices and a missing end tag",
         HEAD + device("A", "SB") + "<!--x-->" + device("B", "SB!1"),
         HEAD + device("A", "SB") + "<!--x-->" + device("B", "SB!1") + TAIL, ""},
    };
    for (const Case& c : cases)
    {
        // The string starts with text in it to show that preProcess appends to the issues and does
        // not clear them.
        std::string issues = "before\n";
        EXPECT_EQ(XmlUtil::preProcess(c.input, issues), c.output) << c.what;
        // An empty issues field means the report is not compared, so such a row pins only the
        // output document.
        if (!c.issues.empty())
        {
            EXPECT_EQ(issues, "before\n" + c.issues) << c.what;
        }
    }
}

// Names and locations are numbered separately. The first device takes name 1 and location 1, the
// second takes name 2, and the third takes location 2. The third also shows that a blank location
// keeps its blank in front of the inserted text.
TEST(XmlUtilPreProcessTest, NameAndLocationRepairedInOneFragment)
{
    std::string issues;
    std::string out = XmlUtil::preProcess(
        tree({"<device><_Key>k</_Key></device>", device("", "SB!A"), device("X", " ")}), issues);
    EXPECT_EQ(out,
              tree({"<device><_Key>System Board!Unknown Location 1</_Key><deviceLocation>System "
                    "Board!Unknown Location 1</deviceLocation><_Key>k</_Key><deviceName>Unknown "
                    "Device 1</deviceName></device>",
                    device("Unknown Device 2", "SB!A"),
                    "<device><_Key> </_Key><deviceLocation> System Board!Unknown Location "
                    "2</deviceLocation><deviceName>X</deviceName><deviceStatus>OK</"
                    "deviceStatus><test><_Key>t1</_Key></test></device>"}));
    // Two repairs of the first fragment: the second shows the first one done.
    EXPECT_NE(issues.find("Missing device name node : \nORIGINAL FRAGMENT : <device><_Key>k</"
                          "_Key></device>\nMODIFIED FRAGMENT : <device><_Key>k</_Key><deviceName>"
                          "Unknown Device 1</deviceName></device>\nMissing device location node "
                          ": \nORIGINAL FRAGMENT : <device><_Key>k</_Key></device>\n"),
              std::string::npos)
        << issues;
}

TEST(XmlUtilPreProcessTest, MissingClosingTagIsAnError)
{
    std::string issues;
    // A name element that is absent or empty can be repaired, but one that is opened and never
    // closed has no known end, so it is refused with an exception. The same holds for the
    // location.
    EXPECT_THROW(XmlUtil::preProcess(HEAD + "<device><deviceName>Disk</device>" + TAIL, issues),
                 XmlFragmentError);
    EXPECT_THROW(XmlUtil::preProcess(HEAD +
                                         "<device><deviceName>D</deviceName><deviceLocation>SB"
                                         "</device>" +
                                         TAIL,
                                     issues),
                 XmlFragmentError);
    // The sort function lets the exception through to its caller instead of returning a partial
    // document.
    EXPECT_THROW(
        XmlUtil::sortDTXmlByDeviceName(HEAD + "<device><deviceName>D</device>" + TAIL, issues),
        XmlFragmentError);
}

TEST(XmlUtilSortTest, DeviceToTestTreeInDeviceOrderWithoutDuplicates)
{
    const std::string d10 = device("Disk 10", "SB!10");
    const std::string d2 = device("Disk 2", "SB!2");
    const std::string lower = device("disk 1", "SB!1");
    // Same name and location as d2 but a different test, so it is a duplicate by the node's
    // equality although the XML differs.
    const std::string dup = device("Disk 2", "SB!2", "<test>other</test>");
    std::string issues;
    // Sorting rebuilds the tree from the device fragments alone, so the loose text is lost, unlike
    // in preProcess. Of the two equal devices the one that came first stays, and the later one
    // goes to the issues with its full XML.
    EXPECT_EQ(XmlUtil::sortDTXmlByDeviceName(HEAD + d10 + "junk" + lower + d2 + dup + TAIL, issues),
              tree({d2, d10, lower}));
    EXPECT_EQ(issues,
              ">>> Device Name : Disk 2 | Device Location : SB!2 | Device XML : " + dup + "\n");
}

// Devices count as duplicates only when name and location both match. Here the locations differ,
// so both stay, ordered by location, and nothing is reported.
TEST(XmlUtilSortTest, SameNameDifferentLocationsAreKept)
{
    const std::string a = device("Disk 1", "SB!B");
    const std::string b = device("Disk 1", "SB!A");
    std::string issues;
    EXPECT_EQ(XmlUtil::sortDTXmlByDeviceName(tree({a, b}), issues), tree({b, a}));
    EXPECT_EQ(issues, "");
}

// Tests keep their document order (t2, t1, t0); only the devices inside each one are sorted and
// cleared of duplicates. What stands before the first device, such as _Key and testName, remains
// in front, and a test without devices passes through unchanged.
TEST(XmlUtilSortTest, TestToDeviceTreeSortsEachTest)
{
    auto dev = [](const std::string& name, const std::string& loc)
    {
        return "<device><_Key>" + loc + "</_Key><deviceLocation>" + loc +
               "</deviceLocation><deviceName>" + name + "</deviceName></device>";
    };
    const std::string input = HEAD + "<test><_Key>t2</_Key><testName>Z</testName>" +
                              dev("Port 10", "A!10") + dev("Port 9", "A!9") + dev("Port 9", "A!9") +
                              "</test>" + "<test><_Key>t1</_Key>" + dev("B", "A!B") +
                              dev("A", "A!A") + "</test>" + "<test><_Key>t0</_Key></test>" + TAIL;
    std::string issues;
    EXPECT_EQ(XmlUtil::sortTDXmlByDeviceName(input, issues),
              HEAD + "<test><_Key>t2</_Key><testName>Z</testName>" + dev("Port 9", "A!9") +
                  dev("Port 10", "A!10") + "</test><test><_Key>t1</_Key>" + dev("A", "A!A") +
                  dev("B", "A!B") + "</test><test><_Key>t0</_Key></test>" + TAIL);
    EXPECT_EQ(issues, ">>> Device Name : Port 9 | Device Location : A!9 | Device XML : " +
                          dev("Port 9", "A!9") + "\n");
}

namespace
{
// A device without tests, so nested children are easy to read.
std::string bare(const std::string& name, const std::string& loc, const std::string& kids = "")
{
    // Children come last inside their parent, after the name, which is where the nested output is
    // expected to hold them.
    return "<device><deviceLocation>" + loc + "</deviceLocation><deviceName>" + name +
           "</deviceName>" + kids + "</device>";
}
} // namespace

// Depth is the number of parts in the location separated by '!': "SB" is 1 and "SB!P!2" is 3.
// Deeper devices are attached first, which is visible where the message about C already contains
// D. When the direct parent is missing, the search moves up: "System Board!PCI Slot 2!Port 0"
// finds nothing at depth 2 and lands under "System Board" at depth 1. A device with no ancestor at
// all is reported, then kept among the roots in device order with its children.
TEST(XmlUtilNestTest, Cases)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> devices;
        std::string output;
        // Expected messages in order of arrival. "Parent List is null" appears only if a depth
        // holds no devices; where devices exist there but none matches, as with Z beside M, the
        // report starts at the "ERROR!" line.
        std::vector<std::string> log;
    } cases[] = {
        {"children in device order under their parents",
         {bare("Port 10", "SB!P!10"), bare("Board", "SB"), bare("Port 2", "SB!P!2"),
          bare("PCI", "SB!P"), bare("Disk 0", "SB!P!2!0")},
         tree({bare("Board", "SB",
                    bare("PCI", "SB!P",
                         bare("Port 2", "SB!P!2", bare("Disk 0", "SB!P!2!0")) +
                             bare("Port 10", "SB!P!10")))}),
         {}},
        {"parent gap attaches to the grandparent",
         {bare("Board", "System Board"), bare("Port 0", "System Board!PCI Slot 2!Port 0")},
         tree({bare("Board", "System Board", bare("Port 0", "System Board!PCI Slot 2!Port 0"))}),
         {"Parent List is null at location depth 2",
          "ERROR! No parent device found at location depth 2 for device [" +
              bare("Port 0", "System Board!PCI Slot 2!Port 0") + "]",
          "No device found at location depth 2"}},
        {"several roots are all kept in device order",
         {bare("Root 2", "R2"), bare("Root 1", "R1"), bare("Kid", "R2!K")},
         tree({bare("Root 1", "R1"), bare("Root 2", "R2", bare("Kid", "R2!K"))}),
         {}},
        {"no device at depth 1 keeps the orphans at the top",
         {bare("B", "X!B"), bare("A", "Y!A")},
         tree({bare("A", "Y!A"), bare("B", "X!B")}),
         {"Parent List is null at location depth 1",
          "ERROR! No parent device found at location depth 1 for device [" + bare("A", "Y!A") + "]",
          "Cannot attach : " + bare("A", "Y!A"), "Parent List is null at location depth 1",
          "ERROR! No parent device found at location depth 1 for device [" + bare("B", "X!B") + "]",
          "Cannot attach : " + bare("B", "X!B")}},
        {"an orphan keeps its children and stands among the roots",
         {bare("M", "SB"), bare("Z", "Q!Z"), bare("Kid", "Q!Z!K")},
         tree({bare("M", "SB"), bare("Z", "Q!Z", bare("Kid", "Q!Z!K"))}),
         {"ERROR! No parent device found at location depth 1 for device [" +
              bare("Z", "Q!Z", bare("Kid", "Q!Z!K")) + "]",
          "Cannot attach : " + bare("Z", "Q!Z", bare("Kid", "Q!Z!K"))}},
        {"a missing depth between is reported",
         {bare("A", "A"), bare("D", "A!B!C!D"), bare("C", "A!B!C")},
         tree({bare("A", "A", bare("C", "A!B!C", bare("D", "A!B!C!D")))}),
         {"Parent List is null at location depth 2",
          "ERROR! No parent device found at location depth 2 for device [" +
              bare("C", "A!B!C", bare("D", "A!B!C!D")) + "]",
          "No device found at location depth 2"}},
        {"empty document", {}, HEAD + TAIL, {}},
    };
    for (Case& c : cases)
    {
        Logged log;
        std::string issues;
        EXPECT_EQ(XmlUtil::nestDeviceXmlFragments(tree(c.devices), issues, log.printer()), c.output)
            << c.what;
        // An empty expected list is compared as well, so those rows require that nothing was
        // logged.
        EXPECT_EQ(log.texts(), c.log) << c.what;
    }
}
