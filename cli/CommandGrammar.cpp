/*
 * Checks a command line argument by argument and fills a CliJobInfo from it. walk handles the
 * first two positions itself, the device class or a general option and then the action, and gives
 * the rest to an OptionWalk. That class asks in turn whether the option may stand at this
 * position, whether the chosen sub-option permits it, and whether the job accepts its value. The
 * first refusal ends the walk with a Result that says what to show. The job is filled along the
 * way, so after a refusal it may be half set and should be used only on RUN.
 */
#include "CommandGrammar.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "CliJobInfo.h"
#include "CliLog.h"
#include "Utility.h"

namespace VornDiags
{
namespace BriskCli
{

namespace
{

using C = BriskCliConstants;

// The options that carry a value ("name=value").
enum class Option
{
    // Stands for any argument that matches no option name; both position checks refuse it.
    NONE,
    DEVICE_INDEX,
    TEST_INDEX,
    DETAILS,
    QUICKTEST,
    PASSES,
    TIME,
    FMT
};

// What the last accepted option was; details and the show sub-options leave it alone.
enum class LastOption
{
    NONE,
    INDEX,
    SETTING,
    FORMAT
};

bool isWord(const std::string& argument, const std::string& word)
{
    // Compares the whole argument, so a word with anything attached to it does not match.
    return Utility::compareNoCase(argument, word) == 0;
}

// The option whose name, followed by "=", begins the argument (case ignored).
Option optionOf(const std::string& argument)
{
    // The names are references, so the constants they refer to must live as long as this static
    // table.
    static const struct
    {
        const std::string& name;
        Option option;
    } options[] = {
        {C::TKN_DEVICE_INDEX, Option::DEVICE_INDEX},
        {C::TKN_TEST_INDEX, Option::TEST_INDEX},
        {C::TKN_DEVICE_DETAILS, Option::DETAILS},
        {C::TKN_OPTION_QCKTEST, Option::QUICKTEST},
        {C::TKN_OPTION_PASSES, Option::PASSES},
        {C::TKN_OPTION_TIME, Option::TIME},
        {C::TKN_FMT, Option::FMT},
    };
    for (const auto& entry : options)
    {
        // The "=" belongs to the comparison: a bare option name without a value matches nothing,
        // and a longer word that merely begins with an option name is not taken for it.
        const std::string prefix = entry.name + "=";
        if (Utility::compareNoCaseN(argument, prefix, static_cast<int>(prefix.size())) == 0)
            return entry.option;
    }
    return Option::NONE;
}

// One walk over the arguments of a show or run job, from position 3 on.
class OptionWalk
{
public:
    OptionWalk(const BriskCliConfig& config, CliJobInfo& job) : m_config(config), m_job(job) {}

    // Applies the rule of position k; false with result filled when the walk ends here.
    bool accept(int k, const std::string& argument, CommandGrammar::Result& result)
    {
        // Read from the job on each call, because walk creates this object before the action at
        // position 2 is known.
        const bool show = m_job.m_option == CliJobInfo::SHOW_OPTION;
        // The sub-option words count only here. At position 4 the same word matches no option and
        // ends in USAGE.
        if (show && k == 3)
        {
            if (isWord(argument, C::TKN_DEVICE))
                return chooseShow(CliJobInfo::SHOW_OPTION_DEVICE);
            if (isWord(argument, C::TKN_TEST))
                return chooseShow(CliJobInfo::SHOW_OPTION_TEST);
            if (isWord(argument, C::TKN_ALL))
                return chooseShow(CliJobInfo::SHOW_OPTION_DEVICE_TEST);
        }
        const Option option = optionOf(argument);
        // Position is judged before the value, so a misplaced option gives the usage text even
        // when its value is wrong as well.
        if (!(show ? allowedInShow(k, option) : allowedInRun(k, option)))
        {
            result = {CommandGrammar::USAGE, 0, ""};
            return false;
        }
        if (show && !subOptionAllows(option, result))
            return false;
        return parse(option, argument, result);
    }

private:
    bool chooseShow(int showOption)
    {
        m_job.m_showOption = showOption;
        return true;
    }

    bool indexGiven(Option option) const
    {
        // Relies on the caller passing one of the two index options; anything else would be
        // answered as a test index.
        return option == Option::DEVICE_INDEX ? m_job.m_deviceIndexGiven : m_job.m_testIndexGiven;
    }

    // Show job: position 3 takes the sub-option words, an index or fmt; 4 an index not given
    // yet, details or fmt; 5 an index that follows an index, details or fmt; 6 fmt alone.
    bool allowedInShow(int k, Option option) const
    {
        // After "--show all", device-index=1 at position 4 sets m_last to INDEX, so test-index=2
        // may follow at 5 and fmt at 6. After "--show device details=true", an index at 5 is
        // refused: details left m_last at NONE. From position 7 on every case fails.
        switch (option)
        {
        case Option::DEVICE_INDEX:
        case Option::TEST_INDEX:
            return k >= 3 && k <= 5 && !indexGiven(option) &&
                   (k < 5 || m_last == LastOption::INDEX);
        case Option::DETAILS:
            return (k == 4 || k == 5) && m_last != LastOption::FORMAT;
        case Option::FMT:
            return k >= 3 && k <= 6 && !m_job.m_formatGiven;
        default:
            return false;
        }
    }

    // Run job: indexes first (positions 3 and 4), then the test settings in any order, then
    // fmt; a time option stands no later than position 6.
    bool allowedInRun(int k, Option option) const
    {
        // Shared by the three test settings, which may follow an index, another setting or
        // nothing, but not fmt. The longest form fills positions 3 to 7: two indexes, quicktest,
        // passes, fmt. With time in place of passes, time lands on 6, its last permitted position.
        // This check does not look at passes and time together.
        const bool settingAllowed = k >= 3 && k <= 7 && m_last != LastOption::FORMAT;
        switch (option)
        {
        case Option::DEVICE_INDEX:
        case Option::TEST_INDEX:
            return (k == 3 || (k == 4 && m_last == LastOption::INDEX)) && !indexGiven(option);
        case Option::QUICKTEST:
            return settingAllowed && !m_job.m_quickTestGiven;
        case Option::PASSES:
            return settingAllowed && !m_job.m_passesGiven;
        case Option::TIME:
            return settingAllowed && k <= 6 && !m_job.m_timeGiven;
        case Option::FMT:
            return k >= 3 && k <= 7 && !m_job.m_formatGiven;
        // Includes details, which therefore gives the usage text in a run job.
        default:
            return false;
        }
    }

    // The options that the chosen sub-option of a show job excludes.
    bool subOptionAllows(Option option, CommandGrammar::Result& result) const
    {
        // The two index conflicts return a code, whose text usageErrorText supplies; the details
        // conflict carries its text in the result. Details needs the device sub-option itself, so
        // "--show all" with details is refused too. On success result stays as it was.
        const int showOption = m_job.m_showOption;
        if (option == Option::DEVICE_INDEX && showOption == CliJobInfo::SHOW_OPTION_TEST)
            result = {CommandGrammar::USAGE_ERROR, CommandGrammar::SHOWTEST_DEVICEINDEX, ""};
        else if (option == Option::TEST_INDEX && showOption == CliJobInfo::SHOW_OPTION_DEVICE)
            result = {CommandGrammar::USAGE_ERROR, CommandGrammar::SHOWDEVICE_TESTINDEX, ""};
        else if (option == Option::DETAILS && showOption != CliJobInfo::SHOW_OPTION_DEVICE)
            result = {CommandGrammar::MESSAGE, 0, C::UERR_SHOWDEVICE_DETAILS_TXT};
        else
            return true;
        return false;
    }

    bool parse(Option option, const std::string& argument, CommandGrammar::Result& result)
    {
        // Whatever text the job's parser leaves here becomes the MESSAGE result when it refuses
        // the value.
        std::string message;
        bool accepted = false;
        switch (option)
        {
        case Option::DEVICE_INDEX:
            accepted = m_job.parseDeviceIndex(argument, message);
            // Set even when the value was refused; that does no harm, because walk then stops and
            // asks nothing more of this object.
            m_last = LastOption::INDEX;
            break;
        case Option::TEST_INDEX:
            accepted = m_job.parseTestIndex(argument, message);
            m_last = LastOption::INDEX;
            break;
        case Option::QUICKTEST:
        case Option::PASSES:
        case Option::TIME:
            accepted = m_job.parseTestSettings(argument, message, m_config);
            m_last = LastOption::SETTING;
            break;
        case Option::FMT:
            accepted = m_job.parseFormat(argument, message);
            m_last = LastOption::FORMAT;
            break;
        case Option::DETAILS:
            accepted = m_job.parseDetails(argument, message);
            break;
        // accept has turned NONE away before this point; the case keeps the switch complete and
        // would refuse it.
        case Option::NONE:
            break;
        }
        if (!accepted)
            result = {CommandGrammar::MESSAGE, 0, message};
        return accepted;
    }

    const BriskCliConfig& m_config;
    CliJobInfo& m_job;
    // Decides what may come next, so it must change only after the position check of the current
    // argument.
    LastOption m_last = LastOption::NONE;
};

} // namespace

CommandGrammar::CommandGrammar(const BriskCliConfig& config) : m_config(config) {}

CommandGrammar::Result CommandGrammar::walk(int argc, const char* const argv[],
                                            CliJobInfo& job) const
{
    // Only the program name, or not even that, was given.
    if (argc < 2)
        return {GENERAL_HELP, 0, ""};

    // Holds a reference to job, so it sees the action and the flags that are set while the loop
    // runs.
    OptionWalk options(m_config, job);
    for (int k = 1; k < argc; ++k)
    {
        // A null entry is treated as an empty argument, since a std::string cannot be built from
        // null.
        const std::string argument = argv[k] != nullptr ? argv[k] : "";
        const bool last = k == argc - 1;
        // The program name is argument 1.
        logInfo("CLI Arg " + std::to_string(k + 1) + " : " + argument);

        if (k == 1)
        {
            // A leading dash separates the general options from a device class. An empty argument
            // has no first character to test and goes to the class check.
            if (!argument.empty() && argument[0] == '-')
            {
                // Help counts only when it stands alone; with anything after it, the next test
                // fails and the usage text is shown.
                if (last && isWord(argument, C::TKN_DTHELP))
                    return {GENERAL_HELP, 0, ""};
                if (!isWord(argument, C::TKN_MMSHOW))
                    return {USAGE, 0, ""};
                job.m_option = CliJobInfo::SHOW_ALL;
            }
            else
            {
                if (!m_config.isSupportedDeviceClass(argument))
                    return {USAGE_ERROR, UNSUPPORTED_DEVICECLASS, ""};
                // One spelling from here on: the lock key, the help key and the class that
                // the style sheets see.
                job.m_deviceClass = Utility::toLower(argument);
            }
            // A single argument is never a whole command.
            if (last)
                return {USAGE, 0, ""};
            continue;
        }

        if (k == 2)
        {
            // Exactly one more argument is allowed: "zorbix --show all" ends here with RUN, while
            // "zorbix --show all fmt=xml" gives USAGE because all is not the last argument.
            if (job.m_option == CliJobInfo::SHOW_ALL)
                return last && isWord(argument, C::TKN_ALL) ? Result{RUN, 0, ""}
                                                            : Result{USAGE, 0, ""};
            if (isWord(argument, C::TKN_MMSHOW))
                job.m_option = CliJobInfo::SHOW_OPTION;
            else if (isWord(argument, C::TKN_MMRUN))
                job.m_option = CliJobInfo::RUN_OPTION;
            else if (isWord(argument, C::TKN_DTHELP))
                job.m_option = CliJobInfo::DEVICE_TEST_HELP;
            else
                return {USAGE, 0, ""};
        }
        else
        {
            // Help for a device class takes no options, so any third argument is an error.
            if (job.m_option == CliJobInfo::DEVICE_TEST_HELP)
                return {USAGE, 0, ""};
            // A default that accept replaces with its own reason when it refuses.
            Result refused{USAGE, 0, ""};
            if (!options.accept(k, argument, refused))
                return refused;
        }
        // Reached only when the current argument was accepted. In "zorbix network --show device
        // device-index=2 fmt=tbl" the loop accepts positions 1 to 5 and returns RUN at 5, the
        // last. The options are optional, so an action at position 2 can also end the command.
        if (last)
            return {RUN, 0, ""};
    }
    return {USAGE, 0, ""};
}

std::string CommandGrammar::usageErrorText(int code)
{
    // Serves results of kind USAGE_ERROR; a code without a case of its own gives an empty text.
    switch (code)
    {
    case UNSUPPORTED_DEVICECLASS:
        return C::UERR_UNSUPPORTED_DEVICECLASS_TXT;
    case SHOWDEVICE_TESTINDEX:
        return C::UERR_SHOWDEVICE_TESTINDEX_TXT;
    case SHOWTEST_DEVICEINDEX:
        return C::UERR_SHOWTEST_DEVICEINDEX_TXT;
    default:
        return "";
    }
}

std::string CommandGrammar::usageText()
{
    std::string text = "\n"
                       "zorbix - Executes diagnostics of System components.\n"
                       "\n";
    text += "zorbix version " + std::to_string(ZORBIX_VERSION_MAJOR) + "." +
            std::to_string(ZORBIX_VERSION_MINOR) + "." + std::to_string(ZORBIX_VERSION_PATCH) +
            "\n";
    // Written by hand, so a change to allowedInShow, allowedInRun or the option names has to be
    // repeated here. The literals join without separators, so each line needs its own \n. The
    // upper limit shown for time, 4320 minutes, is the 72 hours named beside passes: 72 * 60.
    text += "\n"
            "Commands of zorbix: \n"
            " zorbix --help\n"
            "    Shows the general help.\n"
            "\n"
            " zorbix --show all\n"
            "    Shows the supported list of device class names.\n"
            "\n"
            " zorbix <DEVICECLASS> --help\n"
            "    Provides the help for the <DEVICECLASS> you specify, where <DEVICECLASS> is the "
            "class name for the device. For example, memory, network, cddvd, etc.\n"
            "\n"
            " zorbix <DEVICECLASS> --show [<device|test|all>] [<Index Options>] [Details Option] "
            "[fmt=<lst|tbl|xml>]\n"
            "    Shows the details of the <DEVICECLASS> according to the parameters you specify.\n"
            "\n"
            " zorbix <DEVICECLASS> --run [<Index Options>] [<Test Settings>] [fmt=<lst|tbl|xml>]\n"
            "    Runs the test for the <DEVICECLASS> according to the parameters you specify.\n"
            " [<device|test|all>] Options:\n"
            "    device: shows the list of devices in the <DEVICECLASS>.\n"
            "    test  : shows the list of tests available for the <DEVICECLASS>.\n"
            "    all   : shows the list of devices and tests for the <DEVICECLASS>.\n"
            "\n"
            " NOTE: The parameters should follow the order in which they are listed above. For "
            "example, format options cannot come before <Index Options> or <Test Settings> or "
            "<device|test|all> and should always be the last parameter.\n"
            "\n"
            " Index Options:\n"
            "    [device-index=1,2,...|all] [test-index=1,2,...|all]\n"
            "    device-index: specifies devices that are available for the <DEVICECLASS>.\n"
            "    test-index  : specifies tests that are available for the <DEVICECLASS>.\n"
            " NOTE: 'test-index' and 'device-index' are not valid options for \"--show device\" "
            "and \"--show test\" respectively.\n"
            "\n"
            " Details Option:\n"
            "    [details=true]\n"
            "    details : displays additional device information, if available.\n"
            " NOTE: 'details' option is allowed only with \"--show device\".\n"
            "\n"
            " Format Options:\n"
            "    fmt <lst|tbl|xml> Format for output results, default is lst.\n"
            "                             Where: lst  List format.\n"
            "                                    tbl  Table format.\n"
            "                                    xml  Raw XML format.\n"
            "\n"
            " Test Settings:\n"
            "    [quicktest=true|false] [[passes=1..999]|[time=5..4320]]\n"
            "    quicktest : performs a quick test if available.\n"
            "    passes    : specifies the number of passes to execute. Runtime is limited to 3 "
            "days (72 hours).\n"
            "    time      : specifies the time in minutes to run the test, subject to a maximum "
            "of 999 passes.\n"
            "\n"
            " NOTE: The passes and time options cannot be used together.\n"
            "\n"
            " Examples:\n"
            "    To show the details of the second available network card for the network device "
            "class, in a table format, the command is:\n"
            "    zorbix network --show device device-index=2 fmt=tbl\n"
            "\n"
            "    To run the third test of the cddvd device class, in quicktest mode, for five "
            "passes, and to show the output in XML format, the command is:\n"
            "    zorbix cddvd --run test-index=3 quicktest=true passes=5 fmt=xml\n"
            "\n"
            "    To run the test of the memory device class, for ten minutes, and to show the "
            "output in table format, the command is:\n"
            "    zorbix memory --run time=10 fmt=tbl\n";
    return text;
}

} // namespace BriskCli
} // namespace VornDiags
