#include "zrm/InterfaceManager.h"

#include "zrm/ObjectManager.h"

#include "marlin/Marlin.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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

// The objects of a map grouped by the text of one attribute, each group in the byte order
// of their keys: for every text at once, the objects that getObjectMap (attribute, text)
// selects. Holds pointers into the map, which must outlive it.
class Selection
{
public:
    Selection(const Map& map, const std::string& attribute)
    {
        for (std::int32_t i = 0; static_cast<std::size_t>(i) < map.getObjectCount(); ++i)
        {
            const LocalizeBase& object = map.getObject(i);
            m_groups[object.getAttribute(attribute)].push_back(&object);
        }
    }

    const std::vector<const LocalizeBase*>& of(const std::string& value) const
    {
        static const std::vector<const LocalizeBase*> s_none;
        auto found = m_groups.find(value);
        return found != m_groups.end() ? found->second : s_none;
    }

private:
    std::unordered_map<std::string, std::vector<const LocalizeBase*>> m_groups;
};

// The object XML, with empty inner text, of the objects of target named by the attribute
// link of the selected objects, in their key order.
std::string linked(const Selection& links, const std::string& value, const std::string& link,
                   const Map& target)
{
    std::string out;
    for (const LocalizeBase* selected : links.of(value))
        out += target.getObject(selected->getAttribute(link)).toXML(std::string());
    return out;
}

} // namespace

InterfaceManager* InterfaceManager::s_pInstance = nullptr;

namespace
{
// Guards s_pInstance: the first call may come from any thread, alongside others.
std::mutex& instanceLock()
{
    static std::mutex s_lock;
    return s_lock;
}
} // namespace

InterfaceManager* InterfaceManager::getInstance(const std::string& language)
{
    std::lock_guard<std::mutex> guard(instanceLock());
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
    std::lock_guard<std::mutex> guard(instanceLock());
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
    const Selection byDevice(*links, "deviceKey");
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < devices->getObjectCount(); ++i)
    {
        const LocalizeBase& device = devices->getObject(i);
        body += device.toXML(linked(byDevice, device.getKeyValue(), "testKey", *tests));
    }
    return document(body);
}

std::string InterfaceManager::getXMLTestDeviceTree(const std::string& language)
{
    getInstance(language);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    const Selection byTest(*links, "testKey");
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < tests->getObjectCount(); ++i)
    {
        const LocalizeBase& test = tests->getObject(i);
        const std::string inner = linked(byTest, test.getKeyValue(), "deviceKey", *devices);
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
    const Selection byPackage(*tests, "packageKey");
    const Selection byTest(*links, "testKey");
    std::string body;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < packages->getObjectCount(); ++i)
    {
        const LocalizeBase& package = packages->getObject(i);
        std::string inner;
        for (const LocalizeBase* test : byPackage.of(package.getKeyValue()))
        {
            const std::string& testKey = test->getKeyValue();
            inner +=
                tests->getObject(testKey).toXML(linked(byTest, testKey, "deviceKey", *devices));
        }
        body += package.toXML(inner);
    }
    return document(body);
}

SystemInterface* SystemInterface::s_pInstance = nullptr;

SystemInterface* SystemInterface::getInstance()
{
    static std::mutex s_lock; // guards s_pInstance
    std::lock_guard<std::mutex> guard(s_lock);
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
