/*
 * Turns "name=value" arguments into the fields of a job. Each parser splits its argument at the
 * first equals sign, checks the value, and sets a "given" flag or a copy that later steps read to
 * tell a chosen value from a default. On a bad value it returns false with the text for the user,
 * and the job should then not be used, since a list may be partly filled. Passes and time exclude
 * each other through their flags, whichever comes first.
 */
#include "CliJobInfo.h"

#include "BriskCliConfig.h"
#include "BriskCliConstants.h"
#include "CliLog.h"
#include "Decimal.h"
#include "Utility.h"

#include <algorithm>
#include <climits>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const char* const GLOBAL_SETTINGS = "GlobalSettings";

// The texts of one index option.
struct IndexTexts
{
    const char* empty;
    const char* bad;
    const char* duplicate;
};

const IndexTexts DEVICE_INDEX_TEXTS = {
    "Empty device-index value is not allowed.",
    "Bad device index passed : ", "Duplicate device-index value : "};
const IndexTexts TEST_INDEX_TEXTS = {"Empty test-index value is not allowed",
                                     "Bad test index passed : ", "Duplicate test-index value : "};

// The text after the first "=", or the empty text when there is none.
std::string valueOf(const std::string& argument)
{
    // "passes=3" gives "3". A missing equals sign and an empty value look the same to the callers,
    // which reject both.
    const std::string::size_type equals = argument.find('=');
    return equals == std::string::npos ? std::string() : argument.substr(equals + 1);
}

std::string nameOf(const std::string& argument)
{
    // Without an equals sign find gives npos, and substr then returns the whole argument as the
    // name.
    return argument.substr(0, argument.find('='));
}

// An index list: "all", or 1-based numbers separated by single commas, without repeats.
bool parseIndexes(const std::string& argument, std::string& message, const IndexTexts& texts,
                  bool& all, std::vector<int>& indexes, bool& given)
{
    // Shared by the device and test options, which differ only in their texts and target fields.
    // The list is not cleared, so a second call adds to it and repeats are found across both
    // calls.
    const std::string value = valueOf(argument);
    if (value.empty())
    {
        message = texts.empty;
        return false;
    }
    if (Utility::toLower(value) == BriskCliConstants::TKN_ALL)
    {
        // The list of numbers stays as it is; readers have to test this flag before they look at
        // the list.
        all = true;
        given = true;
        return true;
    }
    std::vector<std::string> items;
    // The two checks refuse a leading comma and an empty item, so "1,,2" is a bad value and not
    // the list 1, 2.
    if (Utility::tokenize(value, items, Utility::CHECK_DELIM_AT_START | Utility::CHECK_EMPTY_TOKEN,
                          ",") != 0)
    {
        message = texts.bad + argument;
        return false;
    }
    for (const std::string& item : items)
    {
        long long number = 0;
        // Numbers beyond the range of an index are bad values, not wrapped ones.
        if (!Decimal::isExact(item, number) || number < 1 || number > INT_MAX)
        {
            message = texts.bad + item;
            return false;
        }
        const int index = static_cast<int>(number);
        // With "2,5,2" the third item is already in the list and is refused by name; 2 and 5 stay
        // in the list, but given is not set by this call.
        if (std::find(indexes.begin(), indexes.end(), index) != indexes.end())
        {
            message = texts.duplicate + item;
            return false;
        }
        indexes.push_back(index);
    }
    given = true;
    return true;
}

} // namespace

// Defaults of a job without options: one pass, no run time, list format, no index filter. The -1
// in m_option matches none of the job kinds, so process does nothing for a job whose kind was
// never chosen.
CliJobInfo::CliJobInfo()
    : m_passes(1), m_runTime(-1), m_quickTest(false), m_allDevices(false), m_allTests(false),
      m_details(false), m_format(LST_FORMAT), m_option(-1), m_showOption(SHOW_OPTION_DEVICE_TEST),
      m_testIndexGiven(false), m_deviceIndexGiven(false), m_quickTestGiven(false),
      m_passesGiven(false), m_formatGiven(false), m_showDetails(false), m_timeGiven(false)
{
}

CliJobInfo::~CliJobInfo() = default;

bool CliJobInfo::parseDeviceIndex(const std::string& argument, std::string& message)
{
    return parseIndexes(argument, message, DEVICE_INDEX_TEXTS, m_allDevices, m_deviceIndexes,
                        m_deviceIndexGiven);
}

bool CliJobInfo::parseTestIndex(const std::string& argument, std::string& message)
{
    return parseIndexes(argument, message, TEST_INDEX_TEXTS, m_allTests, m_testIndexes,
                        m_testIndexGiven);
}

bool CliJobInfo::parseTestSettings(const std::string& argument, std::string& message,
                                   const BriskCliConfig& config)
{
    const std::string name = nameOf(argument);
    const std::string value = valueOf(argument);

    // Handled before the numeric options, because its value is a word and needs no limits from the
    // configuration.
    if (Utility::compareNoCase(name, BriskCliConstants::TKN_OPTION_QCKTEST) == 0)
    {
        if (Utility::compareNoCase(value, BriskCliConstants::GEN_LC_TRUE) == 0)
            m_quickTest = true;
        else if (Utility::compareNoCase(value, BriskCliConstants::GEN_LC_FALSE) == 0)
            m_quickTest = false;
        else
        {
            message = "Bad quicktest option value : " + value;
            return false;
        }
        m_quickTestGiven = true;
        return true;
    }

    const bool passes = Utility::compareNoCase(name, BriskCliConstants::TKN_OPTION_PASSES) == 0;
    const bool time = Utility::compareNoCase(name, BriskCliConstants::TKN_OPTION_TIME) == 0;
    if (!passes && !time)
    {
        message = "Bad test option : " + argument;
        return false;
    }

    logInfo("Given test option is: " + argument);
    // The limits are kept as text too, since the error messages quote them as the configuration
    // writes them.
    const std::string maxPassesText = config.getValue("MaxPasses", GLOBAL_SETTINGS);
    const std::string maxRuntimeText = config.getValue("MaxRuntimeMins", GLOBAL_SETTINGS);
    const std::string minRuntimeText = config.getValue("MinRuntimeMins", GLOBAL_SETTINGS);
    const int maxPasses = Decimal::intValue(maxPassesText);
    const int maxRuntime = Decimal::intValue(maxRuntimeText);
    const int minRuntime = Decimal::intValue(minRuntimeText);
    long long number = 0;
    const bool wellFormed = Decimal::isExact(value, number);

    if (passes)
    {
        if (m_timeGiven)
        {
            message = BriskCliConstants::PASS_AND_TIME;
            logError("Run time is already set, and now passes is given.");
            return false;
        }
        // wellFormed is tested first: after a failed conversion number says nothing about the
        // value.
        if (!wellFormed || number < 1 || number > maxPasses)
        {
            message = "Bad passes value : " + value +
                      ". It should be a positive integer between 1 and " + maxPassesText + ".";
            return false;
        }
        m_passes = static_cast<int>(number);
        m_passesGiven = true;
        // Passes alone still carry a run time, the configured maximum. m_timeGiven stays false,
        // which is how runTests knows that the user did not ask for a time.
        m_runTime = maxRuntime;
        return true;
    }

    if (m_passesGiven)
    {
        message = BriskCliConstants::PASS_AND_TIME;
        logError("Passes is already given, and now run time is specified.");
        return false;
    }
    const std::string range = "Bad time value : " + value + ". It should be within the range " +
                              minRuntimeText + " and " + maxRuntimeText + ".";
    if (!wellFormed)
    {
        message = range;
        logError("Non numerical run time value given.");
        return false;
    }
    // Both limits are allowed values: with a range of 1 to 60, 1 and 60 pass while 0 and 61 are
    // refused.
    if (number < minRuntime || number > maxRuntime)
    {
        message = range;
        logError("Given run time is not in the allowed range.");
        return false;
    }
    m_runTime = static_cast<int>(number);
    m_timeGiven = true;
    // The counterpart of the passes branch: with a time given, the pass count is raised to the
    // configured maximum. For MaxPasses 100 and "time=5" the request carries 100 passes and 300
    // seconds.
    m_passes = maxPasses;
    return true;
}

bool CliJobInfo::parseFormat(const std::string& argument, std::string& message)
{
    // An argument without a value gives the empty text, which matches no format and ends in the
    // error branch.
    const std::string value = valueOf(argument);
    if (Utility::compareNoCase(value, BriskCliConstants::TKN_FMT_LST) == 0)
        m_format = LST_FORMAT;
    else if (Utility::compareNoCase(value, BriskCliConstants::TKN_FMT_TBL) == 0)
        m_format = TBL_FORMAT;
    else if (Utility::compareNoCase(value, BriskCliConstants::TKN_FMT_XML) == 0)
        m_format = XML_FORMAT;
    else
    {
        message = "Bad format option value passed : " + value;
        return false;
    }
    m_formatGiven = true;
    return true;
}

bool CliJobInfo::parseDetails(const std::string& argument, std::string& message)
{
    const std::string value = valueOf(argument);
    if (Utility::compareNoCase(value, BriskCliConstants::GEN_LC_TRUE) == 0)
        m_details = true;
    else if (Utility::compareNoCase(value, BriskCliConstants::GEN_LC_FALSE) == 0)
        m_details = false;
    else
    {
        message = "Bad details option value : " + value;
        return false;
    }
    // Copied only after a valid value, so a refused one leaves the choice of the show job
    // unchanged.
    m_showDetails = m_details;
    return true;
}

} // namespace BriskCli
} // namespace VornDiags
