// zorbix-gui's discovery as a whole, staged, as root, on Xvfb: the debug log's discovery
// records over the simulated machine and over a scenario package, the cancel question with
// Yes and No, and the main window with its tree and configuration tab (screenshots go to
// build/gui-screenshots).
#include "GuiHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace GuiTest;

namespace
{

const std::string TITLE = "^Zorbix Diagnostics Version 2\\.9\\.0$";
const std::string DISCOVERY = "^Discovering the devices of this machine\\.\\.\\.$";
const std::string QUESTION = "^Cancel discovery$";

// Markup characters in names, an unnamed device, a device without a location, two root
// devices and a device without tests.
const char* const SCENARIO = R"(
[package]
BaseName = scenario
Name = Scenario
DeviceClass = disk
EnumerationSeconds = @SECONDS@

[device 1]
Location = Chassis A
Name = Box & <Alpha>
Description = First root
Class = disk
Characteristic CHR_SERIAL = 1234
Characteristic CHR_ASSET = AT-9

[device 2]
ParentLocation = Chassis A
Location = Slot 1
Name = Card <B> & Co

[device 3]
Location = Chassis B
Name = Second root

[device 4]
ParentLocation = Chassis B
Location = Bay 7

[device 5]
ParentLocation = Chassis B
Name = Nowhere disk

[device 6]
ParentLocation = Chassis B
Location = Bay 8
Name = Idle disk

[test 1]
Name = Check & <Verify>
Devices = 1 2 4 5
Token LoadWarning = true
Token LoadWarningString = WARN_CHECK

[test 2]
Name = Plain test
Devices = 2

[strings en]
WARN_CHECK = Back up <all> data & then run.
CHR_SERIAL = Serial
CHR_ASSET = Asset Tag
)";

class DiscoveryStage : public Stage
{
public:
    // The simulated machine, or only the scenario package taking that many simulated
    // seconds to enumerate.
    explicit DiscoveryStage(const std::string& scenarioSeconds = "")
    {
        setController("DebugLog", "DIAG_INFORMATION");
        std::filesystem::create_directories(root() + "/log");
        if (scenarioSeconds.empty())
            return;
        std::string text = SCENARIO;
        text.replace(text.find("@SECONDS@"), 9, scenarioSeconds);
        std::ofstream(root() + "/packages/scenario.pkg") << text;
        setController("Packages", "scenario.pkg");
    }
};

GuiProgram::Options english()
{
    GuiProgram::Options options;
    options.environment = {{"LANG", "C.UTF-8"}};
    return options;
}

// "[Sat Mar 01 14:05:09 UTC 2008] : ": the stamp that begins a record's line.
bool stamped(const std::string& line)
{
    return line.size() >= 33 && line[0] == '[' && line.compare(21, 3, "UTC") == 0 &&
           line.compare(29, 4, "] : ") == 0;
}

// The messages of the debug log's records, from the first dated one on; a record
// continues over the lines that follow it.
std::vector<std::string> records(const std::string& log)
{
    std::vector<std::string> out;
    bool started = false;
    std::size_t from = 0;
    while (from < log.size())
    {
        std::size_t end = log.find('\n', from);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(from, end - from);
        if (stamped(line))
        {
            out.push_back(line.substr(33));
            started = true;
        }
        else if (started)
            out.back() += "\n" + line;
        from = end + 1;
    }
    for (std::string& record : out)
        while (!record.empty() && record.back() == '\n')
            record.pop_back();
    return out;
}

std::size_t indexOf(const std::vector<std::string>& list, const std::string& message,
                    std::size_t from = 0)
{
    for (std::size_t i = from; i < list.size(); ++i)
        if (list[i] == message)
            return i;
    return std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Waits until the debug log holds the device map record of the configuration tab.
std::vector<std::string> recordsWhenFilled(const DiscoveryStage& stage)
{
    std::vector<std::string> list;
    eventually(
        [&]
        {
            list = records(debugLogOf(stage));
            return !list.empty() && startsWith(list.back(), "<deviceMap>");
        },
        60);
    return list;
}

void doubleClickAt(const std::string& window, int x, int y)
{
    run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " click --repeat 2 --delay 80 1");
}

void closeNormally(GuiProgram& program, const std::string& window)
{
    pressKeys(window, "ctrl+x");
    const std::string question = waitForWindow("^Exit$", 30);
    ASSERT_FALSE(question.empty());
    pressKeys(question, "alt+y");
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "") << "nothing on the error stream, no sanitizer report";
}

} // namespace

TEST(GuiDiscovery, RecordsOfTheSimulatedMachineInTheirOrder)
{
    DiscoveryStage stage;
    GuiProgram program(stage, english());
    const std::string window = waitForWindow(TITLE);
    ASSERT_FALSE(window.empty()) << program.err();
    const std::vector<std::string> list = recordsWhenFilled(stage);
    ASSERT_FALSE(list.empty()) << debugLogOf(stage);

    // Each heading is its own record, followed by its document.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"ZRMENGINE DEVICETESTXML : ", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree><device>"},
        {"PREPROCESSED DEVICETESTXML : ", "<?xml"},
        {"AFTER SORTING, DEVICETESTXML : ", "<?xml"},
        {"AFTER SORTING, DEVICETESTNESTEDXML : ", "<?xml"},
        {"ZRMENGINE TESTDEVICEXML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree><test>"},
        {"PREPROCESSED TESTDEVICEXML : ", "<?xml"},
        {"AFTER SORTING, TESTDEVICEXML", "<?xml"},
        {"TESTXML", "<testMap><test>"}};
    std::size_t at = 0;
    for (const auto& [heading, document] : steps)
    {
        const std::size_t found = indexOf(list, heading, at);
        ASSERT_NE(found, std::string::npos) << heading << "\n" << debugLogOf(stage);
        ASSERT_LT(found + 1, list.size());
        EXPECT_TRUE(startsWith(list[found + 1], document)) << heading << ": " << list[found + 1];
        at = found + 2;
    }
    // Start-up writes the sorted device tree, then the configuration tab the device map.
    ASSERT_EQ(list.size(), at + 2);
    EXPECT_EQ(list[at], list[indexOf(list, "AFTER SORTING, DEVICETESTXML : ") + 1]);
    EXPECT_TRUE(startsWith(list[at + 1], "<deviceMap><device>"));
    EXPECT_EQ(indexOf(list, "Caught Exception in EnumThread"), std::string::npos);
    EXPECT_EQ(indexOf(list, "Issues for DEVICETESTXML : "), std::string::npos)
        << "every device of the simulated machine has its name and location";

    const std::string discovery = waitForWindow(DISCOVERY, 1);
    EXPECT_TRUE(discovery.empty()) << "the discovery window has closed";
    screenshot("discovery-main-window");
    closeNormally(program, window);
}

TEST(GuiDiscovery, ScenarioRepairsNamesAndKeepsEveryDevice)
{
    DiscoveryStage stage("0.2");
    GuiProgram program(stage, english());
    const std::string window = waitForWindow(TITLE);
    ASSERT_FALSE(window.empty()) << program.err();
    const std::vector<std::string> list = recordsWhenFilled(stage);
    ASSERT_FALSE(list.empty()) << debugLogOf(stage);

    // The unnamed device is named in both trees, its fragment logged before and after.
    for (const std::string tree : {"DEVICETESTXML", "TESTDEVICEXML"})
    {
        const std::size_t issues = indexOf(list, "Issues for " + tree + " : ");
        ASSERT_NE(issues, std::string::npos) << tree << "\n" << debugLogOf(stage);
        const std::string& text = list[issues + 1];
        EXPECT_TRUE(startsWith(text, "Empty device name : \nORIGINAL FRAGMENT : <device><_Key>"
                                     "Chassis B!Bay 7</_Key>"))
            << text;
        EXPECT_NE(text.find("\nMODIFIED FRAGMENT : "), std::string::npos) << text;
        EXPECT_NE(text.find("<deviceName>Unknown Device 1</deviceName>"), std::string::npos);
    }
    // Every device reaches the connection tree, markup characters escaped once.
    const std::string nested = list[indexOf(list, "AFTER SORTING, DEVICETESTNESTEDXML : ") + 1];
    for (const std::string name : {"Box &amp; &lt;Alpha&gt;", "Card &lt;B&gt; &amp; Co",
                                   "Second root", "Unknown Device 1", "Nowhere disk", "Idle disk"})
        EXPECT_NE(nested.find("<deviceName>" + name + "</deviceName>"), std::string::npos)
            << name << "\n"
            << nested;
    EXPECT_EQ(indexOf(list, "Caught Exception in EnumThread"), std::string::npos);

    // Select All shows the selected list: a double-click on the first alert row shows the
    // alert in its warning box.
    clickAt(window, 153, 104);
    screenshot("discovery-scenario-select-all");
    doubleClickAt(window, 478, 156);
    const std::string warning = waitForWindow("^Test warning$", 30);
    ASSERT_FALSE(warning.empty());
    screenshot("discovery-scenario-alert");
    pressKeys(warning, "Return");
    ASSERT_TRUE(waitUntilGone(warning));

    // The first row of the first device opens its hardware window.
    clickAt(window, 370, 58);
    screenshot("discovery-scenario-configuration");
    doubleClickAt(window, 460, 114);
    const std::string hardware = waitForWindow("^Hardware Information - Box & <Alpha>$", 30);
    ASSERT_FALSE(hardware.empty());
    EXPECT_EQ(windowGeometry(hardware)[2], 612) << "three fifths of 1024, cut to whole fifths";
    EXPECT_EQ(windowGeometry(hardware)[3], 256);
    screenshot("discovery-scenario-hardware");
    requestClose(hardware);
    ASSERT_TRUE(waitUntilGone(hardware));
    closeNormally(program, window);
}

TEST(GuiDiscovery, CancelWithYesEndsTheStartWithZero)
{
    // Enumerating takes far longer than the test.
    DiscoveryStage stage("1000000");
    GuiProgram program(stage, english());
    const std::string discovery = waitForWindow(DISCOVERY);
    ASSERT_FALSE(discovery.empty()) << program.err();
    screenshot("discovery-window");
    requestClose(discovery);
    const std::string question = waitForWindow(QUESTION, 30);
    ASSERT_FALSE(question.empty());
    screenshot("discovery-cancel-question");
    pressKeys(question, "alt+y");
    const Outcome outcome = program.wait();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const std::vector<std::string> list = records(debugLogOf(stage));
    EXPECT_EQ(indexOf(list, "ZRMENGINE DEVICETESTXML : "), std::string::npos)
        << "discovery was still enumerating";
}

TEST(GuiDiscovery, CancelWithNoLetsDiscoveryFinish)
{
    // About five seconds of enumeration at the stage's time scale.
    DiscoveryStage stage("1000");
    GuiProgram program(stage, english());
    const std::string discovery = waitForWindow(DISCOVERY);
    ASSERT_FALSE(discovery.empty()) << program.err();
    // The window's own Cancel asks the same question.
    clickAt(discovery, 475, 381);
    const std::string question = waitForWindow(QUESTION, 30);
    ASSERT_FALSE(question.empty());
    // A second close while the question is open asks nothing more.
    requestClose(discovery);
    pressKeys(question, "alt+n");
    ASSERT_TRUE(waitUntilGone(question));
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(windowsNamed(QUESTION).empty());

    const std::vector<std::string> list = recordsWhenFilled(stage);
    EXPECT_NE(indexOf(list, "TESTXML"), std::string::npos) << debugLogOf(stage);
    EXPECT_TRUE(waitUntilGone(discovery));
    const std::string window = waitForWindow(TITLE);
    ASSERT_FALSE(window.empty());
    closeNormally(program, window);
}
