/*
 * Runs the XSLT engine on small style sheets and checks its output, its exceptions and its log
 * lines. Each test gets a private working directory with configuration, sheets and log, and calls
 * the engine through render() when it expects output or failure() when it expects an exception.
 * Both build a new engine on the fixture's configuration, so nothing kept in an engine carries
 * over between calls. The last tests also parse documents directly, to check network access and
 * entities.
 */
#include "CliXslEngine.h"

#include "BriskCliConfig.h"
#include "CliException.h"
#include "CliLogging.h"
#include "CliXmlLibrary.h"
#include "TempDir.h"

#include "LoopbackListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

using namespace VornDiags::BriskCli;

namespace
{

// Two elements let the tests tell a count from a value: count(/doc/a) is 2, while /doc/a as a
// string is the text of its first node, 1.
const std::string DOC = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc><a>1</a><a>2</a></doc>";

// Prints each parameter as name=[value] on a line of its own.
const std::string PARAMS_XSL = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:param name="p1" select="'default'"/>
<xsl:param name="p2" select="'default'"/>
<xsl:param name="p3" select="'default'"/>
<xsl:param name="p4" select="'default'"/>
<xsl:param name="p5" select="'default'"/>
<xsl:param name="p6" select="'default'"/>
<xsl:param name="p7" select="'default'"/>
<xsl:template match="/">p1=[<xsl:value-of select="$p1"/>]
p2=[<xsl:value-of select="$p2"/>]
p3=[<xsl:value-of select="$p3"/>]
p4=[<xsl:value-of select="$p4"/>]
p5=[<xsl:value-of select="$p5"/>]
p6=[<xsl:value-of select="$p6"/>]
p7=[<xsl:value-of select="$p7"/>]
</xsl:template>
</xsl:stylesheet>
)XSL";

// Yields no output at all from a successful run, so an empty result must not be taken for a
// failure.
const std::string EMPTY_XSL = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/"/>
</xsl:stylesheet>
)XSL";

const std::string COUNT_XSL = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/">count <xsl:value-of select="count(/doc/a)"/></xsl:template>
</xsl:stylesheet>
)XSL";

// Listing exsl as an extension prefix makes exsl:document an instruction that writes a file, not
// an element copied to the result.
const std::string WRITING_XSL = R"XSL(<?xml version="1.0"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:output method="text"/>
<xsl:template match="/">
<exsl:document href="written.txt" method="text">owned</exsl:document>
<xsl:text>done</xsl:text>
</xsl:template>
</xsl:stylesheet>
)XSL";

// Holds the lookup failures too: BLANK is listed but has no file name, MISSING names a sheet that
// SetUp does not write, and UNKNOWN, used by the tests, is not listed at all.
const std::string CONFIG = "[GlobalSettings]\nCLI_XSLPATH=xsl\n"
                           "[XslInfo]\nXFORMER_TYPES=PARAMS,EMPTY,COUNT,MISSING,BLANK,WRITING\n"
                           "PARAMS=params.xsl\nEMPTY=empty.xsl\nCOUNT=count.xsl\n"
                           "MISSING=missing.xsl\nBLANK=\nWRITING=writing.xsl\n";

// Works in a private directory that holds the configuration, the style sheets in xsl/
// and the log; the engine finds its sheets relative to the working directory.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Uses a relative name, while the files below go through m_dir; both reach the same place
        // because m_cwd is constructed before SetUp runs. If this assertion fails, Google Test
        // skips the test body but still calls TearDown.
        ASSERT_EQ(0, mkdir("xsl", 0755));
        m_dir.write("xsl/params.xsl", PARAMS_XSL);
        m_dir.write("xsl/empty.xsl", EMPTY_XSL);
        m_dir.write("xsl/count.xsl", COUNT_XSL);
        m_dir.write("xsl/writing.xsl", WRITING_XSL);
        m_dir.write("zorbix.cfg", CONFIG);
        m_config = new BriskCliConfig("zorbix.cfg");
        m_config->load();
        // Level 2 is needed because the tests also search the log for [INFO] lines.
        m_logger = new CliLogging("briskcli.log", 2, 0);
        CliLogging::setLogger(m_logger);
    }
    void TearDown() override
    {
        // The program-wide pointer is cleared first, so it never refers to a deleted logger.
        CliLogging::setLogger(nullptr);
        delete m_logger;
        delete m_config;
    }

    // The exception process throws; fails the test when it throws none.
    CliException failure(const std::string& type, const std::map<std::string, std::string>& p,
                         const std::string& xml, std::string* written = nullptr)
    {
        CliXslEngine engine(*m_config);
        std::ostringstream out;
        try
        {
            engine.process(type, p, xml, out);
            // Records the failure without leaving the function. Control then reaches the default
            // exception at the end, and the caller's checks still run.
            ADD_FAILURE() << "no exception for " << type;
        }
        catch (const CliException& e)
        {
            // Hands over whatever reached the stream before the throw, so callers can check that a
            // failed run leaves no partial output.
            if (written != nullptr)
                *written = out.str();
            return e;
        }
        return CliException();
    }

    // Lets exceptions pass. Google Test reports one that leaves the test body as a failure, so
    // only callers that tolerate a refusal need to catch it.
    std::string render(const std::string& type, const std::map<std::string, std::string>& p,
                       const std::string& xml = DOC)
    {
        CliXslEngine engine(*m_config);
        std::ostringstream out;
        engine.process(type, p, xml, out);
        return out.str();
    }

    // Reads the file anew at each call while the logger is still open, so lines must have reached
    // the file by the time a logging call returns.
    std::string log() const { return readFile(m_dir.file("briskcli.log")); }

    TempDir m_dir;
    // Must be declared after m_dir, whose path it needs when initialized. Destruction runs in
    // reverse, so it goes before the directory object does.
    WorkingDirectory m_cwd{m_dir.path()};
    // Null until SetUp gets this far, so TearDown can delete both pointers even after an early
    // failure.
    BriskCliConfig* m_config = nullptr;
    CliLogging* m_logger = nullptr;
};

// Builds the text PARAMS_XSL prints when only the given parameters are set. With {"p1", "x"} it is
// p1=[x] followed by p2=[default] to p7=[default], one per line.
std::string defaults(const std::map<std::string, std::string>& values)
{
    std::string out;
    for (int i = 1; i <= 7; ++i)
    {
        const std::string name = "p" + std::to_string(i);
        const auto found = values.find(name);
        out += name + "=[" + (found == values.end() ? "default" : found->second) + "]\n";
    }
    return out;
}

} // namespace

TEST_F(EngineTest, FailuresWithTheirTextsAndCodes)
{
    struct Case
    {
        const char* type;
        std::string xml;
        int code;
        const char* message;
        const char* logged;
    };
    // MISSING appears twice to fix the order of the steps: with a good document it fails with code
    // 9, but with a broken one it gives 7, so the document is parsed before the sheet is applied.
    const Case cases[] = {
        {"UNKNOWN", DOC, 5, "Error in getting xsl file from config file",
         "[ERROR] CliXslEngine::process: xsl file not found. processtype - UNKNOWN\n"},
        {"BLANK", DOC, 5, "Error in getting xsl file from config file",
         "[ERROR] CliXslEngine::process: xsl file not found. processtype - BLANK\n"},
        // A missing sheet is found out only when it is applied.
        {"MISSING", DOC, 9, "Failed in saving xsltApplyStylesheet()",
         "[ERROR] Failed in saving xsltApplyStylesheet()\n"},
        {"COUNT", "", 7, "CliXslEngine : Error with xmlParseMemory()",
         "[ERROR] CliXslEngine : Error with xmlParseMemory()\n"},
        {"COUNT", "<doc><a></doc>", 7, "CliXslEngine : Error with xmlParseMemory()",
         "[ERROR] CliXslEngine : Error with xmlParseMemory()\n"},
        {"MISSING", "<doc", 7, "CliXslEngine : Error with xmlParseMemory()",
         "[ERROR] CliXslEngine : Error with xmlParseMemory()\n"},
        // Style sheets may not write files.
        {"WRITING", DOC, 9, "Failed in saving xsltApplyStylesheet()",
         "[ERROR] Failed in saving xsltApplyStylesheet()\n"},
    };
    for (const Case& c : cases)
    {
        // Starts with a text that no run produces, so an empty string afterwards shows that
        // failure() stored an empty output.
        std::string written = "unset";
        const CliException e = failure(c.type, {}, c.xml, &written);
        EXPECT_EQ(c.code, e.getCode()) << c.type;
        EXPECT_EQ(c.message, e.getMessage()) << c.type;
        EXPECT_EQ("", written) << c.type;
        EXPECT_NE(std::string::npos, log().find(c.logged)) << c.type << "\n" << log();
    }
    EXPECT_NE(0, access("written.txt", F_OK));
}

TEST_F(EngineTest, NoFileIsTouchedWithoutAConfiguredSheet)
{
    failure("UNKNOWN", {}, "not even xml");
    // The word occurs in both messages about sheets, "Loading stylesheet" and "Loading CLI xsl
    // file", so its absence rules out either step.
    EXPECT_EQ(std::string::npos, log().find("Loading")) << log();
}

TEST_F(EngineTest, ParametersAreXPathExpressions)
{
    // Values are evaluated, not copied: 1 + 2 arrives as 3. A bare word such as memory is a path
    // and comes out empty, so literal text has to be quoted, as in p2, or passed through
    // xpathString(), as in p7.
    const std::map<std::string, std::string> p = {
        {"p1", "10"},
        {"p2", "'1,3'"},
        {"p3", "1 + 2"},
        {"p4", "count(/doc/a)"},
        {"p5", "/doc/a"},
        {"p6", "memory"}, // a location path that selects nothing
        {"p7", CliXslEngine::xpathString("it's \"quoted\"")},
    };
    EXPECT_EQ("p1=[10]\np2=[1,3]\np3=[3]\np4=[2]\np5=[1]\np6=[]\np7=[it's \"quoted\"]\n",
              render("PARAMS", p));
}

TEST_F(EngineTest, QuotedStringsKeepTheirText)
{
    // An XPath 1.0 literal has no escape for its own delimiter, so the texts containing both kinds
    // of quote cannot be written as one literal. The word memory would come out empty if it were
    // left unquoted.
    const std::string texts[] = {"memory", "", "it's", "say \"hi\"", "a'b\"c'd", "''", "\"'\""};
    for (const std::string& text : texts)
    {
        EXPECT_EQ(defaults({{"p1", text}}),
                  render("PARAMS", {{"p1", CliXslEngine::xpathString(text)}}))
            << text;
    }
}

TEST_F(EngineTest, NoParametersUseTheSheetsDefaults)
{
    EXPECT_EQ(defaults({}), render("PARAMS", {}));
}

TEST_F(EngineTest, SevenParametersAreTheLimit)
{
    std::map<std::string, std::string> p;
    // The inner quotes make each value an XPath string; a bare v1 would select nothing and print
    // as p1=[].
    for (int i = 1; i <= 7; ++i)
        p["p" + std::to_string(i)] = "'v" + std::to_string(i) + "'";
    EXPECT_EQ("p1=[v1]\np2=[v2]\np3=[v3]\np4=[v4]\np5=[v5]\np6=[v6]\np7=[v7]\n",
              render("PARAMS", p));

    // One more than the limit: the call is refused with code 8 and writes nothing, not even a
    // result from the first seven.
    p["p8"] = "'v8'";
    std::string written = "unset";
    const CliException e = failure("PARAMS", p, DOC, &written);
    EXPECT_EQ(8, e.getCode());
    EXPECT_EQ("Too many XSL parameters passed", e.getMessage());
    EXPECT_EQ("", written);
    const std::string text = log();
    EXPECT_NE(std::string::npos, text.find("[ERROR] Too many XSL parameters passed\n"));
    // Seven for the rendering, eight for the refused one.
    size_t count = 0;
    // Searching on from at + 1 is what moves the loop forward; from at it would find the same
    // entry again.
    for (size_t at = text.find("[INFO] Setting xsl param, Name : "); at != std::string::npos;
         at = text.find("[INFO] Setting xsl param, Name : ", at + 1))
        ++count;
    // A count of 14 would mean that the refused call had logged only the parameters within the
    // limit.
    EXPECT_EQ(15u, count);
    EXPECT_NE(std::string::npos, text.find("[INFO] Setting xsl param, Name : p8 Value : 'v8'\n"));
}

TEST_F(EngineTest, ResultIsWrittenUnchanged)
{
    EXPECT_EQ("count 2", render("COUNT", {}));
    // The last check below appends a NUL and "<a". Had the parser read past the NUL, the document
    // would be malformed and the call would throw code 7 instead of counting one element.
    EXPECT_EQ("", render("EMPTY", {}));
    // Text after a NUL byte is not part of the document.
    EXPECT_EQ("count 1", render("COUNT", {}, "<doc><a/></doc>" + std::string(1, '\0') + "<a"));
}

TEST_F(EngineTest, StyleSheetPathIsReadAtEveryCall)
{
    EXPECT_EQ("count 2", render("COUNT", {}));
    EXPECT_NE(std::string::npos, log().find("[INFO] Loading stylesheet - count.xsl\n"));
    EXPECT_NE(std::string::npos, log().find("[INFO] Loading CLI xsl file - ./xsl/count.xsl\n"));

    // An empty path names the working directory.
    m_dir.write("count.xsl", "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
                             "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                             "method=\"text\"/><xsl:template match=\"/\">top</xsl:template>"
                             "</xsl:stylesheet>");
    // The file changes but load() is not called again, so the new path can take effect only if the
    // engine's call rereads it. The [XslInfo] part is kept, so COUNT still maps to count.xsl.
    m_dir.write("zorbix.cfg",
                "[GlobalSettings]\nCLI_XSLPATH=\n" + CONFIG.substr(CONFIG.find("[XslInfo]")));
    // The sheet in the working directory prints "top" and the one in xsl/ prints "count 2", so the
    // output tells which was used.
    EXPECT_EQ("top", render("COUNT", {}));
    // The double slash comes from the empty path between "./" and "/count.xsl"; with xsl in that
    // place the name is ./xsl/count.xsl.
    EXPECT_NE(std::string::npos, log().find("[INFO] Loading CLI xsl file - .//count.xsl\n"));
}

TEST_F(EngineTest, TheProgramsConfigurationIsTheDefault)
{
    BriskCliConfig* program = BriskCliConfig::getInstance("zorbix.cfg");
    // Built without a configuration, so it has to use the instance obtained just before. The test
    // does not call load() on that instance, unlike SetUp with its own.
    CliXslEngine engine;
    std::ostringstream out;
    engine.process("COUNT", {}, DOC, out);
    EXPECT_EQ("count 2", out.str());
    delete program;
}

namespace
{

using Listener = TestSupport::LoopbackListener;

} // namespace

TEST_F(EngineTest, NothingReachesTheNetwork)
{
    Listener listener;
    // Without a working listener, reached() would be false for the wrong reason and the checks
    // below would prove nothing.
    ASSERT_TRUE(listener.listening());

    // An external DTD on the network is not fetched; the document still parses.
    xmlDocPtr doc = CliXmlLibrary::parse("<!DOCTYPE doc SYSTEM \"" + listener.url("/x") +
                                         "\"><doc><a>1</a></doc>");
    EXPECT_NE(nullptr, doc);
    xmlFreeDoc(doc);
    EXPECT_FALSE(listener.reached());

    // Nor is a document a style sheet asks for.
    m_dir.write("xsl/count.xsl", "<?xml version=\"1.0\"?><xsl:stylesheet version=\"1.0\" "
                                 "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><xsl:output "
                                 "method=\"text\"/><xsl:template match=\"/\">[<xsl:value-of "
                                 "select=\"document('" +
                                     listener.url("/x") +
                                     "')\"/>]</xsl:template></xsl:stylesheet>");
    // Whether the engine throws or renders an empty value is left open; only the listener's state
    // decides the test.
    try
    {
        render("COUNT", {});
    }
    catch (const CliException&)
    {
        // Refused or empty: either way nothing was fetched.
    }
    EXPECT_FALSE(listener.reached());
}

TEST_F(EngineTest, LocalDtdEntitiesAreSubstituted)
{
    // The entity's value contains an escaped ampersand, so the text must come out with a plain
    // one. The document names the DTD relatively, which works because the test runs inside m_dir.
    m_dir.write("local.dtd", "<!ENTITY vendor \"Vorn &amp; Co\">");
    EXPECT_EQ(
        "count 2",
        render("COUNT", {}, "<!DOCTYPE doc SYSTEM \"local.dtd\"><doc><a>&vendor;</a><a/></doc>"));
    xmlDocPtr doc = CliXmlLibrary::parse("<!DOCTYPE doc SYSTEM \"local.dtd\"><doc>&vendor;</doc>");
    ASSERT_NE(nullptr, doc);
    // xmlNodeGetContent() returns an allocated copy, which the caller releases with xmlFree()
    // separately from the document.
    xmlChar* text = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_STREQ("Vorn & Co", reinterpret_cast<const char*>(text));
    xmlFree(text);
    xmlFreeDoc(doc);
}
