/*
 * Answers questions about the host: system name, environment, SLES 9 detection and locale.
 * isOsSles9() and getLangAndCountry() fetch the real input and leave the decision to isSles9() and
 * langAndCountryOf(), which work on what they are given.
 */
#include "gui/utils/SystemUtility.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace ZorbixGui
{

namespace
{

std::string lowerCase(std::string text)
{
    // The unsigned char parameter matters: std::tolower() is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string SystemUtility::getOsName()
{
    // Asked once and then reused; a failed uname() gives an empty name, which counts as not Linux
    // below.
    static const std::string name = []
    {
        struct utsname un;
        return ::uname(&un) == 0 ? std::string(un.sysname) : std::string();
    }();
    return name;
}

std::string SystemUtility::getOsNewline()
{
    return "\n";
}

std::map<std::string, std::string> SystemUtility::getEnvVars()
{
    std::map<std::string, std::string> vars;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    {
        const std::string text(*entry);
        // Splits at the first sign, so "A=b=c" gives A the value "b=c".
        const std::size_t eq = text.find('=');
        if (eq == std::string::npos)
            vars[text] = "";
        else
            vars[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return vars;
}

bool SystemUtility::isSles9(const std::string& osName, std::istream& issue)
{
    if (lowerCase(osName).find("linux") == std::string::npos)
        return false;
    for (std::string line; std::getline(issue, line);)
    {
        // Both texts must occur in the same line, in this letter case.
        if (line.find("SUSE LINUX") != std::string::npos && line.find('9') != std::string::npos)
            return true;
    }
    // getline() stops at the end of the file as well as on a read error; bad() singles out the
    // error.
    if (issue.bad())
        throw std::runtime_error("error while reading /etc/issue");
    return false;
}

bool SystemUtility::isOsSles9()
{
    // Tested before opening, so a system other than Linux gets false rather than an exception over
    // a missing file.
    if (lowerCase(getOsName()).find("linux") == std::string::npos)
        return false;
    std::ifstream issue("/etc/issue");
    if (!issue)
        throw std::runtime_error(std::string("/etc/issue (") + std::strerror(errno) + ")");
    return isSles9(getOsName(), issue);
}

std::string SystemUtility::langAndCountryOf(const char* lcCtype)
{
    if (lcCtype == nullptr)
        return "";
    const std::string value(lcCtype);
    const std::size_t dot = value.find('.');
    // "de_DE.UTF-8" gives "de_DE"; a value without a dot, such as "C", gives an empty string, as
    // does an unset variable.
    return dot == std::string::npos ? std::string() : value.substr(0, dot);
}

std::string SystemUtility::getLangAndCountry()
{
    return langAndCountryOf(std::getenv("LC_CTYPE"));
}

} // namespace ZorbixGui
