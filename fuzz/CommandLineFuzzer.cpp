// The command grammar and its option parsers over any argument vector: every outcome is
// one the program can act on, and a job the grammar accepts keeps the rules of the
// command line. Only the grammar runs: nothing here enumerates devices or starts a test.
// Input: the arguments after the program name, separated by NUL bytes.
#include "FuzzSupport.h"

#include "BriskCliConfig.h"
#include "CliJobInfo.h"
#include "CommandGrammar.h"
#include "Decimal.h"
#include "Utility.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::BriskCli::BriskCliConfig;
using VornDiags::BriskCli::CliJobInfo;
using VornDiags::BriskCli::CommandGrammar;
using VornDiags::BriskCli::Decimal;
using VornDiags::BriskCli::Utility;

namespace
{

// Splitting stops at this many arguments, and the rest of the input is ignored.
const std::size_t MAX_ARGUMENTS = 12;

// Loaded at the first call and kept until the process ends, so each input meets the same settings.
// The grammar and the checks share this object, which keeps their limits in step.
const BriskCliConfig& config()
{
    static BriskCliConfig* s_config = []
    {
        auto* loaded = new BriskCliConfig(ZORBIX_FUZZ_CONFIG);
        loaded->load();
        return loaded;
    }();
    return *s_config;
}

int setting(const char* key)
{
    return Decimal::intValue(config().getValue(key, "GlobalSettings"));
}

bool same(const std::string& a, const char* b)
{
    return Utility::compareNoCase(a, b) == 0;
}

// The argument names the option: "name=" begins it, case ignored.
bool isOption(const std::string& argument, const std::string& name)
{
    // The comparison covers the name and its "=". For "time" that is five characters: "TIME=5"
    // matches, while "timer=5" does not.
    return Utility::compareNoCaseN(argument, name + "=", static_cast<int>(name.size() + 1)) == 0;
}

// Flattens the outcome and the job into one text, so that two walks can be compared as strings. A
// job field left out here could differ between the walks without being noticed.
std::string describe(const CommandGrammar::Result& result, const CliJobInfo& job)
{
    std::ostringstream out;
    out << result.outcome << ' ' << result.usageError << ' ' << result.message << '\n'
        << job.m_passes << ' ' << job.m_runTime << ' ' << job.m_quickTest << job.m_allDevices
        << job.m_allTests << job.m_details << ' ' << job.m_deviceClass << ' ' << job.m_format << ' '
        << job.m_option << ' ' << job.m_showOption << ' ' << job.m_testIndexGiven
        << job.m_deviceIndexGiven << job.m_quickTestGiven << job.m_passesGiven << job.m_formatGiven
        << job.m_showDetails << job.m_timeGiven << " [";
    for (int index : job.m_deviceIndexes)
        out << index << ',';
    out << "] [";
    for (int index : job.m_testIndexes)
        out << index << ',';
    out << ']';
    return out.str();
}

// Rules for one kind of index, device or test. The list {2, 2} fails because the set keeps one
// element against two in the list. "all" goes with an empty list, and the given flag must be set
// exactly when there is either "all" or a list.
void checkIndexes(const std::vector<int>& indexes, bool all, bool given)
{
    const std::set<int> distinct(indexes.begin(), indexes.end());
    expect(distinct.size() == indexes.size(), "an index repeated");
    expect(std::all_of(indexes.begin(), indexes.end(), [](int i) { return i >= 1; }),
           "an index below 1");
    expect(!(all && !indexes.empty()), "\"all\" and a list of indexes at once");
    expect(given == (all || !indexes.empty()), "index given without indexes, or the other way");
}

// Needs at least one argument, since args[0] is read and the option search starts behind it. The
// program name is not in args, so args[0] is the device class or "--show".
void checkJob(const std::vector<std::string>& args, const CliJobInfo& job)
{
    const auto any = [&](const char* name)
    {
        return std::any_of(args.begin() + 1, args.end(),
                           [&](const std::string& a) { return isOption(a, name); });
    };
    if (job.m_option == CliJobInfo::SHOW_ALL)
    {
        expect(args.size() == 2 && same(args[0], "--show") && same(args[1], "all"),
               "--show all from other arguments");
        // The checks below read args[0] as a device class, which does not hold for "--show all".
        return;
    }
    expect(job.m_deviceClass == Utility::toLower(args[0]), "device class not as typed");
    expect(config().isSupportedDeviceClass(job.m_deviceClass), "unsupported class accepted",
           {job.m_deviceClass});
    expect(job.m_format == CliJobInfo::LST_FORMAT || job.m_format == CliJobInfo::TBL_FORMAT ||
               job.m_format == CliJobInfo::XML_FORMAT,
           "format out of range");
    expect(job.m_formatGiven == any("fmt"), "format given differs from the arguments");
    checkIndexes(job.m_deviceIndexes, job.m_allDevices, job.m_deviceIndexGiven);
    checkIndexes(job.m_testIndexes, job.m_allTests, job.m_testIndexGiven);
    expect(job.m_deviceIndexGiven == any("device-index") &&
               job.m_testIndexGiven == any("test-index"),
           "index given differs from the arguments");
    expect(job.m_showDetails == job.m_details, "details and the copy the show job reads differ");
    expect(!(job.m_passesGiven && job.m_timeGiven), "passes and time together");

    // The checks above hold for every job that names a device class. Those below depend on the
    // kind of job.
    switch (job.m_option)
    {
    case CliJobInfo::DEVICE_TEST_HELP:
        expect(args.size() == 2, "help with more arguments");
        break;
    case CliJobInfo::SHOW_OPTION:
        expect(!job.m_passesGiven && !job.m_timeGiven && !job.m_quickTestGiven,
               "a test setting in a show job");
        // Showing tests excludes a device index, and showing devices excludes a test index.
        expect(!(job.m_showOption == CliJobInfo::SHOW_OPTION_TEST && job.m_deviceIndexGiven) &&
                   !(job.m_showOption == CliJobInfo::SHOW_OPTION_DEVICE && job.m_testIndexGiven),
               "an index the show sub-option excludes");
        // Reads as an implication: if a details option was typed, the job must be showing devices.
        expect(!any("details") || job.m_showOption == CliJobInfo::SHOW_OPTION_DEVICE,
               "details outside --show device");
        break;
    case CliJobInfo::RUN_OPTION:
    {
        expect(!any("details"), "details in a run job");
        expect(job.m_passes >= 1 && job.m_passes <= setting("MaxPasses"), "passes out of range",
               {std::to_string(job.m_passes)});
        const int longest = setting("MaxRuntimeMins");
        // The value -1 passes outside the range. The longest time is accepted by itself, so it
        // passes even if the configured minimum is higher: with a minimum of 5 and a longest time
        // of 3, only 3 and -1 are accepted.
        expect(job.m_runTime == -1 || job.m_runTime == longest ||
                   (job.m_runTime >= setting("MinRuntimeMins") && job.m_runTime <= longest),
               "run time out of range", {std::to_string(job.m_runTime)});
        expect(job.m_passesGiven == any("passes") && job.m_timeGiven == any("time") &&
                   job.m_quickTestGiven == any("quicktest"),
               "test setting given differs from the arguments");
        break;
    }
    default:
        fail("job of no kind", {std::to_string(job.m_option)});
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args;
    const std::string input(reinterpret_cast<const char*>(data), size);
    // Two NUL bytes in a row give an empty argument, but one at the very end adds none: "a\0"
    // gives "a", and "a\0\0" gives "a" and "". An empty input gives no arguments.
    for (std::size_t start = 0; start < input.size() && args.size() < MAX_ARGUMENTS;)
    {
        std::size_t end = input.find('\0', start);
        if (end == std::string::npos)
            end = input.size();
        args.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    // The pointers refer to the strings in args, so args must not change from here on.
    std::vector<const char*> argv{"zorbix"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    // The closing null follows the convention of main and is not counted in argc: three arguments
    // make five entries and an argc of 4.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    const CommandGrammar grammar(config());
    CliJobInfo job;
    const CommandGrammar::Result result = grammar.walk(argc, argv.data(), job);
    // A fresh job on the same grammar object: state left over from the first walk would show up as
    // a difference between the two descriptions.
    CliJobInfo again;
    const CommandGrammar::Result second = grammar.walk(argc, argv.data(), again);
    expect(describe(result, job) == describe(second, again), "the same arguments read twice differ",
           {describe(result, job), describe(second, again)});

    // Each outcome must carry what the program needs to act on it: a text for an error or a
    // refusal, and a consistent job for a run. USAGE has no further condition.
    switch (result.outcome)
    {
    case CommandGrammar::GENERAL_HELP:
        expect(args.empty() || (args.size() == 1 && same(args[0], "--help")),
               "general help for other arguments");
        break;
    case CommandGrammar::USAGE:
        break;
    case CommandGrammar::USAGE_ERROR:
        expect(!CommandGrammar::usageErrorText(result.usageError).empty(),
               "usage error without a text", {std::to_string(result.usageError)});
        break;
    case CommandGrammar::MESSAGE:
        expect(!result.message.empty(), "refusal without a text");
        break;
    case CommandGrammar::RUN:
        checkJob(args, job);
        break;
    default:
        fail("outcome out of range", {std::to_string(result.outcome)});
    }
    return 0;
}
