/*
 * Keeps the latest map of each kind and rebuilds it from the controller when asked or when it is
 * out of date. A build walks the controller's packages, tests, devices, requests or events, lets
 * ObjectFactory fill a private map, and then publishes it as an immutable shared snapshot under a
 * short lock. Counting enumerations lets a reader tell whether a stored map predates the last one.
 * Request and report builds also run one at a time under mutexes of their own, because requests
 * extend the stored map and reports draw running numbers.
 */
#include "zrm/ObjectManager.h"

#include "zrm/ControllerAccess.h"
#include "zrm/KeyOrder.h"
#include "zrm/Model.h"
#include "zrm/ObjectFactory.h"

#include "marlin/Marlin.h"
#include "tessel/Tessel.h"

#include <algorithm>
#include <set>
#include <unordered_map>

using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;
using namespace VornDiags;

namespace ZRMEngine
{
namespace
{

// These names index both the callback handles and the registration ids, so the constructor, the
// destructor and buildReportMap have to use the same ones.
const char* const EVENTS = "Events";
const char* const RESULTS = "Results";

// The name becomes the tag of a new map, and store files maps by tag, so it is also the name that
// getMap expects.
const char* mapName(MapKind kind)
{
    switch (kind)
    {
    case MapKind::Package:
        return "packageMap";
    case MapKind::Test:
        return "testMap";
    case MapKind::Device:
        return "deviceMap";
    case MapKind::TestOnDevice:
        return "testOnDeviceMap";
    case MapKind::Request:
        return "requestMap";
    case MapKind::Report:
        return "reportMap";
    }
    return "";
}

// Holds the store lock for one copy or replacement.
class StoreLock
{
public:
    explicit StoreLock(Tessel::TesselLock& lock) : m_lock(lock) { m_lock.lock(-1); }
    ~StoreLock() { m_lock.unlock(); }
    // A copied guard would unlock the same lock a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    Tessel::TesselLock& m_lock;
};

std::int32_t packageCount(Controller* controller)
{
    int count = 0;
    controller->getNumberOfDiagPackages(count);
    return count;
}

// Whether the controller reports the request as requeued.
bool isRequeued(Controller* controller, std::int32_t requestId)
{
    int status = 0, passesDone = 0, passesRequested = 0;
    bool stress = false;
    controller->getRequestStatus(static_cast<unsigned int>(requestId), status, passesDone,
                                 passesRequested, stress);
    // 4 is the position of "requeued" in the factory's REQUEST_STATUS table; both places have to
    // change together.
    return status == 4;
}

// Takes over a list the controller allocated and clears the caller's pointer, so it cannot be used
// twice. A null list yields an empty vector, which lets callers loop without a check. Only the
// list is taken over: where the elements are pointers, the caller must own them one by one.
template <typename T>
std::vector<T> takeList(std::vector<T>*& list)
{
    Owned<std::vector<T>> owned(list);
    list = nullptr;
    return owned != nullptr ? std::move(*owned) : std::vector<T>();
}

ObjectFactory* factory()
{
    // The language passed here has no effect once the manager's constructor has created the
    // factory with its own.
    return ObjectFactory::getInstance("en");
}

} // namespace

// ---- DeviceCreationProgress

DeviceCreationProgress::DeviceCreationProgress(std::atomic<std::int32_t>& value,
                                               std::int32_t packageCount)
    : m_value(value), m_packageCount(packageCount),
      m_share(packageCount > 0 ? 100 / packageCount : 0)
{
    // With no packages there is nothing to wait for, so progress goes straight to 100. Otherwise
    // it starts at 0, unless an earlier build already reached 100, which store leaves in place.
    store(packageCount > 0 ? 0 : 100);
}

void DeviceCreationProgress::store(std::int32_t progress)
{
    // One exchange, so a build running alongside cannot take back a 100 another one reached.
    std::int32_t current = m_value.load();
    // A failed exchange reloads current, so the test against 100 is repeated with the latest value
    // before the next attempt.
    while (current != 100 && !m_value.compare_exchange_weak(current, progress))
    {
    }
}

void DeviceCreationProgress::startPackage(std::size_t deviceCount)
{
    // Integer division rounds down: with three packages the share is 33, and four devices advance
    // it by 8 each. With more devices than the share the step is 0, and progress moves only in
    // endPackage.
    m_step = deviceCount > 0 ? m_share / static_cast<std::int32_t>(deviceCount) : 0;
}

void DeviceCreationProgress::deviceCreated()
{
    store(m_value.load() + m_step);
}

void DeviceCreationProgress::endPackage(std::int32_t packageIndex)
{
    // Sets the value from the index, which makes up for the rounding of the steps: three packages
    // end at 33, 66 and 100. The division needs a package count above 0, which holds because it is
    // called from inside the package loop.
    store(packageIndex * 100 / m_packageCount);
}

// ---- ObjectManager

ObjectManager* ObjectManager::s_pInstance = nullptr;

namespace
{
// Guards s_pInstance: the first call may come from any thread, alongside others.
std::mutex& instanceLock()
{
    static std::mutex s_lock;
    return s_lock;
}
} // namespace

// The first call fixes the language. The constructor runs while this mutex is held, so nothing it
// calls may come back to this function, or the thread would block on itself.
ObjectManager* ObjectManager::getInstance(const std::string& language)
{
    std::lock_guard<std::mutex> guard(instanceLock());
    if (s_pInstance == nullptr)
        s_pInstance = new ObjectManager(language);
    return s_pInstance;
}

ObjectManager::ObjectManager(const std::string& language)
    : m_language(checkedLanguage(language)),
      m_mapLock(new Tessel::TesselLock(Tessel::TesselConstants::mSconlDefaultLockTimeOut))
{
    // Comes first, so that the factory gets the manager's language; whichever call creates the
    // factory decides it.
    ObjectFactory::getInstance(m_language);
    Controller* controller = getController();
    // The result is only kept; registration goes on whatever it is.
    m_initializeResult = controller->initialize("tessel.cfg");
    auto results = std::make_unique<Tessel::CallBackObject>();
    int resultsId = 0;
    // The controller gets the raw address; moving the unique_ptr into the map afterwards does not
    // move the object, so that address stays valid.
    controller->registerForDiagResults(results.get(), resultsId);
    m_callBackObjects[RESULTS] = std::move(results);
    m_registrationIds[RESULTS] = resultsId;
    auto events = std::make_unique<Tessel::CallBackObject>();
    int eventsId = 0;
    controller->registerForDiagEvents(events.get(), eventsId);
    m_callBackObjects[EVENTS] = std::move(events);
    m_registrationIds[EVENTS] = eventsId;
    ZRMInterface::Report::resetSequence();
    // -1 stands for no device build so far; the first build replaces it with 0, or with 100 if
    // there are no packages.
    m_deviceCreationProgress.store(-1);
}

ObjectManager::~ObjectManager()
{
    // The order matters: the controller is shut down and deleted before the handles it points to,
    // and the factory goes before the shared manager pointer is cleared.
    Controller* controller = getController();
    controller->shutDown();
    delete controller;
    // The controller kept pointers to the handles until it was shut down.
    m_callBackObjects.erase(EVENTS);
    m_callBackObjects.erase(RESULTS);
    delete ObjectFactory::getInstance("en");
    std::lock_guard<std::mutex> guard(instanceLock());
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void ObjectManager::enumerateAll()
{
    getController()->enumerateAllPackages();
    // Counted only after the enumeration has returned, so a map whose build began while it was
    // running carries the older number and is rebuilt at the next request.
    ++m_enumerations;
}

void ObjectManager::enumerateByPackageClass(const std::vector<std::string>& deviceClasses)
{
    getController()->enumerateByPackageClass(deviceClasses);
    ++m_enumerations;
}

std::int32_t ObjectManager::getEnumerationProgress() const
{
    int progress = 0;
    getController()->getEnumerationProgress(progress);
    return progress;
}

std::int32_t ObjectManager::getDeviceCreationProgress() const
{
    return m_deviceCreationProgress.load();
}

// For maps that do not come from a build over the packages; they are marked with the present
// enumeration count.
std::shared_ptr<const Map> ObjectManager::store(Map map)
{
    return store(std::move(map), m_enumerations.load());
}

// Publishes a map under its tag. The snapshot is made before locking, so the lock covers only the
// exchange of pointers and the build mark. Readers that hold the previous snapshot keep it
// unchanged.
std::shared_ptr<const Map> ObjectManager::store(Map map, std::uint64_t enumerations)
{
    auto snapshot = std::make_shared<const Map>(std::move(map));
    std::shared_ptr<const Map> replaced;
    {
        StoreLock lock(*m_mapLock);
        auto& entry = m_maps[snapshot->getTag()];
        replaced = std::move(entry);
        entry = snapshot;
        m_builtAfter[snapshot->getTag()] = enumerations;
    }
    return snapshot; // the replaced map is released outside the lock
}

void ObjectManager::setMap(const Map& map)
{
    store(map);
}

// Returns whatever is stored, even if it is out of date. An unknown name gives a shared empty map
// rather than null, so callers can dereference the result at once.
std::shared_ptr<const Map> ObjectManager::getStoredMap(const std::string& name) const
{
    {
        StoreLock lock(*m_mapLock);
        auto found = m_maps.find(name);
        if (found != m_maps.end())
            return found->second;
    }
    static const auto s_none = std::make_shared<const Map>(Map::_EMPTY_Map);
    return s_none;
}

// Gives null when the map is absent, empty or outdated, which makes getMapSnapshot build it.
// Because empty counts as absent, an empty map is built again at every request.
std::shared_ptr<const Map> ObjectManager::getCurrentMap(MapKind kind) const
{
    const std::string name = mapName(kind);
    // Requests and reports do not depend on what an enumeration finds, so a new one does not make
    // them outdated.
    const bool fromEnumeration = kind != MapKind::Request && kind != MapKind::Report;
    const std::uint64_t enumerations = m_enumerations.load();
    StoreLock lock(*m_mapLock);
    auto found = m_maps.find(name);
    if (found == m_maps.end() || found->second->isEmpty())
        return nullptr;
    // A map built before the last enumeration ended may lack what it found.
    if (fromEnumeration && m_builtAfter.at(name) < enumerations)
        return nullptr;
    return found->second;
}

Map ObjectManager::getMap(const std::string& name) const
{
    return *getStoredMap(name);
}

// With refresh set the map is built anew even if the stored one is current. Without it the stored
// snapshot is preferred, and the caller cannot tell which of the two happened.
std::shared_ptr<const Map> ObjectManager::getMapSnapshot(MapKind kind, bool refresh)
{
    if (!refresh)
    {
        auto stored = getCurrentMap(kind);
        if (stored != nullptr)
            return stored;
    }
    switch (kind)
    {
    case MapKind::Package:
        return buildPackageMap();
    case MapKind::Test:
        return buildTestMap();
    case MapKind::Device:
        return buildDeviceMap();
    case MapKind::TestOnDevice:
        return buildTestOnDeviceMap();
    case MapKind::Request:
        return buildRequestMap();
    case MapKind::Report:
        return buildReportMap();
    }
    return getStoredMap(mapName(kind));
}

// Returns a copy that the caller may change freely; getMapSnapshot avoids the copying.
Map ObjectManager::getPackageMap(bool refresh)
{
    return *getMapSnapshot(MapKind::Package, refresh);
}
Map ObjectManager::getTestMap(bool refresh)
{
    return *getMapSnapshot(MapKind::Test, refresh);
}
Map ObjectManager::getDeviceMap(bool refresh)
{
    return *getMapSnapshot(MapKind::Device, refresh);
}
Map ObjectManager::getTestOnDeviceMap(bool refresh)
{
    return *getMapSnapshot(MapKind::TestOnDevice, refresh);
}
Map ObjectManager::getRequestMap(bool refresh)
{
    return *getMapSnapshot(MapKind::Request, refresh);
}
Map ObjectManager::getReportMap(bool refresh)
{
    return *getMapSnapshot(MapKind::Report, refresh);
}

std::shared_ptr<const Map> ObjectManager::buildPackageMap()
{
    // Read before the controller is asked: if an enumeration ends during the build, the map is
    // stored with the older count and is treated as outdated instead of hiding the new packages.
    const std::uint64_t enumerations = m_enumerations.load();
    Map map(mapName(MapKind::Package));
    const std::int32_t count = packageCount(getController());
    for (std::int32_t p = 1; p <= count; ++p)
        factory()->createPackage(p, map);
    return store(std::move(map), enumerations);
}

std::shared_ptr<const Map> ObjectManager::buildTestMap()
{
    const std::uint64_t enumerations = m_enumerations.load();
    Map map(mapName(MapKind::Test));
    Controller* controller = getController();
    const std::int32_t count = packageCount(controller);
    for (std::int32_t p = 1; p <= count; ++p)
    {
        factory()->findPackage(p); // the package map is stored before the first test
        std::vector<int>* raw = nullptr;
        controller->getTestIdList(p, raw);
        for (int testId : takeList(raw))
            factory()->createTest(p, testId, map);
    }
    return store(std::move(map), enumerations);
}

// The only build that reports progress, through a value that other threads can poll with
// getDeviceCreationProgress.
std::shared_ptr<const Map> ObjectManager::buildDeviceMap()
{
    const std::uint64_t enumerations = m_enumerations.load();
    Map map(mapName(MapKind::Device));
    Controller* controller = getController();
    const std::int32_t count = packageCount(controller);
    DeviceCreationProgress progress(m_deviceCreationProgress, count);
    for (std::int32_t p = 1; p <= count; ++p)
    {
        std::vector<int>* raw = nullptr;
        controller->getDeviceIdList(p, raw);
        const std::vector<int> deviceIds = takeList(raw);
        progress.startPackage(deviceIds.size());
        for (int deviceId : deviceIds)
        {
            factory()->createDevice(p, deviceId, map);
            // Advances even if createDevice added nothing, since the step was computed from the
            // number of ids.
            progress.deviceCreated();
        }
        progress.endPackage(p);
    }
    return store(std::move(map), enumerations);
}

// Links each test to the devices the controller lists as valid for it. The number of links is
// tests times devices, so the work per link is kept small: devices are looked up once per package,
// and most links are copied from a pattern. The links are collected first and entered into the map
// at the end, sorted by key.
std::shared_ptr<const Map> ObjectManager::buildTestOnDeviceMap()
{
    const std::uint64_t enumerations = m_enumerations.load();
    Map map(mapName(MapKind::TestOnDevice));
    Controller* controller = getController();
    const std::int32_t count = packageCount(controller);
    // A link needs only the tag and key of its device: read in place, never copied.
    const auto devices = getMapSnapshot(MapKind::Device, false);
    std::vector<LocalizeBase> links; // moved in, never copied
    static const std::string s_deviceIndexName("deviceIndexInPackage");
    std::string linkKey; // the key of a link built from a pattern, its room kept
    for (std::int32_t p = 1; p <= count; ++p)
    {
        // The device of each id of the package, looked up once for all its tests, with its
        // own key and tag (read once, not at every link).
        struct LinkedDevice
        {
            ZRMInterface::Device object;
            const std::string* key;
            const std::string* tag;
        };
        std::unordered_map<int, LinkedDevice> linkedDevices;
        const auto deviceOf = [&](int deviceId) -> const LinkedDevice&
        {
            auto found = linkedDevices.find(deviceId);
            if (found != linkedDevices.end())
                return found->second;
            Tessel::DiagDevice* device = nullptr;
            controller->getDevice(p, deviceId, device);
            const DeviceEnum::IDevice* description =
                device != nullptr ? device->getIDevice() : nullptr;
            // Refers into the devices snapshot or to the shared empty object. A device missing
            // from the map therefore yields a link without a device key instead of being dropped.
            const LocalizeBase& stored =
                description != nullptr ? devices->getObject(ObjectFactory::deviceKey(*description))
                                       : LocalizeBase::_EMPTY_LocalizeBase;
            LinkedDevice& linked =
                linkedDevices
                    .emplace(deviceId, LinkedDevice{ZRMInterface::Device(LocalizeBase(
                                                        stored.getKeyValue(), stored.getTag())),
                                                    nullptr, nullptr})
                    .first->second;
            // Set only after emplace, since they point into the object inside the table. An
            // unordered_map does not move its elements when it grows, so these pointers and the
            // returned reference stay valid while later devices are added.
            linked.key = &linked.object.getKeyValue();
            linked.tag = &linked.object.getTag();
            return linked;
        };
        std::vector<int>* rawTests = nullptr;
        controller->getTestIdList(p, rawTests);
        for (int testId : takeList(rawTests))
        {
            const ZRMInterface::Test test(factory()->findTest(p, testId));
            std::vector<int>* rawDevices = nullptr;
            controller->getValidDeviceIdList(p, testId, rawDevices);
            // The test's first link to a device with a key: the later links to devices of
            // its tag have the same attributes, so each is a copy of it with the device's
            // values set in the order in which a new link sets them.
            std::unique_ptr<LocalizeBase> pattern;
            std::string patternTag;
            std::string patternKeyName; // patternTag + _KEY
            const std::string& testKey = test.getKeyValue();
            for (int deviceId : takeList(rawDevices))
            {
                const LinkedDevice& device = deviceOf(deviceId);
                const std::string& deviceKey = *device.key;
                // The tag names the device key attribute and an empty key adds none, so only a
                // device with a key and the pattern's tag gives a link of the same shape.
                if (pattern != nullptr && !deviceKey.empty() && *device.tag == patternTag)
                {
                    LocalizeBase object(*pattern);
                    object.setAttribute(patternKeyName, deviceKey);
                    // Written over the pattern's key, which has room for most.
                    linkKey.assign(testKey)
                        .append(ZRMInterface::Base::_SEPARATOR)
                        .append(deviceKey);
                    // Must equal the key that the Association constructor forms from test and
                    // device, or links from the two paths would not match on lookup.
                    object.setKeyValue(linkKey);
                    object.setAttribute(s_deviceIndexName, decimal(deviceId));
                    links.push_back(std::move(object));
                    continue;
                }
                // The full construction, used for the first device with a key, for devices without
                // a key and for those with another tag.
                ZRMInterface::TestOnDevice object(test, device.object, "testOnDevice");
                object.setAttribute(s_deviceIndexName, decimal(deviceId));
                if (pattern == nullptr && !deviceKey.empty())
                {
                    // A copy, because the object itself is moved into links below.
                    pattern = std::make_unique<LocalizeBase>(object);
                    patternTag = *device.tag;
                    patternKeyName = patternTag + ZRMInterface::Base::_KEY;
                }
                links.push_back(std::move(object));
            }
        }
    }
    // Entered in key order, each at the end of the map; of equal keys the last one stays,
    // as when each replaces the one before.
    std::vector<const std::string*> keys;
    keys.reserve(links.size());
    // Pointers into links, so the vector must not grow or be reordered until the order has been
    // worked out.
    for (const LocalizeBase& link : links)
        keys.push_back(&link.getKeyValue());
    // The order is computed once, before the first pass of the loop, so moving the links out
    // afterwards does not affect it.
    for (std::size_t index : keyOrder(keys))
        map.setObject(std::move(links[index]));
    return store(std::move(map), enumerations);
}

std::shared_ptr<const Map> ObjectManager::buildRequestMap()
{
    // Reading the stored map, extending it and storing it again has to be one step; otherwise a
    // request that queueTest stores in between would be lost. The mutex is not recursive, so
    // nothing called from here may ask for the request map to be rebuilt.
    std::lock_guard<std::mutex> build(m_requestBuildLock);
    const auto stored = getStoredMap(mapName(MapKind::Request));
    // Starts from the stored map, so requests that the controller no longer lists stay available.
    Map working = stored->isEmpty() ? Map(mapName(MapKind::Request)) : *stored;

    Controller* controller = getController();
    std::vector<unsigned int>* raw = nullptr;
    controller->getRequestIdList(raw);
    std::set<std::string> listed;
    for (unsigned int id : takeList(raw))
    {
        const auto requestId = static_cast<std::int32_t>(id);
        listed.insert(decimal(requestId));
        if (working.getObject(decimal(requestId)).isEmpty())
            factory()->createRequest(requestId, working);
    }
    // Stored once before the re-reading below, so that lookups running alongside already find the
    // new requests.
    store(working);

    // Re-read what is still running, and a completed request that the controller still
    // lists and reports as requeued; a replacement keeps its key, so indexes stay.
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < working.getObjectCount(); ++i)
    {
        const LocalizeBase& object = working.getObject(i);
        // Read before createRequest replaces the entry that object refers to. The listing is
        // checked ahead of isRequeued, so the controller is not asked about completed requests it
        // has dropped.
        const std::int32_t requestId = readDecimal(object.getKeyValue());
        if (object.getAttribute("isComplete") == "false" ||
            (listed.count(object.getKeyValue()) != 0 && isRequeued(controller, requestId)))
            factory()->createRequest(requestId, working);
    }
    return store(std::move(working));
}

std::shared_ptr<const Map> ObjectManager::buildReportMap()
{
    // One pull at a time: the events of a pass are numbered before its result and
    // stored in the same document as it.
    std::lock_guard<std::mutex> build(m_reportBuildLock);
    // Starts empty, unlike the request map, so the stored reports are those of the latest pull
    // alone.
    Map map(mapName(MapKind::Report));
    Controller* controller = getController();
    std::vector<Diag::DiagnosticEvent*>* events = nullptr;
    controller->getDiagnosticEvents(m_registrationIds[EVENTS], events);
    for (Diag::DiagnosticEvent* event : takeList(events))
    {
        Owned<Diag::DiagnosticEvent> owned(event);
        factory()->createReport(*owned, map);
    }
    // Pulled after the events because numbers are drawn in order of creation: on a fresh sequence,
    // two events and one result get 1, 2 and 3.
    std::vector<Diag::DiagnosticResult*>* results = nullptr;
    controller->getDiagnosticResults(m_registrationIds[RESULTS], results);
    for (Diag::DiagnosticResult* result : takeList(results))
    {
        Owned<Diag::DiagnosticResult> owned(result);
        factory()->createReport(*owned, map);
    }
    return store(std::move(map));
}

unsigned int ObjectManager::queueTest(std::int32_t packageIndex, unsigned int deviceNumber,
                                      const std::vector<int>& testIds,
                                      Diag::DiagnosticSettings& settings, const QueuedModes& modes)
{
    // Held from before the controller learns of the request until it is stored, so a rebuild
    // started by createReport waits here and then finds the entry.
    std::lock_guard<std::mutex> build(m_requestBuildLock);
    unsigned int id = 0;
    getController()->queueTest(packageIndex, deviceNumber, testIds, &settings,
                               settings.getHaltOnError(), id);
    // An id of 0 means that nothing was queued; no modes or map entry are recorded, and the caller
    // gets the 0.
    if (id != 0)
    {
        {
            // Recorded before createRequest, which reads the modes back for the new entry. The
            // inner scope releases this mutex first, since getQueuedModes takes it again on the
            // same thread.
            std::lock_guard<std::mutex> guard(m_modesLock);
            m_queuedModes[static_cast<std::int32_t>(id)] = modes;
        }
        // In the stored request map before any other rebuild or lookup can look for it.
        const auto stored = getStoredMap(mapName(MapKind::Request));
        Map working = stored->isEmpty() ? Map(mapName(MapKind::Request)) : *stored;
        if (working.getObject(decimal(static_cast<std::int32_t>(id))).isEmpty())
        {
            factory()->createRequest(static_cast<std::int32_t>(id), working);
            store(std::move(working));
        }
    }
    return id;
}

// Copies the modes out under the lock, so the caller holds no reference into the table. For an
// unknown request it returns false and leaves modes as it was.
bool ObjectManager::getQueuedModes(std::int32_t requestId, QueuedModes& modes) const
{
    std::lock_guard<std::mutex> guard(m_modesLock);
    auto found = m_queuedModes.find(requestId);
    if (found == m_queuedModes.end())
        return false;
    modes = found->second;
    return true;
}

} // namespace ZRMEngine
