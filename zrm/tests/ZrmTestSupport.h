// Helpers for the library's tests over the controller's in-memory machine: a controller
// wrapper that records every call the library makes, and a fixture that starts and stops
// the library around each test.
#ifndef ZRM_TESTS_SUPPORT_H
#define ZRM_TESTS_SUPPORT_H

#include "zrm/ControllerAccess.h"
#include "zrm/interface.h"

#include "tessel/Simulation.h"
#include "tessel/Tessel.h"

#include "Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ZrmTest
{

namespace Sim = VornDiags::Tessel::Simulation;
using VornDiags::Tessel::DiagnosticController;

using TestSupport::eventually;

// Declared ahead of its definition because recorder() needs only the pointer type, while the
// class's own destructor calls recorder().
class RecordingController;
// The recording controller the library talks to while a Library fixture runs; the object
// manager deletes it when the facade goes.
inline RecordingController*& recorder()
{
    // A static inside an inline function is one object for the whole program, so every source file
    // that includes this header sees the same recorder. It is returned by reference so that
    // recordingSource() can fill the slot and the destructor can empty it.
    static RecordingController* s_recorder = nullptr;
    return s_recorder;
}

// Forwards every call to the real (simulated) controller and records its name. It can
// also pretend that the controller forgot requests.
class RecordingController : public DiagnosticController
{
public:
    using Operations = VornDiags::Tessel::DiagnosticController;

    // The wrapped controller is fetched once, at construction, so the machine has to be installed
    // before the library first asks for its controller.
    RecordingController() : m_real(DiagnosticController::getInstance()) {}
    ~RecordingController() override
    {
        // The wrapper owns the real controller, so deleting the wrapper ends both.
        delete m_real;
        // Empties the slot only if it holds this object. Without this, recordingSource() would
        // hand the next test a pointer to a deleted controller.
        if (recorder() == this)
            recorder() = nullptr;
    }

    std::vector<std::string> calls() const
    {
        // Returns a copy made under the lock, so a test can walk the list while library threads go
        // on adding calls.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    void clearCalls()
    {
        // Only the log is emptied; forgotten, unlisted and hidden entries and the observer stay in
        // force.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_calls.clear();
    }
    // getTestRequest hands out null for the id; unlisted ids are left out of the list.
    void forgetRequest(unsigned int id)
    {
        // The mark lasts as long as this controller. It changes the answer of getTestRequest
        // alone, so the id still shows up in getRequestIdList unless unlistRequest is called for
        // it too.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_forgotten.insert(id);
    }
    void unlistRequest(unsigned int id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_unlisted.insert(id);
    }
    // getDeviceIdList leaves the device out.
    void hideDevice(int packageIndex, int deviceId)
    {
        // Devices are hidden per package: hideDevice(0, 2) leaves a device 2 in package 1 visible.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hidden.insert({packageIndex, deviceId});
    }
    // Called with the name of each call before it is forwarded.
    void onCall(std::function<void(const std::string&)> observer)
    {
        // Replaces any earlier observer; an empty function switches observing off. A call already
        // in record() may still run the old observer from its copy, so whatever that one captured
        // must outlive such calls.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_observer = std::move(observer);
    }

    int initialize(const char* configFile) override
    {
        record("initialize");
        return m_real->initialize(configFile);
    }
    int shutDown() override
    {
        record("shutDown");
        return m_real->shutDown();
    }
    int registerForDiagResults(VornDiags::Tessel::CallBackObject* handle, int& id) override
    {
        // The callback object is passed on unwrapped, so the real controller calls it directly and
        // those callbacks leave no entry in calls().
        record("registerForDiagResults");
        return m_real->registerForDiagResults(handle, id);
    }
    int registerForDiagEvents(VornDiags::Tessel::CallBackObject* handle, int& id) override
    {
        record("registerForDiagEvents");
        return m_real->registerForDiagEvents(handle, id);
    }
    int enumerateAllPackages() override
    {
        record("enumerateAllPackages");
        return m_real->enumerateAllPackages();
    }
    int enumerateByPackageClass(const std::vector<std::string>& classes) override
    {
        record("enumerateByPackageClass");
        return m_real->enumerateByPackageClass(classes);
    }
    int getEnumerationProgress(int& progress) override
    {
        record("getEnumerationProgress");
        return m_real->getEnumerationProgress(progress);
    }
    int getNumberOfDiagPackages(int& count) override
    {
        record("getNumberOfDiagPackages");
        return m_real->getNumberOfDiagPackages(count);
    }
    int getDiagPackage(int p, VornDiags::Tessel::DiagnosticPackage*& package) override
    {
        record("getDiagPackage");
        return m_real->getDiagPackage(p, package);
    }
    int getPackageToken(int p, const char* name, char*& value) override
    {
        record("getPackageToken");
        return m_real->getPackageToken(p, name, value);
    }
    int getTestIdList(int p, std::vector<int>*& ids) override
    {
        record("getTestIdList");
        return m_real->getTestIdList(p, ids);
    }
    int getTest(int p, int t, VornDiags::Tessel::PackageTestInfo*& test) override
    {
        record("getTest");
        return m_real->getTest(p, t, test);
    }
    int getTestToken(int p, int t, const char* name, char*& value) override
    {
        record("getTestToken");
        return m_real->getTestToken(p, t, name, value);
    }
    int getDeviceIdList(int p, std::vector<int>*& ids) override
    {
        record("getDeviceIdList");
        // The real call runs before the lock is taken, so m_mutex is never held while the real
        // controller works. The list it hands back is then edited in place: with ids 1, 3, 5 for
        // package 0 and the pairs (0, 3) and (1, 5) hidden, 1 and 5 remain.
        const int rc = m_real->getDeviceIdList(p, ids);
        std::lock_guard<std::mutex> guard(m_mutex);
        if (ids != nullptr)
            for (const auto& hidden : m_hidden)
                if (hidden.first == p)
                    ids->erase(std::remove(ids->begin(), ids->end(), hidden.second), ids->end());
        // The real controller's code is returned unchanged, even if hiding has emptied the list.
        return rc;
    }
    int getValidDeviceIdList(int p, int t, std::vector<int>*& ids) override
    {
        // Hidden devices are not filtered here, nor in getDevice; hideDevice affects the plain
        // device list only.
        record("getValidDeviceIdList");
        return m_real->getValidDeviceIdList(p, t, ids);
    }
    int getDevice(int p, int d, VornDiags::Tessel::DiagDevice*& device) override
    {
        record("getDevice");
        return m_real->getDevice(p, d, device);
    }
    int getDeviceStatus(int p, int d, unsigned int& code) override
    {
        record("getDeviceStatus");
        return m_real->getDeviceStatus(p, d, code);
    }
    int getDeviceStatusToken(int p, unsigned int code, char*& token) override
    {
        record("getDeviceStatusToken");
        return m_real->getDeviceStatusToken(p, code, token);
    }
    int getLocalizedString(int p, const char* language, const char* token, char*& text) override
    {
        record("getLocalizedString");
        return m_real->getLocalizedString(p, language, token, text);
    }
    int getLocalizedMessage(int p, const char* language, const char* token,
                            const std::vector<std::string>& parameters, char*& text) override
    {
        record("getLocalizedMessage");
        return m_real->getLocalizedMessage(p, language, token, parameters, text);
    }
    int getMessageToken(int p, int type, unsigned int code, char*& token) override
    {
        record("getMessageToken");
        return m_real->getMessageToken(p, type, code, token);
    }
    int queueTest(int p, unsigned int d, const std::vector<int>& tests,
                  VornDiags::Diag::DiagnosticSettings* settings, bool halt,
                  unsigned int& id) override
    {
        record("queueTest");
        return m_real->queueTest(p, d, tests, settings, halt, id);
    }
    int getRequestIdList(std::vector<unsigned int>*& ids) override
    {
        record("getRequestIdList");
        const int rc = m_real->getRequestIdList(ids);
        std::lock_guard<std::mutex> guard(m_mutex);
        // A null list is passed through as it is. Otherwise each unlisted id is removed wherever
        // it occurs: 6, 7, 8 with 7 unlisted becomes 6, 8.
        if (ids != nullptr)
            for (unsigned int id : m_unlisted)
                ids->erase(std::remove(ids->begin(), ids->end(), id), ids->end());
        return rc;
    }
    int getTestRequest(unsigned int id, VornDiags::Tessel::TestRequest*& request) override
    {
        record("getTestRequest");
        const int rc = m_real->getTestRequest(id, request);
        // The null has to be written after forwarding, since the real call fills in request. The
        // return code stays that of the real call, so a caller must look at the pointer as well as
        // the code.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_forgotten.count(id) != 0)
            request = nullptr;
        return rc;
    }
    int getRequestStatus(unsigned int id, int& status, int& done, int& requested,
                         bool& stress) override
    {
        // Status and progress queries still reach the real controller for a forgotten id, so the
        // request goes on running there.
        record("getRequestStatus");
        return m_real->getRequestStatus(id, status, done, requested, stress);
    }
    int getDiagnosticProgress(unsigned int id, int& percent) override
    {
        record("getDiagnosticProgress");
        return m_real->getDiagnosticProgress(id, percent);
    }
    int getDiagnosticStatus(unsigned int id, int& status) override
    {
        record("getDiagnosticStatus");
        return m_real->getDiagnosticStatus(id, status);
    }
    int abortTest(unsigned int id) override
    {
        record("abortTest");
        return m_real->abortTest(id);
    }
    int suspendTest(unsigned int id) override
    {
        record("suspendTest");
        return m_real->suspendTest(id);
    }
    int resumeTest(unsigned int id) override
    {
        record("resumeTest");
        return m_real->resumeTest(id);
    }
    int getDiagnosticEvents(int registration,
                            std::vector<VornDiags::Diag::DiagnosticEvent*>*& events) override
    {
        record("getDiagnosticEvents");
        return m_real->getDiagnosticEvents(registration, events);
    }
    int getDiagnosticResults(int registration,
                             std::vector<VornDiags::Diag::DiagnosticResult*>*& results) override
    {
        record("getDiagnosticResults");
        return m_real->getDiagnosticResults(registration, results);
    }

private:
    // Each override calls this before forwarding, so a call is logged even if the real controller
    // then fails or blocks.
    void record(const std::string& name)
    {
        std::function<void(const std::string&)> observer;
        {
            // The lock covers only the log entry and the copy of the observer. The mutex is not
            // recursive, so an observer run under it would deadlock on calls() or forgetRequest().
            // Because filters are read after forwarding, an observer that forgets id 7 on seeing
            // "getTestRequest" already affects that same call.
            std::lock_guard<std::mutex> guard(m_mutex);
            m_calls.push_back(name);
            observer = m_observer;
        }
        if (observer)
            observer(name);
    }

    DiagnosticController* m_real;
    // Guards the log, the three filter sets and the observer; mutable so that the const calls()
    // can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::set<unsigned int> m_forgotten;
    std::set<unsigned int> m_unlisted;
    std::set<std::pair<int, int>> m_hidden;
    std::function<void(const std::string&)> m_observer;
};

// Creates the recorder on first request and returns the same one until it is deleted, after which
// the next request builds a fresh one with an empty log and no filters.
inline DiagnosticController* recordingSource()
{
    if (recorder() == nullptr)
        recorder() = new RecordingController();
    return recorder();
}

// Starts the library on an in-memory machine and tears it down after the test.
class Library : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, and does nothing if the test has already called stop()
    // itself.
    void TearDown() override { stop(); }

    // Installs the machine and creates the facade with language (through the recording
    // controller); enumerates unless told not to. With an empty language the facade is
    // left for the test to create.
    void start(const Sim::Machine& machine, const std::string& language = "en",
               bool enumerate = true, double timeScale = 1000)
    {
        // Install comes first because the recorder takes hold of the simulated controller as soon
        // as the library asks its source for one.
        Sim::install(machine);
        Sim::setTimeScale(timeScale);
        ZRMEngine::setControllerSource(&recordingSource);
        // Set before the early return and the assertion below, so stop() cleans up however start()
        // ends.
        m_started = true;
        if (language.empty())
            return;
        m_facade = ZRMInterface::InterfaceManager::getInstance(language);
        // A machine without packages is a controller that did not start.
        ASSERT_EQ(m_facade->getInitializeResult() == 0, !machine.packages.empty());
        // A failed assertion above leaves start() only, skipping enumeration; the test body
        // carries on unless it checks for the failure. A machine without packages passes when
        // initialization reports a nonzero result, and is still enumerated unless the test says
        // otherwise.
        if (enumerate)
            m_facade->enumerateAll();
    }

    void stop()
    {
        if (!m_started)
            return;
        // Asks for the instance rather than using m_facade, which is null when the test created
        // the facade itself.
        delete ZRMInterface::InterfaceManager::getInstance("en");
        m_facade = nullptr; // the recording controller went with the object manager
        // The source and the simulation are reset only after the facade is gone, because its
        // teardown still goes through the recorder to the simulated controller.
        ZRMEngine::setControllerSource(nullptr);
        Sim::reset();
        // Lets a test call start() again, for instance to restart the library on another machine.
        m_started = false;
    }

    // Valid only once the library has asked for its controller and until stop(); outside that span
    // the slot is null and must not be dereferenced.
    RecordingController& controller() { return *recorder(); }

    // Journal lines of the simulated controller that begin with prefix.
    static std::vector<std::string> journalLines(const std::string& prefix)
    {
        // A line shorter than the prefix compares unequal rather than throwing, so "ab" is skipped
        // for the prefix "abort". Matches keep their journal order.
        std::vector<std::string> lines;
        for (const std::string& line : Sim::journal())
            if (line.compare(0, prefix.size(), prefix) == 0)
                lines.push_back(line);
        return lines;
    }

    // Stays null when start() was given an empty language, and is null again after stop().
    ZRMInterface::InterfaceManager* m_facade = nullptr;
    bool m_started = false;
};

} // namespace ZrmTest

#endif
