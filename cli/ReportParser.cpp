/*
 * Turns the report document into start, text and end events, from which endElement tells by
 * nesting depth what has just been completed. A finished child of a report fills a field, and a
 * finished report files the collected fields into the consolidator's tables. The consolidator's
 * m_pass selects what is filed: with 1 it is the times and each request's worst code and pass,
 * otherwise the messages and the verdict for the pass chosen before. The second reading therefore
 * depends on tables that the first one filled. The constructor carries out the whole reading.
 */
#include "ReportParser.h"

#include "CliException.h"
#include "CliLog.h"
#include "CliXmlLibrary.h"
#include "ReportConsolidator.h"

#include <libxml/parser.h>

#include <cstdlib>
#include <limits>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const int PARSE_ERROR = 7;
// Lies above every value getStatusCode can return, 999 included, so the first result of a request
// is entered whatever its text.
const std::int32_t NO_CODE = 1000;

// libxml2 names its text nodes "text", so the white space between elements matches neither
// "report" nor a field name.
std::string nameOf(xmlNodePtr node)
{
    return node->name != nullptr ? reinterpret_cast<const char*>(node->name) : std::string();
}

// A time text as the controller writes it, without its line end.
std::string withoutLineEnd(std::string text)
{
    // The line feed must go first, or the carriage return of a "\r\n" would not be last and would
    // stay. One line end at most is removed.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    return text;
}

// Looks a key up without inserting it, as operator[] would, so asking about a request leaves no
// entry behind.
template <typename Map>
typename Map::mapped_type valueOr(const Map& map, const typename Map::key_type& key,
                                  typename Map::mapped_type otherwise)
{
    const auto it = map.find(key);
    return it != map.end() ? it->second : otherwise;
}

} // namespace

ReportParser::ReportParser(ReportConsolidator* consolidator, const std::string& reportXml)
    : m_inReport(false), m_hasResult(false), m_consolidator(consolidator)
{
    xmlDocPtr document = CliXmlLibrary::parse(reportXml);
    if (document == nullptr)
    {
        const std::string message = "ReportParser : Error with xmlParseMemory()";
        logError(message);
        throw CliException(message, PARSE_ERROR);
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    if (root == nullptr || nameOf(root) != "reportMap")
    {
        // The tree has no owner that would free it during the throw, so it is released by hand
        // first.
        xmlFreeDoc(document);
        logError("Error during parsing report xml : No <reportMap> root node found");
        throw CliException("Error during parsing memory stream in ReportParser", PARSE_ERROR);
    }
    // The root goes on the element stack too, because endElement's depths count it.
    startElement(nameOf(root));
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next)
    {
        if (nameOf(child) == "report")
            parseReport(document, child);
    }
    characters("");
    endElement(nameOf(root));
    xmlFreeDoc(document);
}

ReportParser::~ReportParser() = default;

// The lower the code, the worse the result, so the worst of several is their minimum. The match is
// exact: "Passed" gives 999, which any recognised result of the same request then replaces.
std::int32_t ReportParser::getStatusCode(std::string result)
{
    if (result == "passed")
        return 0;
    if (result == "unknown")
        return -1;
    if (result == "warning")
        return -2;
    if (result == "failed")
        return -3;
    return 999;
}

// Text without leading digits reads as 0, so an absent key or pass count becomes 0. "12abc" gives
// 12 and "3000000000" gives 2147483647.
std::int32_t ReportParser::toNumber(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

void ReportParser::parseReport(xmlDocPtr document, xmlNodePtr report)
{
    startElement("report");
    for (xmlNodePtr child = report->children; child != nullptr; child = child->next)
    {
        startElement(nameOf(child));
        // The 1 asks for entity references to be replaced by their text. The string is allocated
        // by libxml2 and must be freed here; null, possible for an element without content, is
        // filed as empty text.
        xmlChar* text = xmlNodeListGetString(document, child->children, 1);
        characters(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        endElement(nameOf(child));
        xmlFree(text);
    }
    endElement("report");
}

void ReportParser::startElement(const std::string& name)
{
    m_text.clear();
    m_elements.push_back(name);
    if (name == "report")
        m_inReport = true;
}

void ReportParser::characters(const std::string& text)
{
    m_text += text;
}

// The depth is taken after the pop, so it counts the enclosing elements: 2 for a child of a report
// (reportMap, report) and 1 for the report itself. setField runs before takeTimes, which reads the
// key and pass count already stored. The fields are reset only after filing, so that a report
// lacking an element does not inherit the previous one's value.
void ReportParser::endElement(const std::string& name)
{
    if (!m_elements.empty())
        m_elements.pop_back();
    const std::size_t depth = m_elements.size();
    if (depth == 2 && m_inReport)
    {
        setField(name, m_text);
        if (m_consolidator->m_pass == 1)
            takeTimes(name);
    }
    else if (depth == 1 && name == "report")
    {
        m_inReport = false;
        if (m_consolidator->m_pass == 1)
            fileVerdict();
        else
            fileReportedPass();
        resetFields();
    }
}

void ReportParser::setField(const std::string& name, const std::string& text)
{
    if (name == "_Key")
        m_key = text;
    else if (name == "eventType")
        m_eventType = text;
    else if (name == "passCount")
        m_passCount = text;
    else if (name == "runTime")
        m_runTime = text;
    else if (name == "reportEventCode")
        m_reportEventCode = text;
    else if (name == "requestKey")
        m_requestKey = text;
    else if (name == "sequenceKey")
        m_sequenceKey = text;
    else if (name == "reportMessage")
        m_reportMessage = text;
    else if (name == "testStartTime")
        m_testStartTime = text;
    else if (name == "testCompletionTime")
        m_testCompletionTime = text;
    else if (name == "testResult")
    {
        m_testResult = text;
        // The mere presence of the element, even an empty one, marks the report as a result;
        // without it the report is treated as an event.
        m_hasResult = true;
    }
}

void ReportParser::resetFields()
{
    for (std::string* field :
         {&m_key, &m_eventType, &m_passCount, &m_runTime, &m_reportEventCode, &m_requestKey,
          &m_sequenceKey, &m_reportMessage, &m_testStartTime, &m_testCompletionTime, &m_testResult})
        field->clear();
    m_hasResult = false;
}

// Pass 1, at the end of a child of a report: the start time of pass "1" and the completion
// time of the highest pass. Both rely on "passCount" and "requestKey" coming before the
// times, as they do in byte order of the names.
void ReportParser::takeTimes(const std::string& name)
{
    ReportConsolidator& c = *m_consolidator;
    const std::int32_t id = toNumber(m_requestKey);
    const std::int32_t pass = toNumber(m_passCount);
    // The pass is compared as text here, so "01" does not count as the first. emplace keeps the
    // earliest entry when pass "1" has several start times.
    if (name == "testStartTime" && m_passCount == "1")
        c.m_startTimes.emplace(m_requestKey, withoutLineEnd(m_text));
    else if (name == "testCompletionTime" && pass > valueOr(c.m_lastPasses, id, -1))
    {
        // Passes arriving as 1, 3, 2 leave the time of 3. For equal passes the first time read
        // stays.
        c.m_completionTimes[m_requestKey] = withoutLineEnd(m_text);
        c.m_lastPasses[id] = pass;
    }
}

// Pass 1, at the end of a report: the lowest code of each request and the highest pass
// with that code.
void ReportParser::fileVerdict()
{
    if (!m_hasResult)
        return;
    ReportConsolidator& c = *m_consolidator;
    const std::int32_t id = toNumber(m_requestKey);
    const std::int32_t pass = toNumber(m_passCount);
    const std::int32_t code = getStatusCode(m_testResult);
    const std::int32_t worst = valueOr(c.m_worstCodes, id, NO_CODE);
    // Results 0 in pass 1, -3 in pass 2, -3 in pass 4 and 0 in pass 5 end as code -3 with pass 4:
    // a lower code replaces both entries, an equal one only raises the pass.
    if (code < worst)
    {
        c.m_worstCodes[id] = code;
        c.m_worstPasses[id] = pass;
        // Checking here is enough, since a code that does not lower its own request's worst cannot
        // lower the overall status either.
        if (code < c.m_status)
            c.m_status = code;
    }
    else if (code == worst && pass > valueOr(c.m_worstPasses, id, -1))
        c.m_worstPasses[id] = pass;
}

// Pass 2, at the end of a report: the events and the result of each request's reported
// pass.
void ReportParser::fileReportedPass()
{
    ReportConsolidator& c = *m_consolidator;
    const std::int32_t id = toNumber(m_requestKey);
    // A request without any result has no entry, so -1 stands in and its reports with a pass count
    // of 0 or more are skipped.
    if (toNumber(m_passCount) != valueOr(c.m_worstPasses, id, -1))
        return;
    if (!m_hasResult)
    {
        // The first message filed under a key stays; later ones with the same key are ignored.
        c.m_eventMessages.emplace(m_key, m_reportMessage);
        return;
    }
    // Of several results of the reported pass, only one with the worst code may stand for
    // the request, so the verdict shown never reads better than the status.
    if (c.m_modReports.count(id) != 0 ||
        getStatusCode(m_testResult) != valueOr(c.m_worstCodes, id, NO_CODE))
        return;
    ReportConsolidator::Verdict verdict;
    verdict.eventType = m_eventType;
    verdict.passCount = m_passCount;
    verdict.reportEventCode = m_reportEventCode;
    verdict.requestKey = m_requestKey;
    verdict.sequenceKey = m_sequenceKey;
    verdict.reportMessage = m_reportMessage;
    // The times come from the first reading and may belong to other passes than the reported one:
    // the start is that of pass 1, the completion that of the highest pass. A missing time is
    // written as empty text.
    verdict.testStartTime = valueOr(c.m_startTimes, m_requestKey, std::string());
    verdict.testCompletionTime = valueOr(c.m_completionTimes, m_requestKey, std::string());
    verdict.testResult = m_testResult;
    c.m_modReports[id] = c.writeVerdict(verdict);
}

} // namespace BriskCli
} // namespace VornDiags
