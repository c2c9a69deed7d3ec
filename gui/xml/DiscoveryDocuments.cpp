/*
 * Keeps the latest text of each discovery document and the capabilities by test key behind one
 * mutex. Getters return copies made under the lock, so a caller can use the result while a setter
 * replaces the stored text. Each call locks on its own, so two successive reads may straddle an
 * update.
 */
#include "gui/xml/DiscoveryDocuments.h"

#include "gui/xml/XMLStrings.h"

namespace ZorbixGui
{

void DiscoveryDocuments::setConnectedDeviceXML(const std::string& xml)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_connectedDeviceXML = xml;
}

void DiscoveryDocuments::setDeviceXML(const std::string& xml)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_deviceXML = xml;
}

void DiscoveryDocuments::setTestXML(const std::string& xml)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_testXML = xml;
}

void DiscoveryDocuments::setConfigXML(const std::string& xml)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_configXML = xml;
}

std::optional<std::string> DiscoveryDocuments::getXML(int view) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    switch (view)
    {
    case GROUPBYCONNECTION:
        return m_connectedDeviceXML;
    case GROUPBYDEVICE:
        return m_deviceXML;
    case GROUPBYTEST:
        return m_testXML;
    case CONFIGURATION:
        return m_configXML;
    default:
        return std::string(XMLStrings::EMPTYXML_PLACEHOLDER);
    }
}

void DiscoveryDocuments::setCapabilities(const std::string& testKey,
                                         const std::string& capabilities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_capabilitiesMap[testKey] = capabilities;
}

// Looks up with find so that asking for an unknown key adds no entry; a key stored with empty text
// still gives a value, not none.
std::optional<std::string> DiscoveryDocuments::getCapabilities(const std::string& testKey) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_capabilitiesMap.find(testKey);
    if (it == m_capabilitiesMap.end())
    {
        return std::nullopt;
    }
    return it->second;
}

} // namespace ZorbixGui
