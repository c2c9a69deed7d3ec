/*
 * Runs small XSLT style sheets through applyStylesheet and checks what a transformation may touch:
 * local files can be read, while writing a file, creating a directory or reaching the network
 * leaves no result. The short cases build a sheet with styleSheet and compare the optional text
 * that transform returns. The test of special files loads its sheets from disk instead, because an
 * include is resolved while the sheet is parsed. The last test looks at the security preferences
 * directly.
 */
#include <common/XmlParse.h>
#include <common/XslPolicy.h>

#include "LoopbackListener.h"
#include "TempDir.h"

#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>
#include <string>

using namespace VornDiags::Common;

namespace
{

// The text output method leaves out the XML declaration and markup, so results compare as plain
// strings. The body can use the xsl prefix because it is declared on this wrapper.
std::string styleSheet(const std::string& body)
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"text\"/>" +
           body + "</xsl:stylesheet>";
}

// The text output of the style sheet over document under the policy; nothing when the
// transformation gives no result.
std::optional<std::string> transform(const std::string& sheet, const std::string& document,
                                     const char** parameters = nullptr)
{
    xmlDocPtr sheetDoc = parseXmlText(sheet);
    // A style sheet parsed successfully owns sheetDoc, and xsltFreeStylesheet frees both. Freeing
    // sheetDoc separately as well would free it twice.
    xsltStylesheetPtr style = sheetDoc != nullptr ? xsltParseStylesheetDoc(sheetDoc) : nullptr;
    xmlDocPtr doc = parseXmlText(document);
    xmlDocPtr result = applyStylesheet(style, doc, parameters);
    std::optional<std::string> text;
    // A null result leaves the optional empty, which callers can tell from "", the output of a
    // transformation that ran and wrote nothing.
    if (result != nullptr)
    {
        xmlChar* saved = nullptr;
        int length = 0;
        // libxslt reports success with a null buffer when the result has no content, so that case
        // has to become an empty string before the pointer is used.
        if (xsltSaveResultToString(&saved, &length, result, style) == 0)
            text = saved != nullptr ? std::string(reinterpret_cast<char*>(saved), length) : "";
        xmlFree(saved);
        xmlFreeDoc(result);
    }
    xmlFreeDoc(doc);
    if (style != nullptr)
        xsltFreeStylesheet(style);
    return text;
}

TEST(XslPolicy, TransformsWithParametersAndReadsLocalFiles)
{
    TempDir dir;
    const std::string other = dir.write("other.xml", "<o>from a file</o>");
    // Names and values alternate up to the null that ends the list. Values are XPath expressions,
    // hence the inner quotes: a bare value would select elements of that name. Here concat joins
    // "x-" from the document and "value" from the parameter.
    const char* parameters[] = {"p", "'value'", nullptr};
    EXPECT_EQ(transform(styleSheet("<xsl:param name=\"p\"/><xsl:template match=\"/\">"
                                   "<xsl:value-of select=\"concat(/a, $p)\"/></xsl:template>"),
                        "<a>x-</a>", parameters),
              std::string("x-value"));
    EXPECT_EQ(transform(styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"document('" +
                                   other + "')/o\"/></xsl:template>"),
                        "<a/>"),
              std::string("from a file"));
}

TEST(XslPolicy, NoFileWrittenNoDirectoryCreatedNoNetworkReached)
{
    TempDir dir;
    TestSupport::LoopbackListener net;
    // Without a working listener, the count of zero connections at the end would prove nothing, so
    // the test stops here.
    ASSERT_TRUE(net.listening());
    const std::string written = dir.file("written.xml");
    // The parent directory does not exist, so this write would first need to create it.
    const std::string nested = dir.file("newdir/written.xml");
    const std::string sheets[] = {
        "<xsl:template match=\"/\"><xsl:document href=\"" + written +
            "\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"><x/></xsl:document>"
            "</xsl:template>",
        "<xsl:template match=\"/\"><xsl:document href=\"" + nested +
            "\"><x/></xsl:document>"
            "</xsl:template>",
        "<xsl:template match=\"/\"><xsl:value-of select=\"document('" + net.url("/d.xml") +
            "')\"/></xsl:template>",
    };
    for (const std::string& body : sheets)
        EXPECT_EQ(transform(styleSheet(body), "<a/>"), std::nullopt) << body;
    struct stat st;
    // A missing result alone would not show that the disk was untouched, so the side effects are
    // checked separately. Here stat has to fail, which means that no such file exists.
    EXPECT_NE(stat(written.c_str(), &st), 0);
    EXPECT_NE(stat(dir.file("newdir").c_str(), &st), 0);
    EXPECT_EQ(net.connections(), 0);
}

TEST(XslPolicy, ATransformationStoppedByAnErrorGivesNoHalfAnswer)
{
    // The template has already produced "half" when the message terminates it. The expected answer
    // is nothing at all, not the part written so far.
    EXPECT_EQ(transform(styleSheet("<xsl:template match=\"/\">half<xsl:message terminate=\"yes\">"
                                   "stop</xsl:message></xsl:template>"),
                        "<a/>"),
              std::nullopt);
    EXPECT_EQ(applyStylesheet(nullptr, nullptr, nullptr), nullptr);
}

TEST(XslPolicy, OnlyRegularLocalFilesAreRead)
{
    // This has to come before the sheets are parsed, since xsl:include already opens its target
    // during parsing.
    readOnlyRegularFiles();
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0); // nobody ever writes to it
    const std::string other = dir.write("other.xml", "<o>regular</o>");
    const std::string readingFifo =
        dir.write("fifo.xsl", styleSheet("<xsl:include href=\"" + dir.file("fifo") +
                                         "\"/>"
                                         "<xsl:template match=\"/\"/>"));
    // The first document() call yields "regular" and the second, on the FIFO, must add nothing.
    // The final text therefore shows that refusing the FIFO does not stop the transformation,
    // unlike the network read above.
    const std::string readingFile = dir.write(
        "file.xsl", styleSheet("<xsl:template match=\"/\"><xsl:value-of select=\"document('" +
                               other + "')/o\"/><xsl:value-of select=\"document('" +
                               dir.file("fifo") + "')\"/></xsl:template>"));
    // The include of a FIFO fails the style sheet; it does not wait for a writer.
    xsltStylesheetPtr refused =
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(readingFifo.c_str()));
    // A non-fatal check lets the test go on to free a sheet that was returned against expectation.
    EXPECT_EQ(refused, nullptr);
    if (refused != nullptr)
        xsltFreeStylesheet(refused);
    xsltStylesheetPtr style =
        xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(readingFile.c_str()));
    ASSERT_NE(style, nullptr);
    xmlDocPtr doc = parseXmlText("<a/>");
    xmlDocPtr result = applyStylesheet(style, doc, nullptr);
    ASSERT_NE(result, nullptr);
    xmlChar* text = nullptr;
    int length = 0;
    // The style sheet must still be alive here, because the output method is taken from it.
    ASSERT_EQ(xsltSaveResultToString(&text, &length, result, style), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), length), "regular");
    xmlFree(text);
    xmlFreeDoc(result);
    xmlFreeDoc(doc);
    xsltFreeStylesheet(style);
}

TEST(XslPolicy, ThePreferencesForbidWhatThePolicySays)
{
    xsltSecurityPrefsPtr prefs = newXslSecurityPrefs();
    ASSERT_NE(prefs, nullptr);
    for (xsltSecurityOption option : {XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        EXPECT_EQ(xsltGetSecurityPrefs(prefs, option), xsltSecurityForbid) << option;
    // No check is registered for reading files, and libxslt takes that as permission. This is what
    // lets document() open local files.
    EXPECT_EQ(xsltGetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE), nullptr);
    // The caller owns the preferences that newXslSecurityPrefs returns.
    xsltFreeSecurityPrefs(prefs);
}

} // namespace
