/*
 * Turns the text fields of status and result documents into what the GUI shows: a clock text,
 * progress numbers, one result word, an order of rows, and XML for the results log. Apart from the
 * map inside JobGroupProgress the functions keep no state. Progress fields and pass numbers go
 * through parseDecimal, whose StatusValueError passes straight up to the caller. For the log,
 * resultLogEntry walks a top row and its children and has getResultXML write each row.
 */
#include "gui/xml/StatusResults.h"

#include "gui/xml/XMLStrings.h"
#include "gui/xml/XmlText.h"

#include <common/XmlText.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ZorbixGui
{

namespace
{
std::string twoDigits(long long v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

bool isNumber(const std::string& s)
{
    // At most 18 digits are accepted, since any such number fits a long long and std::stoll in
    // sortReportKeys then cannot throw; a longer run of digits sorts as text.
    return !s.empty() && s.size() < 19 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The word "aborted" has no rank of its own here, because worstCaseResult settles it before
// comparing ranks.
int rank(const std::string& word)
{
    if (word == "passed")
    {
        return 0;
    }
    if (word == "warning")
    {
        return 2;
    }
    if (word == "failed")
    {
        return 3;
    }
    return 1; // "unknown" and anything else
}
} // namespace

std::string elapsedTimeText(long long elapsedMillis)
{
    // 3725999 ms becomes 3725 s, then 62 min and 1 h, which reads 01:02:05; the part below a
    // second is dropped.
    long long s = elapsedMillis / 1000;
    if (s < 0)
    {
        s = 0;
    }
    long long m = s / 60;
    long long h = m / 60;
    return twoDigits(h) + ":" + twoDigits(m % 60) + ":" + twoDigits(s % 60);
}

int parseDecimal(const std::string& field, const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // reject a good number.
    errno = 0;
    long value = std::strtol(begin, &end, 10);
    // The int range is tested apart from ERANGE because long can be wider than int; text left over
    // at end makes "12x" fail.
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE || value < INT_MIN ||
        value > INT_MAX)
    {
        throw StatusValueError("\"" + field + "\" is not a whole number: \"" + text + "\"");
    }
    return static_cast<int>(value);
}

int JobGroupProgress::requestProgress(const std::string& percentComplete,
                                      const std::string& passCount, const std::string& runPasses,
                                      bool isComplete)
{
    // This field is checked even for a complete request, while the other two are not parsed in
    // that case.
    int runs = parseDecimal("runPasses", runPasses);
    if (runs < 1)
    {
        throw StatusValueError("\"runPasses\" is not a positive number: \"" + runPasses + "\"");
    }
    if (isComplete)
    {
        return 100;
    }
    long long pc = parseDecimal("percentComplete", percentComplete);
    long long pass = parseDecimal("passCount", passCount);
    // Passes count from 1, so each earlier pass adds 100: 50 percent of pass 2 of 4 gives (50 +
    // 200 - 100) / 4 = 37.
    return static_cast<int>((pc + 100 * pass - 100) / runs);
}

std::optional<int> JobGroupProgress::update(const std::string& id, int pass, int progress,
                                            int jobGroupCount)
{
    if (jobGroupCount < 1)
    {
        throw StatusValueError("job group count is " + std::to_string(jobGroupCount));
    }
    auto it = m_progress.find(id);
    // Pass 1 overwrites the stored value, so a request that starts over can fall back to a low
    // number.
    if (pass <= 1 || it == m_progress.end() || it->second <= progress)
    {
        m_progress[id] = progress;
    }
    long long sum = 0;
    for (const auto& e : m_progress)
    {
        sum += e.second;
    }
    // Requests not in the map yet count as 0: stored values 100 and 50 with 3 job groups give 150
    // / 3 = 50.
    long long overall = sum / jobGroupCount;
    if (overall >= 100)
    {
        return std::nullopt;
    }
    return static_cast<int>(overall);
}

std::optional<int> JobGroupProgress::stored(const std::string& id) const
{
    auto it = m_progress.find(id);
    if (it == m_progress.end())
    {
        return std::nullopt;
    }
    return it->second;
}

std::string worstCaseResult(const std::string& current, const std::string& result)
{
    if (current == "aborted")
    {
        return current;
    }
    if (result == "aborted" || current.empty())
    {
        return result;
    }
    return rank(result) > rank(current) ? result : current;
}

std::string shownResult(const std::string& testResult, const std::string& reportEventCode)
{
    if (testResult == "warning" && reportEventCode == "1")
    {
        return "aborted";
    }
    return testResult;
}

std::vector<std::string> sortReportKeys(std::vector<std::string> keys)
{
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b)
                     {
                         bool na = isNumber(a);
                         bool nb = isNumber(b);
                         if (na != nb)
                         {
                             return na;
                         }
                         if (na)
                         {
                             long long va = std::stoll(a);
                             long long vb = std::stoll(b);
                             // Equal numbers written differently, such as "07" and "7", fall
                             // through to the text comparison, which gives them a fixed order.
                             if (va != vb)
                             {
                                 return va < vb;
                             }
                         }
                         return a < b;
                     });
    return keys;
}

PassRowPosition passRowPosition(const std::vector<std::string>& childPassValues, int pass)
{
    for (size_t i = 0; i < childPassValues.size(); ++i)
    {
        int p = parseDecimal("pass", childPassValues[i]);
        if (p == pass)
        {
            return PassRowPosition{i, true};
        }
        // The first greater pass marks the gap: for children 1, 2, 4 and pass 3 the answer is
        // index 2, not existing. Later values are not parsed.
        if (p > pass)
        {
            return PassRowPosition{i, false};
        }
    }
    return PassRowPosition{childPassValues.size(), false};
}

TextAttributes createReport(const std::string& rowResultText)
{
    TextAttributes report;
    report.set("testResult", "aborted");
    report.set("eventType", "aborted");
    report.set("reportMessage", rowResultText);
    report.set("reportEventCode", "2");
    return report;
}

std::string abortedTopRowKey(const std::string& requestId)
{
    return "aborted_" + requestId;
}

std::string getResultXML(const ResultRowData& row, const ReportXmlLookup& reports)
{
    std::string text;
    auto id = row.values.find(XMLStrings::ID);
    if (id != row.values.end())
    {
        text += XMLStrings::toXML(row.isTopRow ? XMLStrings::REQUESTID : XMLStrings::PASSID,
                                  VornDiags::Common::encodeXmlText(id->second));
        text +=
            XMLStrings::toXML(XMLStrings::DEVICENAME, VornDiags::Common::encodeXmlText(row.device));
        text += XMLStrings::toXML(XMLStrings::TESTNAME, VornDiags::Common::encodeXmlText(row.test));
    }
    auto key = row.values.find(XMLStrings::KEY);
    // The lookup may be an empty std::function, and calling that would throw, so it is tested
    // first.
    if (key != row.values.end() && !key->second.empty() && reports)
    {
        std::optional<std::string> xml = reports(key->second);
        if (xml)
        {
            text += *xml;
        }
    }
    return text;
}

std::string resultLogEntry(const ResultRowData& topRow, const ReportXmlLookup& reports)
{
    std::string text = "<result>" + getResultXML(topRow, reports);
    for (const ResultRowData& child : topRow.children)
    {
        text += "<pass>";
        // A child with an ID is a pass row and holds its own events. Without one, the top row's
        // children are themselves the events, so they all go into a single pass element and the
        // loop ends after it.
        bool isPassRow = child.values.count(XMLStrings::ID) != 0;
        const std::vector<ResultRowData>& eventRows = isPassRow ? child.children : topRow.children;
        if (isPassRow)
        {
            text += getResultXML(child, reports);
        }
        for (const ResultRowData& e : eventRows)
        {
            text += "<event>" + getResultXML(e, reports) + "</event>";
        }
        text += "</pass>";
        if (!isPassRow)
        {
            break;
        }
    }
    return text + "</result>";
}

} // namespace ZorbixGui
