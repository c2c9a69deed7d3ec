// The results tree's Delete and Delete All: which session and window calls follow.
#include "gui/save/ResultCommands.h"

#include <gtest/gtest.h>

using namespace ZorbixGui;
using Ids = std::vector<std::string>;

namespace
{

// The plan becomes one string, so a single comparison covers its flags and its keys, and a flag
// set by mistake fails the test too. The words come in a fixed order, and each ends with a space,
// which is why the expected texts end with one. A plan that asks for nothing gives "".
std::string describe(const DeletePlan& p)
{
    std::string text = std::string(p.confirmFirst ? "confirm " : "") +
                       (p.warnCurrentJobGroup ? "warn " : "") + (p.removeAll ? "removeAll " : "") +
                       (p.disableSaveResults ? "disableSave " : "");
    // Keys keep the order of the plan, so a plan that lists the right keys in another order fails
    // as well.
    for (const std::string& id : p.remove)
        text += "remove:" + id + " ";
    return text;
}

} // namespace

TEST(ResultCommands, DeleteFollowsItsRule)
{
    struct Case
    {
        DeleteRule rule;
        bool inJobGroupMap;
        int overallProgress;
        bool inCurrentJobGroup;
        // The count includes the request being deleted: with 1 nothing is left afterwards and
        // disableSave is expected, with 3 it is not.
        size_t reportCount;
        std::string expected;
    };
    // A confirmation comes on top of the removal, so row one holds both "confirm" and "remove:7".
    // A warning replaces the removal: the "warn " row names no key.
    const Case cases[] = {
        // No test running: the last job group is asked about only while it shows progress.
        {DeleteRule::LastJobGroup, true, 100, false, 3, "confirm remove:7 "},
        {DeleteRule::LastJobGroup, true, 0, false, 3, "remove:7 "},
        {DeleteRule::LastJobGroup, false, 100, false, 3, "remove:7 "},
        // The only finished request: saving results is no longer possible.
        {DeleteRule::LastJobGroup, false, 0, false, 1, "disableSave remove:7 "},
        // Tests running: a request of the current job group is never deleted.
        {DeleteRule::CurrentJobGroup, true, 40, true, 3, "warn "},
        {DeleteRule::CurrentJobGroup, true, 40, false, 3, "remove:7 "},
        {DeleteRule::CurrentJobGroup, false, 40, false, 1, "disableSave remove:7 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(planDelete(c.rule, "7", c.inJobGroupMap, c.overallProgress,
                                      c.inCurrentJobGroup, c.reportCount)),
                  c.expected)
            << c.expected;
}

TEST(ResultCommands, DeleteAllKeepsTheRunningJobGroupAndWhatIsNotDone)
{
    // Only "2" has its first flag false and only "3" has its second flag true, so each reason for
    // keeping a report is tried by itself.
    const std::vector<ReportCollectionState> reports = {
        {"1", true, false}, {"2", false, false}, {"3", true, true}, {"4", true, false}};
    // Reports 2 and 3 stay, so the keys to remove are listed one by one and saving stays possible.
    EXPECT_EQ(describe(planDeleteAll(true, reports)), "warn remove:1 remove:4 ");
    // The same list goes as a whole: no keys are named, both flags of the reports are disregarded,
    // and saving is switched off.
    EXPECT_EQ(describe(planDeleteAll(false, reports)), "removeAll disableSave ");
    EXPECT_EQ(describe(planDeleteAll(false, {})), "");
    EXPECT_EQ(describe(planDeleteAll(true, {})), "");
}

TEST(ResultCommands, TheDeleteEntryAndItsRuleComeFromTheSessionState)
{
    // gui2's entry rule feeds planDelete: a finished request while tests run gets rule B.
    const DeleteMenuItem item = deleteMenuItem(true, std::string("true"), true);
    ASSERT_TRUE(item.enabled);
    // The last job group's rule would ask for confirmation in this state, so "warn " alone shows
    // which rule the entry handed over.
    EXPECT_EQ(describe(planDelete(item.rule, "9", true, 50, true, 2)), "warn ");
}

TEST(ResultCommands, DoubleClickShowsWhatIsKnownAboutTheRow)
{
    using A = DoubleClick::Action;
    struct Case
    {
        std::string shown;
        // Absent and empty differ: with no keys the row's text goes into a message box, while an
        // empty device key beside a test key leads to the box that says there are no details.
        std::optional<std::string> deviceKey;
        std::optional<std::string> testKey;
        bool deviceDetails;
        bool testDetails;
        std::string res;
        A action;
        // Compared only when a message box is expected; the other rows carry Information as a
        // filler.
        MessageIcon icon;
    };
    const std::optional<std::string> none;
    // An empty shown text wins over everything else, even over known keys with details. The icon
    // follows the result word and not the text: "Pass failed" with "failed" gives Error, "Pass ok"
    // with "passed" gives Information.
    const Case cases[] = {
        {"", std::string("d"), std::string("t"), true, true, "passed", A::Nothing,
         MessageIcon::Information},
        {"", none, none, false, false, "error", A::Nothing, MessageIcon::Information},
        {"Passed", std::string("d"), std::string("t"), true, true, "passed", A::DetailsDialog,
         MessageIcon::Information},
        {"Passed", std::string("d"), std::string("t"), false, true, "passed", A::NoDetailsBox,
         MessageIcon::Information},
        {"Passed", std::string("d"), std::string("t"), true, false, "passed", A::NoDetailsBox,
         MessageIcon::Information},
        {"Passed", std::string("d"), none, true, true, "passed", A::NoDetailsBox,
         MessageIcon::Information},
        {"Passed", std::string(""), std::string("t"), true, true, "passed", A::NoDetailsBox,
         MessageIcon::Information},
        {"Bad sector", none, none, false, false, "error", A::MessageBox, MessageIcon::Error},
        {"Pass failed", none, none, false, false, "failed", A::MessageBox, MessageIcon::Error},
        {"Hot", none, none, false, false, "warning", A::MessageBox, MessageIcon::Warning},
        {"Pass ok", none, none, false, false, "passed", A::MessageBox, MessageIcon::Information},
        {"Note", none, none, false, false, "information", A::MessageBox, MessageIcon::Information},
    };
    for (const Case& c : cases)
    {
        const DoubleClick click = doubleClickAction(c.shown, c.deviceKey, c.testKey,
                                                    c.deviceDetails, c.testDetails, c.res);
        EXPECT_EQ(click.action, c.action) << c.shown << " " << c.res;
        if (c.action == A::MessageBox)
        {
            EXPECT_EQ(click.icon, c.icon) << c.shown << " " << c.res;
        }
    }
}
