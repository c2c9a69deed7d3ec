/*
 * Condenses a report document into verdicts by request and puts the result back into that
 * document. The constructor runs the whole job in a fixed order: two parser passes over the same
 * text, an entry for queued requests that have no result, then the building and insertion of the
 * summary. The parser is handed this object, and the later steps read m_worstCodes, m_modReports
 * and m_eventMessages. The getters only return what the constructor left behind.
 */
#include "ReportConsolidator.h"

#include "BriskCliConstants.h"
#include "CliException.h"
#include "CliLog.h"
#include "ReportParser.h"
#include "XmlUtility.h"

#include "Utility.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

struct Event
{
    unsigned long long number; // the sequence number as a number
    std::string sequence;      // as the report key writes it
    // Points into m_eventMessages, which must not change while the events are in use.
    const std::string* message;
};

// Splits a report key (request, "__", pass, "__", sequence) into its request part and its
// sequence number.
void splitReportKey(const std::string& key, std::string& request, std::string& sequence)
{
    // For "12__1__3" the first underscore is at 2 and the search for the next starts at 4, past
    // the pair; it finds 5, and the sequence starts at 7. A key without an underscore is all
    // request.
    const std::string::size_type first = key.find('_');
    request = key.substr(0, first);
    sequence.clear();
    if (first == std::string::npos)
        return;
    const std::string::size_type passEnd = key.find('_', first + 2);
    // Keeps substr from throwing when the key ends in a single underscore after the pass; sequence
    // then stays empty.
    if (passEnd != std::string::npos && passEnd + 2 <= key.size())
        sequence = key.substr(passEnd + 2);
}

std::string element(const std::string& name, const std::string& value)
{
    return XmlUtility::wrapElement(name, Utility::encodeForXml(value));
}

} // namespace

ReportConsolidator::ReportConsolidator(const std::string& reportXml, std::int32_t runTime,
                                       const std::vector<std::uint32_t>& queuedRequests)
    : m_runTimeMinutes(runTime), m_pass(1), m_status(0)
{
    for (m_pass = 1; m_pass <= 2; ++m_pass)
    {
        try
        {
            ReportParser parser(this, reportXml);
        }
        catch (const CliException& e)
        {
            logError("ReportConsolidator : Exception caught in pass : " + std::to_string(m_pass));
            throw CliException(e.getMessage(), e.getCode());
        }
    }
    // The loop leaves m_pass at 3; it goes back to the number of the last pass.
    m_pass = 2;
    // Must come before the build, which writes out just the requests found in m_modReports.
    addUnknownRequests(queuedRequests);
    m_consolidatedReport = insertConsolidatedReport(reportXml, buildConsolidatedReport());
}

ReportConsolidator::~ReportConsolidator() = default;

std::string ReportConsolidator::getConsolidatedReport() const
{
    return m_consolidatedReport;
}

std::int32_t ReportConsolidator::getStatus() const
{
    return m_status;
}

bool ReportConsolidator::hasResults() const
{
    // Entries added by addUnknownRequests do not count, since they go into m_modReports alone.
    return !m_worstCodes.empty();
}

// A request that was queued but never reported a result did not pass: it stands as
// "unknown".
void ReportConsolidator::addUnknownRequests(const std::vector<std::uint32_t>& queuedRequests)
{
    for (const std::uint32_t queued : queuedRequests)
    {
        const std::string key = std::to_string(queued);
        // Uses the conversion that buildConsolidatedReport applies to report keys, so the ids of
        // both compare alike.
        const std::int32_t id = ReportParser::toNumber(key);
        // A number queued twice is caught here too, by the entry its first turn made.
        if (m_worstCodes.count(id) != 0 || m_modReports.count(id) != 0)
            continue;
        Verdict verdict;
        verdict.requestKey = key;
        verdict.testResult = "unknown";
        m_modReports[id] = writeVerdict(verdict);
        // The lower status wins, so this never raises one already set.
        m_status = std::min(m_status, ReportParser::getStatusCode("unknown"));
    }
}

std::string ReportConsolidator::writeVerdict(const Verdict& verdict) const
{
    std::string out = element("eventType", verdict.eventType);
    out += element("passCount", verdict.passCount);
    // A run time of -1 leaves the element out; 0 is still written, as "0 minutes".
    if (m_runTimeMinutes != -1)
        out += element("runTime", std::to_string(m_runTimeMinutes) + " minutes");
    out += element("reportEventCode", verdict.reportEventCode);
    out += element("requestKey", verdict.requestKey);
    out += element("sequenceKey", verdict.sequenceKey);
    out += element("reportMessage", verdict.reportMessage);
    out += element("testStartTime", verdict.testStartTime);
    out += element("testCompletionTime", verdict.testCompletionTime);
    out += element("testResult", verdict.testResult);
    return out;
}

std::string ReportConsolidator::buildConsolidatedReport() const
{
    // The events by request, each list in byte order of the report keys; read once, so the
    // cost follows the number of reports, not reports times requests.
    std::map<std::int32_t, std::vector<Event>> eventsByRequest;
    for (const auto& event : m_eventMessages)
    {
        std::string request;
        std::string sequence;
        splitReportKey(event.first, request, sequence);
        const unsigned long long number = std::strtoull(sequence.c_str(), nullptr, 10);
        eventsByRequest[ReportParser::toNumber(request)].push_back(
            Event{number, std::move(sequence), &event.second});
    }

    std::string out = "<consolidatedReport>";
    for (const auto& modReport : m_modReports)
    {
        out += "<modReport ctrlid=\"" + std::to_string(modReport.first) + "\">";
        out += modReport.second;
        // The events of the request's reported pass, in the order of their sequence
        // numbers (9 before 10).
        auto found = eventsByRequest.find(modReport.first);
        // A request without events keeps its verdict alone, and events of a request without a
        // verdict are not written.
        if (found != eventsByRequest.end())
        {
            std::vector<Event>& events = found->second;
            // Byte order puts 10 before 9, hence the numeric comparison; equal numbers such as 07
            // and 7 stay in byte order, and an empty sequence counts as 0.
            std::stable_sort(events.begin(), events.end(),
                             [](const Event& a, const Event& b) { return a.number < b.number; });
            for (const Event& event : events)
                out += "<evtString sequence=\"" + Utility::encodeForXml(event.sequence) + "\">" +
                       Utility::encodeForXml(*event.message) + "</evtString>";
        }
        out += "</modReport>";
    }
    out += "</consolidatedReport>";
    return out;
}

std::string ReportConsolidator::insertConsolidatedReport(const std::string& document,
                                                         const std::string& element)
{
    return XmlUtility::insertAfter(document, BriskCliConstants::s_reportRootNode, element);
}

} // namespace BriskCli
} // namespace VornDiags
