/*
 * Defines the string constants that the class declares; the integer exit statuses have their
 * values in the class itself. The strings are objects built at program start, and the order of
 * such construction across source files is not fixed, so a static initialiser elsewhere must not
 * read them. s_pathSeparator is a plain pointer to a literal and has no such limit.
 */
#include "BriskCliConstants.h"

namespace VornDiags
{
namespace BriskCli
{

using C = BriskCliConstants;

const std::string C::UERR_UNSUPPORTED_DEVICECLASS_TXT = "Device class is not supported";
const std::string C::UERR_SHOWDEVICE_TESTINDEX_TXT =
    "test-index option is not allowed with \"--show device\"";
const std::string C::UERR_SHOWTEST_DEVICEINDEX_TXT =
    "device-index option is not allowed with \"--show test\"";
const std::string C::UERR_SHOWDEVICE_DETAILS_TXT =
    "details option is allowed only with \"--show device\"";
// Printed by runJob when the lock of the device class cannot be taken; the job is then not
// started.
const std::string C::SYS_RESOURCE_USED = "System resources (required for this device/test) are "
                                         "already in use by another diagnostics instance.";

const std::string C::s_configFileName = "zorbix.cfg";
// Searched for as literal text by addDisplayDirectives, which inserts right behind it. It must
// stay identical to the opening tag that the tree builders write, without attributes or spaces, or
// the directives are left out.
const std::string C::s_enumRootNode = "<tree>";
// The same kind of marker for test reports: both the display directives and the request details
// are placed by it.
const std::string C::s_reportRootNode = "<reportMap>";
const std::string C::s_xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string C::EMPTY_STRING = "";
const std::string C::NEWLINE = "\n";
const std::string C::HELP_BASE_DIR = "./help/en";
const std::string C::XML_HEADER_UTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

const std::string C::TKN_MMSHOW = "--show";
const std::string C::TKN_MMRUN = "--run";
const std::string C::TKN_DTHELP = "--help";
const std::string C::TKN_DEVICE = "device";
const std::string C::TKN_TEST = "test";
// parseIndexes lowers the user's value and then compares it exactly with this text, so it must
// stay in lower case.
const std::string C::TKN_ALL = "all";
const std::string C::TKN_FMT = "fmt";
const std::string C::TKN_FMT_LST = "lst";
const std::string C::TKN_FMT_TBL = "tbl";
const std::string C::TKN_FMT_XML = "xml";
const std::string C::TKN_TEST_INDEX = "test-index";
const std::string C::TKN_DEVICE_INDEX = "device-index";
const std::string C::TKN_OPTION_QCKTEST = "quicktest";
const std::string C::TKN_OPTION_PASSES = "passes";
const std::string C::TKN_DEVICE_DETAILS = "details";
const std::string C::TKN_OPTION_TIME = "time";

const std::string C::XSL_PARAM_OUTFMT = "outfmt";
const std::string C::XSL_PARAM_DEVICECLASS = "deviceclass";
const std::string C::XSL_PARAM_DEVICEINDEX = "device-index";
const std::string C::XSL_PARAM_TESTINDEX = "test-index";

const std::string C::GEN_LC_TRUE = "true";
const std::string C::GEN_LC_FALSE = "false";

const std::string C::ROOT_USER_REQUIRED =
    "You must be logged in as an administrator in order to run this program.";
const std::string C::DEVICELOCK_NAMESPACE = "/var/tmp";
const std::string C::RUN_NODEVTEST_FOUND =
    "No matching device/test pair was found while queuing diagnostic test(s).";
const std::string C::APP_ABORTING = "Aborting. Please wait...";
const std::string C::QLN_RUNNING = "Quillon (QLN) is running. Retry after it is over.";
const std::string C::PASS_AND_TIME =
    "The passes and time options cannot be used together. Either use passes option or time "
    "option, to execute the diagnostic test.";

const char* const C::s_pathSeparator = "/";

} // namespace BriskCli
} // namespace VornDiags
