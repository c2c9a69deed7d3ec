// The command line of zorbix, read strictly from left to right: what an argument may be
// depends on its position, on the kind of command chosen so far and on the options
// already accepted.
#ifndef ZORBIX_CLI_COMMANDGRAMMAR_H
#define ZORBIX_CLI_COMMANDGRAMMAR_H

#include <string>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;
class CliJobInfo;

class CommandGrammar
{
public:
    enum Outcome
    {
        GENERAL_HELP, // no arguments, or "--help" alone: the usage text, status 0
        USAGE,        // an argument that does not fit where it stands: the usage text
        USAGE_ERROR,  // one of the numbered usage errors (usageErrorText)
        MESSAGE,      // a refusal with its own text
        RUN           // the job is complete
    };

    // Numbers of the usage errors, as printUsageError takes them.
    static constexpr int UNSUPPORTED_DEVICECLASS = 1;
    static constexpr int SHOWDEVICE_TESTINDEX = 2;
    static constexpr int SHOWTEST_DEVICEINDEX = 3;

    struct Result
    {
        Outcome outcome;
        int usageError;      // for USAGE_ERROR
        std::string message; // for MESSAGE
    };

    // The supported device classes and the limits of the test settings come from config.
    explicit CommandGrammar(const BriskCliConfig& config);

    // Walks argv[1] to argv[argc - 1] and fills job; job is complete when the outcome is RUN.
    Result walk(int argc, const char* const argv[], CliJobInfo& job) const;

    // The usage text, every line ending with a line end.
    static std::string usageText();
    // The text of a numbered usage error; empty for any other number.
    static std::string usageErrorText(int code);

private:
    const BriskCliConfig& m_config;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
