// One report of a request (a map of text attributes, no lock), and a request's report
// collection: its own attributes ("_Key", "done", ...) and its reports by report key,
// guarded like a request.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

class Report final
{
public:
    void setAttribute(const std::string& name, const std::string& value);
    std::optional<std::string> getAttribute(const std::string& name) const;
    const std::map<std::string, std::string>& attributes() const { return m_attributeMap; }

    // "<name>value</name>" per attribute in name order, values escaped; "" when empty.
    std::string toXML() const;

private:
    std::map<std::string, std::string> m_attributeMap;
};

class ReportCollection final
{
public:
    void setAttribute(const std::string& name, const std::string& value);
    std::optional<std::string> getAttribute(const std::string& name) const;

    // Stores or replaces the report under its key.
    void addReport(const std::string& reportKey, const Report& report);
    std::optional<Report> getReport(const std::string& reportKey) const;
    std::vector<std::string> reportKeys() const;

private:
    mutable std::mutex m_mutex; // guards both maps
    std::map<std::string, std::string> m_attributes;
    std::map<std::string, Report> m_reports;
};

} // namespace ZorbixGui
