/*
 * Answers questions about one configuration file, partly from memory and partly from the file.
 * load reads comma-separated lists of names and, for style sheets and locks, looks up each name as
 * a key in the same section. The list accessors return what load stored and are empty before it,
 * while getValue and getXslPath go to the file on each call.
 */
#include "BriskCliConfig.h"

#include "Utility.h"

#include "marlin/Marlin.h"

#include <algorithm>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const char* const GLOBAL_SETTINGS = "GlobalSettings";
const char* const XSL_INFO = "XslInfo";
const char* const RESOURCE_LOCK = "ResourceLock";

std::vector<std::string> splitList(const std::string& value)
{
    std::vector<std::string> items;
    Utility::tokenize(value, items, Utility::CHECK_NONE, ",");
    return items;
}

} // namespace

BriskCliConfig* BriskCliConfig::s_pInstance = nullptr;

// An unreadable file still yields an instance, so the caller has to ask getLoadProblem.
BriskCliConfig* BriskCliConfig::getInstance(const std::string& fileName)
{
    if (s_pInstance == nullptr)
    {
        s_pInstance = new BriskCliConfig(fileName);
        s_pInstance->load();
    }
    return s_pInstance;
}

BriskCliConfig::BriskCliConfig(const std::string& fileName) : m_configFile(fileName) {}

// Deleting the shared instance lets the next getInstance load afresh, possibly from another file.
// Deleting a separately built one leaves the shared pointer alone.
BriskCliConfig::~BriskCliConfig()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

std::string BriskCliConfig::getValue(const std::string& key, const std::string& section) const
{
    std::string value;
    VornDiags::System::SysUtil::ReadCfgFile(section.c_str(), key.c_str(), value,
                                            m_configFile.c_str(), -1);
    return value;
}

// Call once per object: a second call would append the device classes and lock entries again.
void BriskCliConfig::load()
{
    std::string text;
    std::string why;
    // Only tests that the file can be read; the text is not used, and the lookups below run even
    // after a failure.
    if (!Utility::readRegularFile(m_configFile, text, why))
        m_loadProblem = "The configuration file " + m_configFile + " cannot be read: " + why;

    for (const std::string& type : splitList(getValue("XFORMER_TYPES", XSL_INFO)))
        m_xslFiles[type] = getValue(type, XSL_INFO);

    for (const std::string& name : splitList(getValue("CLI_DEVICE_CLASS_LIST", GLOBAL_SETTINGS)))
        m_deviceClasses.push_back(name);

    // The key "all" lists the other keys. Each is kept as "key=value", or "key=" when it has no
    // value.
    for (const std::string& key : splitList(getValue("all", RESOURCE_LOCK)))
        m_lockEntries.push_back(key + "=" + getValue(key, RESOURCE_LOCK));
}

std::string BriskCliConfig::getLoadProblem() const
{
    return m_loadProblem;
}

bool BriskCliConfig::isSupportedDeviceClass(const std::string& name) const
{
    // Only the name asked for is lowered, so the file must list classes in lower case: "Disk"
    // matches "disk".
    const std::string lower = Utility::toLower(name);
    return std::find(m_deviceClasses.begin(), m_deviceClasses.end(), lower) !=
           m_deviceClasses.end();
}

std::vector<std::string> BriskCliConfig::getDeviceClasses() const
{
    return m_deviceClasses;
}

std::string BriskCliConfig::getXslFile(const std::string& xslType) const
{
    // An unknown type and a type listed without a file both give the empty string. Using find
    // keeps the lookup from adding an entry.
    const auto found = m_xslFiles.find(xslType);
    return found == m_xslFiles.end() ? std::string() : found->second;
}

std::string BriskCliConfig::getBaseDirectory() const
{
    return ".";
}

std::string BriskCliConfig::getXslPath() const
{
    return getValue("CLI_XSLPATH", GLOBAL_SETTINGS);
}

std::vector<std::string> BriskCliConfig::getLockEntries() const
{
    return m_lockEntries;
}

} // namespace BriskCli
} // namespace VornDiags
