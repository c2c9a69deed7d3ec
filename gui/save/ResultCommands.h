// What the results tree's Delete and Delete All entries do, without widgets: the session
// and window calls of one command, decided from the session's state.
#pragma once

#include "gui/xml/CommandRules.h"

#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

struct DeletePlan
{
    // Ask the last job group's Yes/No question first (title
    // "diaginfo.result.confirmdelete.title", "diaginfo.result.rclick.deletewarntwo"); on No
    // nothing else happens.
    bool confirmFirst = false;
    // Show the current job group's warning (title "diaginfo.result.warndelete.title",
    // "diaginfo.result.rclick.deletewarnone") before the rest.
    bool warnCurrentJobGroup = false;
    // removeCompletedTestFromSession for each, in order.
    std::vector<std::string> remove;
    // removeAllCompletedTestFromSession(all reports), resetElapsedTime, resetOverallProgress,
    // and the current job group's status-row list emptied.
    bool removeAll = false;
    // The save-results menu entry is disabled.
    bool disableSaveResults = false;
};

// One request's report collection as the session holds it.
struct ReportCollectionState
{
    std::string key; // its "_Key", the request id
    bool done;       // its "done" is "true"
    bool inCurrentJobGroup;
};

// Delete on the row whose column 0 is requestId, through the rule its menu entry was given.
// inJobGroupMap: the job-group map holds the id; reportCount: how many report collections the
// session holds.
DeletePlan planDelete(DeleteRule rule, const std::string& requestId, bool inJobGroupMap,
                      int overallProgress, bool inCurrentJobGroup, size_t reportCount);

// Delete All over every report collection of the session.
DeletePlan planDeleteAll(bool testStillRunning, const std::vector<ReportCollectionState>& reports);

// A double-click on a row of the results tree.
struct DoubleClick
{
    enum class Action
    {
        Nothing,       // no row, or the row shows no text
        NoDetailsBox,  // "diaginfo.result.overallresult.title" / "diaginfo.result.shownodetails"
        DetailsDialog, // the device, test and result details of a top row
        MessageBox     // "diaginfo.result.dlgbox.title" with the row's text and icon
    };
    Action action;
    MessageIcon icon; // for MessageBox
};
// shownText: column 3; deviceKey/testKey: the row's values (a top row has "deviceKey");
// the details flags: the session holds a non-empty details map for the key; res: "_res_".
DoubleClick doubleClickAction(const std::string& shownText,
                              const std::optional<std::string>& deviceKey,
                              const std::optional<std::string>& testKey, bool deviceDetailsFound,
                              bool testDetailsFound, const std::string& res);

} // namespace ZorbixGui
