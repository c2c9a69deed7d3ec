// The operations of the main object that run the program: the command grammar's outcome,
// the job under its device-class lock, and the texts the program prints on its own.
#include "BriskCliMain.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "CliException.h"
#include "CliJobInfo.h"
#include "CliJobProcessor.h"
#include "CliLog.h"
#include "CommandGrammar.h"
#include "keyguard/DeviceClassLock.h"
#include "InterruptHandler.h"
#include "Utility.h"

#include "zrm/interface.h"

#include <iostream>
#include <memory>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

using C = BriskCliConstants;

// Show and run jobs need the diagnostic controller; it is started on first use.
bool controllerStarted(const CliJobInfo& job)
{
    if (job.m_option != CliJobInfo::SHOW_OPTION && job.m_option != CliJobInfo::RUN_OPTION)
        return true;
    // The job itself reports an update package being installed, before anything starts.
    if (Utility::isQlnRunning())
        return true;
    const int result = ZRMInterface::InterfaceManager::getInstance("en")->getInitializeResult();
    if (result == 0)
        return true;
    const std::string why = "The diagnostic controller failed to start (error " +
                            std::to_string(result) +
                            "); check tessel.cfg in the working directory and the packages it "
                            "names.";
    logError(why);
    std::cerr << why << std::endl;
    return false;
}

} // namespace

int BriskCliMain::run(int argc, char* argv[])
{
    CliJobInfo job;
    const CommandGrammar::Result result = CommandGrammar(*getConfig()).walk(argc, argv, job);
    // Without its configuration the program knows no device class: that is what is said.
    const std::string problem = getConfig()->getLoadProblem();
    if (!problem.empty() && result.outcome != CommandGrammar::GENERAL_HELP &&
        result.outcome != CommandGrammar::USAGE)
    {
        logError(problem);
        std::cerr << "zorbix: " << problem << std::endl;
        return C::EXIT_STATUS_APP_ERROR;
    }
    switch (result.outcome)
    {
    case CommandGrammar::GENERAL_HELP:
        printUsage();
        return C::EXIT_STATUS_APP_OK;
    case CommandGrammar::USAGE:
        printUsage();
        break;
    case CommandGrammar::USAGE_ERROR:
        printUsageError(result.usageError);
        break;
    case CommandGrammar::MESSAGE:
        printMessage(result.message);
        break;
    case CommandGrammar::RUN:
        return runJob(job);
    }
    return C::EXIT_STATUS_APP_ERROR;
}

int BriskCliMain::runJob(const CliJobInfo& job)
{
    if (!setupLocks())
        return C::EXIT_STATUS_APP_ERROR;

    std::unique_ptr<CliJobProcessor> processor(new CliJobProcessor());
    setProcessor(processor.get());
    // The interrupt thread may hold the processor: it is deleted only once the thread has
    // let go of it, and the registration is cleared first so that no later interrupt finds it.
    struct Registration
    {
        BriskCliMain* main;
        ~Registration()
        {
            main->setProcessor(nullptr);
            InterruptHandler::waitUntilIdle();
        }
    };
    const Registration registration{this};
    (void)registration;

    // The class is in lower case (the grammar keeps it so); help and "--show all" take no lock.
    const bool locked = !job.m_deviceClass.empty() && job.m_option != CliJobInfo::DEVICE_TEST_HELP;
    if (locked && !DeviceClassLock::testAndSet(job.m_deviceClass))
    {
        printMessage(C::SYS_RESOURCE_USED);
        return C::EXIT_STATUS_APP_ERROR;
    }

    int status = C::EXIT_STATUS_APP_ERROR;
    try
    {
        if (controllerStarted(job))
            status = processor->process(job);
    }
    catch (const CliException& e)
    {
        logError("Job failed - " + e.getMessage());
        std::cerr << "zorbix: " << e.getMessage() << std::endl;
        status = C::EXIT_STATUS_APP_ERROR;
    }

    if (locked && !DeviceClassLock::release(job.m_deviceClass))
    {
        logError("Releasing the lock of " + job.m_deviceClass + " failed");
        status = C::EXIT_STATUS_APP_ERROR;
    }
    return status;
}

bool BriskCliMain::setupLocks()
{
    const std::vector<std::string> entries = getConfig()->getLockEntries();
    try
    {
        DeviceClassLock::setNamespace(C::DEVICELOCK_NAMESPACE);
        DeviceClassLock::setKeyLockNames(entries);
    }
    catch (const LockException& e)
    {
        const std::string why = "Error in setting lock info - " + e.getText();
        logError(why);
        std::cerr << why << std::endl;
        return false;
    }
    return true;
}

void BriskCliMain::printUsage()
{
    std::cout << CommandGrammar::usageText() << std::flush;
}

void BriskCliMain::printUsageError(int code)
{
    const std::string text = CommandGrammar::usageErrorText(code);
    if (!text.empty())
        printMessage(text);
}

void BriskCliMain::printMessage(const std::string& text)
{
    std::cout << text << std::endl;
}

} // namespace BriskCli
} // namespace VornDiags
