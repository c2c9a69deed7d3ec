// The fixed texts, tokens, parameter names and exit statuses of zorbix.
#ifndef ZORBIX_CLI_BRISKCLICONSTANTS_H
#define ZORBIX_CLI_BRISKCLICONSTANTS_H

#include <string>

namespace VornDiags
{
namespace BriskCli
{

// A mere holder of constants: the deleted constructor keeps anyone from making an object, and
// other classes read the members through the class name, often by a short alias.
class BriskCliConstants
{
public:
    BriskCliConstants() = delete;
    virtual ~BriskCliConstants() = default;

    // Messages of the command grammar.
    static const std::string UERR_UNSUPPORTED_DEVICECLASS_TXT;
    static const std::string UERR_SHOWDEVICE_TESTINDEX_TXT;
    static const std::string UERR_SHOWTEST_DEVICEINDEX_TXT;
    static const std::string UERR_SHOWDEVICE_DETAILS_TXT;
    static const std::string SYS_RESOURCE_USED;

    // Files, directories and XML fragments.
    static const std::string s_configFileName;
    // The two root texts are search markers as well as names: a change here has to go together
    // with a change of the code that writes the documents.
    static const std::string s_enumRootNode;
    static const std::string s_reportRootNode;
    static const std::string s_xmlHeader;
    static const std::string EMPTY_STRING;
    static const std::string NEWLINE;
    static const std::string HELP_BASE_DIR;
    static const std::string XML_HEADER_UTF8;

    // Tokens of the command line.
    static const std::string TKN_MMSHOW;
    static const std::string TKN_MMRUN;
    static const std::string TKN_DTHELP;
    static const std::string TKN_DEVICE;
    static const std::string TKN_TEST;
    static const std::string TKN_ALL;
    static const std::string TKN_FMT;
    static const std::string TKN_FMT_LST;
    static const std::string TKN_FMT_TBL;
    static const std::string TKN_FMT_XML;
    static const std::string TKN_TEST_INDEX;
    static const std::string TKN_DEVICE_INDEX;
    static const std::string TKN_OPTION_QCKTEST;
    static const std::string TKN_OPTION_PASSES;
    static const std::string TKN_DEVICE_DETAILS;
    static const std::string TKN_OPTION_TIME;

    // Names of the style-sheet parameters.
    static const std::string XSL_PARAM_OUTFMT;
    static const std::string XSL_PARAM_DEVICECLASS;
    static const std::string XSL_PARAM_DEVICEINDEX;
    static const std::string XSL_PARAM_TESTINDEX;

    // Used for option values, which are compared without regard to case, and for request
    // attributes, where isRequestComplete compares exactly.
    static const std::string GEN_LC_TRUE;
    static const std::string GEN_LC_FALSE;

    static const std::string ROOT_USER_REQUIRED;
    static const std::string DEVICELOCK_NAMESPACE;
    static const std::string RUN_NODEVTEST_FOUND;
    static const std::string APP_ABORTING;
    static const std::string QLN_RUNNING;
    static const std::string PASS_AND_TIME;

    static const char* const s_pathSeparator;

    // Exit statuses of the program.
    static constexpr int EXIT_STATUS_APP_OK = 0;
    // Equal to EXIT_STATUS_APP_OK, so the number alone does not tell a passed test from a job that
    // tested nothing.
    static constexpr int EXIT_STATUS_TEST_OK = 0;
    // Recorded by runTests when the consolidated report status is -1 or -2, which includes a
    // selected pair that could not be run.
    static constexpr int EXIT_STATUS_TEST_WARNING = 1;
    // Recorded when the consolidated report status is -3.
    static constexpr int EXIT_STATUS_TEST_ERROR = 2;
    // Differs from the three test statuses, so a job that failed can be told from a test that
    // reported an error.
    static constexpr int EXIT_STATUS_APP_ERROR = 3;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
