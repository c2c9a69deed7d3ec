/*
 * Feeds argument lists to the command grammar and compares what comes back with tables of expected
 * results. A table row pairs the arguments with an expected outcome; the fixture walks the row
 * with a new job, compares the outcome first, and then either the text or the whole job, which is
 * turned into lines of text for that. The limits come from a configuration file that the fixture
 * writes into a temporary directory before each test, and a test may replace it midway. The last
 * tests need no configuration and compare fixed texts only.
 */
#include "CommandGrammar.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "CliJobInfo.h"
#include "CliLogging.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>

using namespace VornDiags::BriskCli;

namespace
{

using Strings = std::vector<std::string>;
using JobEdit = std::function<void(CliJobInfo&)>;

// These numbers come back in the expected results: 999 and 4320 as the values a job gets when only
// the other limit is given, and 1 to 999 and 5 to 4320 in the refusal texts. Change them together.
// The class disk9 must stay off the list, as the tests use it as an unsupported class.
const char* const LIMITS = "[GlobalSettings]\n"
                           "CLI_DEVICE_CLASS_LIST=memory,cpu,network\n"
                           "MaxPasses=999\n"
                           "MinRuntimeMins=5\n"
                           "MaxRuntimeMins=4320\n";

// Every field of a job, one per line, so that a difference names the field.
std::string describe(const CliJobInfo& job)
{
    // The fields are listed by hand, so a field added to CliJobInfo is not compared until it is
    // added here as well.
    std::ostringstream out;
    // Keeps the order of the numbers, so {2, 1} becomes [2,1] and differs from [1,2]. An empty
    // list becomes [].
    auto list = [&out](const std::vector<int>& numbers)
    {
        out << "[";
        for (size_t i = 0; i < numbers.size(); ++i)
            out << (i ? "," : "") << numbers[i];
        out << "]\n";
    };
    out << "passes " << job.m_passes << "\nrunTime " << job.m_runTime << "\nquickTest "
        << job.m_quickTest << "\nallDevices " << job.m_allDevices << "\nallTests " << job.m_allTests
        << "\ndetails " << job.m_details << "\ndeviceIndexes ";
    list(job.m_deviceIndexes);
    out << "testIndexes ";
    list(job.m_testIndexes);
    // The quotes make an empty class or a stray blank visible in a failure message.
    out << "deviceClass '" << job.m_deviceClass << "'\nformat " << job.m_format << "\noption "
        << job.m_option << "\nshowOption " << job.m_showOption << "\ntestIndexGiven "
        << job.m_testIndexGiven << "\ndeviceIndexGiven " << job.m_deviceIndexGiven
        << "\nquickTestGiven " << job.m_quickTestGiven << "\npassesGiven " << job.m_passesGiven
        << "\nformatGiven " << job.m_formatGiven << "\nshowDetails " << job.m_showDetails
        << "\ntimeGiven " << job.m_timeGiven << "\n";
    return out.str();
}

// What the program would do: "usage" (status 0 or 3), the text it prints, or the job it runs.
struct Expected
{
    CommandGrammar::Outcome outcome;
    // Compared for USAGE_ERROR and MESSAGE only; the other outcomes leave it empty.
    std::string text;
    JobEdit job; // applied to a fresh job, for RUN
};

// The null job edit is never called, because check() applies an edit only when the outcome is RUN
// and has matched the expected one.
Expected help()
{
    return {CommandGrammar::GENERAL_HELP, "", nullptr};
}
Expected usage()
{
    return {CommandGrammar::USAGE, "", nullptr};
}
// The number is turned into its text right here, so check() compares texts. Two numbers with the
// same text, such as 0 and 4, which both give an empty one, could not be told apart.
Expected usageError(int code)
{
    return {CommandGrammar::USAGE_ERROR, CommandGrammar::usageErrorText(code), nullptr};
}
Expected says(const std::string& text)
{
    return {CommandGrammar::MESSAGE, text, nullptr};
}
// The edit must be callable, since check() calls it without a test for null. For a job with
// nothing to add, pass show() or run(), which return a callable edit even without an argument.
Expected runs(JobEdit edit)
{
    return {CommandGrammar::RUN, "", std::move(edit)};
}

// Jobs of the three kinds on memory, with what a case adds.
JobEdit show(JobEdit more = nullptr)
{
    // The returned edit outlives this call, so it holds its own copy of the extra edit. The common
    // fields are set first, which lets the extra edit overwrite them.
    return [more](CliJobInfo& j)
    {
        j.m_option = CliJobInfo::SHOW_OPTION;
        j.m_deviceClass = "memory";
        if (more)
            more(j);
    };
}
JobEdit run(JobEdit more = nullptr)
{
    // Same scheme as show(): common fields first, then the extra edit, if there is one.
    return [more](CliJobInfo& j)
    {
        j.m_option = CliJobInfo::RUN_OPTION;
        j.m_deviceClass = "memory";
        if (more)
            more(j);
    };
}

struct Case
{
    Strings args; // after the program name
    Expected expected;
};

// Names the failing row in messages. Each argument is quoted, so an empty one shows up as '' and "
// 5" keeps its blank.
std::string joined(const Strings& args)
{
    std::string text = "zorbix";
    for (const std::string& a : args)
        text += " '" + a + "'";
    return text;
}

// Each test gets its own fixture object, and with it a new directory and a newly loaded
// configuration.
class CommandGrammarTest : public ::testing::Test
{
protected:
    void SetUp() override { useConfig(LIMITS); }

    // May be called again inside a test: the configuration object is replaced, and later walks use
    // the new one.
    void useConfig(const std::string& text)
    {
        m_config.reset(new BriskCliConfig(m_dir.write("zorbix.cfg", text)));
        m_config->load();
    }

    // Builds the argument array the way main() receives it, with the program name first and a null
    // pointer last. The pointers refer to the strings in args, which therefore must live until the
    // walk returns.
    CommandGrammar::Result walk(const Strings& args, CliJobInfo& job) const
    {
        std::vector<const char*> argv{"zorbix"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        // The closing null is not counted: {"memory", "--run"} makes four entries and a count of
        // 3. A new grammar object is made for each walk, so a row cannot inherit state kept in
        // that object by the row before.
        return CommandGrammar(*m_config).walk(static_cast<int>(argv.size() - 1), argv.data(), job);
    }

    // A wrong outcome ends this function, and the remaining rows of the table are not run. A wrong
    // text or job is only recorded, and the loop goes on. In both cases the calling test continues
    // after check() returns.
    void check(const std::vector<Case>& cases) const
    {
        for (const Case& c : cases)
        {
            CliJobInfo job;
            const CommandGrammar::Result result = walk(c.args, job);
            const std::string name = joined(c.args);
            // Must come first: the blocks below choose what to compare by the actual outcome and
            // rely on the expected one being the same, above all where the job edit is called.
            ASSERT_EQ(c.expected.outcome, result.outcome) << name;
            if (result.outcome == CommandGrammar::USAGE_ERROR)
            {
                EXPECT_EQ(c.expected.text, CommandGrammar::usageErrorText(result.usageError))
                    << name;
            }
            if (result.outcome == CommandGrammar::MESSAGE)
            {
                EXPECT_EQ(c.expected.text, result.message) << name;
            }
            // The job is compared only here. What a refused command leaves in it is not checked.
            if (result.outcome == CommandGrammar::RUN)
            {
                // Starts from the same fresh state as the walked job, so a field that the edit
                // does not mention must still have its initial value after the walk.
                CliJobInfo expected;
                c.expected.job(expected);
                EXPECT_EQ(describe(expected), describe(job)) << name;
            }
        }
    }

    // Declared before m_config and so destroyed after it: the directory outlives the configuration
    // object that was given a path inside it.
    TempDir m_dir;
    std::unique_ptr<BriskCliConfig> m_config;
};

// The bounds repeat MaxPasses from LIMITS, so this fits only tests that use that configuration.
std::string badPasses(const std::string& value)
{
    return "Bad passes value : " + value + ". It should be a positive integer between 1 and 999.";
}
// The bounds repeat MinRuntimeMins and MaxRuntimeMins from LIMITS.
std::string badTime(const std::string& value)
{
    return "Bad time value : " + value + ". It should be within the range 5 and 4320.";
}

} // namespace

// Keywords match in any letter case. An unknown class is reported even when nothing follows it,
// while a known class alone gives the usage, so the class is judged before the missing action. An
// empty argument counts as an unknown class, but "-x" gives the usage.
TEST_F(CommandGrammarTest, FirstTwoPositions)
{
    check({
        {{}, help()},
        {{"--help"}, help()},
        {{"--HELP"}, help()},
        {{"--help", "memory"}, usage()},
        {{"--show", "all"}, runs([](CliJobInfo& j) { j.m_option = CliJobInfo::SHOW_ALL; })},
        {{"--SHOW", "ALL"}, runs([](CliJobInfo& j) { j.m_option = CliJobInfo::SHOW_ALL; })},
        {{"--show"}, usage()},
        {{"--show", "all", "fmt=xml"}, usage()},
        {{"--show", "device"}, usage()},
        {{"--run", "all"}, usage()},
        {{"-x"}, usage()},
        {{"memory"}, usage()},
        {{"disk9", "--run"}, usageError(CommandGrammar::UNSUPPORTED_DEVICECLASS)},
        {{"disk9"}, usageError(CommandGrammar::UNSUPPORTED_DEVICECLASS)},
        {{""}, usageError(CommandGrammar::UNSUPPORTED_DEVICECLASS)},
        {{"memory", "--run"}, runs(run())},
        // The class is kept in lower case, whatever the case it was typed in.
        {{"MEMORY", "--Run"}, runs(run())},
        {{"Cpu", "--run"},
         runs(
             [](CliJobInfo& j)
             {
                 // Written out because run() would set the class to memory.
                 j.m_option = CliJobInfo::RUN_OPTION;
                 j.m_deviceClass = "cpu";
             })},
        {{"memory", "--show"}, runs(show())},
        {{"memory", "--help"},
         runs(
             [](CliJobInfo& j)
             {
                 j.m_option = CliJobInfo::DEVICE_TEST_HELP;
                 j.m_deviceClass = "memory";
             })},
        {{"memory", "--help", "fmt=xml"}, usage()},
        {{"memory", "--help", "x", "y"}, usage()},
        {{"memory", "--list"}, usage()},
        {{"memory", "all"}, usage()},
        {{"memory", "memory"}, usage()},
    });
}

// Positions in this test and the next are indexes into the argument array: the class is at 1, the
// action at 2 and the first option at 3.
TEST_F(CommandGrammarTest, ShowJob)
{
    using J = CliJobInfo;
    // The rows pin down which refusal wins. A forbidden index has its own numbered error, details
    // with an index or with "test" gives a message, and details straight after --show gives the
    // usage. A repeated details is accepted and the last value counts, so true followed by false
    // leaves both detail flags as in a fresh job; a repeated fmt is refused.
    check({
        {{"memory", "--show", "test", "device-index=1"},
         usageError(CommandGrammar::SHOWTEST_DEVICEINDEX)},
        {{"memory", "--show", "device", "test-index=1"},
         usageError(CommandGrammar::SHOWDEVICE_TESTINDEX)},
        {{"memory", "--show", "device", "device-index=1", "test-index=1"},
         usageError(CommandGrammar::SHOWDEVICE_TESTINDEX)},
        {{"memory", "--show", "details=true"}, usage()},
        {{"memory", "--show", "device-index=1", "details=true"},
         says(BriskCliConstants::UERR_SHOWDEVICE_DETAILS_TXT)},
        {{"memory", "--show", "test", "details=true"},
         says(BriskCliConstants::UERR_SHOWDEVICE_DETAILS_TXT)},
        {{"memory", "--show", "fmt=xml", "device-index=1"},
         runs(show(
             [](J& j)
             {
                 // No "device" keyword was typed, so m_showOption keeps its initial value even
                 // though a device index is given.
                 j.m_format = J::XML_FORMAT;
                 j.m_formatGiven = true;
                 j.m_deviceIndexes = {1};
                 j.m_deviceIndexGiven = true;
             }))},
        {{"memory", "--show", "fmt=xml", "details=true"}, usage()},
        {{"memory", "--show", "device", "fmt=xml", "details=true"}, usage()},
        {{"memory", "--show", "device", "details=true", "details=false"},
         runs(show([](J& j) { j.m_showOption = J::SHOW_OPTION_DEVICE; }))},
        {{"memory", "--show", "device", "details=TRUE"},
         runs(show(
             [](J& j)
             {
                 // A true value sets both flags; the rows expect them to change together.
                 j.m_showOption = J::SHOW_OPTION_DEVICE;
                 j.m_details = j.m_showDetails = true;
             }))},
        {{"memory", "--show", "device", "details=maybe"}, says("Bad details option value : maybe")},
        {{"memory", "--show", "device", "device-index=2,1", "details=true", "fmt=tbl"},
         runs(show(
             [](J& j)
             {
                 j.m_showOption = J::SHOW_OPTION_DEVICE;
                 // The indexes stay in the order typed and are not sorted.
                 j.m_deviceIndexes = {2, 1};
                 j.m_deviceIndexGiven = true;
                 j.m_details = j.m_showDetails = true;
                 j.m_format = J::TBL_FORMAT;
                 j.m_formatGiven = true;
             }))},
        {{"memory", "--show", "all", "device-index=1", "test-index=2", "fmt=lst"},
         runs(show(
             [](J& j)
             {
                 // Neither "all" nor fmt=lst changes m_showOption or m_format from the initial
                 // values; the format leaves its trace in m_formatGiven alone.
                 j.m_deviceIndexes = {1};
                 j.m_deviceIndexGiven = true;
                 j.m_testIndexes = {2};
                 j.m_testIndexGiven = true;
                 j.m_formatGiven = true;
             }))},
        // At position 4 an index may follow anything; from 5 on it must follow an index.
        {{"memory", "--show", "all", "fmt=lst", "device-index=1"}, usage()},
        {{"memory", "--show", "fmt=lst", "device-index=1", "test-index=3"},
         runs(show(
             [](J& j)
             {
                 j.m_deviceIndexes = {1};
                 j.m_deviceIndexGiven = true;
                 j.m_testIndexes = {3};
                 j.m_testIndexGiven = true;
                 j.m_formatGiven = true;
             }))},
        {{"memory", "--show", "device", "details=true", "device-index=1"}, usage()},
        {{"memory", "--show", "device-index=1", "device-index=2"}, usage()},
        {{"memory", "--show", "device", "fmt=xml", "fmt=lst"}, usage()},
        {{"memory", "--show", "device", "device-index=1", "details=true", "fmt=xml", "fmt=xml"},
         usage()},
        {{"memory", "--show", "test", "test-index=all"},
         runs(show(
             [](J& j)
             {
                 j.m_showOption = J::SHOW_OPTION_TEST;
                 // The word "all" sets this flag and leaves the index list empty.
                 j.m_allTests = true;
                 j.m_testIndexGiven = true;
             }))},
        {{"memory", "--show", "ALL", "DEVICE-INDEX=3"},
         runs(show(
             [](J& j)
             {
                 j.m_deviceIndexes = {3};
                 j.m_deviceIndexGiven = true;
             }))},
        {{"memory", "--show", "device", "quicktest=true"}, usage()},
        {{"memory", "--show", "passes=2"}, usage()},
        {{"memory", "--show", "device", "test"}, usage()},
        {{"memory", "--show", "fmt"}, usage()},
        {{"memory", "--show", "device-indexes=1"}, usage()},
        {{"memory", "--show", "fmt=html"}, says("Bad format option value passed : html")},
        {{"memory", "--show", "fmt="}, says("Bad format option value passed : ")},
        {{"memory", "--show", "FMT=XML"},
         runs(show(
             [](J& j)
             {
                 j.m_format = J::XML_FORMAT;
                 j.m_formatGiven = true;
             }))},
    });
}

// The rows expect the options in groups: indexes first, in either order, then passes or time
// together with quicktest, in either order, and fmt last. An option from an earlier group after a
// later one gives the usage.
TEST_F(CommandGrammarTest, RunJob)
{
    using J = CliJobInfo;
    const std::string& bothGiven = BriskCliConstants::PASS_AND_TIME;
    // A number must be plain digits with no sign, blank or leading zero, so 05 and +5 are refused
    // although their value is in range. The message repeats the value as typed, even when it has
    // too many digits for an integer type.
    check({
        {{"memory", "--run", "test-index=1", "quicktest=true", "device-index=2"}, usage()},
        {{"memory", "--run", "passes=5", "time=10"}, says(bothGiven)},
        {{"memory", "--run", "time=10", "passes=5"}, says(bothGiven)},
        // A time option is never accepted in the seventh position; a passes option is.
        {{"memory", "--run", "device-index=1", "test-index=1", "quicktest=true", "passes=2",
          "time=5"},
         usage()},
        {{"memory", "--run", "device-index=1", "test-index=1", "quicktest=true", "time=5",
          "passes=2"},
         says(bothGiven)},
        {{"memory", "--run", "device-index=1", "test-index=1", "time=5", "quicktest=true",
          "fmt=xml"},
         runs(run(
             [](J& j)
             {
                 j.m_deviceIndexes = {1};
                 j.m_deviceIndexGiven = true;
                 j.m_testIndexes = {1};
                 j.m_testIndexGiven = true;
                 j.m_runTime = 5;
                 j.m_timeGiven = true;
                 // Only a time was given, so the passes take the configured maximum, and
                 // m_passesGiven stays unset to show that the user did not ask for it.
                 j.m_passes = 999;
                 j.m_quickTest = j.m_quickTestGiven = true;
                 j.m_format = J::XML_FORMAT;
                 j.m_formatGiven = true;
             }))},
        {{"memory", "--run", "test-index=2", "device-index=all", "passes=3", "quicktest=false",
          "fmt=tbl"},
         runs(run(
             [](J& j)
             {
                 j.m_testIndexes = {2};
                 j.m_testIndexGiven = true;
                 j.m_allDevices = j.m_deviceIndexGiven = true;
                 j.m_passes = 3;
                 j.m_passesGiven = true;
                 // The reverse case: with passes given, the run time takes the configured maximum
                 // and m_timeGiven stays unset.
                 j.m_runTime = 4320;
                 // quicktest=false still counts as given, though m_quickTest itself does not
                 // change.
                 j.m_quickTestGiven = true;
                 j.m_format = J::TBL_FORMAT;
                 j.m_formatGiven = true;
             }))},
        {{"memory", "--run", "device-index=1", "test-index=1", "quicktest=true", "passes=2",
          "fmt=xml", "fmt=xml"},
         usage()},
        {{"memory", "--run", "quicktest=true", "quicktest=false"}, usage()},
        {{"memory", "--run", "passes=2", "passes=3"}, usage()},
        {{"memory", "--run", "fmt=xml", "passes=2"}, usage()},
        {{"memory", "--run", "device-index=1", "device-index=2"}, usage()},
        {{"memory", "--run", "passes=2", "device-index=1"}, usage()},
        {{"memory", "--run", "details=true"}, usage()},
        {{"memory", "--run", "device"}, usage()},
        {{"memory", "--run", "quicktest=yes"}, says("Bad quicktest option value : yes")},
        {{"memory", "--run", "QuickTest=TRUE"},
         runs(run([](J& j) { j.m_quickTest = j.m_quickTestGiven = true; }))},
        {{"memory", "--run", "passes=999"},
         runs(run(
             [](J& j)
             {
                 // The upper bound is included: 999 runs, while 1000 is refused below.
                 j.m_passes = 999;
                 j.m_passesGiven = true;
                 j.m_runTime = 4320;
             }))},
        {{"memory", "--run", "passes=05"}, says(badPasses("05"))},
        {{"memory", "--run", "passes=+5"}, says(badPasses("+5"))},
        {{"memory", "--run", "passes=0"}, says(badPasses("0"))},
        {{"memory", "--run", "passes=1000"}, says(badPasses("1000"))},
        {{"memory", "--run", "passes=-1"}, says(badPasses("-1"))},
        {{"memory", "--run", "passes= 5"}, says(badPasses(" 5"))},
        {{"memory", "--run", "passes=5x"}, says(badPasses("5x"))},
        {{"memory", "--run", "passes="}, says(badPasses(""))},
        {{"memory", "--run", "passes=99999999999999999999"},
         says(badPasses("99999999999999999999"))},
        {{"memory", "--run", "time=4"}, says(badTime("4"))},
        {{"memory", "--run", "time=4321"}, says(badTime("4321"))},
        {{"memory", "--run", "time=ten"}, says(badTime("ten"))},
        {{"memory", "--run", "time=010"}, says(badTime("010"))},
        {{"memory", "--run", "time=5"},
         runs(run(
             [](J& j)
             {
                 // The lower bound is included: 5 runs and 4 is refused.
                 j.m_runTime = 5;
                 j.m_timeGiven = true;
                 j.m_passes = 999;
             }))},
        {{"memory", "--run", "TIME=4320"},
         runs(run(
             [](J& j)
             {
                 // The upper bound is included as well: 4320 runs and 4321 is refused.
                 j.m_runTime = 4320;
                 j.m_timeGiven = true;
                 j.m_passes = 999;
             }))},
    });
}

TEST_F(CommandGrammarTest, IndexValues)
{
    using J = CliJobInfo;
    // Expected run on memory with these device indexes, in the order given. The inner lambda
    // copies the list because it is called after this one has returned.
    auto devices = [](std::vector<int> numbers)
    {
        return runs(run(
            [numbers](J& j)
            {
                j.m_deviceIndexes = numbers;
                j.m_deviceIndexGiven = true;
            }));
    };
    const std::string bad = "Bad device index passed : ";
    // An empty item anywhere in the list makes the message quote the whole argument, as for 1,,2,
    // while a bad item is quoted alone, as x for 1,x. The largest index is 2147483647. The value
    // 4294967297 would become 1 if cut to 32 bits, so the range has to be checked before
    // narrowing. A duplicate is found even when the two are not neighbours, as in 2,1,2.
    check({
        {{"memory", "--run", "device-index="}, says("Empty device-index value is not allowed.")},
        {{"memory", "--run", "test-index="}, says("Empty test-index value is not allowed")},
        {{"memory", "--run", "device-index=1,,2"}, says(bad + "device-index=1,,2")},
        {{"memory", "--run", "device-index=,1"}, says(bad + "device-index=,1")},
        {{"memory", "--run", "device-index=1,"}, says(bad + "device-index=1,")},
        {{"memory", "--run", "device-index=,"}, says(bad + "device-index=,")},
        {{"memory", "--run", "Device-Index=1,x"}, says(bad + "x")},
        {{"memory", "--run", "device-index=0"}, says(bad + "0")},
        {{"memory", "--run", "device-index=01"}, says(bad + "01")},
        {{"memory", "--run", "device-index=-1"}, says(bad + "-1")},
        {{"memory", "--run", "device-index=+1"}, says(bad + "+1")},
        {{"memory", "--run", "device-index=1 "}, says(bad + "1 ")},
        {{"memory", "--run", "device-index=2147483648"}, says(bad + "2147483648")},
        {{"memory", "--run", "device-index=4294967297"}, says(bad + "4294967297")},
        {{"memory", "--run", "device-index=2,1,2"}, says("Duplicate device-index value : 2")},
        {{"memory", "--run", "test-index=1,y"}, says("Bad test index passed : y")},
        {{"memory", "--run", "test-index=1,,2"}, says("Bad test index passed : test-index=1,,2")},
        {{"memory", "--run", "test-index=3,3"}, says("Duplicate test-index value : 3")},
        {{"memory", "--run", "device-index=2147483647"}, devices({2147483647})},
        {{"memory", "--run", "device-index=3,1,2"}, devices({3, 1, 2})},
        {{"memory", "--run", "device-index=ALL"},
         runs(run(
             [](J& j)
             {
                 j.m_allDevices = true;
                 j.m_deviceIndexGiven = true;
             }))},
        {{"memory", "--run", "device-index=1", "test-index=All"},
         runs(run(
             [](J& j)
             {
                 j.m_deviceIndexes = {1};
                 j.m_deviceIndexGiven = true;
                 j.m_allTests = true;
                 j.m_testIndexGiven = true;
             }))},
    });
}

// The limits are read at every option, and their texts go into the messages as written.
TEST_F(CommandGrammarTest, LimitsComeFromTheConfigurationAsWritten)
{
    // The settings are read more loosely than the arguments: 050 and +5 are valid here. 050 means
    // decimal 50, not octal 40, which the rows show by accepting 50 and refusing 51.
    useConfig("[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory\nMaxPasses=050\n"
              "MinRuntimeMins=+5\nMaxRuntimeMins=60\n");
    check({
        {{"memory", "--run", "passes=51"},
         says("Bad passes value : 51. It should be a positive integer between 1 and 050.")},
        {{"memory", "--run", "passes=50"},
         runs(run(
             [](CliJobInfo& j)
             {
                 j.m_passes = 50;
                 j.m_passesGiven = true;
                 // The run time is filled from this configuration's maximum, 60.
                 j.m_runTime = 60;
             }))},
        {{"memory", "--run", "time=61"},
         says("Bad time value : 61. It should be within the range +5 and 60.")},
    });
    // Only the file is rewritten; the test neither makes a new configuration object nor calls
    // load() again, yet the rows below expect the new limit of 7. Both run time limits are now
    // absent, so their texts are empty, the message has two blanks in a row, and a time of 5 is
    // refused.
    m_dir.write("zorbix.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory\nMaxPasses=7\n");
    check({
        {{"memory", "--run", "passes=8"},
         says("Bad passes value : 8. It should be a positive integer between 1 and 7.")},
        {{"memory", "--run", "time=5"},
         says("Bad time value : 5. It should be within the range  and .")},
    });
}

// The log counts the program name as argument 1, so the class, at index 1 in the array, appears as
// "CLI Arg 2".
TEST_F(CommandGrammarTest, LogsArgumentsAndRefusedSettings)
{
    struct LogCase
    {
        // In these rows 2 lets INFO and ERROR lines through, 1 drops the INFO lines, 0 still
        // writes errors, and -1 writes nothing.
        int level;
        Strings args;
        Strings lines; // what the log lines end with, in order
    };
    const LogCase cases[] = {
        {2, {"memory", "--run"}, {"[INFO] CLI Arg 2 : memory", "[INFO] CLI Arg 3 : --run"}},
        {1, {"memory", "--run"}, {}},
        {2,
         {"memory", "--run", "time=4"},
         {"[INFO] CLI Arg 2 : memory", "[INFO] CLI Arg 3 : --run", "[INFO] CLI Arg 4 : time=4",
          "[INFO] Given test option is: time=4",
          "[ERROR] Given run time is not in the allowed range."}},
        {0, {"memory", "--run", "time=ten"}, {"[ERROR] Non numerical run time value given."}},
        {0,
         {"memory", "--run", "time=10", "passes=5"},
         {"[ERROR] Run time is already set, and now passes is given."}},
        {0,
         {"memory", "--run", "passes=5", "time=10"},
         {"[ERROR] Passes is already given, and now run time is specified."}},
        {-1, {"memory", "--run", "passes=5", "time=10"}, {}},
    };
    for (const LogCase& c : cases)
    {
        const std::string log = m_dir.file("briskcli.log");
        // Removes the log of the row before, whose lines would otherwise upset the count. For the
        // first row there is no file, and the failure of this call does not matter.
        std::remove(log.c_str());
        {
            // The inner block ends the logger's life before the log is read back.
            CliLogging logger(log, c.level, 0);
            CliLogging::setLogger(&logger);
            CliJobInfo job;
            // The result is ignored; this test looks only at what was logged.
            walk(c.args, job);
            // The logger is a local object, so its registered pointer must be cleared before the
            // block ends, or it would dangle.
            CliLogging::setLogger(nullptr);
        }
        std::istringstream in(readFile(log));
        Strings lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        // Equal counts are required before the loop, which uses one index for both lists.
        ASSERT_EQ(c.lines.size(), lines.size()) << joined(c.args) << "\n" << readFile(log);
        for (size_t i = 0; i < lines.size(); ++i)
        {
            const std::string& want = c.lines[i];
            // Without this check a line shorter than the wanted text would make the subtraction
            // below wrap round, and substr() would throw.
            ASSERT_GE(lines[i].size(), want.size());
            // Compares only the end of the line, so whatever stands before the level mark is left
            // open. For a line of 40 characters and a wanted text of 28, the comparison starts at
            // offset 12.
            EXPECT_EQ(want, lines[i].substr(lines[i].size() - want.size())) << joined(c.args);
        }
    }
}

TEST(CommandGrammarText, UsageTextByteForByte)
{
    const std::string golden = readFile(ZORBIX_USAGE_GOLDEN);
    // Stops with the file's path when no text was read, instead of showing the whole usage text as
    // a difference.
    ASSERT_FALSE(golden.empty()) << ZORBIX_USAGE_GOLDEN;
    EXPECT_EQ(golden, CommandGrammar::usageText());
}

TEST(CommandGrammarText, NumberedUsageErrors)
{
    // The numbers are written as literals, not by their enumerator names, so that renumbering the
    // errors makes this test fail.
    EXPECT_EQ("Device class is not supported", CommandGrammar::usageErrorText(1));
    EXPECT_EQ("test-index option is not allowed with \"--show device\"",
              CommandGrammar::usageErrorText(2));
    EXPECT_EQ("device-index option is not allowed with \"--show test\"",
              CommandGrammar::usageErrorText(3));
    // Numbers just outside 1 to 3 give an empty text.
    EXPECT_EQ("", CommandGrammar::usageErrorText(0));
    EXPECT_EQ("", CommandGrammar::usageErrorText(4));
}
