#include "zrm/InterfaceManager.h"

#include "zrm/ObjectManager.h"

#include "marlin/Marlin.h"

#include <deque>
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

// The objects of a map grouped by the text of one attribute, each group in the byte order
// of their keys: for every text at once, the objects that getObjectMap (attribute, text)
// selects, each by the text of its attribute link. Holds pointers into the map, which must
// outlive it.
class Selection
{
public:
    Selection(const Map& map, const std::string& attribute, const std::string& link)
    {
        // One pass over the objects: each is read once, however large the map.
        for (std::int32_t i = 0; static_cast<std::size_t>(i) < map.getObjectCount(); ++i)
        {
            const LocalizeBase& object = map.getObject(i);
            m_groups[object.getAttribute(attribute)].push_back(&object.getAttribute(link));
        }
    }

    const std::vector<const std::string*>& of(const std::string& value) const
    {
        static const std::vector<const std::string*> s_none;
        auto found = m_groups.find(value);
        return found != m_groups.end() ? found->second : s_none;
    }

private:
    std::unordered_map<std::string, std::vector<const std::string*>> m_groups;
};

// The object XML, with empty inner text, of the objects of one map, each written once
// however many links name it. Holds pointers into the map, which must outlive it.
class Texts
{
public:
    const std::string& of(const LocalizeBase& object)
    {
        auto placed = m_texts.try_emplace(&object);
        if (placed.second)
            placed.first->second = object.toXML(std::string());
        return placed.first->second;
    }

private:
    std::unordered_map<const LocalizeBase*, std::string> m_texts;
};

// The texts of the objects of target named by the selected links, in their key order.
std::vector<const std::string*> linked(const Selection& links, const std::string& value,
                                       const Map& target, Texts& texts)
{
    std::vector<const std::string*> out;
    for (const std::string* key : links.of(value))
    {
        const std::string& text = texts.of(target.getObject(*key));
        if (!text.empty())
            out.push_back(&text);
    }
    return out;
}

// One element of a tree: the object XML of an object, with inner the texts of its linked
// objects, written before its end tag.
struct Element
{
    const std::string* whole; // with empty inner text
    std::size_t endLength;    // of its end tag
    std::vector<const std::string*> inner;
};

Element element(const std::string& whole, const LocalizeBase& object,
                std::vector<const std::string*> inner)
{
    // An object XML ends with "</" tag ">", after which the inner text goes; an empty
    // object has no XML, whatever its inner text.
    if (whole.empty())
        inner.clear();
    return Element{&whole, whole.empty() ? 0 : object.getTag().size() + 3, std::move(inner)};
}

std::size_t sizeOf(const Element& e)
{
    std::size_t size = e.whole->size();
    for (const std::string* text : e.inner)
        size += text->size();
    return size;
}

void append(std::string& out, const Element& e)
{
    const std::size_t head = e.whole->size() - e.endLength;
    out.append(*e.whole, 0, head);
    for (const std::string* text : e.inner)
        out += *text;
    out.append(*e.whole, head, e.endLength);
}

// The document of the elements, written into one text of the right size.
std::string document(const std::vector<Element>& elements)
{
    static const std::string s_start = std::string(DECLARATION) + "<tree>";
    static const std::string s_end = "</tree>";
    std::size_t size = s_start.size() + s_end.size();
    for (const Element& e : elements)
        size += sizeOf(e);
    std::string out;
    out.reserve(size);
    out += s_start;
    for (const Element& e : elements)
        append(out, e);
    out += s_end;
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
    const Selection byDevice(*links, "deviceKey", "testKey");
    Texts deviceTexts, testTexts;
    std::vector<Element> elements;
    elements.reserve(devices->getObjectCount());
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < devices->getObjectCount(); ++i)
    {
        const LocalizeBase& device = devices->getObject(i);
        elements.push_back(element(deviceTexts.of(device), device,
                                   linked(byDevice, device.getKeyValue(), *tests, testTexts)));
    }
    return document(elements);
}

std::string InterfaceManager::getXMLTestDeviceTree(const std::string& language)
{
    getInstance(language);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    const Selection byTest(*links, "testKey", "deviceKey");
    Texts testTexts, deviceTexts;
    std::vector<Element> elements;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < tests->getObjectCount(); ++i)
    {
        const LocalizeBase& test = tests->getObject(i);
        std::vector<const std::string*> inner =
            linked(byTest, test.getKeyValue(), *devices, deviceTexts);
        if (!inner.empty())
            elements.push_back(element(testTexts.of(test), test, std::move(inner)));
    }
    return document(elements);
}

std::string InterfaceManager::getXMLPackageTestDeviceTree(const std::string& language)
{
    getInstance(language);
    const auto packages = manager()->getMapSnapshot(MapKind::Package, false);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto devices = manager()->getMapSnapshot(MapKind::Device, true);
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    const Selection byPackage(*tests, "packageKey", "_" + Base::_KEY);
    const Selection byTest(*links, "testKey", "deviceKey");
    Texts packageTexts, testTexts, deviceTexts;
    // The tests of each package, written whole, stay where the package's element points.
    std::deque<std::string> inners;
    std::vector<Element> elements;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < packages->getObjectCount(); ++i)
    {
        const LocalizeBase& package = packages->getObject(i);
        std::string& inner = inners.emplace_back();
        for (const std::string* key : byPackage.of(package.getKeyValue()))
        {
            const std::string& testKey = *key;
            const LocalizeBase& test = tests->getObject(testKey);
            append(inner, element(testTexts.of(test), test,
                                  linked(byTest, testKey, *devices, deviceTexts)));
        }
        elements.push_back(element(packageTexts.of(package), package,
                                   inner.empty() ? std::vector<const std::string*>()
                                                 : std::vector<const std::string*>{&inner}));
    }
    return document(elements);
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
