// zorbix-gui as a whole over a machine made for the status cases: Select All and Run to the
// results log, and a close while tests run. Screenshots go to build/gui-screenshots.
#include "GuiHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace GuiTest;

namespace
{

const std::string TITLE = "^Zorbix Diagnostics Version 2\\.9\\.0$";

class RunsStage : public Stage
{
public:
    RunsStage()
    {
        setController("DebugLog", "DIAG_INFORMATION");
        fs::copy_file(std::string(ZORBIXGUI_SCENARIO) + "/runs.pkg", root() + "/packages/runs.pkg");
        setController("Packages", "runs.pkg");
        fs::create_directories(root() + "/log");
    }
    std::string resultsLog() const { return root() + "/log/RuzorEreziResults.xml"; }
};

GuiProgram::Options english()
{
    GuiProgram::Options options;
    options.environment = {{"LANG", "C.UTF-8"}};
    return options;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// Select All, then the passes and Run on the test-selection tab.
void selectAllAndRun(const std::string& window, const std::string& passes)
{
    clickAt(window, 153, 104); // Select All
    clickAt(window, 478, 58);  // the test-selection tab (Select All shows it too)
    screenshot("status-program-selected");
    // A triple click selects the passes field's text; what is typed replaces it.
    run("xdotool mousemove --window " + window + " 741 594 click --repeat 3 --delay 60 1");
    run("xdotool type --window " + window + " " + passes);
    screenshot("status-program-passes");
    clickAt(window, 363, 594); // Run
}

} // namespace

TEST(GuiStatus, SelectAllAndRunGoesToTheResultsLog)
{
    RunsStage stage;
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, TITLE);
    ASSERT_FALSE(window.empty()) << program.err();
    selectAllAndRun(window, "2");
    // Four pairs, two passes each, each request written once when it finishes.
    ASSERT_TRUE(
        eventually([&] { return count(readText(stage.resultsLog()), "<result>") == 4; }, 120))
        << readText(stage.resultsLog()) << "\n"
        << debugLogOf(stage);
    screenshot("status-program-completed");
    EXPECT_EQ(std::system(("xmllint --noout " + stage.resultsLog()).c_str()), 0);
    const std::string log = readText(stage.resultsLog());
    EXPECT_EQ(count(log, "<pass><passID>"), 8u) << log;
    EXPECT_NE(log.find("<deviceName>Module &lt;A2&gt; &amp; co</deviceName>"), std::string::npos);
    EXPECT_NE(log.find("<reportMessage>Pattern 7 &amp; &lt;walking ones&gt; written."
                       "</reportMessage>"),
              std::string::npos)
        << log;
    EXPECT_EQ(count(log, "<Session type=\"gui\" starttime=\""), 1u);
    clickAt(window, 648, 58); // the results tab
    screenshot("status-program-results");
    requestClose(window); // the close box
    const std::string question = waitForWindow("^Exit$", 60);
    ASSERT_FALSE(question.empty());
    pressKeys(question, "alt+y");
    EXPECT_EQ(program.wait().status, 0);
}

TEST(GuiStatus, CloseWhileTestsRunAbortsThem)
{
    RunsStage stage;
    stage.setController("TimeScale", "20"); // the long tests run for minutes
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, TITLE);
    ASSERT_FALSE(window.empty()) << program.err();
    selectAllAndRun(window, "2");
    ASSERT_TRUE(eventually([&] { return stage.journal("queueTest").size() == 4; }, 120))
        << debugLogOf(stage);
    requestClose(window); // the close box
    const std::string question = waitForWindow("^Exit$", 60);
    ASSERT_FALSE(question.empty());
    screenshot("status-program-close-question");
    pressKeys(question, "alt+y");
    // The long tests run two passes, so every one of them can be aborted.
    EXPECT_EQ(program.wait().status, 0);
    EXPECT_GE(stage.journal("abort").size(), 2u);
}

namespace
{

// Whether the debug log's last request map shows the request in that pass.
bool inPass(const RunsStage& stage, const std::string& id, const std::string& pass)
{
    const std::string log = debugLogOf(stage);
    const std::size_t at = log.rfind("<request><_Key>" + id + "</_Key>");
    if (at == std::string::npos)
        return false;
    const std::size_t end = log.find("</request>", at);
    return log.substr(at, end - at).find("<passCount>" + pass + "</passCount>") !=
           std::string::npos;
}

} // namespace

TEST(GuiStatus, AbortFromTheMenuInPassTwo)
{
    RunsStage stage;
    stage.setController("TimeScale", "50");
    GuiProgram program(stage, english());
    const std::string window = readyMainWindow(stage, TITLE);
    ASSERT_FALSE(window.empty()) << program.err();
    selectAllAndRun(window, "2");
    // Row 4 is the long scan, 20 s a pass: pass 2 is seen well before its end.
    ASSERT_TRUE(eventually([&] { return inPass(stage, "4", "2"); }, 120)) << debugLogOf(stage);
    run("xdotool mousemove --window " + window + " 398 227 click 3");
    screenshot("status-program-menu");
    run("xdotool mousemove --window " + window + " 428 239 click 1"); // Abort
    ASSERT_TRUE(
        eventually([&] { return count(readText(stage.resultsLog()), "<result>") == 4; }, 120))
        << readText(stage.resultsLog());
    screenshot("status-program-aborted");
    EXPECT_EQ(stage.journal("abort").size(), 1u);
    const std::string log = readText(stage.resultsLog());
    const std::size_t scan = log.find("<requestID>4</requestID>");
    ASSERT_NE(scan, std::string::npos) << log;
    EXPECT_NE(log.find("<testResult>aborted</testResult>", scan), std::string::npos) << log;
    EXPECT_EQ(std::system(("xmllint --noout " + stage.resultsLog()).c_str()), 0);
    requestClose(window);
    const std::string question = waitForWindow("^Exit$", 60);
    ASSERT_FALSE(question.empty());
    pressKeys(question, "alt+y");
    EXPECT_EQ(program.wait().status, 0);
}
