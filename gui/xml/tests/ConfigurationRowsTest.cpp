/*
 * Turns one sample document with two devices into a configuration table and checks its rows, maps
 * and details. buildSelectionTree fills a SelectionTreeModel from the XML, and
 * buildConfigurationTable reads that model with a catalogue that translates label keys. Both tests
 * share the document and differ only in whether the catalogue knows the device status label, which
 * decides what the first row of a device shows.
 */
#include "gui/xml/ConfigurationRows.h"

#include <gtest/gtest.h>

using namespace ZorbixGui;

namespace
{
using Strings = std::vector<std::string>;

// A device element in the library's field order.
std::string device(const std::string& name, const std::string& location, const std::string& code,
                   const std::string& chars, const std::string& charNames,
                   const std::string& kids = "")
{
    // The location doubles as the _Key, so the tables checked below can be looked up by location
    // text.
    return "<device>" + chars + "<_Key>" + location + "</_Key><deviceLocation>" + location +
           "</deviceLocation><deviceStatusCode>" + code + "</deviceStatusCode>" + charNames +
           "<deviceAdditionalInformation>info</deviceAdditionalInformation><deviceClass>disk"
           "</deviceClass><deviceDescription>desc</deviceDescription><deviceName>" +
           name + "</deviceName><deviceStatus>OK</deviceStatus>" + kids + "</device>";
}

const std::string DOC =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>" +
    device("Disk", "System Board!PCI Slot 2", "0",
           "<Dev_Char_V_1>A-17</Dev_Char_V_1><Dev_Char_V_2>S-99</Dev_Char_V_2>",
           "<Dev_Char_N_1 order=\"0\">Asset Tag</Dev_Char_N_1><Dev_Char_N_2 order=\"1\">Serial"
           "</Dev_Char_N_2>",
           "<test><_Key>T1</_Key><testDescription>reads</testDescription><testName>Read"
           "</testName></test>") +
    device("Tape", "SB", "3", "<Dev_Char_V_1>x</Dev_Char_V_1>",
           "<Dev_Char_N_1 order=\"0\">className</Dev_Char_N_1>") +
    "</tree>";

OptionalCatalogue catalogue(bool statusLabel)
{
    return [statusLabel](const std::string& key) -> std::optional<std::string>
    {
        static const std::map<std::string, std::string> texts = {
            {"diaginfo.tab.status", "Status"},
            {"xmlstring.device.deviceName", "Name"},
            {"xmlstring.device.deviceDescription", "Description"},
            {"xmlstring.device.deviceLocation", "Location"},
            {"xmlstring.device.deviceAdditionalInformation", "Info"},
            {"xmlstring.test.testName", "Test"},
            {"xmlstring.test.testDescription", "What"}};
        // Kept out of the map because this is the one label whose presence depends on the flag;
        // std::nullopt means the catalogue has no such label.
        if (key == "xmlstring.device.deviceStatus")
        {
            return statusLabel ? std::optional<std::string>("Status") : std::nullopt;
        }
        auto it = texts.find(key);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

Strings rows(const ConfigurationTable& t)
{
    Strings out;
    for (const auto& r : t.rows)
    {
        // Six fields with five separators, so a blank spacer row reads "|||||".
        out.push_back(r.text[0] + "|" + r.text[1] + "|" + r.text[2] + "|" + r.nameImage + "|" +
                      r.valueImage + "|" + r.key);
    }
    return out;
}
} // namespace

TEST(ConfigurationRowsTest, DeviceBlocks)
{
    SelectionTreeModel model;
    ASSERT_TRUE(buildSelectionTree(DOC, 0, model, nullptr));
    ConfigurationTable t = buildConfigurationTable(model, catalogue(true));
    // Each device gives a name row, three detail rows and a blank row. The location row shows only
    // the part after the "!", while the key keeps the full path. Status code 0 gives the passed
    // picture and code 3 the warning one. Only Disk has additional entries, and only its name row
    // carries the information picture.
    EXPECT_EQ(rows(t), (Strings{"Disk|Status|OK|information|passed|System Board!PCI Slot 2",
                                "|Description|desc|||", "|Info|info|||", "|Location|PCI Slot 2|||",
                                "|||||", "Tape|Status|OK||warning|SB", "|Description|desc|||",
                                "|Info|info|||", "|Location|SB|||", "|||||"}));
    // The value is the index of the device's name row: Disk fills rows 0 to 4, so Tape starts at
    // 5.
    EXPECT_EQ(t.locations,
              (std::map<std::string, size_t>{{"System Board!PCI Slot 2", 0}, {"SB", 5}}));
    // Checked first because operator[] below would quietly insert an empty list for a missing key.
    ASSERT_EQ(t.additionalEntries.count("System Board!PCI Slot 2"), 1u);
    const auto& entries = t.additionalEntries["System Board!PCI Slot 2"];
    Strings names;
    for (const auto& e : entries)
    {
        names.push_back(e.first + "=" + e.second);
    }
    // Names and values pair up by their number, N_1 with V_1, and deviceName comes last; the rows
    // made from these entries leave it out again.
    EXPECT_EQ(names, (Strings{"Asset Tag=A-17", "Serial=S-99", "deviceName=Disk"}));
    EXPECT_EQ(t.additionalEntries.count("SB"), 0u) << "className is not a characteristic";
    EXPECT_EQ(additionalInformationRows(entries), (std::vector<std::pair<std::string, std::string>>{
                                                      {"Asset Tag", "A-17"}, {"Serial", "S-99"}}));
    EXPECT_EQ(t.details["System Board!PCI Slot 2"],
              (std::map<std::string, std::string>{{"Name", "Disk"},
                                                  {"Description", "desc"},
                                                  {"Info", "info"},
                                                  {"Location", "PCI Slot 2"}}));
    EXPECT_EQ(t.details["T1"],
              (std::map<std::string, std::string>{{"Test", "Read"}, {"What", "reads"}}));
}

TEST(ConfigurationRowsTest, WithoutStatusLabelTheDescriptionJoinsTheNameRow)
{
    SelectionTreeModel model;
    ASSERT_TRUE(buildSelectionTree(DOC, 0, model, nullptr));
    ConfigurationTable t = buildConfigurationTable(model, catalogue(false));
    ASSERT_GE(t.rows.size(), 2u);
    // Description moves up into the name row, so the next row is already Info.
    EXPECT_EQ(rows(t)[0], "Disk|Description|desc|information||System Board!PCI Slot 2")
        << "no status picture with another label";
    EXPECT_EQ(rows(t)[1], "|Info|info|||");
}
