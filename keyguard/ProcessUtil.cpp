/*
 * Answers the process query with a constant -1 and upper-cases text in place, byte by byte, by the
 * current C locale.
 */
#include "keyguard/ProcessUtil.h"

#include <cctype>

namespace VornDiags
{
namespace BriskCli
{

ProcessUtil::~ProcessUtil() = default;

int32_t ProcessUtil::isProcessRunning(const char* /*processName*/, const char* /*argument*/)
{
    return -1;
}

std::string& ProcessUtil::toUpper(std::string& text)
{
    for (char& c : text)
    {
        // std::islower is undefined for negative values other than EOF, which a plain char can
        // hold.
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::islower(u))
        {
            c = static_cast<char>(std::toupper(u));
        }
    }
    return text;
}

} // namespace BriskCli
} // namespace VornDiags
