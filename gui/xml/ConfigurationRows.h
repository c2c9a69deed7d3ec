// The configuration tab as data: the rows of every device, the first row of
// each location, and the session maps of additional entries and details,
// from the items of the selection tree.
#pragma once

#include "gui/xml/SelectionTree.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZorbixGui
{

// A catalogue text, or none when the catalogue has no such key.
using OptionalCatalogue = std::function<std::optional<std::string>(const std::string& key)>;

struct ConfigurationRow
{
    std::string text[3];
    std::string nameImage;  // column 0: "information" for a device with characteristics
    std::string valueImage; // column 2: "passed" or "warning" for the status
    std::string key;        // "_Key" on a device's first row
};

struct ConfigurationTable
{
    std::vector<ConfigurationRow> rows;
    // Full device location -> index of the device's first row.
    std::map<std::string, size_t> locations;
    // Device key -> characteristic name -> value, plus "deviceName" (byte order).
    std::map<std::string, std::map<std::string, std::string>> additionalEntries;
    // Device or test key -> label -> value.
    std::map<std::string, std::map<std::string, std::string>> details;
};

// Walks the items (parents before children) as the configuration tab fills.
ConfigurationTable buildConfigurationTable(const SelectionTreeModel& model,
                                           const OptionalCatalogue& catalogue);

// The rows of the additional-information window: every entry but
// "deviceName", names trimmed; the title gets " - " + the device name.
std::vector<std::pair<std::string, std::string>>
additionalInformationRows(const std::map<std::string, std::string>& entries);

} // namespace ZorbixGui
