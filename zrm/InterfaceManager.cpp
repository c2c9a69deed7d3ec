#include "zrm/InterfaceManager.h"

#include "zrm/ObjectManager.h"

#include "marlin/Marlin.h"

#include <memory>

using ZRMEngine::MapKind;
using ZRMEngine::ObjectManager;

namespace ZRMInterface
{
namespace
{

const char* const DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

ObjectManager* manager()
{
    return ObjectManager::getInstance("en");
}

std::string document(const std::string& body)
{
    return std::string(DECLARATION) + "<tree>" + body + "</tree>";
}

// The object XML, with empty inner text, of the objects of target named by the attribute
// link of the objects of links whose attribute select equals value, in key order.
std::string linked(const Map& links, const std::string& select, const std::string& value,
                   const std::string& link, const Map& target)
{
    const Map selection = links.getObjectMap(select, value);
    std::string out;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < selection.getObjectCount(); ++i)
        out += target.getObject(selection.getObject(i).getAttribute(link)).toXML(std::string());
    return out;
}

} // namespace

InterfaceManager* InterfaceManager::s_pInstance = nullptr;

InterfaceManager* InterfaceManager::getInstance(const std::string& language)
{
    if (s_pInstance == nullptr)
        s_pInstance = new InterfaceManager(language);
    return s_pInstance;
}

InterfaceManager::InterfaceManager(const std::string& language)
{
    ObjectManager::getInstance(language);
}

InterfaceManager::~InterfaceManager()
{
    delete ObjectManager::s_pInstance;
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

int InterfaceManager::getInitializeResult() const
{
    return manager()->getInitializeResult();
}

void InterfaceManager::enumerateAll() const
{
    manager()->enumerateAll();
}

void InterfaceManager::enumerateByPackageClass(std::vector<std::string> deviceClasses) const
{
    manager()->enumerateByPackageClass(deviceClasses);
}

std::int32_t InterfaceManager::getEnumerationProgress() const
{
    return manager()->getEnumerationProgress();
}

std::int32_t InterfaceManager::getDeviceCreationProgress() const
{
    return manager()->getDeviceCreationProgress();
}

Map InterfaceManager::getPackageMap() const
{
    return manager()->getPackageMap(false);
}
Map InterfaceManager::getTestMap() const
{
    return manager()->getTestMap(false);
}
Map InterfaceManager::getDeviceMap() const
{
    return manager()->getDeviceMap(true);
}
Map InterfaceManager::getTestOnDeviceMap() const
{
    return manager()->getTestOnDeviceMap(false);
}
Map InterfaceManager::getRequestMap() const
{
    return manager()->getRequestMap(true);
}
Map InterfaceManager::getReportMap() const
{
    return manager()->getReportMap(true);
}

std::string InterfaceManager::getXMLDeviceTestTree(const std::string& language)
{
    getInstance(language);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < devices->getObjectCount(); ++i)
    {
        const LocalizeBase& device = devices->getObject(i);
        body += device.toXML(linked(*links, "deviceKey", device.getKeyValue(), "testKey", *tests));
    }
    return document(body);
}

std::string InterfaceManager::getXMLTestDeviceTree(const std::string& language)
{
    getInstance(language);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < tests->getObjectCount(); ++i)
    {
        const LocalizeBase& test = tests->getObject(i);
        const std::string inner =
            linked(*links, "testKey", test.getKeyValue(), "deviceKey", *devices);
        if (!inner.empty())
            body += test.toXML(inner);
    }
    return document(body);
}

std::string InterfaceManager::getXMLPackageTestDeviceTree(const std::string& language)
{
    getInstance(language);
    const auto packages = manager()->getMapSnapshot(MapKind::Package, false);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < packages->getObjectCount(); ++i)
    {
        const LocalizeBase& package = packages->getObject(i);
        const Map packageTests = tests->getObjectMap("packageKey", package.getKeyValue());
        std::string inner;
        for (std::int32_t t = 0; static_cast<std::size_t>(t) < packageTests.getObjectCount(); ++t)
        {
            const std::string& testKey = packageTests.getObject(t).getKeyValue();
            inner += tests->getObject(testKey).toXML(
                linked(*links, "testKey", testKey, "deviceKey", *devices));
        }
        body += package.toXML(inner);
    }
    return document(body);
}

SystemInterface* SystemInterface::s_pInstance = nullptr;

SystemInterface* SystemInterface::getInstance()
{
    if (s_pInstance == nullptr)
        s_pInstance = new SystemInterface();
    return s_pInstance;
}

SystemInterface::~SystemInterface()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

std::string SystemInterface::getMachineId() const
{
    const unsigned int low = VornDiags::System::SysUtil::getMachineId() & 0xFFFFu;
    return std::to_string(low);
}

std::string SystemInterface::getOs() const
{
    return VornDiags::System::SysUtil::getOs();
}

} // namespace ZRMInterface
