// The object manager: the library's one connection to the diagnostic controller and the
// store of the six object maps built from it.
#ifndef ZRM_OBJECTMANAGER_H
#define ZRM_OBJECTMANAGER_H

#include "zrm/KeyedObjects.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VornDiags
{
namespace Diag
{
class DiagnosticSettings;
}
namespace Tessel
{
class CallBackObject;
class TesselLock;
} // namespace Tessel
} // namespace VornDiags

namespace ZRMInterface
{
class InterfaceManager;
}

namespace ZRMEngine
{

enum class MapKind
{
    Package,
    Test,
    Device,
    TestOnDevice,
    Request,
    Report
};

// The modes a request was queued with, which the controller does not report back.
struct QueuedModes
{
    bool quickMode = true;
    bool reportStatus = true;
    bool logEvents = true;
};

// Progress of one device-map build over packageCount packages, written to value: 0 at
// the start (unless it is 100 already), a share per device, k * 100 / count after package
// k, exactly 100 at the end, never changed again once 100.
class DeviceCreationProgress
{
public:
    DeviceCreationProgress(std::atomic<std::int32_t>& value, std::int32_t packageCount);
    void startPackage(std::size_t deviceCount);
    void deviceCreated();
    void endPackage(std::int32_t packageIndex);

private:
    void store(std::int32_t progress);

    std::atomic<std::int32_t>& m_value;
    std::int32_t m_packageCount;
    std::int32_t m_share;
    std::int32_t m_step = 0;
};

class ObjectManager
{
public:
    // The one object manager, created with language on the first call (which starts the
    // controller); later arguments are ignored.
    static ObjectManager* getInstance(const std::string& language);
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // Block until the controller has enumerated.
    void enumerateAll();
    void enumerateByPackageClass(const std::vector<std::string>& deviceClasses);
    std::int32_t getEnumerationProgress() const;
    // -1 before the first device-map build, then 0 to 100.
    std::int32_t getDeviceCreationProgress() const;

    // What the controller answered to initialize: 0 when it started.
    int getInitializeResult() const { return m_initializeResult; }

    void setMap(const ZRMInterface::Map& map);
    // A copy of the stored map of that name, or of the empty map.
    ZRMInterface::Map getMap(const std::string& name) const;

    // Without refresh the stored map when it holds objects; otherwise rebuilt and stored.
    ZRMInterface::Map getPackageMap(bool refresh);
    ZRMInterface::Map getTestMap(bool refresh);
    ZRMInterface::Map getDeviceMap(bool refresh);
    ZRMInterface::Map getTestOnDeviceMap(bool refresh);
    ZRMInterface::Map getRequestMap(bool refresh);
    ZRMInterface::Map getReportMap(bool refresh);

    // The same maps as immutable snapshots: a later rebuild replaces the stored snapshot
    // and never changes one that a reader holds.
    std::shared_ptr<const ZRMInterface::Map> getMapSnapshot(MapKind kind, bool refresh);
    std::shared_ptr<const ZRMInterface::Map> getStoredMap(const std::string& name) const;

    // Queues on the controller and remembers the modes under the new id before any
    // request-map rebuild can list it. Returns the id, 0 when nothing was queued.
    unsigned int queueTest(std::int32_t packageIndex, unsigned int deviceNumber,
                           const std::vector<int>& testIds,
                           VornDiags::Diag::DiagnosticSettings& settings, const QueuedModes& modes);
    bool getQueuedModes(std::int32_t requestId, QueuedModes& modes) const;

private:
    friend class ZRMInterface::InterfaceManager;
    explicit ObjectManager(const std::string& language);
    ~ObjectManager();

    std::shared_ptr<const ZRMInterface::Map> store(ZRMInterface::Map map);
    // Stores a map whose build began when m_enumerations had that value.
    std::shared_ptr<const ZRMInterface::Map> store(ZRMInterface::Map map,
                                                   std::uint64_t enumerations);
    // The stored map when it holds objects and, for the maps made from what the
    // enumeration found, was built after the last enumeration ended; else null.
    std::shared_ptr<const ZRMInterface::Map> getCurrentMap(MapKind kind) const;
    std::shared_ptr<const ZRMInterface::Map> buildPackageMap();
    std::shared_ptr<const ZRMInterface::Map> buildTestMap();
    std::shared_ptr<const ZRMInterface::Map> buildDeviceMap();
    std::shared_ptr<const ZRMInterface::Map> buildTestOnDeviceMap();
    std::shared_ptr<const ZRMInterface::Map> buildRequestMap();
    std::shared_ptr<const ZRMInterface::Map> buildReportMap();

    std::string m_language;
    std::map<std::string, std::shared_ptr<const ZRMInterface::Map>> m_maps;
    // Per stored map, how many enumerations had ended when its build began (m_mapLock).
    std::map<std::string, std::uint64_t> m_builtAfter;
    // Enumerations ended so far.
    std::atomic<std::uint64_t> m_enumerations{0};
    std::unique_ptr<VornDiags::Tessel::TesselLock> m_mapLock;
    std::map<std::string, std::unique_ptr<VornDiags::Tessel::CallBackObject>> m_callBackObjects;
    std::map<std::string, std::int32_t> m_registrationIds;
    std::atomic<std::int32_t> m_deviceCreationProgress{-1};
    int m_initializeResult = 0;

    // Serialises request-map rebuilds and queueing, so that no rebuild overwrites a newer
    // one and a request just queued is never lost.
    std::mutex m_requestBuildLock;
    // Serialises report-map rebuilds: each pull is numbered and stored as one document.
    std::mutex m_reportBuildLock;
    mutable std::mutex m_modesLock;
    std::map<std::int32_t, QueuedModes> m_queuedModes;

    static ObjectManager* s_pInstance;
};

} // namespace ZRMEngine

#endif
