// The controller's inside: loaded packages, enumeration, requests on worker threads and the
// queues of events and results per registration.
#ifndef TESSEL_CONTROLLER_H
#define TESSEL_CONTROLLER_H

#include "tessel/Simulation.h"
#include "tessel/Tessel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace VornDiags
{
namespace Tessel
{
namespace Internal
{

class PackageObject;

class DeviceObject : public DiagDevice, public DeviceEnum::IDevice
{
public:
    explicit DeviceObject(const Simulation::Device& d) : m_d(d) {}

    DeviceEnum::IDevice* getIDevice() const override { return const_cast<DeviceObject*>(this); }
    const char* getDeviceParentLocation() const override { return text(m_d.parentLocation); }
    const char* getDeviceLocation() const override { return text(m_d.location); }
    const char* getDeviceName() const override { return text(m_d.name); }
    const char* getDeviceDescription() const override { return text(m_d.description); }
    const char* getDeviceAdditionalHWInfo() const override { return text(m_d.additionalInfo); }
    const char* getDeviceClass() const override { return text(m_d.deviceClass); }
    int getDeviceType() const override { return m_d.type; }
    void getCharacteristicKeys(std::vector<std::string>& keys) const override;
    bool getCharacteristic(const std::string& key, char*& value) const override;

    const Simulation::Device& description() const { return m_d; }

private:
    static const char* text(const Simulation::Text& t) { return t ? t->c_str() : nullptr; }
    // Part of its package's description, which lives as long as the package object that
    // owns this one.
    const Simulation::Device& m_d;
};

class TestObject : public PackageTestInfo
{
public:
    TestObject(const Simulation::Test& t, std::vector<int> validDeviceIds)
        : m_t(t), m_validDeviceIds(std::move(validDeviceIds))
    {
    }
    const char* getTestName() const override { return m_t.name ? m_t.name->c_str() : nullptr; }
    const char* getTestDesc() const override
    {
        return m_t.description ? m_t.description->c_str() : nullptr;
    }
    bool getTestDisable() const override { return m_t.disabled; }

    const Simulation::Test& description() const { return m_t; }
    bool hasCapability(const char* word) const;
    const Simulation::Behaviour& behaviourOn(int deviceId) const;
    // The ids of the package's devices that the test runs on, in the package's order (what
    // getValidDeviceIdList hands out once the package is enumerated).
    const std::vector<int>& validDeviceIds() const { return m_validDeviceIds; }

private:
    const Simulation::Test& m_t; // as m_d of a device
    const std::vector<int> m_validDeviceIds;
};

class PackageObject : public DiagnosticPackage
{
public:
    explicit PackageObject(Simulation::Package p);
    // Its objects and indexes point into its own description.
    PackageObject(const PackageObject&) = delete;
    PackageObject& operator=(const PackageObject&) = delete;
    const char* getPackageBaseName() const override { return m_p.baseName.c_str(); }
    const char* getPackageName() const override { return m_p.name ? m_p.name->c_str() : nullptr; }
    const char* getPackageDesc() const override
    {
        return m_p.description ? m_p.description->c_str() : nullptr;
    }

    const Simulation::Package& description() const { return m_p; }
    TestObject* test(int id) const;
    DeviceObject* device(int id) const;
    // The text of token in language, or null.
    const std::string* localizedString(std::string_view language, std::string_view token) const;
    const std::vector<std::unique_ptr<DeviceObject>>& devices() const { return m_devices; }
    const std::vector<std::unique_ptr<TestObject>>& tests() const { return m_tests; }

    // Guarded by the controller's mutex.
    bool m_enumerated = false;

private:
    const Simulation::Package m_p;
    std::vector<std::unique_ptr<TestObject>> m_tests;
    std::vector<std::unique_ptr<DeviceObject>> m_devices;
    // The devices by id, the first of equal ids first (an installed machine may repeat one).
    std::vector<std::pair<int, DeviceObject*>> m_devicesById;
    // The texts of m_p.strings by language and token, found without copying the caller's
    // texts into keys.
    std::vector<
        std::pair<std::string_view, std::unordered_map<std::string_view, const std::string*>>>
        m_strings;
};

enum RequestStatus
{
    REQUEST_WAIT = 0,
    REQUEST_RUNNING = 1,
    REQUEST_COMPLETED = 2,
    REQUEST_ABORTED = 3
};

class RequestObject : public TestRequest
{
public:
    RequestObject(unsigned int id, int packageIndex, PackageObject* package, DeviceObject* device,
                  std::vector<int> testIds, const Diag::DiagnosticSettings& settings,
                  bool haltOnError);

    DiagnosticPackage* getDiagPackageRef() const override { return m_package; }
    DiagDevice* getDiagDeviceRef() const override { return m_device; }
    std::vector<int> getTestIdList() const override { return m_testIds; }
    Diag::DiagnosticSettings* getDiagnosticSettings() const override
    {
        return const_cast<Diag::DiagnosticSettings*>(&m_settings);
    }
    time_t getTestRequestStartTime() const override { return m_startTime.load(); }

    const unsigned int m_id;
    const int m_packageIndex;
    PackageObject* const m_package;
    DeviceObject* const m_device;
    const std::vector<int> m_testIds;
    const Diag::DiagnosticSettings m_settings;
    const bool m_haltOnError;
    bool m_abortable = false;
    bool m_suspendable = false;
    std::atomic<time_t> m_startTime{0};

    // Guarded by the controller's mutex.
    int m_status = REQUEST_WAIT;
    int m_pass = 0;
    double m_passElapsed = 0;
    double m_passDuration = 0;
    // While the thread sleeps towards the end of a pass: since when.
    bool m_ticking = false;
    std::chrono::steady_clock::time_point m_tickStart;
    bool m_suspended = false;
    bool m_abortRequested = false;
    bool m_finished = false; // its thread has nothing more to do
    std::thread m_thread;
};

struct Registration
{
    bool results = false;
    const CallBackObject* handle = nullptr; // never dereferenced
    std::deque<std::shared_ptr<const Diag::DiagnosticEvent>> pendingEvents;
    std::deque<std::shared_ptr<const Diag::DiagnosticResult>> pendingResults;
};

class Controller : public DiagnosticController
{
public:
    Controller();
    ~Controller() override;

    int initialize(const char* configFile) override;
    int shutDown() override;
    int registerForDiagResults(CallBackObject* handle, int& registrationId) override;
    int registerForDiagEvents(CallBackObject* handle, int& registrationId) override;
    int enumerateAllPackages() override;
    int enumerateByPackageClass(const std::vector<std::string>& deviceClasses) override;
    int getEnumerationProgress(int& progress) override;
    int getNumberOfDiagPackages(int& count) override;
    int getDiagPackage(int packageIndex, DiagnosticPackage*& package) override;
    int getPackageToken(int packageIndex, const char* tokenName, char*& value) override;
    int getTestIdList(int packageIndex, std::vector<int>*& testIds) override;
    int getTest(int packageIndex, int testId, PackageTestInfo*& test) override;
    int getTestToken(int packageIndex, int testId, const char* tokenName, char*& value) override;
    int getDeviceIdList(int packageIndex, std::vector<int>*& deviceIds) override;
    int getValidDeviceIdList(int packageIndex, int testId, std::vector<int>*& deviceIds) override;
    int getDevice(int packageIndex, int deviceId, DiagDevice*& device) override;
    int getDeviceStatus(int packageIndex, int deviceId, unsigned int& statusCode) override;
    int getDeviceStatusToken(int packageIndex, unsigned int statusCode, char*& token) override;
    int getLocalizedString(int packageIndex, const char* language, const char* token,
                           char*& text) override;
    int getLocalizedMessage(int packageIndex, const char* language, const char* token,
                            const std::vector<std::string>& parameters, char*& text) override;
    int getMessageToken(int packageIndex, int eventType, unsigned int eventCode,
                        char*& token) override;
    int queueTest(int packageIndex, unsigned int deviceId, const std::vector<int>& testIds,
                  Diag::DiagnosticSettings* settings, bool haltOnError,
                  unsigned int& requestId) override;
    int getRequestIdList(std::vector<unsigned int>*& requestIds) override;
    int getTestRequest(unsigned int requestId, TestRequest*& request) override;
    int getRequestStatus(unsigned int requestId, int& status, int& passesDone, int& passesRequested,
                         bool& stressMode) override;
    int getDiagnosticProgress(unsigned int requestId, int& percent) override;
    int getDiagnosticStatus(unsigned int requestId, int& status) override;
    int abortTest(unsigned int requestId) override;
    int suspendTest(unsigned int requestId) override;
    int resumeTest(unsigned int requestId) override;
    int getDiagnosticEvents(int registrationId,
                            std::vector<Diag::DiagnosticEvent*>*& events) override;
    int getDiagnosticResults(int registrationId,
                             std::vector<Diag::DiagnosticResult*>*& results) override;

    // For the test seam.
    bool idle();
    void wake();

private:
    int loadFromConfig(const std::string& configFile,
                       std::vector<std::unique_ptr<PackageObject>>& loaded);
    int enumerate(const std::vector<std::string>* deviceClasses, const std::string& call);
    PackageObject* packageLocked(int packageIndex) const;
    RequestObject* requestLocked(unsigned int requestId) const;
    double waitTick(std::unique_lock<std::mutex>& lock, double simulatedSecondsLeft);
    void runRequest(RequestObject* r);
    void runPasses(std::unique_lock<std::mutex>& lock, RequestObject* r);
    void finishRequest(RequestObject* r, int status);
    // Simulated seconds of the current pass done, counting the wait in progress.
    static double passElapsedLocked(const RequestObject& r);
    // Adds the wait in progress to the pass and ends it.
    static void settleTickLocked(RequestObject* r);
    void publishPass(RequestObject* r, int pass, time_t start);
    void journal(const std::string& line);
    void stopWorkers();
    void closeJournal();
    void reapThreads();

    std::mutex m_mutex; // guards everything below but the journal and the progress
    std::condition_variable m_cv;
    bool m_initialized = false;
    std::atomic<bool> m_stopping{false};
    std::vector<std::unique_ptr<PackageObject>> m_packages;
    std::vector<std::unique_ptr<PackageObject>> m_retired; // handed out, kept to the end
    std::map<unsigned int, std::unique_ptr<RequestObject>> m_requests;
    std::map<std::pair<int, int>, std::deque<RequestObject*>> m_deviceQueues;
    unsigned int m_nextRequestId = 1;
    std::map<int, Registration> m_registrations;
    int m_nextRegistrationId = 1;

    std::mutex m_enumerationMutex; // one enumeration at a time
    std::atomic<int> m_progress{0};

    std::mutex m_journalMutex;
    FILE* m_journalFile = nullptr;
};

// The controller that getInstance created, or null.
Controller* currentController();
// Called first thing by a controller being deleted, so that the seam no longer reaches it.
void forgetController(DiagnosticController* controller);

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags

#endif
