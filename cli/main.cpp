// zorbix: runs diagnostics of the system's components from the command line.
#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "BriskCliMain.h"
#include "CliException.h"
#include "CliLog.h"
#include "CliLogging.h"
#include "CliXmlLibrary.h"
#include "Decimal.h"
#include "InterruptHandler.h"
#include "Utility.h"

#include <cstdio>
#include <iostream>

using namespace VornDiags::BriskCli;

int main(int argc, char* argv[])
{
    // The XML and XSL libraries, set up once for the whole run and released when it ends.
    CliXmlLibrary xmlLibrary;

    // The configuration is read here, before anything else.
    BriskCliMain* app = BriskCliMain::getInstance();

    InterruptHandler interrupts;
    try
    {
        interrupts.install();
    }
    catch (const CliException& e)
    {
        std::cerr << "zorbix: " << e.getMessage() << std::endl;
        delete app;
        return BriskCliConstants::EXIT_STATUS_APP_ERROR;
    }

    const BriskCliConfig* config = BriskCliMain::getConfig();
    const int level = Decimal::intValue(config->getValue("LogLevel", "GlobalSettings"));
    const int target = Decimal::intValue(config->getValue("LogTarget", "GlobalSettings"));
    // Lives until the process ends; every line it wrote is on disk already.
    CliLogging::setLogger(new CliLogging("briskcli.log", level, target));
    logInfo("Starting briskcli application");

    int status = BriskCliConstants::EXIT_STATUS_APP_ERROR;
    if (!Utility::isRootUser())
    {
        std::cout << BriskCliConstants::ROOT_USER_REQUIRED << std::endl;
        logError("Current use is not root");
    }
    else
    {
        status = app->run(argc, argv);
        if (app->hasExitStatus())
            status = app->getExitStatus();
    }

    logInfo("Stoping briskcli application");
    // No interrupt may reach the main object or a processor once they are gone.
    interrupts.stop();
    delete app;
    // An answer that did not reach its reader is a job not done.
    std::cout.flush();
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout.good())
    {
        std::cerr << "zorbix: standard output could not be written" << std::endl;
        return BriskCliConstants::EXIT_STATUS_APP_ERROR;
    }
    return status;
}
