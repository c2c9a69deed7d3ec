// How the parts of zorbix log: information lines only above level 1, error lines at
// level 0 and above, and nothing while the program-wide logger does not exist.
#ifndef ZORBIX_CLI_CLILOG_H
#define ZORBIX_CLI_CLILOG_H

#include "CliLogging.h"

#include <string>

namespace VornDiags
{
namespace BriskCli
{

inline bool infoLogged()
{
    const CliLogging* logger = CliLogging::getLogger();
    return logger != nullptr && logger->getLevel() > 1;
}

inline void logInfo(const std::string& message)
{
    CliLogging* logger = CliLogging::getLogger();
    if (logger != nullptr && logger->getLevel() > 1)
        logger->info(message);
}

inline void logError(const std::string& message)
{
    CliLogging* logger = CliLogging::getLogger();
    if (logger != nullptr && logger->getLevel() >= 0)
        logger->error(message);
}

} // namespace BriskCli
} // namespace VornDiags

#endif
