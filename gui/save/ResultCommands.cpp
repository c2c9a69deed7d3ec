/*
 * Works out what deleting results and double-clicking a result row should lead to, as plain values
 * for the caller to carry out. The two delete functions fill a DeletePlan, the third picks a
 * DoubleClick. They keep no state, so an answer holds only for the session state that was passed
 * in.
 */
#include "gui/save/ResultCommands.h"

namespace ZorbixGui
{

DeletePlan planDelete(DeleteRule rule, const std::string& requestId, bool inJobGroupMap,
                      int overallProgress, bool inCurrentJobGroup, size_t reportCount)
{
    DeletePlan plan;
    if (rule == DeleteRule::CurrentJobGroup && inCurrentJobGroup)
    {
        plan.warnCurrentJobGroup = true; // nothing of a running job group is deleted
        return plan;
    }
    // With progress 0, or an id outside the job-group map, the row goes without a question.
    plan.confirmFirst = rule == DeleteRule::LastJobGroup && inJobGroupMap && overallProgress != 0;
    plan.remove.push_back(requestId);
    // The count is from before the removal: 1 leaves nothing to save, 2 still leaves one.
    plan.disableSaveResults = reportCount == 1;
    return plan;
}

DeletePlan planDeleteAll(bool testStillRunning, const std::vector<ReportCollectionState>& reports)
{
    DeletePlan plan;
    if (reports.empty())
        return plan;
    if (!testStillRunning)
    {
        plan.removeAll = true;
        plan.disableSaveResults = true;
        return plan;
    }
    plan.warnCurrentJobGroup = true;
    for (const ReportCollectionState& report : reports)
    {
        // If no report passes, the plan holds just the warning.
        if (!report.inCurrentJobGroup && report.done)
            plan.remove.push_back(report.key);
    }
    return plan;
}

DoubleClick doubleClickAction(const std::string& shownText,
                              const std::optional<std::string>& deviceKey,
                              const std::optional<std::string>& testKey, bool deviceDetailsFound,
                              bool testDetailsFound, const std::string& res)
{
    if (shownText.empty())
        return DoubleClick{DoubleClick::Action::Nothing, MessageIcon::Information};
    if (deviceKey)
    {
        const bool known = !deviceKey->empty() && testKey && !testKey->empty() &&
                           deviceDetailsFound && testDetailsFound;
        return DoubleClick{known ? DoubleClick::Action::DetailsDialog
                                 : DoubleClick::Action::NoDetailsBox,
                           MessageIcon::Information};
    }
    return DoubleClick{DoubleClick::Action::MessageBox, resultRowIcon(res)};
}

} // namespace ZorbixGui
