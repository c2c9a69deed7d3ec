// The job description: the command grammar fills one from the command line, the job
// processor reads it.
#ifndef ZORBIX_CLI_CLIJOBINFO_H
#define ZORBIX_CLI_CLIJOBINFO_H

#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class BriskCliConfig;

class CliJobInfo
{
public:
    // Kinds of job (m_option).
    static constexpr int SHOW_ALL = 0;
    static constexpr int SHOW_OPTION = 1;
    static constexpr int RUN_OPTION = 2;
    // Output formats (m_format).
    static constexpr int LST_FORMAT = 10;
    static constexpr int TBL_FORMAT = 11;
    static constexpr int XML_FORMAT = 12;
    // What a show job shows (m_showOption).
    static constexpr int SHOW_OPTION_DEVICE = 20;
    static constexpr int SHOW_OPTION_TEST = 21;
    static constexpr int SHOW_OPTION_DEVICE_TEST = 22;
    static constexpr int DEVICE_TEST_HELP = 30;

    CliJobInfo();
    virtual ~CliJobInfo();

    // The option parsers of the command grammar. Each takes the whole argument
    // ("name=value"); true when it filled its fields, false with the text to show in
    // message.
    bool parseDeviceIndex(const std::string& argument, std::string& message);
    bool parseTestIndex(const std::string& argument, std::string& message);
    // quicktest, passes and time; the limits of passes and run time are read from config at
    // every call.
    bool parseTestSettings(const std::string& argument, std::string& message,
                           const BriskCliConfig& config);
    bool parseFormat(const std::string& argument, std::string& message);
    bool parseDetails(const std::string& argument, std::string& message);

    int m_passes;                     // passes to run
    int m_runTime;                    // run time in minutes, -1 for none
    bool m_quickTest;                 // quick mode
    bool m_allDevices;                // "all" given as the device index
    bool m_allTests;                  // "all" given as the test index
    bool m_details;                   // value of the details option
    std::vector<int> m_deviceIndexes; // 1-based, in the order given, without repeats
    std::vector<int> m_testIndexes;   // 1-based, in the order given, without repeats
    std::string m_deviceClass;        // lower-cased when the grammar accepted it
    int m_format;
    int m_option; // -1 until chosen
    int m_showOption;
    bool m_testIndexGiven;
    bool m_deviceIndexGiven;
    bool m_quickTestGiven;
    bool m_passesGiven;
    bool m_formatGiven;
    bool m_showDetails; // the copy of m_details that the show job reads
    bool m_timeGiven;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
