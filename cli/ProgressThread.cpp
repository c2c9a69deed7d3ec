/*
 * Waits for the requests of the library's facade to complete, then passes their report to the job
 * processor given as the thread argument. Failures derived from std::exception are logged and
 * turned into an empty report, so the processor still gets a report and the completion flag.
 */
#include "ProgressThread.h"

#include "BriskCliConstants.h"
#include "CliJobProcessor.h"
#include "CliLog.h"
#include "Utility.h"

#include "marlin/Marlin.h"
#include "zrm/interface.h"

#include <exception>

namespace VornDiags
{
namespace BriskCli
{

namespace
{
const int POLL_SECONDS = 3;
}

ProgressThread::ProgressThread() = default;

ProgressThread::~ProgressThread() = default;

void ProgressThread::run(void* argument)
{
    CliJobProcessor* processor = static_cast<CliJobProcessor*>(argument);
    std::string report;
    try
    {
        logInfo("Starting progress checking");
        ZRMInterface::InterfaceManager* facade = ZRMInterface::InterfaceManager::getInstance("en");
        for (bool incomplete = true; incomplete;)
        {
            // The map is fetched after the pause, so that a run ends one poll after its
            // last request did, not two.
            System::SysUtil::sleepForSeconds(POLL_SECONDS);
            const ZRMInterface::Map requests = facade->getRequestMap();
            const std::int32_t count = static_cast<std::int32_t>(requests.getObjectCount());
            logInfo("Found " + std::to_string(count) + " requests");
            // Assumes completion until a request says otherwise, so an empty request map ends the
            // loop at the first poll.
            incomplete = false;
            for (std::int32_t i = 0; i < count; ++i)
            {
                const bool complete = CliJobProcessor::isRequestComplete(requests.getObject(i));
                if (infoLogged())
                    logInfo("Request " + std::to_string(i) +
                            (complete ? " is complete" : " is not complete"));
                // Stays true once a request is incomplete; the loop still visits the rest so that
                // each can be logged.
                incomplete = incomplete || !complete;
            }
        }
        logInfo("All test requests complete");
        report = facade->getReportMap().toXML("");
        Utility::trim(report);
    }
    catch (const std::exception& e)
    {
        // The run must still end: it ends as a run without a report.
        logError(std::string("Progress checking failed - ") + e.what());
        report.clear();
    }
    if (report.empty())
    {
        processor->setReportEmpty(true);
        report = "<empty></empty>";
    }
    processor->setReport(BriskCliConstants::s_xmlHeader + report);
    // Set last, so that whoever waits for completion finds the report and the empty flag already
    // in place.
    processor->setProgressComplete(true);
}

} // namespace BriskCli
} // namespace VornDiags
