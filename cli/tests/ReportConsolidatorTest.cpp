/*
 * Feeds report documents to ReportConsolidator and checks its status, its hasResults() answer and
 * the consolidatedReport element that it inserts after the root start tag. The builders go from
 * the inside out: element, then report with its short forms event and result, then document.
 * Expectations are read back by plain string search, through consolidatedElement, values and
 * ctrlids, which leaves escaped text as it was written. The constructor takes the document, a run
 * time in minutes with -1 for none, and optionally the numbers of the queued requests. The last
 * tests cover unreadable documents and the helpers of ReportParser.
 */
#include "ReportConsolidator.h"
#include "CliException.h"
#include "CliLogging.h"
#include "ReportParser.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VornDiags::BriskCli::CliException;
using VornDiags::BriskCli::CliLogging;
using VornDiags::BriskCli::ReportConsolidator;
using VornDiags::BriskCli::ReportParser;

namespace
{

const std::string HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The value goes in as it is, so callers pass text that is already escaped.
std::string element(const std::string& name, const std::string& value)
{
    return "<" + name + ">" + value + "</" + name + ">";
}

// A report as the report map prints it: plain attributes in byte order of their names,
// the localized message last.
std::string report(const std::string& request, int pass, int sequence, const std::string& type,
                   const std::string& message, const std::string& result = "",
                   const std::string& start = "", const std::string& completion = "")
{
    const std::string passText = std::to_string(pass);
    // Pass 2, sequence 12 of request 7 gives the sequence key 2__12 and the report key 7__2__12.
    const std::string sequenceKey = passText + "__" + std::to_string(sequence);
    // An empty result marks an event: it gets code 100 and neither times nor a verdict, while a
    // result gets code 0.
    std::string out = "<report>" + element("_Key", request + "__" + sequenceKey) +
                      element("eventType", type) + element("passCount", passText) +
                      element("reportEventCode", result.empty() ? "100" : "0");
    // Without a request the element is left out rather than written empty, which is what the case
    // of request 0 relies on.
    if (!request.empty())
        out += element("requestKey", request);
    out += element("sequenceKey", sequenceKey);
    if (!result.empty())
        out += element("testCompletionTime", completion) + element("testResult", result) +
               element("testStartTime", start);
    return out + element("reportMessage", message) + "</report>";
}

std::string event(const std::string& request, int pass, int sequence, const std::string& message)
{
    return report(request, pass, sequence, "information", message);
}

// A result of pass p, started at minute p and completed at minute p + 1.
std::string result(const std::string& request, int pass, int sequence, const std::string& verdict)
{
    // The minute is one digit behind a fixed 0, so passes 0 to 8 give proper times: pass 2 starts
    // at 12:02:00 and completes at 12:03:00. Both times end in a line feed, as ctime() writes
    // them. A verdict other than passed, even a warning, makes the event type error.
    return report(request, pass, sequence, verdict == "passed" ? "information" : "error",
                  "Pass " + std::to_string(pass) + " " + verdict, verdict,
                  "Mon Dec 19 12:0" + std::to_string(pass) + ":00 2011\n",
                  "Mon Dec 19 12:0" + std::to_string(pass + 1) + ":00 2011\n");
}

std::string document(const std::vector<std::string>& reports)
{
    std::string out = HEADER + "<reportMap>";
    for (const std::string& r : reports)
        out += r;
    return out + "</reportMap>";
}

// The consolidated element of a consolidated document.
std::string consolidatedElement(const std::string& consolidated)
{
    // A missing tag gives the empty string, so values() and ctrlids() then return empty lists and
    // the comparison fails there instead of substr throwing.
    const std::string::size_type begin = consolidated.find("<consolidatedReport>");
    const std::string end = "</consolidatedReport>";
    const std::string::size_type at = consolidated.find(end);
    if (begin == std::string::npos || at == std::string::npos)
        return "";
    return consolidated.substr(begin, at + end.size() - begin);
}

// The values of one element name inside the consolidated element, in document order.
std::vector<std::string> values(const std::string& consolidated, const std::string& name)
{
    const std::string text = consolidatedElement(consolidated);
    std::vector<std::string> out;
    const std::string open = "<" + name;
    for (std::string::size_type at = text.find(open); at != std::string::npos;
         at = text.find(open, at + 1))
    {
        const std::string::size_type gt = text.find('>', at);
        const std::string::size_type close = text.find("</" + name + ">", gt);
        // The name must end here, with > or with a space before attributes. So evtString is found
        // with its sequence attribute, and a longer name that merely begins alike is passed over.
        if (text.compare(at + open.size(), 1, ">") != 0 &&
            text.compare(at + open.size(), 1, " ") != 0)
            continue;
        out.push_back(text.substr(gt + 1, close - gt - 1));
    }
    return out;
}

std::vector<std::string> ctrlids(const std::string& consolidated)
{
    const std::string text = consolidatedElement(consolidated);
    std::vector<std::string> out;
    const std::string open = "<modReport ctrlid=\"";
    for (std::string::size_type at = text.find(open); at != std::string::npos;
         at = text.find(open, at + 1))
    {
        // The id is the text between the quotes, kept as a string so that the tests compare it as
        // printed.
        const std::string::size_type begin = at + open.size();
        out.push_back(text.substr(begin, text.find('"', begin) - begin));
    }
    return out;
}

using Texts = std::vector<std::string>;

} // namespace

TEST(ReportConsolidator, WorstPassTimesAndEventsInGoldenBytes)
{
    // Passes 1 to 3 passed, failed, passed; pass 2 has events 9, 10 and 11.
    const std::string doc = document({
        event("7", 1, 1, "Pass 1 begins"),
        result("7", 1, 2, "passed"),
        event("7", 2, 10, "Second event of pass 2"),
        event("7", 2, 9, "First event of pass 2"),
        event("7", 2, 11, "Third event of pass 2"),
        result("7", 2, 12, "failed"),
        event("7", 3, 13, "Pass 3 begins"),
        result("7", 3, 14, "passed"),
    });
    ReportConsolidator consolidator(doc, -1);
    // The failed pass 2 decides, although a later pass succeeded.
    EXPECT_EQ(-3, consolidator.getStatus());
    EXPECT_TRUE(consolidator.hasResults());
    // The report shown is that of pass 2, but the start time comes from pass 1, 12:01, and the
    // completion time from pass 3, 12:04, both without their line feed. Just the events of pass 2
    // are listed, sorted by sequence as numbers: 9 comes before 10, which a comparison as text
    // would reverse.
    const std::string expected =
        "<consolidatedReport><modReport ctrlid=\"7\">"
        "<eventType>error</eventType><passCount>2</passCount>"
        "<reportEventCode>0</reportEventCode><requestKey>7</requestKey>"
        "<sequenceKey>2__12</sequenceKey><reportMessage>Pass 2 failed</reportMessage>"
        "<testStartTime>Mon Dec 19 12:01:00 2011</testStartTime>"
        "<testCompletionTime>Mon Dec 19 12:04:00 2011</testCompletionTime>"
        "<testResult>failed</testResult>"
        "<evtString sequence=\"9\">First event of pass 2</evtString>"
        "<evtString sequence=\"10\">Second event of pass 2</evtString>"
        "<evtString sequence=\"11\">Third event of pass 2</evtString>"
        "</modReport></consolidatedReport>";
    const std::string head = HEADER + "<reportMap>";
    // The element goes in right behind the start tag, and the original reports follow unchanged.
    EXPECT_EQ(head + expected + doc.substr(head.size()), consolidator.getConsolidatedReport());
}

TEST(ReportConsolidator, VerdictsOfRequests)
{
    // The lists ids, passes and results run in parallel, one item for each modReport, in the order
    // of the output.
    struct Case
    {
        const char* what;
        std::vector<std::string> reports;
        int status;
        Texts ids;
        Texts passes;
        Texts results;
    };
    // The worst verdict of a request is shown, and between equal ones that of the higher pass. The
    // status is the worst over the requests: warning is -2 and unknown -1, so together they give
    // -2. The word skipped has the code 999, which lies above passed: it leaves the status at 0
    // and gives way to a passed result even though that is the better verdict.
    const Case cases[] = {
        {"failed twice: the later pass",
         {result("3", 1, 1, "failed"), result("3", 2, 2, "failed")},
         -3,
         {"3"},
         {"2"},
         {"failed"}},
        {"all passed: the highest pass",
         {result("3", 2, 2, "passed"), result("3", 3, 3, "passed"), result("3", 1, 1, "passed")},
         0,
         {"3"},
         {"3"},
         {"passed"}},
        {"warning and unknown: ids in numeric order",
         {result("10", 1, 1, "warning"), result("9", 1, 2, "unknown")},
         -2,
         {"9", "10"},
         {"1", "1"},
         {"unknown", "warning"}},
        {"unknown alone",
         {result("4", 1, 1, "passed"), result("4", 2, 2, "unknown")},
         -1,
         {"4"},
         {"2"},
         {"unknown"}},
        {"another word: reported, status kept",
         {result("5", 1, 1, "skipped")},
         0,
         {"5"},
         {"1"},
         {"skipped"}},
        {"a word lower than passed wins over it",
         {result("5", 1, 1, "skipped"), result("5", 2, 2, "passed")},
         0,
         {"5"},
         {"2"},
         {"passed"}},
        {"events without a result: no verdict",
         {event("6", 1, 1, "started"), result("2", 1, 2, "passed")},
         0,
         {"2"},
         {"1"},
         {"passed"}},
        {"no request key: request 0", {result("", 1, 1, "warning")}, -2, {"0"}, {"1"}, {"warning"}},
        {"two results of one pass: the worse is shown",
         {result("7", 1, 1, "passed"), result("7", 1, 2, "failed")},
         -3,
         {"7"},
         {"1"},
         {"failed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ReportConsolidator consolidator(document(c.reports), -1);
        const std::string out = consolidator.getConsolidatedReport();
        EXPECT_EQ(c.status, consolidator.getStatus());
        EXPECT_EQ(c.ids, ctrlids(out));
        EXPECT_EQ(c.passes, values(out, "passCount"));
        EXPECT_EQ(c.results, values(out, "testResult"));
    }
}

TEST(ReportConsolidator, OrderOfReportsDoesNotMatter)
{
    // Request 1 has warnings in passes 2 and 3, each with an event, so the tie between them must
    // not be settled by position in the document. Sequence 3 occurs in both passes, so a sequence
    // alone does not tell which pass an event belongs to.
    const std::vector<std::string> reports = {
        result("1", 1, 1, "passed"),  result("1", 2, 2, "warning"), event("1", 2, 3, "hot"),
        result("1", 3, 3, "warning"), event("1", 3, 4, "hotter"),   result("2", 1, 5, "passed"),
    };
    const std::string straight =
        consolidatedElement(ReportConsolidator(document(reports), -1).getConsolidatedReport());
    const std::vector<std::string> reversed(reports.rbegin(), reports.rend());
    ReportConsolidator other(document(reversed), -1);
    // Only the consolidated elements are compared, since the copied reports differ in order.
    EXPECT_EQ(straight, consolidatedElement(other.getConsolidatedReport()));
    EXPECT_EQ(-2, other.getStatus());
    // Request 1 shows pass 3, the later of its two warnings, and request 2 its single pass. From
    // request 1 just the event of pass 3 is taken, so hotter appears and hot does not.
    EXPECT_EQ((Texts{"3", "1"}), values(straight, "passCount"));
    EXPECT_EQ(Texts{"hotter"}, values(straight, "evtString"));
}

TEST(ReportConsolidator, RunTimeFollowsThePassCount)
{
    const std::string doc = document({result("1", 1, 1, "passed")});
    const std::string with = ReportConsolidator(doc, 30).getConsolidatedReport();
    // Pins the place as well as the text: between passCount and reportEventCode.
    EXPECT_NE(std::string::npos, with.find("<passCount>1</passCount><runTime>30 minutes</runTime>"
                                           "<reportEventCode>"));
    const std::string without = ReportConsolidator(doc, -1).getConsolidatedReport();
    EXPECT_EQ(std::string::npos, without.find("<runTime>"));
    // The largest int must be printed in full.
    const std::string large = ReportConsolidator(doc, 2147483647).getConsolidatedReport();
    EXPECT_EQ(Texts{"2147483647 minutes"}, values(large, "runTime"));
}

TEST(ReportConsolidator, TimesLoseOnlyTheirLineEnd)
{
    struct Case
    {
        std::string start;
        std::string completion;
        std::string wantStart;
        std::string wantCompletion;
    };
    // A line feed goes, with a carriage return before it, while the spaces inside a time stay. A
    // time without line end is unchanged, and an empty one still gives an element, with no text.
    const Case cases[] = {
        {"Mon Dec 19 12:00:00 2011\n", "Mon Dec 19 12:01:00 2011\n", "Mon Dec 19 12:00:00 2011",
         "Mon Dec 19 12:01:00 2011"},
        {"Mon Dec 19 12:00:00 2011", "Mon Dec 19 12:01:00 2011\r\n", "Mon Dec 19 12:00:00 2011",
         "Mon Dec 19 12:01:00 2011"},
        {"", "x", "", "x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        const std::string doc =
            document({report("1", 1, 1, "information", "done", "passed", c.start, c.completion)});
        const std::string out = ReportConsolidator(doc, -1).getConsolidatedReport();
        EXPECT_EQ(Texts{c.wantStart}, values(out, "testStartTime"));
        EXPECT_EQ(Texts{c.wantCompletion}, values(out, "testCompletionTime"));
    }
}

TEST(ReportConsolidator, StartTimeComesOnlyFromPassOne)
{
    // The first pass left no result: no start time; the completion time is pass 3's.
    const std::string doc = document({result("1", 2, 1, "passed"), result("1", 3, 2, "passed")});
    const std::string out = ReportConsolidator(doc, -1).getConsolidatedReport();
    // The start of pass 2, 12:02, is not taken instead; the element is there but empty.
    EXPECT_EQ(Texts{""}, values(out, "testStartTime"));
    EXPECT_EQ(Texts{"Mon Dec 19 12:04:00 2011"}, values(out, "testCompletionTime"));
}

TEST(ReportConsolidator, QueuedRequestsWithoutResultAreUnknown)
{
    // Request 4 reported only an event, request 0 was never queued by the controller.
    const std::string doc = document({result("3", 1, 1, "passed"), event("4", 1, 2, "started")});
    // Request 3 has a result, request 4 just an event and request 0 no report at all. The latter
    // two count as unknown, -1, which is worse than the passed of request 3.
    ReportConsolidator consolidator(doc, 5, {3, 4, 0});
    EXPECT_EQ(-1, consolidator.getStatus());
    const std::string out = consolidator.getConsolidatedReport();
    // Sorted by number, not in the order 3, 4, 0 in which they were queued.
    EXPECT_EQ((Texts{"0", "3", "4"}), ctrlids(out));
    EXPECT_EQ((Texts{"unknown", "passed", "unknown"}), values(out, "testResult"));
    EXPECT_EQ((Texts{"0", "3", "4"}), values(out, "requestKey"));
    // The event of request 4 is not listed, as there is no result whose pass it could belong to.
    EXPECT_EQ(Texts{}, values(out, "evtString"));
    // A request without result has the same elements as one with a result, but empty except for
    // the run time, the request key and the verdict, so a reader of the document finds the same
    // layout.
    EXPECT_NE(std::string::npos,
              out.find("<modReport ctrlid=\"4\"><eventType></eventType><passCount></passCount>"
                       "<runTime>5 minutes</runTime><reportEventCode></reportEventCode>"
                       "<requestKey>4</requestKey><sequenceKey></sequenceKey>"
                       "<reportMessage></reportMessage><testStartTime></testStartTime>"
                       "<testCompletionTime></testCompletionTime><testResult>unknown</testResult>"
                       "</modReport>"));

    // A failure stays the worst.
    ReportConsolidator failed(document({result("3", 1, 1, "failed")}), -1, {3, 8});
    // The unknown of request 8 counts -1 and does not lift the -3 of request 3.
    EXPECT_EQ(-3, failed.getStatus());
}

TEST(ReportConsolidator, MessagesAreEscapedOnce)
{
    const std::string doc = document({
        event("1", 1, 1, "a &lt; b &amp;&amp; c"),
        report("1", 1, 2, "warning", "x &gt; 1 &amp; y", "warning", "t0\n", "t1\n"),
    });
    const std::string out = ReportConsolidator(doc, -1).getConsolidatedReport();
    // values() does not resolve references, so the text must match the input byte for byte.
    // Escaping twice would give &amp;gt; here, and leaving it out a bare > and &.
    EXPECT_EQ(Texts{"x &gt; 1 &amp; y"}, values(out, "reportMessage"));
    EXPECT_EQ(Texts{"a &lt; b &amp;&amp; c"}, values(out, "evtString"));
}

TEST(ReportConsolidator, DocumentWithoutThePlainStartTagStaysAsItIs)
{
    const std::string doc =
        HEADER + "<reportMap version=\"1\">" + result("1", 1, 1, "failed") + "</reportMap>";
    ReportConsolidator consolidator(doc, -1);
    // An attribute in the root tag means that no consolidated element is inserted, yet the reports
    // are still parsed and the failure sets the status.
    EXPECT_EQ(doc, consolidator.getConsolidatedReport());
    EXPECT_EQ(-3, consolidator.getStatus());
}

TEST(ReportConsolidator, NoReportAtAll)
{
    ReportConsolidator consolidator(document({}), -1);
    // Status 0 alone does not tell that something passed; hasResults() separates this case from a
    // run with results.
    EXPECT_EQ(0, consolidator.getStatus());
    EXPECT_FALSE(consolidator.hasResults());
    EXPECT_EQ(HEADER + "<reportMap><consolidatedReport></consolidatedReport></reportMap>",
              consolidator.getConsolidatedReport());
}

TEST(ReportConsolidator, DocumentsThatCannotBeRead)
{
    TempDir dir;
    const std::string log = dir.file("briskcli.log");
    // Lives on the stack, so it has to be unregistered at the end of the test, before it is
    // destroyed. Level 0 must still let [ERROR] lines through.
    CliLogging logger(log, 0, 0);
    CliLogging::setLogger(&logger);
    struct Case
    {
        std::string document;
        std::string message;
        std::string logged;
    };
    // The first text is well-formed with another root, the second is empty and the third leaves
    // its elements open.
    const Case cases[] = {
        {HEADER + "<empty></empty>", "Error during parsing memory stream in ReportParser",
         "Error during parsing report xml : No <reportMap> root node found"},
        {"", "ReportParser : Error with xmlParseMemory()",
         "ReportParser : Error with xmlParseMemory()"},
        {HEADER + "<reportMap><report>", "ReportParser : Error with xmlParseMemory()",
         "ReportParser : Error with xmlParseMemory()"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.document);
        try
        {
            ReportConsolidator consolidator(c.document, -1);
            ADD_FAILURE() << "no exception";
        }
        catch (const CliException& e)
        {
            EXPECT_EQ(c.message, e.getMessage());
            EXPECT_EQ(7, e.getCode());
        }
        const std::string text = readFile(log);
        EXPECT_NE(std::string::npos, text.find("[ERROR] " + c.logged + "\n"));
        // Besides the parser's own line the consolidator logs the pass in which the exception
        // reached it. The failure must end the work in pass 1, so no line may name pass 2, and as
        // the log grows over the cases this also covers the earlier ones.
        EXPECT_NE(std::string::npos,
                  text.find("[ERROR] ReportConsolidator : Exception caught in pass : 1\n"));
        EXPECT_EQ(std::string::npos, text.find("in pass : 2"));
    }
    CliLogging::setLogger(nullptr);
}

TEST(ReportParser, StatusCodesAndNumbers)
{
    // Lower is worse, so the worst verdict is the smallest code. Other words, the empty one and a
    // different case among them, get 999, which lies above passed and so does not worsen a status.
    EXPECT_EQ(0, ReportParser::getStatusCode("passed"));
    EXPECT_EQ(-1, ReportParser::getStatusCode("unknown"));
    EXPECT_EQ(-2, ReportParser::getStatusCode("warning"));
    EXPECT_EQ(-3, ReportParser::getStatusCode("failed"));
    EXPECT_EQ(999, ReportParser::getStatusCode(""));
    EXPECT_EQ(999, ReportParser::getStatusCode("Failed"));

    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // "  -4x" gives -4. Text without a number gives 0, and values outside the range of int are
    // held at its limits.
    EXPECT_EQ(12, ReportParser::toNumber("12"));
    EXPECT_EQ(-4, ReportParser::toNumber("  -4x"));
    EXPECT_EQ(0, ReportParser::toNumber("abc"));
    EXPECT_EQ(2147483647, ReportParser::toNumber("99999999999"));
    // Written as a difference because 2147483648 does not fit a 32-bit int, and the minus sign is
    // not part of the literal.
    EXPECT_EQ(-2147483647 - 1, ReportParser::toNumber("-99999999999"));
}
