// Reads a report document for one reading pass of the ReportConsolidator and files what it
// reads into the consolidator's tables.
#ifndef ZORBIX_CLI_REPORTPARSER_H
#define ZORBIX_CLI_REPORTPARSER_H

#include <libxml/tree.h>

#include <cstdint>
#include <deque>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

class ReportConsolidator;

class ReportParser
{
public:
    // Reads the whole document in the consolidator's current pass. Throws CliException
    // (code 7) when the document does not parse or its root is not "reportMap".
    ReportParser(ReportConsolidator* consolidator, const std::string& reportXml);
    virtual ~ReportParser();

    ReportParser(const ReportParser&) = delete;
    ReportParser& operator=(const ReportParser&) = delete;

    // 0 passed, -1 unknown, -2 warning, -3 failed, 999 any other text.
    static std::int32_t getStatusCode(std::string result);
    // text read as a signed decimal number (as strtol reads it), held to 32 bits.
    static std::int32_t toNumber(const std::string& text);

private:
    void parseReport(xmlDocPtr document, xmlNodePtr report);
    void startElement(const std::string& name);
    void characters(const std::string& text);
    void endElement(const std::string& name);
    void setField(const std::string& name, const std::string& text);
    void resetFields();

    void takeTimes(const std::string& name);
    void fileVerdict();
    void fileReportedPass();

    std::string m_text;
    std::deque<std::string> m_elements;
    bool m_inReport;
    bool m_hasResult;
    // The current report's fields, one per element.
    std::string m_key;
    std::string m_eventType;
    std::string m_passCount;
    std::string m_runTime;
    std::string m_reportEventCode;
    std::string m_requestKey;
    std::string m_sequenceKey;
    std::string m_reportMessage;
    std::string m_testStartTime;
    std::string m_testCompletionTime;
    std::string m_testResult;
    ReportConsolidator* m_consolidator; // not owned
};

} // namespace BriskCli
} // namespace VornDiags

#endif
