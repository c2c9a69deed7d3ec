// libtessel: the diagnostic controller. It loads diagnostic packages, enumerates their
// devices, runs queued test requests on worker threads of its own and hands back events
// and results.
//
// Conventions of every operation below:
// - Results come through out-parameters; the return value is 0 on success and non-zero
//   otherwise, and callers are free to ignore it.
// - Texts, id lists, events and results handed out through pointer out-parameters are
//   the caller's: texts (char*) are released with delete[], lists, events and results
//   with delete (see marlin/Marlin.h). A null pointer means "none"; an out-pointer is set
//   to null when there is nothing to hand out.
// - Objects handed out by pointer (packages, tests, devices, requests) stay the
//   controller's and live until shutDown.
// - Packages count from 1; index 0 and indexes above the count name no package.
// - Every operation may be called from several threads at once.
#ifndef TESSEL_TESSEL_H
#define TESSEL_TESSEL_H

#include "marlin/Marlin.h"

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace VornDiags
{
namespace Tessel
{

struct TesselConstants
{
    // Milliseconds a TesselLock waits by default.
    static const int mSconlDefaultLockTimeOut;
};

// A mutual-exclusion lock with a time-out. lock(-1) waits until the lock is held;
// lock(ms) waits at most ms milliseconds, lock() the lock's default time-out. Returns 0
// when the lock is now held by the caller, non-zero on time-out. Not recursive.
class TesselLock
{
public:
    explicit TesselLock(int defaultTimeOutMs = TesselConstants::mSconlDefaultLockTimeOut);
    virtual ~TesselLock();
    TesselLock(const TesselLock&) = delete;
    TesselLock& operator=(const TesselLock&) = delete;

    int lock();
    int lock(int timeOutMs);
    int unlock();

private:
    std::timed_mutex m_mutex;
    int m_defaultTimeOut;
};

// A registration handle for events or results. The controller only keeps its address
// and never reaches through it, so its owner may delete it before or after shutDown.
class CallBackObject
{
public:
    CallBackObject();
    virtual ~CallBackObject();
};

class DiagnosticPackage
{
public:
    virtual ~DiagnosticPackage();
    // The package's base name (its identity), and the tokens of its name and description.
    virtual const char* getPackageBaseName() const = 0;
    virtual const char* getPackageName() const = 0;
    virtual const char* getPackageDesc() const = 0;
};

class PackageTestInfo
{
public:
    virtual ~PackageTestInfo();
    // Tokens of the test's name and description.
    virtual const char* getTestName() const = 0;
    virtual const char* getTestDesc() const = 0;
    virtual bool getTestDisable() const = 0;
};

class DiagDevice
{
public:
    virtual ~DiagDevice();
    virtual DeviceEnum::IDevice* getIDevice() const = 0;
};

class TestRequest
{
public:
    virtual ~TestRequest();
    virtual DiagnosticPackage* getDiagPackageRef() const = 0;
    virtual DiagDevice* getDiagDeviceRef() const = 0;
    virtual std::vector<int> getTestIdList() const = 0;
    virtual Diag::DiagnosticSettings* getDiagnosticSettings() const = 0;
    // Framework-clock seconds (SysUtil::now) when the request started running; 0 before.
    virtual time_t getTestRequestStartTime() const = 0;
};

class DiagnosticController
{
public:
    // The one controller of the process; after it is deleted the next call creates a fresh
    // one. The test seam is tessel/Simulation.h.
    static DiagnosticController* getInstance();
    virtual ~DiagnosticController();

    // Reads the configuration file (relative to the working directory) and loads the
    // packages it names. Non-zero when the file or the package directory cannot be read
    // or no package loaded.
    virtual int initialize(const char* configFile) = 0;
    // Stops the workers and forgets the registrations; handles are not touched again.
    virtual int shutDown() = 0;
    virtual int registerForDiagResults(CallBackObject* handle, int& registrationId) = 0;
    virtual int registerForDiagEvents(CallBackObject* handle, int& registrationId) = 0;

    // Enumeration blocks until done; progress (0-100) may be polled meanwhile.
    virtual int enumerateAllPackages() = 0;
    virtual int enumerateByPackageClass(const std::vector<std::string>& deviceClasses) = 0;
    virtual int getEnumerationProgress(int& progress) = 0;

    virtual int getNumberOfDiagPackages(int& count) = 0;
    virtual int getDiagPackage(int packageIndex, DiagnosticPackage*& package) = 0;
    virtual int getPackageToken(int packageIndex, const char* tokenName, char*& value) = 0;
    virtual int getTestIdList(int packageIndex, std::vector<int>*& testIds) = 0;
    virtual int getTest(int packageIndex, int testId, PackageTestInfo*& test) = 0;
    virtual int getTestToken(int packageIndex, int testId, const char* tokenName, char*& value) = 0;
    // The devices enumerated so far for the package (getDevice and getDeviceStatus know
    // only these).
    virtual int getDeviceIdList(int packageIndex, std::vector<int>*& deviceIds) = 0;
    // The enumerated devices the test can run on.
    virtual int getValidDeviceIdList(int packageIndex, int testId,
                                     std::vector<int>*& deviceIds) = 0;
    virtual int getDevice(int packageIndex, int deviceId, DiagDevice*& device) = 0;
    virtual int getDeviceStatus(int packageIndex, int deviceId, unsigned int& statusCode) = 0;
    virtual int getDeviceStatusToken(int packageIndex, unsigned int statusCode, char*& token) = 0;
    // Package index 0 looks the token up in every package.
    virtual int getLocalizedString(int packageIndex, const char* language, const char* token,
                                   char*& text) = 0;
    // The message of the token with "%1".."%9" replaced by the parameters.
    virtual int getLocalizedMessage(int packageIndex, const char* language, const char* token,
                                    const std::vector<std::string>& parameters, char*& text) = 0;
    virtual int getMessageToken(int packageIndex, int eventType, unsigned int eventCode,
                                char*& token) = 0;

    // Queues the tests on the device; requestId stays as it was when nothing is queued
    // (an unknown package, device or test, a device not enumerated, a disabled test or
    // one that does not run on the device). The settings are copied (null: the defaults);
    // haltOnError decides whether a failed pass ends the request. Requests on one device
    // run one after the other, requests on different devices at the same time.
    virtual int queueTest(int packageIndex, unsigned int deviceId, const std::vector<int>& testIds,
                          Diag::DiagnosticSettings* settings, bool haltOnError,
                          unsigned int& requestId) = 0;
    virtual int getRequestIdList(std::vector<unsigned int>*& requestIds) = 0;
    virtual int getTestRequest(unsigned int requestId, TestRequest*& request) = 0;
    // Status: 0 wait, 1 running, 2 completed, 3 aborted, 4 requeued. passesDone is the
    // current pass (1 during the first pass).
    virtual int getRequestStatus(unsigned int requestId, int& status, int& passesDone,
                                 int& passesRequested, bool& stressMode) = 0;
    // Percent of the current pass.
    virtual int getDiagnosticProgress(unsigned int requestId, int& percent) = 0;
    // 0 ready, 1 completed, 2 executing, 3 suspended.
    virtual int getDiagnosticStatus(unsigned int requestId, int& status) = 0;
    // Abort acts on a waiting or running request: a test with "abort" in its
    // TestCapabilities stops at once, any other at the end of its current pass. Suspend
    // needs "suspend" and a running request; resume a suspended one. Non-zero when nothing
    // was done (an unknown id included).
    virtual int abortTest(unsigned int requestId) = 0;
    virtual int suspendTest(unsigned int requestId) = 0;
    virtual int resumeTest(unsigned int requestId) = 0;

    // What happened since the previous call with the same registration id; each event and
    // result is handed to each registration exactly once.
    virtual int getDiagnosticEvents(int registrationId,
                                    std::vector<Diag::DiagnosticEvent*>*& events) = 0;
    virtual int getDiagnosticResults(int registrationId,
                                     std::vector<Diag::DiagnosticResult*>*& results) = 0;
};

} // namespace Tessel
} // namespace VornDiags

#endif
