/*
 * Checks the rules behind the commands of the status and results windows, each a function from
 * plain values to a decision, a number or a text, so no window or session is needed. Most tests
 * walk a table in which neighbouring rows differ in few inputs, which shows the input that
 * decides. The document tests compare whole strings, so element order and escaping count as part
 * of the contract. The tests share no state and can run in any order.
 */
#include "gui/xml/CommandRules.h"

#include <gtest/gtest.h>

#include <map>

using namespace ZorbixGui;

// Accepts whole numbers from 1 to 20 written in plain digits. The text is not trimmed or
// normalised: "05", "+5" and " 5" fail although each would convert to 5, and 21 fails on range
// alone.
TEST(PassesTextTest, Table)
{
    for (const char* ok : {"1", "5", "9", "10", "20"})
    {
        EXPECT_TRUE(isValidPassesText(ok)) << ok;
    }
    for (const char* bad : {"", "0", "05", "+5", "-1", "21", "99", " 5", "5 ", "a", "1a", "100"})
    {
        EXPECT_FALSE(isValidPassesText(bad)) << bad;
    }
}

// Percentages are cut, not rounded: 2 of 3 is 66.7 and gives 66. An empty queue gives 0 instead of
// dividing by zero.
TEST(QueueProgressTest, Percent)
{
    EXPECT_EQ(queueProgressPercent(1, 3), 33);
    EXPECT_EQ(queueProgressPercent(2, 3), 66);
    EXPECT_EQ(queueProgressPercent(3, 3), 100);
    EXPECT_EQ(queueProgressPercent(0, 0), 0);
}

// Abort needs an unfinished request with either more than one pass or the "abort" capability. The
// second entry turns into resume for a suspended test, which needs no capability; otherwise it
// needs "suspend" and a test that is executing, so "ready" is not enough. In the last row "x" does
// not count as several passes and "Abort" does not match, since case matters.
TEST(StatusMenuRulesTest, Table)
{
    struct Case
    {
        const char* complete;
        const char* diag;
        const char* passes;
        const char* caps;
        bool abort, resume, second;
    } cases[] = {
        {"false", "executing", "1", "", false, false, false},
        {"false", "executing", "2", "", true, false, false},
        {"false", "executing", "1", "abort", true, false, false},
        {"true", "completed", "2", "abort", false, false, false},
        {"false", "suspended", "1", "", false, true, true},
        {"false", "executing", "1", "suspend", false, false, true},
        {"false", "ready", "1", "suspend", false, false, false},
        {"false", "executing", "x", "Abort", false, false, false},
    };
    for (const Case& c : cases)
    {
        StatusMenuRules r = statusMenuRules(c.complete, c.diag, c.passes, c.caps);
        // The inputs are printed with a failure because the loop would otherwise not say which row
        // broke.
        EXPECT_EQ(r.abortEnabled, c.abort) << c.diag << c.passes << c.caps;
        EXPECT_EQ(r.secondIsResume, c.resume) << c.diag << c.passes << c.caps;
        EXPECT_EQ(r.secondEnabled, c.second) << c.diag << c.passes << c.caps;
    }
}

// The arguments are the chosen path, the typed name and whether the file already exists. The zip
// ending is matched without regard to case, and an existing file leads to a question, not a
// refusal.
TEST(ArchiveChoiceTest, Table)
{
    using C = ArchiveChoice;
    EXPECT_EQ(checkArchiveChoice(std::string("/tmp/r.zip"), "r.zip", false), C::Use);
    EXPECT_EQ(checkArchiveChoice(std::string("/tmp/R.ZIP"), "R.ZIP", false), C::Use);
    EXPECT_EQ(checkArchiveChoice(std::string("/tmp/r.zip"), "r.zip", true), C::AskOverwrite);
    EXPECT_EQ(checkArchiveChoice(std::string("/tmp/results"), "results", false), C::NotZip);
    // Without a chosen path the typed text decides: a pattern, even with spaces around it and in
    // capitals, is told apart from an empty text, which means the user cancelled.
    EXPECT_EQ(checkArchiveChoice(std::nullopt, " *.ZIP ", false), C::PatternName);
    EXPECT_EQ(checkArchiveChoice(std::nullopt, "", false), C::Cancelled);
    EXPECT_EQ(pageEntryName("/tmp/results.zip"), "results.html");
    EXPECT_EQ(pageEntryName("config.zip"), "config.html");
}

// The locale becomes the first child of the device or result, ahead of the key. A document without
// such an element throws, because there is nowhere to put it.
TEST(LocaleElementTest, BothDocumentKinds)
{
    EXPECT_EQ(insertLocaleElement("<deviceMap><device><_Key>k</_Key></device></deviceMap>", "de"),
              "<deviceMap><device><locale>de</locale><_Key>k</_Key></device></deviceMap>");
    EXPECT_EQ(insertLocaleElement("<resultMap><result><requestID>1</requestID></result>"
                                  "</resultMap>",
                                  "en"),
              "<resultMap><result><locale>en</locale><requestID>1</requestID></result>"
              "</resultMap>");
    EXPECT_THROW(insertLocaleElement("", "en"), std::invalid_argument);
    EXPECT_THROW(insertLocaleElement("<deviceMap></deviceMap>", "en"), std::invalid_argument)
        << "19 characters, but no device to hold the element";
}

// Builds a top row, a pass and an event and compares the complete document. The message in each
// report is replaced by the text shown in its row, escaped, while the rest of the report stays as
// stored.
TEST(ResultsDocumentTest, ShownTextsReplaceMessages)
{
    std::map<std::string, std::string> xml = {
        {"5", "<report><testResult>passed</testResult><reportMessage>Pass done</reportMessage>"
              "</report>"},
        {"6", "<report><eventType>information</eventType><reportMessage>step"
              "</reportMessage></report>"}};
    ReportXmlLookup lookup = [&](const std::string& k) -> std::optional<std::string>
    {
        auto it = xml.find(k);
        return it == xml.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    SavedResultRow top;
    top.row.device = "D";
    top.row.test = "T";
    // The top row and its pass share report 5 but show different texts, so the replacement has to
    // work on a copy for each row. ID becomes requestID at the top and passID in the pass.
    top.row.values = {{"ID", "1"}, {"_Key", "5"}};
    top.shownText = "Test passed <all>";
    SavedResultRow pass;
    pass.row.isTopRow = false;
    pass.row.device = "D";
    pass.row.test = "T";
    pass.row.values = {{"ID", "1"}, {"_Key", "5"}};
    pass.shownText = "Pass done";
    SavedResultRow ev;
    ev.row.isTopRow = false;
    ev.row.values = {{"_Key", "6"}};
    ev.shownText = "step";
    // Children are held by value, so the tree is put together from the bottom up; a change to ev
    // or pass after being copied here would not reach the document.
    pass.children = {ev};
    top.children = {pass};
    EXPECT_EQ(resultsDocument({top}, lookup),
              "<resultMap><result><requestID>1</requestID><deviceName>D</deviceName><testName>T"
              "</testName><report><testResult>passed</testResult><reportMessage>Test passed "
              "&lt;all&gt;</reportMessage></report><pass><passID>1</passID><deviceName>D"
              "</deviceName><testName>T</testName><report><testResult>passed</testResult>"
              "<reportMessage>Pass done</reportMessage></report><event><report><eventType>"
              "information</eventType><reportMessage>step</reportMessage></report></event>"
              "</pass></result></resultMap>");
    // An empty selection throws instead of producing an empty resultMap.
    EXPECT_THROW(resultsDocument({}, lookup), std::invalid_argument);
}

// Two independent decisions: the entry is enabled once the request is done, and the running flag
// alone picks the job group. Whether the row has a report changes neither in these rows.
TEST(ResultCommandsTest, DeleteEntryIconsAndDialogSize)
{
    struct Case
    {
        bool running;
        std::optional<std::string> done;
        bool hasReport;
        bool enabled;
        DeleteRule rule;
    } cases[] = {
        {false, std::string("true"), true, true, DeleteRule::LastJobGroup},
        {false, std::nullopt, true, false, DeleteRule::LastJobGroup},
        {false, std::nullopt, false, false, DeleteRule::LastJobGroup}, // pass or event row
        {true, std::string("true"), true, true, DeleteRule::CurrentJobGroup},
        {true, std::nullopt, true, false, DeleteRule::CurrentJobGroup},
        {true, std::nullopt, false, false, DeleteRule::CurrentJobGroup},
    };
    for (const Case& c : cases)
    {
        DeleteMenuItem item = deleteMenuItem(c.running, c.done, c.hasReport);
        EXPECT_EQ(item.enabled, c.enabled) << c.running << c.hasReport;
        EXPECT_EQ(item.rule, c.rule) << c.running << c.hasReport;
    }
    EXPECT_EQ(resultRowIcon("failed"), MessageIcon::Error);
    EXPECT_EQ(resultRowIcon("error"), MessageIcon::Error);
    EXPECT_EQ(resultRowIcon("warning"), MessageIcon::Warning);
    EXPECT_EQ(resultRowIcon("passed"), MessageIcon::Information);
    // A row without a result yet gets the same icon as one that passed.
    EXPECT_EQ(resultRowIcon(""), MessageIcon::Information);
    // Half the screen width but at least 480: 1280 gives 640, while 800 would give 400 and is
    // raised. The height is a quarter, so 1024 gives 256.
    EXPECT_EQ(detailsDialogWidth(1280), 640);
    EXPECT_EQ(detailsDialogWidth(800), 480);
    EXPECT_EQ(detailsDialogWidth(1024), 512);
    EXPECT_EQ(detailsDialogHeight(1024), 256);
}

TEST(DetailDialogTest, WidthsAndRows)
{
    DetailWidths status = statusDetailWidths(576, 30);
    // The margin comes off first, 576 - 30 = 546, and the value column takes what the label
    // leaves: 546 - 288 = 258 here, 546 - 259 = 287 for results.
    EXPECT_EQ(status.total, 546);
    EXPECT_EQ(status.label, 288);
    EXPECT_EQ(status.value, 258);
    DetailWidths results = resultsDetailWidths(576, 30);
    EXPECT_EQ(results.label, 259);
    EXPECT_EQ(results.value, 287);

    // Returns the part of a catalogue key after its last dot, so the expected labels do not depend
    // on the prefix. Without a dot rfind gives npos, and adding 1 wraps to 0, which keeps the
    // whole key.
    CatalogueLookup cat = [](const std::string& k) { return k.substr(k.rfind('.') + 1); };
    std::map<std::string, std::string> device = {
        {"deviceName", "Disk"}, {"deviceDescription", "A disk"}, {"deviceLocation", "Slot 2"}};
    using Rows = DetailRows;
    EXPECT_EQ(deviceDetailRows(device, cat), (Rows{{"deviceName", "Disk"},
                                                   {"deviceDescription", "A disk"},
                                                   {"deviceLocation", "Slot 2"}}));
    // Additional information is optional and adds a fourth row only when present, unlike the three
    // entries that always have one.
    device["deviceAdditionalInformation"] = "fw 1.0";
    EXPECT_EQ(deviceDetailRows(device, cat).size(), 4u);
    EXPECT_EQ(deviceDetailRows({}, cat),
              (Rows{{"deviceName", ""}, {"deviceDescription", ""}, {"deviceLocation", ""}}))
        << "a missing mandatory entry shows empty";
    EXPECT_EQ(testDetailRows({{"testName", "Read"}}, cat),
              (Rows{{"testName", "Read"}, {"testDescription", ""}}));
}
