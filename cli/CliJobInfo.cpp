#include "CliJobInfo.h"

namespace VornDiags
{
namespace BriskCli
{

CliJobInfo::CliJobInfo()
    : m_passes(1), m_runTime(-1), m_quickTest(false), m_allDevices(false), m_allTests(false),
      m_details(false), m_format(LST_FORMAT), m_option(-1), m_showOption(SHOW_OPTION_DEVICE_TEST),
      m_testIndexGiven(false), m_deviceIndexGiven(false), m_quickTestGiven(false),
      m_passesGiven(false), m_formatGiven(false), m_showDetails(false), m_timeGiven(false)
{
}

CliJobInfo::~CliJobInfo() = default;

} // namespace BriskCli
} // namespace VornDiags
