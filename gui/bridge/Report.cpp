/*
 * Keeps the text attributes of single reports and of a whole report collection. A Report has no
 * lock and belongs to one thread at a time; a ReportCollection locks its mutex in each call.
 * Reports are copied in and out, so a change to a fetched report reaches the collection only
 * through another addReport.
 */
#include "gui/bridge/Report.h"

#include "common/XmlText.h"

namespace ZorbixGui
{

void Report::setAttribute(const std::string& name, const std::string& value)
{
    m_attributeMap[name] = value;
}

std::optional<std::string> Report::getAttribute(const std::string& name) const
{
    const auto found = m_attributeMap.find(name);
    if (found == m_attributeMap.end())
        return std::nullopt;
    return found->second;
}

std::string Report::toXML() const
{
    std::string xml;
    for (const auto& [name, value] : m_attributeMap)
    {
        // The name goes out as it stands and only the value is escaped, so a name must itself be a
        // valid element name.
        xml += "<" + name + ">";
        VornDiags::Common::appendXmlText(xml, value);
        xml += "</" + name + ">";
    }
    return xml;
}

void ReportCollection::setAttribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attributes[name] = value;
}

std::optional<std::string> ReportCollection::getAttribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_attributes.find(name);
    if (found == m_attributes.end())
        return std::nullopt;
    return found->second;
}

void ReportCollection::addReport(const std::string& reportKey, const Report& report)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new report takes the place of the old one as a whole; their attributes are not merged.
    m_reports[reportKey] = report;
}

std::optional<Report> ReportCollection::getReport(const std::string& reportKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_reports.find(reportKey);
    if (found == m_reports.end())
        return std::nullopt;
    return found->second;
}

// A snapshot in key order. Other threads may add reports after it is taken.
std::vector<std::string> ReportCollection::reportKeys() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> keys;
    for (const auto& entry : m_reports)
        keys.push_back(entry.first);
    return keys;
}

} // namespace ZorbixGui
