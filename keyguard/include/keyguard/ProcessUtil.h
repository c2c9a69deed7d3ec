#ifndef VORNDIAGS_BRISKCLI_PROCESSUTIL_H
#define VORNDIAGS_BRISKCLI_PROCESSUTIL_H

#include <cstdint>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

class ProcessUtil
{
public:
    virtual ~ProcessUtil();

    // Whether a process of that name (and argument) runs. This platform has no
    // answer: always -1. Either text may be null.
    static int32_t isProcessRunning(const char* processName, const char* argument);

    // Upper-cases the lower-case characters of the text in place; returns it.
    static std::string& toUpper(std::string& text);
};

} // namespace BriskCli
} // namespace VornDiags

#endif
