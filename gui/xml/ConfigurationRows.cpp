/*
 * Turns the selection tree into table rows and keyed maps. The walk visits each item before its
 * children; a device appends rows and fills the maps, while a test adds just an entry to the
 * details. The helpers write into one shared table and address rows by index, because appending
 * may move rows in memory. Device fields are read from last to first, and the layout depends on
 * that order.
 */
#include "gui/xml/ConfigurationRows.h"

#include "gui/xml/XmlText.h"

namespace ZorbixGui
{

namespace
{
bool startsWith(const std::string& s, const char* prefix)
{
    return s.rfind(prefix, 0) == 0;
}

void addDevice(const SelectionItem& item, const OptionalCatalogue& catalogue,
               ConfigurationTable& table)
{
    auto label = [&](const std::string& key) { return catalogue ? catalogue(key) : std::nullopt; };
    auto newRow = [&]()
    {
        table.rows.emplace_back();
        return table.rows.size() - 1;
    };
    size_t r = newRow();
    // Empty until deviceName is met. The row key, status image and location index need this row,
    // so they are left out when their field is read earlier.
    std::optional<size_t> n;
    bool used = false;
    bool characteristics = false;
    std::optional<std::string> key;
    std::map<std::string, std::string> additional;
    std::map<std::string, std::string> details;
    for (auto it = item.names.rbegin(); it != item.names.rend(); ++it)
    {
        const std::string& f = *it;
        const std::string v = item.get(f);
        if (f == "_Type")
        {
            continue;
        }
        if (f == "deviceName")
        {
            table.rows[r].text[0] = v;
            additional["deviceName"] = v;
            details[label("xmlstring.device.deviceName").value_or("xmlstring.device.deviceName")] =
                v;
            n = r;
            // A status read before the name already fills this row, so the next field must start a
            // new one. Reading deviceStatus, deviceName, deviceLocation puts status and name on
            // one row and a labelled location on the next.
            if (used)
            {
                r = newRow();
            }
            continue;
        }
        if (f == "_Key")
        {
            if (n)
            {
                table.rows[*n].key = v;
            }
            key = v;
            continue;
        }
        if (f == "deviceStatusCode")
        {
            if (n && table.rows[*n].text[1] == label("diaginfo.tab.status").value_or(""))
            {
                table.rows[*n].valueImage = v == "0" ? "passed" : "warning";
            }
            continue;
        }
        std::optional<std::string> l = label("xmlstring.device." + f);
        if (l)
        {
            table.rows[r].text[1] = *l;
            table.rows[r].text[2] = v;
        }
        else if (startsWith(f, "Dev_Char_N_"))
        {
            // The suffix pairs a name with its value: Dev_Char_N_3 holds the name, Dev_Char_V_3
            // the value. A name without a value field is left out.
            const std::string k = f.substr(f.find("_N_") + 3);
            auto value = item.data.find("Dev_Char_V_" + k);
            if (value != item.data.end() && v != "className")
            {
                additional[v] = value->second;
                characteristics = true;
            }
        }
        else
        {
            continue;
        }
        if (f == "deviceLocation")
        {
            // For "a!b!c" the row and the details show "c", while the full text is the key in
            // locations; a repeated location keeps the last device.
            size_t bang = v.rfind('!');
            const std::string last = bang == std::string::npos ? v : v.substr(bang + 1);
            table.rows[r].text[2] = last;
            if (n)
            {
                table.locations[v] = *n;
            }
            details[label("xmlstring.device.deviceLocation")
                        .value_or("xmlstring.device.deviceLocation")] = last;
        }
        else if (f == "deviceDescription")
        {
            details[label("xmlstring.device.deviceDescription")
                        .value_or("xmlstring.device.deviceDescription")] = v;
        }
        else if (f == "deviceAdditionalInformation")
        {
            details[label("xmlstring.device.deviceAdditionalInformation")
                        .value_or("xmlstring.device.deviceAdditionalInformation")] = v;
        }
        // Status and characteristic fields keep the row open so that a following deviceName lands
        // on it. Other labelled fields close it at once, which leaves an empty row when one of
        // them comes last.
        if (f == "deviceStatus" || startsWith(f, "Dev_Char_"))
        {
            used = true;
        }
        else
        {
            r = newRow();
            used = true;
        }
    }
    // A named device has deviceName in additional anyway, so the flag is what keeps a device
    // without characteristics from getting an entry and the icon.
    if (characteristics && key && !additional.empty())
    {
        table.additionalEntries[*key] = additional;
        if (n)
        {
            table.rows[*n].nameImage = "information";
        }
    }
    if (key && !details.empty())
    {
        table.details[*key] = details;
    }
}

void addTest(const SelectionItem& item, const OptionalCatalogue& catalogue,
             ConfigurationTable& table)
{
    auto label = [&](const std::string& key)
    { return (catalogue ? catalogue(key) : std::nullopt).value_or(key); };
    std::map<std::string, std::string> details;
    details[label("xmlstring.test.testName")] = item.get("testName");
    details[label("xmlstring.test.testDescription")] = item.get("testDescription");
    auto key = item.data.find("_Key");
    if (key != item.data.end())
    {
        table.details[key->second] = details;
    }
}

// Each id must be a valid index into model.items, as no range check is made here.
void walk(const SelectionTreeModel& model, const std::vector<int>& level,
          const OptionalCatalogue& catalogue, ConfigurationTable& table)
{
    for (int id : level)
    {
        const SelectionItem& item = model.items[id];
        if (item.isDevice())
        {
            addDevice(item, catalogue, table);
        }
        else
        {
            addTest(item, catalogue, table);
        }
        walk(model, item.children, catalogue, table);
    }
}
} // namespace

ConfigurationTable buildConfigurationTable(const SelectionTreeModel& model,
                                           const OptionalCatalogue& catalogue)
{
    ConfigurationTable table;
    walk(model, model.roots, catalogue, table);
    return table;
}

std::vector<std::pair<std::string, std::string>>
additionalInformationRows(const std::map<std::string, std::string>& entries)
{
    std::vector<std::pair<std::string, std::string>> rows;
    // Rows follow the map's order of the untrimmed names.
    for (const auto& e : entries)
    {
        if (e.first != "deviceName")
        {
            rows.emplace_back(trimBlanks(e.first), e.second);
        }
    }
    return rows;
}

} // namespace ZorbixGui
