// Condenses the report document of a test run into one verdict per request and an
// overall status, and puts that summary at the head of the document.
#ifndef ZORBIX_CLI_REPORTCONSOLIDATOR_H
#define ZORBIX_CLI_REPORTCONSOLIDATOR_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class ReportConsolidator
{
public:
    // Consolidates reportXml (the XML declaration and the report map document). runTime is
    // the run time in minutes the run was given, -1 for none. Every id of queuedRequests
    // (as Request::queue returned it, 0 included) that has no result in the document is
    // reported as "unknown". Throws CliException (code 7) when the document does not parse
    // or its root is not "reportMap".
    ReportConsolidator(const std::string& reportXml, std::int32_t runTime,
                       const std::vector<std::uint32_t>& queuedRequests = {});
    virtual ~ReportConsolidator();

    ReportConsolidator(const ReportConsolidator&) = delete;
    ReportConsolidator& operator=(const ReportConsolidator&) = delete;

    std::string getConsolidatedReport() const;
    // 0 passed, -1 unknown, -2 warning, -3 failed: the worst of all requests.
    std::int32_t getStatus() const;
    // Whether the document held at least one result.
    bool hasResults() const;

    std::string buildConsolidatedReport() const;
    // The document with element inserted right after its "<reportMap>" start tag; the
    // document unchanged when it holds none.
    static std::string insertConsolidatedReport(const std::string& document,
                                                const std::string& element);

private:
    friend class ReportParser;

    // What a "modReport" holds, in the order it is written.
    struct Verdict
    {
        std::string eventType;
        std::string passCount;
        std::string reportEventCode;
        std::string requestKey;
        std::string sequenceKey;
        std::string reportMessage;
        std::string testStartTime;
        std::string testCompletionTime;
        std::string testResult;
    };
    std::string writeVerdict(const Verdict& verdict) const;
    void addUnknownRequests(const std::vector<std::uint32_t>& queuedRequests);

    std::map<std::int32_t, std::int32_t> m_worstCodes;
    std::map<std::int32_t, std::int32_t> m_worstPasses;
    std::map<std::string, std::string> m_eventMessages; // report key -> message
    std::map<std::int32_t, std::string> m_modReports;
    std::map<std::int32_t, std::int32_t> m_lastPasses;
    std::map<std::string, std::string> m_startTimes;      // request key -> time
    std::map<std::string, std::string> m_completionTimes; // request key -> time
    std::string m_consolidatedReport;
    std::int32_t m_runTimeMinutes;
    std::int32_t m_pass;
    std::int32_t m_status;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
