/*
 * Follows help text from XML files to the screen. HelpXmlDomParser reads one file into groups of
 * device and test help, HelpTextHandler loads the files named in a list and hands them out by base
 * name, and layoutHelpText turns such a pack into styled runs of text. The HelpFiles fixture gives
 * each test its own directory, because parser and handler read real files. The last tests cover
 * padding, tip placement and hover tracking, which need no files.
 */
#include "gui/xml/HelpText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace ZorbixGui;

namespace
{
using Strings = std::vector<std::string>;

class HelpFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "helpXXXXXX";
        // mkdtemp replaces the six X characters in the string itself, so tmpl holds the real path
        // only after this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    // The quotes keep a path with spaces together as one argument.
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0); }
    std::string write(const std::string& name, const std::string& text)
    {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Directories in the name must exist already.
        std::ofstream(m_dir + "/" + name) << text;
        return m_dir + "/" + name;
    }
    std::string m_dir;
};

// Has no DeviceTestPairs around it: placed directly under the root, it forms the single group with
// the key "_default_".
const std::string GROUP_BODY = "<DeviceName>Disk</DeviceName><DeviceDescription>Disks"
                               "</DeviceDescription>";
const std::string TEST = "<Test><TestName>Read</TestName><TestDescription>Reads"
                         "</TestDescription></Test>";

// The attributes are pasted in straight after the element name, so a non-empty text must begin
// with a space.
std::string pairs(const std::string& attrs, const std::string& name)
{
    return "<DeviceTestPairs" + attrs + "><DeviceName>" + name +
           "</DeviceName><DeviceDescription>d</DeviceDescription></DeviceTestPairs>";
}

Strings groupSummary(const HelpText& pack)
{
    Strings out;
    for (const HelpGroup* g : pack.getAllHelpGroup())
    {
        // The "#" marks a key that was generated by numbering, so that "#0" and an explicit "0"
        // can be told apart.
        out.push_back((g->_numbered ? "#" : "") + g->_key + "=" + g->m_deviceHelp.DeviceName);
    }
    return out;
}
} // namespace

TEST_F(HelpFiles, GroupsAndKeys)
{
    struct Case
    {
        const char* what;
        std::string file;
        std::string text;
        std::string baseName;
        Strings groups;
        // True as soon as one group lacks a key. From that group on keys are numbers counted from
        // 0, even where a later group brings its own: "z" becomes 1. With keys throughout, a
        // repeated key drops the earlier group and takes the later position, hence b before a.
        bool docOrder;
    } cases[] = {
        {"two dots keep the first",
         "pkg.v2.xml",
         "<help>" + GROUP_BODY + "</help>",
         "pkg.v2",
         {"_default_=Disk"},
         false},
        {"keyed groups, the later of one key wins", "k.xml",
         "<root><x>" + pairs(" key=\"a\"", "A1") + "</x>" + pairs(" key=\"b\"", "B") +
             pairs(" key=\"a\"", "A2") + "</root>",
         "k", Strings{"b=B", "a=A2"}, false},
        {"unkeyed first numbers every later group", "n.xml",
         "<root>" + pairs("", "First") + pairs(" key=\"z\"", "Second") + "</root>", "n",
         Strings{"#0=First", "#1=Second"}, true},
        {"an explicit key never meets a number", "e.xml",
         "<root>" + pairs(" key=\"0\"", "Explicit") + pairs("", "Numbered") + "</root>", "e",
         Strings{"0=Explicit", "#0=Numbered"}, true},
        {"KEY in another case is not the key", "c.xml",
         "<root>" + pairs(" KEY=\"q\"", "Q") + "</root>", "c", Strings{"#0=Q"}, true},
    };
    for (const Case& c : cases)
    {
        HelpXmlDomParser parser(write(c.file, c.text));
        EXPECT_EQ(parser.getBaseName(), c.baseName) << c.what;
        EXPECT_EQ(groupSummary(*parser.getHelpText()), c.groups) << c.what;
        EXPECT_EQ(parser.getHelpText()->isKeyDocOrder(), c.docOrder) << c.what;
    }
}

TEST_F(HelpFiles, FieldsParamsAndNotes)
{
    // Mixes child elements into the text on purpose, because each field treats several text nodes
    // differently.
    const std::string text =
        "<DeviceTestPairs key=\"k\"><DeviceName>  Tape  </DeviceName>"
        "<DeviceDescription>LTO<b/>drives</DeviceDescription>"
        "<Assumptions><Param>a1</Param><Param TYPE=\"HOE\">hidden</Param>"
        "<Param type=\"other\">a2</Param></Assumptions>"
        "<Dependencies><Param>d1<i/>d2</Param></Dependencies>"
        "<DeviceNote>note one<br/>note two</DeviceNote>"
        "<Section><Test><TestName>Load</TestName>"
        "<TestDescription>Loads a cartridge<Param>p1</Param>dropped<Param type=\"hoe\">no</Param>"
        "<Param>p2</Param></TestDescription>"
        "<TestMode><Param>quick</Param><Param>full</Param></TestMode>"
        "<TestCapabilities><Param>abort</Param></TestCapabilities>"
        "<Limitation><Param>one</Param></Limitation><Note>n1</Note><Other>x</Other></Test>"
        "<Test><TestName>Eject</TestName><TestDescription>Ejects<![CDATA[cdata]]>"
        "</TestDescription></Test></Section><Unknown/></DeviceTestPairs>";
    HelpXmlDomParser parser(write("tape.xml", "<root>" + text + "</root>"));
    auto groups = parser.getHelpText()->getAllHelpGroup();
    ASSERT_EQ(groups.size(), 1u);
    const DeviceHelp& d = groups[0]->m_deviceHelp;
    EXPECT_EQ(d.DeviceName, "Tape");
    // Here a later text node replaces an earlier one, so "LTO" is lost. A test description instead
    // keeps the text before its first Param and ignores "dropped" after it.
    EXPECT_EQ(d.DeviceDescription, "drives") << "the last text node wins";
    // A Param whose type is "hoe" is left out whatever the letter case of attribute and value;
    // other types are kept.
    EXPECT_EQ(d.Assumptions, (Strings{"a1", "a2"}));
    // An element in the middle splits the text into two entries, as the br does in the device
    // note.
    EXPECT_EQ(d.Dependencies, (Strings{"d1", "d2"}));
    EXPECT_EQ(d.DeviceNote, (Strings{"note one", "note two"}));
    ASSERT_EQ(groups[0]->m_testHelpList.size(), 2u);
    const TestHelp& t = groups[0]->m_testHelpList[0];
    EXPECT_EQ(t.TestName, "Load");
    EXPECT_EQ(t.TestDescription, "Loads a cartridge");
    EXPECT_EQ(t.TestDescriptionParam, (Strings{"p1", "p2"}));
    EXPECT_EQ(t.TestMode, (Strings{"quick", "full"}));
    EXPECT_EQ(t.TestCapabilities, Strings{"abort"});
    EXPECT_EQ(t.Limitation, Strings{"one"});
    EXPECT_EQ(t.TestNote, Strings{"n1"});
    // The CDATA section is not taken as text and adds nothing to the description.
    EXPECT_EQ(groups[0]->m_testHelpList[1].TestDescription, "Ejects");
}

TEST_F(HelpFiles, InvalidFiles)
{
    // Each file breaks one rule. Most messages begin with the base name of the file, so the log of
    // a handler shows which pack is at fault. For the external entity the name stays empty, which
    // then counts as a missing device name.
    struct Case
    {
        const char* what;
        std::string file;
        std::string text;
        std::string message; // start of the error text
    } cases[] = {
        {"Param inside TestName", "a.xml",
         "<r>" + GROUP_BODY +
             "<Section><Test><TestName>x<Param>p</Param></TestName>"
             "<TestDescription>d</TestDescription></Test></Section></r>",
         "a : Param element inside TestName"},
        {"test without description", "b.xml",
         "<r>" + GROUP_BODY + "<Section><Test><TestName>x</TestName></Test></Section></r>",
         "b : Either test name or test description is not present in help file"},
        {"description only after a Param", "b2.xml",
         "<r>" + GROUP_BODY +
             "<Section><Test><TestName>x</TestName><TestDescription><Param>p</Param>late"
             "</TestDescription></Test></Section></r>",
         "b2 : Either test name or test description is not present in help file"},
        {"group without description", "c.xml", "<r><DeviceName>n</DeviceName></r>",
         "c : Either device name or device description is not present in help file"},
        {"name without a dot", "nodot", "<r>" + GROUP_BODY + "</r>", "The help file name nodot"},
        {"not well-formed", "d.xml", "<r>" + GROUP_BODY, ""},
        {"external entity", "e.xml",
         "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><r><DeviceName>&x;"
         "</DeviceName><DeviceDescription>d</DeviceDescription></r>",
         "e : Either device name"},
    };
    for (const Case& c : cases)
    {
        try
        {
            // The constructor does all the reading, so the error must come from here. An exception
            // of another type is not caught below and fails the test.
            HelpXmlDomParser parser(write(c.file, c.text));
            ADD_FAILURE() << c.what << " was accepted";
        }
        catch (const HelpFileError& e)
        {
            // rfind with position 0 matches only at the start of the text. An empty expected
            // message matches every error, which suits the malformed file, whose wording is left
            // open.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
        }
    }
}

TEST_F(HelpFiles, HandlerLoadsTheListedFiles)
{
    // Needed first, since write() creates no directories.
    mkdir((m_dir + "/en").c_str(), 0755);
    write("en/good.xml", "<r>" + GROUP_BODY + "</r>");
    write("en/bad.xml", "<r><DeviceName>n</DeviceName></r>");
    write("en/other.xml", "<r><DeviceName>Other</DeviceName><DeviceDescription>o"
                          "</DeviceDescription></r>");
    // A readable file comes after the two failing ones, which shows that loading goes on past an
    // error.
    write("help.lst", "good.xml\nbad.xml\nmissing.xml\nother.xml\n");
    Strings log;
    HelpTextHandler handler(m_dir + "/en", m_dir + "/help.lst",
                            [&](DebugLevel, const std::string& m) { log.push_back(m); });
    handler.initialize(true);
    ASSERT_NE(handler.getHelpPack("good"), nullptr);
    ASSERT_NE(handler.getHelpPack("other"), nullptr);
    EXPECT_EQ(handler.getHelpPack("bad"), nullptr);
    EXPECT_EQ(handler.getHelpPack("missing"), nullptr);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "Help xml error : File - " + m_dir +
                          "/en/bad.xml Error - bad : Either "
                          "device name or device description is not present in help file");
    // Only the start is compared, as the reason that follows is not fixed here.
    EXPECT_EQ(log[1].rfind("Help xml error : File - " + m_dir + "/en/missing.xml Error - ", 0), 0u);

    Strings none;
    HelpTextHandler empty(m_dir + "/en", m_dir + "/no.lst",
                          [&](DebugLevel, const std::string& m) { none.push_back(m); });
    empty.initialize(true);
    ASSERT_EQ(none.size(), 1u);
    // The message says help.lst even though this handler was given another list name. A missing
    // list is logged once and leaves the handler without packs.
    EXPECT_EQ(none[0].rfind("IOException while reading help.lst ", 0), 0u);
    EXPECT_EQ(empty.getHelpPack("good"), nullptr);
}

TEST_F(HelpFiles, Layout)
{
    using S = HelpRun::Style;
    HelpXmlDomParser parser(
        write("l.xml", "<root><DeviceTestPairs key=\"a\"><DeviceName>Disk</DeviceName>"
                       "<DeviceDescription>Disks</DeviceDescription>"
                       "<DeviceNote>only</DeviceNote><Section><Test><TestName>Read</TestName>"
                       "<TestDescription>Reads<Param>p</Param></TestDescription>"
                       "<TestMode><Param>quick</Param><Param>full</Param></TestMode>"
                       "<Note>n1</Note><Note>n2</Note></Test>" +
                           TEST + "</Section></DeviceTestPairs>" + pairs(" key=\"b\"", "Tape") +
                           "</root>"));
    // Answers with the key in brackets, so the expected runs show which label was looked up where.
    CatalogueLookup cat = [](const std::string& k) { return "[" + k + "]"; };
    std::vector<HelpRun> runs = layoutHelpText(parser.getHelpText().get(), "l", cat);
    // Neighbouring pieces of the same style are joined into one run, such as a description with
    // its parameters and the blank line after it. The dash has a style of its own and therefore
    // splits each note into three runs. Tests are numbered from 1 within their group, and the
    // separator stands only between groups, not after the last.
    std::vector<HelpRun> expected = {
        {"Disk\n", S::DeviceName},
        {"Disks\n \n", S::Plain},
        {"[diaginfo.help.devnote]\n", S::Heading},
        {"    ", S::Plain},
        {"-", S::Dash},
        {" only\n \n", S::Plain},
        {"[diaginfo.help.supportedtests]\n", S::TestsHeading},
        {"1. Read\n", S::TestName},
        {"Reads\n    - p\n \n", S::Plain},
        {"[diaginfo.help.testmode] ", S::Heading},
        {"quick, full \n \n", S::Plain},
        {"[diaginfo.help.testnotes]\n", S::Heading},
        {"    ", S::Plain},
        {"-", S::Dash},
        {" n1\n    ", S::Plain},
        {"-", S::Dash},
        {" n2\n \n", S::Plain},
        {"2. Read\n", S::TestName},
        {"Reads\n\n", S::Plain},
        {"     \n", S::Separator},
        {"\n", S::Plain},
        {"Tape\n", S::DeviceName},
        {"d\n", S::Plain},
    };
    EXPECT_EQ(runs, expected);

    // A pack that is present but asked for under NOHELP_KEY and a null pack both give this single
    // run.
    std::vector<HelpRun> nohelp = {{" [diaginfo.help.nohelp]", S::Plain}};
    EXPECT_EQ(layoutHelpText(parser.getHelpText().get(), "NOHELP_KEY", cat), nohelp);
    EXPECT_EQ(layoutHelpText(nullptr, "pkg", cat), nohelp);
}

TEST(PadWithSpaceCharTest, Widths)
{
    // The width counts characters, not bytes: "Hilfe für" has 9 characters in 10 bytes of UTF-8
    // and gets 5 spaces. Text that already reaches the width comes back whole and is never cut.
    EXPECT_EQ(padWithSpaceChar("Help", 14), "Help          ");
    EXPECT_EQ(padWithSpaceChar("Abcdefghijklmnopqrst", 14), "Abcdefghijklmnopqrst");
    EXPECT_EQ(padWithSpaceChar("Hilfe für", 14), "Hilfe für     ") << "ü is one character";
    EXPECT_EQ(padWithSpaceChar("状态", 14), "状态" + std::string(12, ' '));
    EXPECT_EQ(padWithSpaceChar("", 3), "   ");
    EXPECT_EQ(padWithSpaceChar("abc", 3), "abc");
}

TEST(TipPlacementTest, ScreenEdges)
{
    struct Case
    {
        int px, py, w, h;
        int x, y;
    } cases[] = {
        {100, 100, 600, 40, 100, 116},  // room everywhere
        {1200, 100, 600, 40, 680, 116}, // right edge: moved left
        {100, 750, 600, 40, 100, 728},  // bottom edge: moved up
        {1270, 760, 600, 40, 680, 728}, // corner
        {10, 10, 2000, 900, 0, 0},      // larger than the screen: never negative
    };
    for (const Case& c : cases)
    {
        TipPlacement p = placeTip(c.px, c.py, c.w, c.h, 1280, 768);
        EXPECT_EQ(p.x, c.x) << c.px << "," << c.py;
        EXPECT_EQ(p.y, c.y) << c.px << "," << c.py;
    }
}

TEST(HoverTipTrackerTest, Sequence)
{
    using A = HoverTipTracker::Action;
    // The steps share one tracker, as each answer depends on the row remembered from the step
    // before. The double showing happens once in its life: later tips get a plain Show, even after
    // a Hide. A row without text does not use it up.
    HoverTipTracker t;
    EXPECT_EQ(t.hover(3, ""), A::HideOnly) << "no tip for a row without text";
    EXPECT_EQ(t.hover(4, "alert"), A::ShowTwice) << "the first tip is shown twice";
    EXPECT_EQ(t.hover(4, "alert"), A::Keep);
    EXPECT_EQ(t.hover(5, "other"), A::Show);
    EXPECT_EQ(t.hover(6, ""), A::HideOnly);
    EXPECT_EQ(t.hover(NO_TIP_ROW, ""), A::Hide);
    EXPECT_EQ(t.tipRow(), NO_TIP_ROW);
    EXPECT_EQ(t.hover(5, "other"), A::Show);
    // Forgets the remembered row; without this call the same row and text would give Keep.
    t.leave();
    EXPECT_EQ(t.hover(5, "other"), A::Show) << "after leaving, the same row shows again";
}
