// Small facts about the system the graphical program runs on: the operating-system name,
// the line separator, the environment and the check for SUSE LINUX Enterprise Server 9.
#pragma once

#include <istream>
#include <map>
#include <string>

namespace ZorbixGui
{

class SystemUtility
{
public:
    virtual ~SystemUtility() = default;

    // The kernel's system name ("Linux" here), read once.
    static std::string getOsName();
    // The line separator, "\n".
    static std::string getOsNewline();
    // The process environment, each entry split at its first "=".
    static std::map<std::string, std::string> getEnvVars();
    // True when the system name holds "linux" (any case) and a line of /etc/issue holds
    // both "SUSE LINUX" and "9". An error while reading /etc/issue reaches the caller.
    static bool isOsSles9();
    // The part of LC_CTYPE before its first ".", or "" when LC_CTYPE is unset or has no ".".
    static std::string getLangAndCountry();

    // The rules above over given inputs.
    static bool isSles9(const std::string& osName, std::istream& issue);
    static std::string langAndCountryOf(const char* lcCtype);
};

} // namespace ZorbixGui
