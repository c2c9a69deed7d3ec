// The report parser and consolidator. An input that begins with a NUL byte is a program
// that builds a report map through the object model (ByteReader: the run time, queued
// request ids, then reports with their fields): the summary holds one verdict per request
// with a result or queued, the status is the worst of them, and the summary is a
// well-formed element inserted right after the "<reportMap>" start tag. Any other input is
// the document itself: it is refused with the parser's exception, or summarized by a
// well-formed element inserted there.
#include "FuzzSupport.h"

#include "CliException.h"
#include "ReportConsolidator.h"
#include "ReportParser.h"

#include "zrm/KeyedObjects.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::BriskCli::CliException;
using VornDiags::BriskCli::ReportConsolidator;
using VornDiags::BriskCli::ReportParser;

namespace
{

const std::string ROOT_TAG = "<reportMap>";
const std::string HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

const std::vector<std::string> REQUESTS = {"1", "2", "3", "0", "-4", "2147483648", "x", ""};
const std::vector<std::string> PASSES = {"1", "2", "3", "0", "10", "-1", "", "x"};
const std::vector<std::string> RESULTS = {"passed", "failed", "warning", "unknown", "", "odd"};
// Fields taken from the input as they are.
const std::vector<std::string> FIELDS = {"eventType",          "runTime",       "reportEventCode",
                                         "sequenceKey",        "reportMessage", "testStartTime",
                                         "testCompletionTime", "other"};

// A field from its list, or (for the last choice) from the input.
std::string choose(ByteReader& in, const std::vector<std::string>& choices)
{
    const std::uint8_t choice = in.byte();
    return choice % (choices.size() + 1) == choices.size() ? in.text()
                                                           : choices[choice % (choices.size() + 1)];
}

// The summary element the consolidator inserted into document, after checking that the
// rest of output is the document unchanged.
std::string insertedSummary(const std::string& document, const std::string& output)
{
    const std::size_t at = document.find(ROOT_TAG);
    if (at == std::string::npos)
    {
        expect(output == document, "a document without the start tag was changed");
        return std::string();
    }
    const std::size_t end = at + ROOT_TAG.size();
    expect(output.size() >= document.size(), "the summarized document is shorter",
           {document, output});
    const std::size_t added = output.size() - document.size();
    expect(output.compare(0, end, document, 0, end) == 0 &&
               output.compare(end + added, std::string::npos, document, end, std::string::npos) ==
                   0,
           "the summary is not inserted right after the start tag", {document, output});
    return output.substr(end, added);
}

// The request ids of the summary's verdicts, after checking that it is well-formed.
std::set<std::int32_t> verdictIds(const std::string& summary)
{
    XmlDocument doc(summary);
    expect(doc.root() != nullptr && nodeName(doc.root()) == "consolidatedReport",
           "the summary is not a well-formed element", {summary});
    std::set<std::int32_t> ids;
    for (xmlNodePtr verdict : elementChildren(doc.root()))
    {
        expect(nodeName(verdict) == "modReport", "summary holds another element", {summary});
        const std::string id = nodeAttribute(verdict, "ctrlid").value_or("(none)");
        expect(ids.insert(ReportParser::toNumber(id)).second &&
                   std::to_string(ReportParser::toNumber(id)) == id,
               "verdict id missing, repeated or not a number", {summary});
    }
    return ids;
}

void rawDocument(const std::string& document)
{
    try
    {
        const ReportConsolidator consolidator(document, -1);
        const std::int32_t status = consolidator.getStatus();
        expect(status >= -3 && status <= 0, "status out of range", {std::to_string(status)});
        const std::string summary = insertedSummary(document, consolidator.getConsolidatedReport());
        if (!summary.empty())
            verdictIds(summary);
    }
    catch (const CliException& e)
    {
        expect(e.getCode() == 7, "consolidator failed with another code", {e.getMessage()});
    }
}

void builtDocument(ByteReader& in)
{
    const std::int32_t runTime = in.byte() & 1 ? -1 : static_cast<std::int32_t>(in.word());
    std::vector<std::uint32_t> queued;
    for (int n = in.byte() % 4; n > 0; --n)
        queued.push_back(in.byte() & 1 ? in.byte() % 4 : in.word());

    ZRMInterface::Map reports("reportMap");
    std::set<std::int32_t> withResult;
    std::int32_t status = 0;
    for (int n = in.byte() % 16; n > 0; --n)
    {
        const std::string request = choose(in, REQUESTS);
        const std::string pass = choose(in, PASSES);
        const std::string result = choose(in, RESULTS);
        ZRMInterface::LocalizeBase report(request + "__" + pass + "__" + std::to_string(n),
                                          "report");
        report.setAttribute("requestKey", request);
        report.setAttribute("passCount", pass);
        report.setAttribute("testResult", result);
        for (int f = in.byte() % 4; f > 0; --f)
        {
            const std::string& field = in.pick(FIELDS);
            report.setAttribute(field, in.text());
        }
        reports.setObject(report);
    }
    // What the document holds, read from the map as it is written.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(reports.getObjectCount()); ++i)
    {
        const ZRMInterface::LocalizeBase& report = reports.getObject(i);
        const std::string result = xmlReadBack(report.getAttribute("testResult"), false);
        if (report.getAttribute("testResult").empty())
            continue;
        withResult.insert(
            ReportParser::toNumber(xmlReadBack(report.getAttribute("requestKey"), false)));
        status = std::min(status, ReportParser::getStatusCode(result));
    }
    std::set<std::int32_t> ids = withResult;
    for (std::uint32_t id : queued)
        if (withResult.count(ReportParser::toNumber(std::to_string(id))) == 0)
        {
            ids.insert(ReportParser::toNumber(std::to_string(id)));
            status = std::min(status, -1);
        }

    const std::string document = HEADER + reports.toXML(std::string());
    if (reports.getObjectCount() == 0)
    {
        bool refused = false;
        try
        {
            ReportConsolidator consolidator(document, runTime, queued);
        }
        catch (const CliException& e)
        {
            refused = e.getCode() == 7;
        }
        expect(refused, "a document without a report map was not refused", {document});
        return;
    }
    try
    {
        const ReportConsolidator consolidator(document, runTime, queued);
        expect(consolidator.getStatus() == status, "status is not the worst verdict",
               {std::to_string(consolidator.getStatus()), std::to_string(status), document});
        expect(consolidator.hasResults() == !withResult.empty(), "results found differ");
        const std::string output = consolidator.getConsolidatedReport();
        const std::string summary = insertedSummary(document, output);
        expect(verdictIds(summary) == ids, "verdicts are not one per request", {summary});
        XmlDocument whole(output);
        expect(whole.root() != nullptr && nodeName(whole.root()) == "reportMap" &&
                   !elementChildren(whole.root()).empty() &&
                   nodeName(elementChildren(whole.root())[0]) == "consolidatedReport",
               "the summarized document does not start with its summary", {output});
    }
    catch (const CliException& e)
    {
        fail("a report map written through the object model was refused",
             {e.getMessage(), document});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == 0)
    {
        ByteReader in(data + 1, size - 1);
        builtDocument(in);
    }
    else
        rawDocument(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
