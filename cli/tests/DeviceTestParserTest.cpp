/*
 * Runs DeviceTestParser over enumeration documents, one from a fixture file and the others built
 * in place, and compares the map from device key to test keys that the constructor fills. The
 * documents are put together from HEADER, device() and test(), so that a case shows little more
 * than the markup it is about. The map belongs to the test and goes in by pointer, so entries put
 * there before parsing show what is kept and what is appended. The ParserTest fixture registers a
 * logger of its own, and the tests of failures and of dropped tests read its file back.
 */
#include "DeviceTestParser.h"

#include "CliException.h"
#include "CliLogging.h"
#include "Documents.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace VornDiags::BriskCli;

namespace
{

const std::string HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Key and tests go in unescaped, so a caller may pass character references in the key and any
// markup, or none, as tests.
std::string device(const std::string& key, const std::string& tests)
{
    return "<device><_Key>" + key + "</_Key><deviceLocation>" + key +
           "</deviceLocation><deviceName>n</deviceName>" + tests + "</device>";
}

std::string test(const std::string& key)
{
    return "<test><_Key>" + key + "</_Key><packageKey>p</packageKey><testName>t</testName></test>";
}

// Logs at level 2 into a private file for the life of the fixture.
class ParserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The level has to let [INFO] lines through, since the test of a device without key counts
        // them.
        m_logger = new CliLogging(m_dir.file("briskcli.log"), 2, 0);
        CliLogging::setLogger(m_logger);
    }
    void TearDown() override
    {
        // Unregistered before the delete, so that no later log call reaches a deleted logger.
        CliLogging::setLogger(nullptr);
        delete m_logger;
    }
    std::string log() const { return readFile(m_dir.file("briskcli.log")); }

    // Outlives the logger, which TearDown deletes before the members are destroyed.
    TempDir m_dir;
    CliLogging* m_logger = nullptr;
};

} // namespace

TEST_F(ParserTest, TreeOfTheMemoryClass)
{
    DeviceTestMap map;
    DeviceTestParser parser(fixture("tree-memory.xml"), &map);
    // Mirrors tree-memory.xml in the test data; a change to the devices or tests there has to be
    // made here as well.
    const DeviceTestMap expected = {
        {"System Board!DIMM_A1", {"memdiag__1", "memdiag__2"}},
        {"System Board!DIMM_A2", {"memdiag__1", "memdiag__2"}},
        {"System Board!DIMM_B1", {"memdiag__1"}},
    };
    EXPECT_EQ(expected, map);
}

TEST_F(ParserTest, FailuresThrowCodeSeven)
{
    struct Case
    {
        std::string xml;
        std::string message;
        std::string logged;
    };
    // The first two texts are not well-formed: nothing at all, and elements left open. The last
    // two are well-formed but lack the root, and <Tree> shows that its name is matched by case.
    // For these the log names the missing root while the exception carries a more general message.
    const Case cases[] = {
        {"", "DeviceTestParset : Error with xmlParseMemory()",
         "[ERROR] DeviceTestParset : Error with xmlParseMemory()"},
        {HEADER + "<tree><device>", "DeviceTestParset : Error with xmlParseMemory()",
         "[ERROR] DeviceTestParset : Error with xmlParseMemory()"},
        {HEADER + "<empty></empty>", "Error during parsing memory stream in DeviceTestParser",
         "[ERROR] Error during parsing enumeration xml : No <tree> root node found"},
        {HEADER + "<Tree></Tree>", "Error during parsing memory stream in DeviceTestParser",
         "[ERROR] Error during parsing enumeration xml : No <tree> root node found"},
    };
    for (const Case& c : cases)
    {
        // Filled beforehand to show that a failed parse neither clears nor extends the caller's
        // map.
        DeviceTestMap map = {{"kept", {"t"}}};
        try
        {
            DeviceTestParser parser(c.xml, &map);
            ADD_FAILURE() << "no exception for " << c.xml;
        }
        catch (const CliException& e)
        {
            EXPECT_EQ(7, e.getCode()) << c.xml;
            EXPECT_EQ(c.message, e.getMessage()) << c.xml;
        }
        EXPECT_EQ((DeviceTestMap{{"kept", {"t"}}}), map) << c.xml;
        EXPECT_NE(std::string::npos, log().find(c.logged)) << c.xml;
    }
}

TEST_F(ParserTest, TextIsTakenUpToTheFirstNul)
{
    DeviceTestMap map;
    const std::string xml = HEADER + "<tree>" + device("A", test("t1")) + "</tree>";
    // The NUL is added as a string of one character, because inside a literal it would end the
    // text. The rest is not well-formed after </tree>, so the parse would fail if it were read
    // too.
    DeviceTestParser parser(xml + std::string(1, '\0') + "garbage<", &map);
    EXPECT_EQ((DeviceTestMap{{"A", {"t1"}}}), map);
}

TEST_F(ParserTest, WalkRules)
{
    struct Case
    {
        const char* name;
        std::string body;
        DeviceTestMap expected;
    };
    // In the case of byte order B is 0x42, _ is 0x5F and b is 0x62, so the keys come in that
    // order, while t2 stays before t10 as in the document. In the case of references &#x42; is B
    // and &#49; is 1.
    const Case cases[] = {
        {"no devices leaves the map as it was", "", {{"old", {"x"}}}},
        {"other root children are ignored",
         "<package><_Key>P</_Key>" + test("t9") + "</package>" + device("A", test("t1")),
         {{"old", {"x"}}, {"A", {"t1"}}}},
        {"a device without tests gets an empty list", device("B", ""), {{"old", {"x"}}, {"B", {}}}},
        {"same key twice appends the second device's tests",
         device("A", test("t1") + test("t2")) + device("A", test("t3")),
         {{"old", {"x"}}, {"A", {"t1", "t2", "t3"}}}},
        {"device keys in byte order, tests in document order",
         device("b", test("t2") + test("t10")) + device("B", test("t1")) + device("_", ""),
         {{"B", {"t1"}}, {"_", {}}, {"b", {"t2", "t10"}}, {"old", {"x"}}}},
        {"a test nested in a test is walked but not filed",
         device("A", "<test><_Key>outer</_Key>" + test("inner") + "</test>"),
         {{"old", {"x"}}, {"A", {"outer"}}}},
        {"references in keys stand for their characters",
         device("Board &amp; &#x42;us!Slot &lt;1&gt;", test("p__&#49;")),
         {{"old", {"x"}}, {"Board & Bus!Slot <1>", {"p__1"}}}},
        {"an existing entry under the key receives the tests",
         device("old", test("y")),
         {{"old", {"x", "y"}}}},
    };
    for (const Case& c : cases)
    {
        // Starts with one entry that each expected map shows again; in the last case it grows from
        // x to x, y.
        DeviceTestMap map = {{"old", {"x"}}};
        DeviceTestParser parser(HEADER + "<tree>" + c.body + "</tree>", &map);
        EXPECT_EQ(c.expected, map) << c.name;
    }
}

TEST_F(ParserTest, TestsOfADeviceWithoutKeyAreDropped)
{
    DeviceTestMap map;
    DeviceTestParser parser(HEADER + "<tree><device><deviceName>n</deviceName>" + test("t1") +
                                test("t2") + "</device>" + device("A", test("t3")) + "</tree>",
                            &map);
    EXPECT_EQ((DeviceTestMap{{"A", {"t3"}}}), map);
    const std::string written = log();
    // One line is expected for each dropped test, t1 and t2, hence 2; t3 has a device with a key
    // and adds none.
    size_t count = 0;
    for (size_t at = written.find("[INFO] No test vector found for \n"); at != std::string::npos;
         at = written.find("[INFO] No test vector found for \n", at + 1))
        ++count;
    EXPECT_EQ(2u, count) << written;
}

TEST_F(ParserTest, TestsOfADeviceWithoutKeyJoinAnEntryUnderTheEmptyKey)
{
    // With an entry under the empty key already there, t1 is filed in it instead of being dropped
    // as in the test above.
    DeviceTestMap map = {{"", {}}};
    DeviceTestParser parser(HEADER + "<tree><device>" + test("t1") + "</device></tree>", &map);
    EXPECT_EQ((DeviceTestMap{{"", {"t1"}}}), map);
}
