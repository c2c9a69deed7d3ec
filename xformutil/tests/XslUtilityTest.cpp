/*
 * Drives XslUtility with style sheets written to a temporary directory and compares return codes
 * and output text. The XslTransform fixture uses the shared instance: run puts a known prefix into
 * the stream before each call, and written gives what came after it. Tables of cases cover
 * parameters, output settings, failures, attempts to write files and network addresses. The
 * lifecycle tests delete the instance, which tears down library state for the whole process, so
 * they work in a child process and report through its exit code.
 */
#include "xformutil/XslUtility.h"
#include "XformTestSupport.h"

#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <libxml/globals.h>
#include <libxml/parser.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using VornDiags::XslUtility;
using xformtest::styleSheet;
using xformtest::TempDir;

namespace
{

using namespace std::string_literals;
using Parameters = std::map<std::string, std::string>;

// Expected values below depend on this text: three i elements make count(/r/i) 3, and the second
// one holds "b".
const char* const DOCUMENT = "<r name=\"attr\"><i>a</i><i>b</i><i>c</i><word>w</word></r>";

// Replaces every "@DIR@" with the directory.
std::string inDir(std::string text, const TempDir& dir)
{
    // The search resumes where the path was inserted, so the path must not contain the marker
    // itself. The 5 is the marker's length.
    for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at))
    {
        text.replace(at, 5, dir.path());
    }
    return text;
}

// Holds one directory and one output stream for each test; the utility behind run is shared by the
// whole process.
class XslTransform : public ::testing::Test
{
protected:
    int32_t run(const std::string& sheetPath, const Parameters& parameters, const std::string& xml)
    {
        // The prefix shows that transform adds to a stream and leaves earlier content alone. It is
        // seven characters long, the number that written skips, so the two must change together.
        m_out.str("before|");
        // Setting the text leaves the write position at the start; without this step the result
        // would overwrite the prefix.
        m_out.seekp(0, std::ios::end);
        return XslUtility::getInstance()->transform(sheetPath, parameters, xml, m_out);
    }
    // What the transform wrote after the text the stream already held.
    std::string written() const { return m_out.str().substr(7); }

    TempDir m_dir;
    std::ostringstream m_out;
};

TEST_F(XslTransform, IsInitialisedByTheFirstInstance)
{
    XslUtility* first = XslUtility::getInstance();
    EXPECT_TRUE(XslUtility::isInitialized());
    EXPECT_EQ(XslUtility::getInstance(), first);
}

// The value goes into the parameter map exactly as written here. The brackets in result come from
// the style sheet and make an empty value visible.
struct ParameterCase
{
    const char* value;
    const char* result;
};

TEST_F(XslTransform, ParameterValuesAreXPathExpressions)
{
    const std::string sheet =
        m_dir.write("p.xsl", styleSheet("<xsl:param name=\"p1\" select=\"'unset'\"/>"
                                        "<xsl:template match=\"/\">[<xsl:value-of "
                                        "select=\"$p1\"/>]</xsl:template>"));
    // Quotes decide between text and expression: '1+2' stays as it is, while the bare 1+2 is
    // evaluated to 3. The relative path r/word finds its element because evaluation starts at the
    // document node.
    const ParameterCase cases[] = {
        {"'quoted'", "[quoted]"},
        {"\"double quoted\"", "[double quoted]"},
        {"'1+2'", "[1+2]"},
        {"1+2", "[3]"},
        {"count(/r/i)", "[3]"},
        {"/r/@name", "[attr]"},
        {"r/word", "[w]"},
        {"hello", "[]"}, // a path that selects nothing, not the word
        {"concat('x', /r/i[2])", "[xb]"},
    };
    for (const ParameterCase& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(run(sheet, {{"p1", c.value}}, DOCUMENT), 0);
        EXPECT_EQ(written(), c.result);
    }
}

// Checks both sides of the limit with a style sheet that declares eight parameters, each with the
// default "-", and prints them in order.
TEST_F(XslTransform, SevenParametersPassInFullAndEightAreRefused)
{
    std::string body;
    std::string print;
    for (int i = 1; i <= 8; ++i)
    {
        const std::string name = "p" + std::to_string(i);
        body += "<xsl:param name=\"" + name + "\" select=\"'-'\"/>";
        print += "<xsl:value-of select=\"$" + name + "\"/>";
    }
    const std::string sheet = m_dir.write(
        "p8.xsl", styleSheet(body + "<xsl:template match=\"/\">" + print + "</xsl:template>"));
    Parameters parameters;
    for (int i = 1; i <= 7; ++i)
    {
        parameters["p" + std::to_string(i)] = "'" + std::to_string(i) + "'";
    }
    // p8 is not passed, so its default ends the output: "1234567-".
    EXPECT_EQ(run(sheet, parameters, DOCUMENT), 0);
    EXPECT_EQ(written(), "1234567-");

    // With the eighth entry the map exceeds the limit, and transform returns before it applies the
    // style sheet.
    parameters["p8"] = "'8'";
    EXPECT_EQ(run(sheet, parameters, DOCUMENT), -1);
    EXPECT_EQ(written(), "");
}

// One transformation with its exact expected bytes; name only labels a failure.
struct GoldenCase
{
    const char* name;
    std::string sheet; // "@DIR@" stands for the test directory
    std::string xml;
    std::string result;
};

TEST_F(XslTransform, WritesTheResultWithTheOutputSettingsOfTheStyleSheet)
{
    // The style sheet's document() calls name their files relatively, and these resolve against
    // the style sheet's own location, so the files must lie in the same directory as golden.xsl.
    m_dir.write("ext.dtd", "<!ENTITY ext \"from the dtd\">");
    m_dir.write("part.xml", "<included>yes</included>");
    m_dir.write("withxi.xml", "<w xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                              "<xi:include href=\"part.xml\"/></w>");
    m_dir.write("other.xml", "<o>read</o>");
    const std::string valueOfR = "<xsl:template match=\"/\"><xsl:value-of select=\"/r\"/>"
                                 "</xsl:template>";
    // An empty second argument to styleSheet drops the text output method, which gives XML with a
    // declaration. In the encoding case the two UTF-8 bytes c3 a9 must come out as the single byte
    // e9. The NUL case needs the s suffix, because a plain literal would be cut at the NUL and the
    // malformed rest would never reach transform.
    const GoldenCase cases[] = {
        {"xml output by default",
         styleSheet("<xsl:template match=\"/\"><out a=\"{/r/@name}\"><xsl:value-of "
                    "select=\"count(//i)\"/></out></xsl:template>",
                    ""),
         DOCUMENT, "<?xml version=\"1.0\"?>\n<out a=\"attr\">3</out>\n"},
        {"declared encoding",
         styleSheet("<xsl:template match=\"/\"><out><xsl:value-of select=\"/r\"/></out>"
                    "</xsl:template>",
                    "<xsl:output encoding=\"ISO-8859-1\" omit-xml-declaration=\"yes\"/>"),
         "<r>\xc3\xa9</r>", "<out>\xe9</out>\n"},
        {"indented",
         styleSheet("<xsl:template match=\"/\"><out><a/></out></xsl:template>",
                    "<xsl:output indent=\"yes\" omit-xml-declaration=\"yes\"/>"),
         DOCUMENT, "<out>\n  <a/>\n</out>\n"},
        {"text up to the first NUL byte", styleSheet(valueOfR), "<r>kept</r>\0<broken"s, "kept"},
        {"internal entity substituted", styleSheet(valueOfR),
         "<!DOCTYPE r [<!ENTITY e \"entity text\">]><r>&e;</r>", "entity text"},
        {"entity of a local external DTD", styleSheet(valueOfR),
         "<!DOCTYPE r SYSTEM \"@DIR@/ext.dtd\"><r>&ext;</r>", "from the dtd"},
        {"XInclude in a document the style sheet reads",
         styleSheet("<xsl:template match=\"/\"><xsl:value-of "
                    "select=\"document('withxi.xml')/w/included\"/></xsl:template>"),
         DOCUMENT, "yes"},
        {"local document read",
         styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"document('other.xml')/o\"/>"
                    "</xsl:template>"),
         DOCUMENT, "read"},
    };
    for (const GoldenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case overwrites golden.xsl, which works because transform reads the style sheet
        // file anew on each call.
        const std::string sheet = m_dir.write("golden.xsl", inDir(c.sheet, m_dir));
        EXPECT_EQ(run(sheet, {}, inDir(c.xml, m_dir)), 0);
        EXPECT_EQ(written(), c.result);
    }
}

// An empty result and a failure both write nothing; only the return code tells them apart.
TEST_F(XslTransform, EmptyResultWritesNothing)
{
    const std::string sheet = m_dir.write("empty.xsl", styleSheet("<xsl:template match=\"/\"/>"));
    EXPECT_EQ(run(sheet, {}, DOCUMENT), 0);
    EXPECT_EQ(written(), "");
}

TEST_F(XslTransform, StreamThatCannotBeWrittenFails)
{
    const std::string sheet =
        m_dir.write("s.xsl", styleSheet("<xsl:template match=\"/\">text</xsl:template>"));
    // A stream without a buffer is in a failed state from the start, so the write does nothing and
    // the check after it gives -1. The style sheet must produce some text, because an empty result
    // never touches the stream.
    std::ostream unwritable(nullptr);
    EXPECT_EQ(XslUtility::getInstance()->transform(sheet, {}, DOCUMENT, unwritable), -1);
}

// The sheet is a plain pointer so that nullptr can mark the missing file; whatever it points to
// must outlive the table.
struct FailureCase
{
    const char* name;
    const char* sheet; // nullptr: the file does not exist
    std::string xml;
};

TEST_F(XslTransform, FailuresWriteNothing)
{
    // Written out as a literal because FailureCase keeps only a pointer, and the string returned
    // by styleSheet would be gone before the loop reads it.
    const char* const plain = "<xsl:stylesheet version=\"1.0\" "
                              "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                              "<xsl:template match=\"/\">x</xsl:template></xsl:stylesheet>";
    // The first six cases fail on an input that cannot be loaded as XML or as a style sheet. The
    // last two have loadable inputs and fail while the style sheet is applied. In the terminating
    // case "x" has been produced before the stop, so it also shows that a partial result is
    // dropped.
    const FailureCase cases[] = {
        {"malformed XML text", plain, "<r><i></r>"},
        {"empty XML text", plain, ""},
        {"XML text that ends at a NUL byte", plain, "\0<r/>"s},
        {"missing style sheet", nullptr, DOCUMENT},
        {"style sheet not well-formed", "<xsl:stylesheet", DOCUMENT},
        {"document that is no style sheet", "<notxsl/>", DOCUMENT},
        {"undefined variable",
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\"><xsl:value-of select=\"$nope\"/></xsl:template>"
         "</xsl:stylesheet>",
         DOCUMENT},
        {"terminating message",
         "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:template match=\"/\">x<xsl:message terminate=\"yes\">stop</xsl:message>"
         "</xsl:template></xsl:stylesheet>",
         DOCUMENT},
    };
    for (const FailureCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // No case creates absent.xsl, so the file is missing whatever ran before.
        const std::string sheet =
            c.sheet == nullptr ? m_dir.file("absent.xsl") : m_dir.write("f.xsl", c.sheet);
        EXPECT_EQ(run(sheet, {}, c.xml), -1);
        EXPECT_EQ(written(), "");
    }
}

// Tries several extension elements that can write a file. Each template also emits "y", so a run
// that merely skipped the write would return 0 with output; the test demands that the whole
// transformation fails.
TEST_F(XslTransform, StyleSheetsCannotWriteFilesOrCreateDirectories)
{
    // The second case names a path below directories that do not exist, which covers their
    // creation as well.
    const std::string cases[] = {
        styleSheet("<xsl:template match=\"/\"><xsl:document href=\"@DIR@/out.txt\" "
                   "method=\"text\">x</xsl:document>y</xsl:template>"),
        "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><xsl:document href=\"@DIR@/sub/dir/out.txt\">"
        "<x/></xsl:document>y</xsl:template></xsl:stylesheet>",
        styleSheet("<xsl:template match=\"/\"><exsl:document href=\"@DIR@/exsl.txt\" "
                   "method=\"text\">x</exsl:document>y</xsl:template>",
                   "",
                   " xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\""),
        styleSheet("<xsl:template match=\"/\"><saxon:output href=\"@DIR@/saxon.txt\" "
                   "method=\"text\">x</saxon:output>y</xsl:template>",
                   "",
                   " xmlns:saxon=\"http://icl.com/saxon\" extension-element-prefixes=\"saxon\""),
        styleSheet("<xsl:template match=\"/\"><redirect:write file=\"@DIR@/xalan.txt\">x"
                   "</redirect:write>y</xsl:template>",
                   "",
                   " xmlns:redirect=\"org.apache.xalan.xslt.extensions.Redirect\" "
                   "extension-element-prefixes=\"redirect\""),
    };
    for (const std::string& c : cases)
    {
        SCOPED_TRACE(c);
        const std::string sheet = m_dir.write("w.xsl", inDir(c, m_dir));
        EXPECT_EQ(run(sheet, {}, DOCUMENT), -1);
        EXPECT_EQ(written(), "");
        // Comparing the whole listing catches a file or directory under any name, not only the one
        // the case asked for.
        EXPECT_EQ(xformtest::namesIn(m_dir.path()), std::set<std::string>{"w.xsl"});
    }
}

using Listener = TestSupport::LoopbackListener;

// Replaces every "@NET@" with the listener's address.
std::string onNet(std::string text, const Listener& net)
{
    // The same rule as in inDir holds: the inserted address must not contain the marker.
    for (size_t at = text.find("@NET@"); at != std::string::npos; at = text.find("@NET@", at))
    {
        text.replace(at, 5, net.address());
    }
    return text;
}

// There is no expected result, because only the number of connections is judged.
struct NetworkCase
{
    const char* name;
    std::string sheet;
    std::string xml;
};

// Makes one connection on purpose to prove that the listener counts, then requires the count to
// stay at 1 through every case.
TEST_F(XslTransform, NeverReachesTheNetwork)
{
    Listener net;
    ASSERT_TRUE(net.listening());
    // The listener itself sees a connection.
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address and the port both have to be in network byte order, hence htonl and htons.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(net.port()));
    ASSERT_EQ(connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(probe);
    // Waiting for the probe to be counted fixes the baseline; otherwise a late count could be
    // mistaken for a connection made by a case.
    ASSERT_TRUE(net.waitFor(1));

    // The XInclude case reaches the network indirectly: its style sheet reads this local file, and
    // the include inside it points to the listener.
    m_dir.write("withxi.xml", onNet("<w xmlns:xi=\"http://www.w3.org/2001/XInclude\">"
                                    "<xi:include href=\"http://@NET@/x.xml\"/></w>",
                                    net));
    const std::string valueOfR =
        styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"/r\"/></xsl:template>");
    // Covers loads started by the XML text, by the style sheet while it is being read, and by
    // instructions that run during the transformation.
    const NetworkCase cases[] = {
        {"DTD of the text", valueOfR, "<!DOCTYPE r SYSTEM \"http://@NET@/r.dtd\"><r>x</r>"},
        {"external entity of the text", valueOfR,
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"http://@NET@/e\">]><r>&e;</r>"},
        {"entity of the text over ftp", valueOfR,
         "<!DOCTYPE r [<!ENTITY e SYSTEM \"ftp://@NET@/e\">]><r>&e;</r>"},
        {"imported style sheet",
         styleSheet("<xsl:import href=\"http://@NET@/i.xsl\"/><xsl:template match=\"/\"/>", ""),
         DOCUMENT},
        {"included style sheet",
         styleSheet("<xsl:include href=\"http://@NET@/i.xsl\"/><xsl:template match=\"/\"/>"),
         DOCUMENT},
        {"document()",
         styleSheet("<xsl:template match=\"/\"><xsl:value-of "
                    "select=\"document('http://@NET@/d.xml')\"/></xsl:template>"),
         DOCUMENT},
        {"XInclude in a document the style sheet reads",
         styleSheet("<xsl:template match=\"/\"><xsl:value-of "
                    "select=\"document('withxi.xml')\"/></xsl:template>"),
         DOCUMENT},
        {"DTD of the style sheet",
         "<!DOCTYPE xsl:stylesheet SYSTEM \"http://@NET@/s.dtd\">" + valueOfR, DOCUMENT},
        {"written document",
         styleSheet("<xsl:template match=\"/\"><xsl:document href=\"http://@NET@/w\">"
                    "<x/></xsl:document></xsl:template>"),
         DOCUMENT},
    };
    for (const NetworkCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string sheet = m_dir.write("n.xsl", onNet(c.sheet, net));
        // The status is ignored on purpose: a refused load may or may not end the transformation,
        // and either is acceptable here.
        run(sheet, {}, onNet(c.xml, net));
        // The 1 is the probe. The listener is shared by the cases, so after one stray connection
        // the later cases fail too; the first trace reported is the one to look at.
        EXPECT_EQ(net.connections(), 1);
    }
}

// The utility is never destroyed by the programs; when it is, it releases the
// libraries' global state and a later getInstance starts afresh.
bool destroyAndCreateAgain()
{
    TempDir dir;
    const std::string sheet = dir.write(
        "l.xsl", styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"/r/@name\"/>"
                            "</xsl:template>"));
    // Holds only in a process where nothing has called getInstance yet. From here on ok keeps the
    // first failure, and the && skips the later checks.
    bool ok = !XslUtility::isInitialized();
    XslUtility* first = XslUtility::getInstance();
    ok = ok && XslUtility::isInitialized();
    std::ostringstream out;
    ok = ok && first->transform(sheet, {}, DOCUMENT, out) == 0 && out.str() == "attr";
    // The destructor clears the static pointer and flag, so the next getInstance builds a new
    // object; first must not be used after this.
    delete first;
    ok = ok && !XslUtility::isInitialized();

    std::ostringstream again;
    // The same transformation has to work again after the libraries' global state was released.
    ok = ok && XslUtility::getInstance()->transform(sheet, {}, DOCUMENT, again) == 0 &&
         again.str() == "attr" && XslUtility::isInitialized();
    // Returns the second object, or creates one just to delete it if an earlier check failed and
    // skipped the step above.
    delete XslUtility::getInstance();
    return ok;
}

// The program's own parsers read as before: a transformation, with its internal and
// external entities, leaves libxml2's process-wide parser defaults as they were.
bool parserDefaultsUntouched()
{
    TempDir dir;
    dir.write("ext.dtd", "<!ENTITY ext \"from the dtd\">");
    const std::string sheet =
        dir.write("d.xsl", styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"/r\"/>"
                                      "</xsl:template>"));
    // Read before the first getInstance, so the comparison covers the constructor as well as the
    // transformation.
    const int substitute = xmlSubstituteEntitiesDefaultValue;
    const int loadDtd = xmlLoadExtDtdDefaultValue;
    std::ostringstream out;
    // The expected text appears only if the external DTD was loaded and its entity substituted, so
    // the transformation really used the features whose defaults are compared.
    const bool transformed =
        XslUtility::getInstance()->transform(
            sheet, {}, "<!DOCTYPE r SYSTEM \"" + dir.file("ext.dtd") + "\"><r>&ext;</r>", out) ==
            0 &&
        out.str() == "from the dtd";
    bool unchanged =
        xmlSubstituteEntitiesDefaultValue == substitute && xmlLoadExtDtdDefaultValue == loadDtd;
    // A parse with the defaults keeps the reference to an internal entity as a node.
    const std::string text = "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>";
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    // The null check must come first, since the next operand dereferences the document; xmlFreeDoc
    // accepts null.
    unchanged = unchanged && doc != nullptr &&
                xmlDocGetRootElement(doc)->children->type == XML_ENTITY_REF_NODE;
    xmlFreeDoc(doc);
    // Comes last because the destructor cleans up libxml2's global state, so the document has to
    // be freed before it.
    delete XslUtility::getInstance();
    return transformed && unchanged;
}

TEST(XslUtilityLifecycle, TheProgramsParserDefaultsStayAsTheyWere)
{
    // The threadsafe style starts the test program again for the child instead of continuing from
    // a fork of this process, so the child does not inherit a utility created by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(parserDefaultsUntouched() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// In a process of its own, where nothing has created the utility yet.
TEST(XslUtilityLifecycle, DestructionReleasesTheLibrariesAndEndsTheInstance)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only the child deletes its instance; the instance and library state of this process stay
    // usable for other tests.
    EXPECT_EXIT(std::exit(destroyAndCreateAgain() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

} // namespace
