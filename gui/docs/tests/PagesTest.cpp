// The staged page style sheets over sample documents of both kinds, run with xsltproc: the
// pages are well-formed HTML, name every device and verdict with its picture, and speak the
// saved locale's language.
#include "gui/save/tests/RunProgram.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace
{

// Both paths end in a slash, since file names are appended to them directly.
const std::string STAGED_CSS = std::string(ZORBIX_STAGE_BIN) + "/docs/css/";
const std::string SAMPLES = std::string(ZORBIXGUI_DOCS_SOURCE) + "/tests/";

// A failed run is recorded without ending the test, so the checks on the returned text still run
// and show what was missing.
std::string transform(const std::string& sheet, const std::string& document)
{
    // --nonet keeps the processor from fetching anything over the network, so the result depends
    // on local files alone.
    const ProgramRun run = runProgram({XSLTPROC, "--nonet", STAGED_CSS + sheet, document});
    EXPECT_EQ(run.status, 0) << sheet << " over " << document;
    return run.out;
}

// xmllint's HTML parser reports its faults on standard error (its status stays 0).
void expectWellFormedHtml(const std::string& page)
{
    TempDir dir;
    const std::string file = dir.write("page.html", page);
    const ProgramRun run = runProgram({XMLLINT, "--html", "--noout", "--nonet", file}, true);
    EXPECT_EQ(run.status, 0);
    // The page itself is printed on failure, because the parser's messages refer to positions in
    // it.
    EXPECT_EQ(run.out, "") << page;
}

// The search moves on by one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The part must not be empty, as an empty text is found at every position.
size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The caller passes in its own directory instead of one made here, so that the file's lifetime is
// tied to the caller's scope and not to this function.
std::string documentFile(TempDir& dir, const std::string& text)
{
    return dir.write("document.xml", text);
}

} // namespace

// Guards the helper itself. The faults are seen only through the captured output, so if they
// stopped arriving there, the well-formed checks of the other tests would pass without checking
// anything. The sample closes a b element that was never opened.
TEST(Pages, TheWellFormedCheckSeesAFault)
{
    EXPECT_NONFATAL_FAILURE(expectWellFormedHtml("<html><body><td>x</b></td></body></html>"),
                            "Unexpected end tag");
}

TEST(Pages, ConfigurationPageHoldsEveryDeviceWithStatusAndCharacteristics)
{
    const std::string page = transform("config.xsl", SAMPLES + "config-sample.xml");
    expectWellFormedHtml(page);
    EXPECT_NE(page.find("<title>Zorbix Diagnostics: system configuration</title>"),
              std::string::npos);
    // The links start at docs/ and images/, so a page finds its styles and pictures only when it
    // lies in the directory that holds both.
    EXPECT_NE(page.find("href=\"docs/css/kvr.css\""), std::string::npos);
    EXPECT_NE(page.find("href=\"docs/css/scheme.css\""), std::string::npos);
    EXPECT_NE(page.find("Number of devices: 2"), std::string::npos);
    // Sorted by class: the memory module before the processor.
    const size_t dimm = page.find("<td class=\"name\">DIMM A1</td>");
    const size_t cpu =
        page.find("<td class=\"name\">Intel(R) Xeon(R) CPU E5-2620 0 @ 2.00GHz</td>");
    // Both texts must be found before their order is compared: a missing processor would give
    // npos, the largest size_t, and the comparison below would then hold by accident.
    ASSERT_NE(dimm, std::string::npos);
    ASSERT_NE(cpu, std::string::npos);
    EXPECT_LT(dimm, cpu);
    // Status code 0 is no problem, any other a warning; the shown text is the device's own.
    EXPECT_NE(
        page.find("<img src=\"images/warn.gif\" alt=\"warning\" title=\"warning\" width=\"16\" "
                  "height=\"16\"> Warning</span>"),
        std::string::npos);
    EXPECT_NE(page.find("<img src=\"images/ok.gif\" alt=\"passed\" title=\"passed\" width=\"16\" "
                        "height=\"16\"> OK</span>"),
              std::string::npos);
    // Characteristic names meet their values by number, also across gaps; text stays escaped.
    EXPECT_NE(page.find("<td class=\"key\">Speed &lt;rated&gt;</td>\n<td>1333 MHz &amp; ECC</td>"),
              std::string::npos);
    // Two rows are matched as one text, which shows that "Clock speed" follows "Cores" directly
    // and that a gap in the numbering leaves no empty row.
    EXPECT_NE(page.find("<td class=\"key\">Cores</td>\n<td>6</td>\n</tr>\n<tr>\n<td "
                        "class=\"key\">Clock speed</td>\n<td>2000 MHz</td>"),
              std::string::npos);
    EXPECT_NE(page.find("<div class=\"info\">Hyper-Threading enabled</div>"), std::string::npos);
    // A device without such information must not leave an empty box on the page.
    EXPECT_EQ(page.find("<div class=\"info\"></div>"), std::string::npos);
}

TEST(Pages, ResultsPageShowsVerdictPicturesForRequestsPassesAndEvents)
{
    const std::string page = transform("result.xsl", SAMPLES + "result-sample.xml");
    expectWellFormedHtml(page);
    // The first result carries "de": the whole page is German.
    EXPECT_NE(page.find("<html lang=\"de\">"), std::string::npos);
    EXPECT_NE(page.find("<title>Zorbix Diagnostics: Testergebnisse</title>"), std::string::npos);
    EXPECT_EQ(count(page, "<tbody class=\"request\">"), 3u);
    // Request 2 alone accounts for three passes, so this count also shows that a request with a
    // single pass gets no separate pass row.
    EXPECT_EQ(count(page, "<tr class=\"pass\">"), 3u);
    EXPECT_EQ(count(page, "<tr class=\"event\">"), 3u);
    // One pass: its own result. Three passes passed, failed, passed: failed. An abort: aborted.
    EXPECT_NE(page.find("<td class=\"id\">1</td>\n<td class=\"name\">DIMM A1</td>\n<td>Schneller "
                        "Speichertest</td>\n<td class=\"verdict\"><span class=\"verdict ok\"><img "
                        "src=\"images/ok.gif\""),
              std::string::npos);
    // The number, device, test and verdict are matched as one text, so a right picture in the
    // wrong request's row does not pass.
    EXPECT_NE(
        page.find("<td class=\"id\">2</td>\n<td class=\"name\">CPU1</td>\n<td>Cache-Test</td>\n"
                  "<td class=\"verdict\"><span class=\"verdict fail\"><img "
                  "src=\"images/fail.gif\" alt=\"fehlgeschlagen\""),
        std::string::npos);
    EXPECT_NE(page.find("<td class=\"id\">3</td>\n<td class=\"name\">eth0</td>\n<td>Verbindungstest"
                        "</td>\n<td class=\"verdict\"><span class=\"verdict abort\"><img "
                        "src=\"images/abort.gif\""),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"id\">Durchlauf 2</td>"), std::string::npos);
    // Covers two things at once: the umlaut survives the transformation as it is, and the
    // ampersand stays escaped.
    EXPECT_NE(page.find("<td class=\"message\">8 GB geprüft &amp; fehlerfrei</td>"),
              std::string::npos);
    EXPECT_NE(page.find("images/warn.gif\" alt=\"Warnung\""), std::string::npos);
    EXPECT_NE(page.find("images/info.gif\" alt=\"Information\""), std::string::npos);
}

// Builds a document with one request per case and checks the verdict that the style sheet derives
// for the request from its passes.
TEST(Pages, VerdictRulesOverPassResults)
{
    struct Case
    {
        std::vector<std::string> passes; // testResult[/reportEventCode] of each pass
        std::string picture;
    };
    // Together the rows fix a ranking: aborted outweighs failed, failed outweighs warning, warning
    // outweighs passed, and passed outweighs unknown. The position does not matter: a warning
    // between two passed passes still makes the request a warning.
    const Case cases[] = {
        {{"passed", "warning", "passed"}, "warn.gif"},
        {{"warning", "failed", "passed"}, "fail.gif"},
        {{"failed", "aborted"}, "abort.gif"},
        {{"passed", "warning/1"}, "abort.gif"}, // a warning with code 1 is an abort
        {{"unknown", "unknown"}, ""},           // no picture, as in the results tree
        {{"unknown", "passed"}, "ok.gif"},
    };
    for (const Case& c : cases)
    {
        std::string doc = "<resultMap><result><locale>en</locale><requestID>7</requestID>"
                          "<deviceName>d</deviceName><testName>t</testName>";
        int n = 0;
        for (const std::string& p : c.passes)
        {
            // "warning/1" becomes the result "warning" with event code 1. Without a slash the
            // position is npos, so substr takes the whole text and no code element is written.
            const size_t slash = p.find('/');
            doc += "<pass><passID>" + std::to_string(++n) + "</passID><testResult>" +
                   p.substr(0, slash) + "</testResult>";
            if (slash != std::string::npos)
                doc += "<reportEventCode>" + p.substr(slash + 1) + "</reportEventCode>";
            doc += "</pass>";
        }
        doc += "</result></resultMap>";
        TempDir dir;
        const std::string page = transform("result.xsl", documentFile(dir, doc));
        // Only the part before the first pass row is searched. The passes show pictures of their
        // own, and one of those could otherwise satisfy the check meant for the request. Each case
        // has at least two passes, so that there is a row to cut at.
        const std::string top = page.substr(0, page.find("<tr class=\"pass\">"));
        if (c.picture.empty())
        {
            EXPECT_EQ(top.find("<img src=\"images/"), top.find("<img src=\"images/appicon.gif\""))
                << top;
            // Without a verdict picture the word itself must still tell the reader the result.
            EXPECT_NE(top.find("<span class=\"verdict unknown\">unknown</span>"), std::string::npos)
                << top;
        }
        else
        {
            EXPECT_NE(top.find("src=\"images/" + c.picture + "\""), std::string::npos)
                << c.picture << "\n"
                << top;
        }
    }
}

TEST(Pages, EmptyDocumentsAndUnknownLanguagesStillGiveAPage)
{
    struct Case
    {
        std::string sheet;
        std::string document;
        std::string expected;
    };
    // "fr" stands for a language without texts of its own and must fall back to the English title.
    // The last row shows that a device with nothing but a locale is still counted, and that this
    // locale sets the language of the configuration page.
    const Case cases[] = {
        {"config.xsl", "<deviceMap/>", "No devices were saved."},
        {"result.xsl", "<resultMap/>", "No results were saved."},
        {"result.xsl", "<resultMap><result><locale>fr</locale></result></resultMap>",
         "Zorbix Diagnostics: test results"},
        {"config.xsl", "<deviceMap><device><locale>de</locale></device></deviceMap>",
         "Anzahl der Geräte: 1"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        const std::string page = transform(c.sheet, documentFile(dir, c.document));
        expectWellFormedHtml(page);
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.document << "\n" << page;
    }
}

TEST(Pages, UserGuideIsWellFormedAndItsLinksResolveInTheStage)
{
    const std::string guide = readFile(std::string(ZORBIX_STAGE_BIN) + "/docs/ug.htm");
    // Without the guide's text there is nothing to search, so the test ends here.
    ASSERT_FALSE(guide.empty());
    expectWellFormedHtml(guide);
    // The guide lies in docs, unlike the saved pages, so its links are relative to that directory:
    // "../images/ok.gif" leads to images/ok.gif in the stage.
    for (const std::string link :
         {"css/kvr.css", "css/scheme.css", "../images/ok.gif", "../images/appicon.gif"})
    {
        // The quotes are part of the search, so the whole attribute value has to match:
        // "css/kvr.css" is not found inside "docs/css/kvr.css".
        EXPECT_NE(guide.find("\"" + link + "\""), std::string::npos) << link;
        EXPECT_FALSE(readFile(std::string(ZORBIX_STAGE_BIN) + "/docs/" + link).empty()) << link;
    }
}
