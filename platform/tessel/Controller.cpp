/*
 * Simulates a diagnostics controller: it loads described packages, enumerates their devices over
 * simulated time, and runs queued test requests whose outcomes come from the package descriptions.
 * Each accepted request gets its own thread, which waits for its turn on the device, sleeps
 * through its passes and queues results and events for the registered clients to fetch. Requests,
 * registrations and packages are guarded by m_mutex, and one condition variable wakes the waiting
 * threads for aborts, suspensions, finished requests and stopping. Methods whose names end in
 * Locked expect the caller to hold that mutex. Packages must be initialized before use, and a
 * package's devices stay hidden until it has been enumerated.
 */
#include "Controller.h"

#include "SimulationState.h"
#include "tessel/TesselConfig.h"

#include <common/RegularFile.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace VornDiags
{
namespace Tessel
{
namespace Internal
{
namespace
{

// Matches the run time that default-constructed settings carry, so a request without settings is
// bounded by its pass count alone.
constexpr unsigned int NO_RUN_TIME_LIMIT = 0xFFFFFFFFu;

// The copy comes from new[], and whoever receives it must release it with delete[], as
// getLocalizedMessage does with its pattern.
char* copyText(const std::string& s)
{
    char* out = new char[s.size() + 1];
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// ctime_r needs at least 26 bytes and ends its text with a newline, which is kept. A time it
// cannot convert gives an empty text.
std::string ctimeText(time_t t)
{
    char buf[64];
    if (ctime_r(&t, buf) == nullptr)
        return std::string();
    return buf;
}

// A text for a journal line: quoted, with what is not printable ASCII escaped.
std::string quote(const std::string& s)
{
    std::string out = "\"";
    // The loop variable must be unsigned: as a signed char, a byte such as 0xe9 would be negative,
    // taken for a control character and printed with extra digits. A tab comes out as \x09.
    for (unsigned char c : s)
    {
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c < 0x20 || c >= 0x7f)
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

// Lower is better: passed, unknown, warning, failed.
int severity(int result)
{
    switch (result)
    {
    case Simulation::RESULT_PASSED:
        return 0;
    case Simulation::RESULT_WARNING:
        return 2;
    case Simulation::RESULT_FAILED:
        return 3;
    default:
        return 1;
    }
}

// Passes count from 1, and 0 would underflow the index. The last described pass repeats: with
// three described, pass 5 uses index 2. A behaviour with none gets a default pass, static so that
// the returned reference stays valid.
const Simulation::Pass& passOf(const Simulation::Behaviour& b, int pass)
{
    static const Simulation::Pass s_default;
    if (b.passes.empty())
        return s_default;
    size_t i = std::min(static_cast<size_t>(pass), b.passes.size()) - 1;
    return b.passes[i];
}

// The ids of the devices that test runs on, in the devices' order.
std::vector<int> validDeviceIds(const Simulation::Test& test,
                                const std::vector<Simulation::Device>& devices)
{
    // Usually the test runs on every device, listed in the package's order.
    if (test.deviceIds.size() == devices.size() &&
        std::equal(test.deviceIds.begin(), test.deviceIds.end(), devices.begin(),
                   [](int id, const Simulation::Device& d) { return id == d.id; }))
        return test.deviceIds;
    // Sorting a copy allows a binary search per device instead of a scan. Ids without a device
    // drop out: test ids 3, 1, 9 against devices 1, 2, 3 give 1, 3.
    std::vector<int> sorted = test.deviceIds;
    if (!std::is_sorted(sorted.begin(), sorted.end()))
        std::sort(sorted.begin(), sorted.end());
    std::vector<int> valid;
    valid.reserve(std::min(sorted.size(), devices.size()));
    for (const Simulation::Device& d : devices)
        if (std::binary_search(sorted.begin(), sorted.end(), d.id))
            valid.push_back(d.id);
    return valid;
}

} // namespace

// Appends to keys without clearing it. Keys that have no value are listed as well, although
// getCharacteristic returns false for them.
void DeviceObject::getCharacteristicKeys(std::vector<std::string>& keys) const
{
    keys.reserve(keys.size() + m_d.characteristics.size());
    for (const auto& c : m_d.characteristics)
        keys.push_back(c.first);
}

// The first entry with the key decides. On false, value is left as it was; on true it holds a
// new[] copy that the caller owns.
bool DeviceObject::getCharacteristic(const std::string& key, char*& value) const
{
    for (const auto& c : m_d.characteristics)
        if (c.first == key)
        {
            if (!c.second)
                return false;
            value = copyText(*c.second);
            return true;
        }
    return false;
}

// A case-sensitive substring search in the TestCapabilities token. A test without that token has
// no capability.
bool TestObject::hasCapability(const char* word) const
{
    auto it = m_t.tokens.find("TestCapabilities");
    return it != m_t.tokens.end() && it->second.find(word) != std::string::npos;
}

// A behaviour described for this device replaces the common one as a whole; the two are not
// merged.
const Simulation::Behaviour& TestObject::behaviourOn(int deviceId) const
{
    auto it = m_t.deviceBehaviours.find(deviceId);
    return it != m_t.deviceBehaviours.end() ? it->second : m_t.behaviour;
}

// Builds the lookup tables from m_p, which has already taken over the description. The tables
// point into m_p, so it must stay unchanged for as long as this object lives.
PackageObject::PackageObject(Simulation::Package p) : m_p(std::move(p))
{
    m_devices.reserve(m_p.devices.size());
    m_devicesById.reserve(m_p.devices.size());
    for (const Simulation::Device& d : m_p.devices)
    {
        m_devices.push_back(std::make_unique<DeviceObject>(d));
        m_devicesById.emplace_back(d.id, m_devices.back().get());
    }
    // The sort serves the binary search in device(). It is stable so that, of devices sharing an
    // id, the first one in the package is the one found.
    std::stable_sort(m_devicesById.begin(), m_devicesById.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_tests.reserve(m_p.tests.size());
    for (const Simulation::Test& t : m_p.tests)
        m_tests.push_back(std::make_unique<TestObject>(t, validDeviceIds(t, m_p.devices)));
    m_strings.reserve(m_p.strings.size());
    for (const auto& language : m_p.strings)
    {
        m_strings.emplace_back(language.first,
                               std::unordered_map<std::string_view, const std::string*>());
        auto& texts = m_strings.back().second;
        texts.reserve(language.second.size());
        // Stores a view of the key and a pointer to the text rather than copies. For a repeated
        // token, emplace keeps the entry that came first.
        for (const auto& text : language.second)
            texts.emplace(text.first, &text.second);
    }
}

// A linear search that returns the first test with the id, or null if there is none.
TestObject* PackageObject::test(int id) const
{
    for (const auto& t : m_tests)
        if (t->description().id == id)
            return t.get();
    return nullptr;
}

// lower_bound yields the first entry not below id, so the id must still be compared: looking for 4
// among 1, 3, 7 stops at 7, which is not a match.
DeviceObject* PackageObject::device(int id) const
{
    auto it = std::lower_bound(m_devicesById.begin(), m_devicesById.end(), id,
                               [](const auto& entry, int wanted) { return entry.first < wanted; });
    return it != m_devicesById.end() && it->first == id ? it->second : nullptr;
}

// The first table for the language decides; a token missing there gives null, with no fallback to
// another language. The text returned still belongs to the package.
const std::string* PackageObject::localizedString(std::string_view language,
                                                  std::string_view token) const
{
    for (const auto& texts : m_strings)
        if (texts.first == language)
        {
            auto it = texts.second.find(token);
            return it != texts.second.end() ? it->second : nullptr;
        }
    return nullptr;
}

// Every test id must exist in the package, because the lookup below is not checked for null.
// queueTest verifies this before it creates a request.
RequestObject::RequestObject(unsigned int id, int packageIndex, PackageObject* package,
                             DeviceObject* device, std::vector<int> testIds,
                             const Diag::DiagnosticSettings& settings, bool haltOnError)
    : m_id(id), m_packageIndex(packageIndex), m_package(package), m_device(device),
      m_testIds(std::move(testIds)), m_settings(settings), m_haltOnError(haltOnError)
{
    m_abortable = true;
    m_suspendable = true;
    // One test lacking a capability takes it from the whole request, since its tests share the
    // same passes and cannot be stopped separately.
    for (int t : m_testIds)
    {
        const TestObject* test = m_package->test(t);
        m_abortable = m_abortable && test->hasCapability("abort");
        m_suspendable = m_suspendable && test->hasCapability("suspend");
    }
}

Controller::Controller() = default;

// The workers use the members of this object, so they are joined before anything is destroyed. The
// enumeration lock is released at the end of this body, before the mutex itself goes away.
Controller::~Controller()
{
    forgetController(this);
    stopWorkers();
    closeJournal();
    // An enumeration on another thread ends promptly once stopping; wait for it.
    std::lock_guard<std::mutex> guard(m_enumerationMutex);
}

// Each line goes to recordJournal, and also to the file when one is open. The flush after every
// line makes it visible to readers at once. Callers here do so with m_mutex released, so slow file
// output does not hold up the requests.
void Controller::journal(const std::string& line)
{
    recordJournal(line);
    std::lock_guard<std::mutex> guard(m_journalMutex);
    if (m_journalFile != nullptr)
    {
        std::fprintf(m_journalFile, "%s\n", line.c_str());
        std::fflush(m_journalFile);
    }
}

// Returns 0 on success, 1 for an unusable configuration, 2 for an unreadable package directory and
// 3 when no package could be loaded. The time scale and the journal take effect even if a later
// step fails.
int Controller::loadFromConfig(const std::string& configFile,
                               std::vector<std::unique_ptr<PackageObject>>& loaded)
{
    TesselConfig cfg;
    if (!readTesselConfig(configFile, cfg))
        return 1;
    System::SysUtil::setTimeScale(cfg.timeScale);
    if (!cfg.journal.empty())
    {
        std::lock_guard<std::mutex> guard(m_journalMutex);
        // A journal that is already open is kept. One that cannot be opened is reported, but
        // loading goes on without it.
        if (m_journalFile == nullptr)
        {
            std::string why;
            const int fd =
                Common::openRegularFile(cfg.journal, O_WRONLY | O_APPEND | O_CREAT, 0644, why);
            m_journalFile = fd >= 0 ? fdopen(fd, "a") : nullptr;
            if (fd >= 0 && m_journalFile == nullptr)
            {
                // The reason is saved before close, which may change errno. The descriptor has to
                // be closed here because no FILE has taken it over.
                why = std::strerror(errno);
                ::close(fd);
            }
            if (m_journalFile == nullptr)
                std::cerr << "tessel: " << configFile << ": cannot open the journal " << cfg.journal
                          << ": " << why << "\n";
        }
    }
    // Opened only to find out whether it can be read, so that a bad directory gives one message
    // and code 2 instead of a failure for each package.
    DIR* dir = opendir(cfg.packageDirectory.c_str());
    if (dir == nullptr)
    {
        std::cerr << "tessel: " << configFile << ": cannot read the package directory "
                  << cfg.packageDirectory << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    closedir(dir);
    // A package that cannot be read or parsed is reported and skipped; the others still load. The
    // position in loaded later becomes the package index, so a skipped package moves the following
    // ones down by one.
    for (const std::string& name : cfg.packages)
    {
        const std::string path = cfg.packageDirectory + "/" + name;
        std::string text;
        std::string why;
        if (!Common::readRegularFile(path, text, why))
        {
            std::cerr << "tessel: " << path << ": cannot open: " << why << "; package not loaded\n";
            continue;
        }
        Simulation::Package p;
        std::string error = Simulation::parsePackage(text, path, p);
        if (!error.empty())
        {
            std::cerr << "tessel: " << error << "; package not loaded\n";
            continue;
        }
        // Of packages with the same base name, the first in configuration order stays.
        bool duplicate = false;
        for (const auto& other : loaded)
            duplicate = duplicate || other->description().baseName == p.baseName;
        if (duplicate)
        {
            std::cerr << "tessel: " << path << ": BaseName " << p.baseName
                      << " is already loaded; package not loaded\n";
            continue;
        }
        loaded.push_back(std::make_unique<PackageObject>(std::move(p)));
    }
    if (loaded.empty())
    {
        std::cerr << "tessel: " << configFile << ": no package loaded\n";
        return 3;
    }
    return 0;
}

// Does nothing but journal the call and return 0 when already initialized. After shutDown it can
// be called again and loads afresh.
int Controller::initialize(const char* configFile)
{
    const std::string name = configFile != nullptr ? configFile : "";
    int rc = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_initialized)
        {
            // Loading reads files, so it runs without the lock and other calls are not held up
            // meanwhile.
            lock.unlock();
            std::vector<std::unique_ptr<PackageObject>> loaded;
            // An installed machine takes precedence over the configuration file, which is then not
            // read and may be null.
            if (std::optional<Simulation::Machine> m = installedMachine())
            {
                for (const Simulation::Package& p : m->packages)
                    loaded.push_back(std::make_unique<PackageObject>(p));
                if (loaded.empty())
                {
                    std::cerr << "tessel: the installed machine has no package\n";
                    rc = 3;
                }
            }
            else if (configFile == nullptr)
            {
                std::cerr << "tessel: no configuration file given\n";
                rc = 1;
            }
            else
                rc = loadFromConfig(name, loaded);
            lock.lock();
            // Checked again because another thread may have finished initializing while the lock
            // was released. In that case its packages stay, the ones loaded here are dropped, and
            // the call still succeeds.
            if (rc == 0 && !m_initialized)
            {
                // Old packages are set aside rather than destroyed, because clients and earlier
                // requests may still hold pointers to them.
                for (auto& p : m_packages)
                    m_retired.push_back(std::move(p));
                m_packages = std::move(loaded);
                m_initialized = true;
                // Must be cleared, or every request queued after a restart would abort at once.
                m_stopping = false;
            }
        }
    }
    journal("initialize " + quote(name) + " -> " + std::to_string(rc));
    return rc;
}

// Collects the threads of finished requests. They are moved out under the lock and joined after
// it, while the request objects stay in the map so that their status can still be asked for.
void Controller::reapThreads()
{
    std::vector<std::thread> done;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        for (auto& entry : m_requests)
            if (entry.second->m_finished && entry.second->m_thread.joinable())
                done.push_back(std::move(entry.second->m_thread));
    }
    for (std::thread& t : done)
        t.join();
}

// Can be called repeatedly, since a moved-out thread is no longer joinable. Dropping the
// registrations also discards the results and events that were not fetched.
void Controller::stopWorkers()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the lock, so a worker either sees it in its next check or is already waiting
        // and gets the notification below.
        m_stopping = true;
        m_initialized = false;
        m_registrations.clear();
        for (auto& entry : m_requests)
            if (entry.second->m_thread.joinable())
                threads.push_back(std::move(entry.second->m_thread));
    }
    m_cv.notify_all();
    // An enumeration held at a step does not wait on m_cv, so it has to be let go separately.
    releaseEnumerationHolds();
    // Joining must happen without m_mutex: a worker needs it to wake from its wait and finish.
    for (std::thread& t : threads)
        t.join();
}

void Controller::closeJournal()
{
    std::lock_guard<std::mutex> guard(m_journalMutex);
    if (m_journalFile != nullptr)
    {
        std::fclose(m_journalFile);
        // The null pointer lets a later loadFromConfig open a journal again and turns a second
        // close into a no-op.
        m_journalFile = nullptr;
    }
}

// The order matters: workers end first, then the line is written, then the file is closed, so the
// shutDown line still reaches it.
int Controller::shutDown()
{
    stopWorkers();
    journal("shutDown");
    closeJournal();
    return 0;
}

// Fails for a null handle or before initialization and then leaves registrationId alone. Only
// passes published after this call are delivered. Both kinds of registration draw ids from one
// counter, so an id identifies one registration of either kind.
int Controller::registerForDiagResults(CallBackObject* handle, int& registrationId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized || handle == nullptr)
        return 1;
    registrationId = m_nextRegistrationId++;
    Registration& r = m_registrations[registrationId];
    r.results = true;
    r.handle = handle;
    return 0;
}

int Controller::registerForDiagEvents(CallBackObject* handle, int& registrationId)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_initialized || handle == nullptr)
        return 1;
    registrationId = m_nextRegistrationId++;
    Registration& r = m_registrations[registrationId];
    // This flag selects the queue that publishPass fills and the getter that accepts the id.
    r.results = false;
    r.handle = handle;
    return 0;
}

// Waits at most 50 real ms, with the lock released meanwhile, and returns the simulated seconds
// that passed. At scale 10, 2 seconds left would need 200 ms, so the wait is cut to 50 ms and
// yields about 0.5; with 0.1 left it is 10 ms.
double Controller::waitTick(std::unique_lock<std::mutex>& lock, double simulatedSecondsLeft)
{
    const double scale = System::SysUtil::getTimeScale();
    double realMs = 50;
    if (simulatedSecondsLeft > 0)
        realMs = std::min(realMs, simulatedSecondsLeft / scale * 1000);
    const auto before = std::chrono::steady_clock::now();
    m_cv.wait_for(lock, std::chrono::duration<double, std::milli>(realMs));
    // Measured rather than assumed, because a notification can end the wait early and the system
    // can end it late.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count() * scale;
}

// A null deviceClasses selects every package. Returns 1 when not initialized or when stopped
// midway; packages finished before the stop remain marked as enumerated.
int Controller::enumerate(const std::vector<std::string>* deviceClasses, const std::string& call)
{
    journal(call);
    // Lets one enumeration run at a time, so that progress belongs to a single call. It is taken
    // before m_mutex, and that order must be kept to avoid a deadlock.
    std::lock_guard<std::mutex> enumerationGuard(m_enumerationMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_initialized)
        return 1;
    std::vector<PackageObject*> todo;
    for (const auto& p : m_packages)
        if (deviceClasses == nullptr ||
            std::find(deviceClasses->begin(), deviceClasses->end(), p->description().deviceClass) !=
                deviceClasses->end())
            todo.push_back(p.get());
    m_progress = 0;
    const int n = static_cast<int>(todo.size());
    for (int i = 0; i < n && !m_stopping; ++i)
    {
        const double seconds = todo[i]->description().enumerationSeconds;
        double elapsed = 0;
        // A package without enumeration time skips this loop, which also avoids dividing by zero.
        while (elapsed < seconds && !m_stopping)
        {
            elapsed += waitTick(lock, seconds - elapsed);
            // Each package is an equal share of the total: with four packages, halfway through the
            // second gives (1 + 0.5) * 100 / 4 = 37. The cap at 1.0 is for a last tick that
            // overshoots.
            m_progress = static_cast<int>((i + std::min(1.0, elapsed / seconds)) * 100 / n);
        }
        todo[i]->m_enumerated = true;
        m_progress = (i + 1) * 100 / n;
        // The step runs without the lock so that it can block while other calls proceed; it is
        // given a way to ask whether the controller is stopping.
        lock.unlock();
        enumerationStep(i + 1, [this] { return m_stopping.load(); });
        lock.lock();
    }
    if (m_stopping)
        return 1;
    // Also covers the case where no package was selected: the loop did not run, and progress still
    // ends at 100.
    m_progress = 100;
    return 0;
}

int Controller::enumerateAllPackages()
{
    return enumerate(nullptr, "enumerateAllPackages");
}

// Classes are compared exactly with each package's device class. An empty list selects nothing,
// unlike the null that enumerateAllPackages passes.
int Controller::enumerateByPackageClass(const std::vector<std::string>& deviceClasses)
{
    std::string call = "enumerateByPackageClass";
    for (const std::string& c : deviceClasses)
        call += " " + quote(c);
    return enumerate(&deviceClasses, call);
}

// Does not take the lock, so a caller can poll it while another thread enumerates.
int Controller::getEnumerationProgress(int& progress)
{
    progress = m_progress;
    return 0;
}

// Package indexes count from 1. Returns null for an index out of range and, after shutDown, for
// all of them, even though the packages are still held.
PackageObject* Controller::packageLocked(int packageIndex) const
{
    if (!m_initialized || packageIndex < 1 || packageIndex > static_cast<int>(m_packages.size()))
        return nullptr;
    return m_packages[packageIndex - 1].get();
}

int Controller::getNumberOfDiagPackages(int& count)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    count = m_initialized ? static_cast<int>(m_packages.size()) : 0;
    return 0;
}

// The package stays the property of the controller; the caller must not delete it.
int Controller::getDiagPackage(int packageIndex, DiagnosticPackage*& package)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    package = packageLocked(packageIndex);
    return package != nullptr ? 0 : 1;
}

// On success value is a new[] copy owned by the caller; on failure it is null.
int Controller::getPackageToken(int packageIndex, const char* tokenName, char*& value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    value = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    if (p == nullptr || tokenName == nullptr)
        return 1;
    auto it = p->description().tokens.find(tokenName);
    if (it == p->description().tokens.end())
        return 1;
    value = copyText(it->second);
    return 0;
}

// A package can be described as giving no list, and then the call succeeds with a null pointer.
// Callers therefore have to check both the return value and the pointer. Otherwise the list is
// theirs to delete.
int Controller::getTestIdList(int packageIndex, std::vector<int>*& testIds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    testIds = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    if (p == nullptr)
        return 1;
    if (p->description().nullTestIdList)
        return 0;
    testIds = new std::vector<int>;
    for (const auto& t : p->tests())
        testIds->push_back(t->description().id);
    return 0;
}

// Tests can be looked up before enumeration, unlike devices. The object remains with the package.
int Controller::getTest(int packageIndex, int testId, PackageTestInfo*& test)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const PackageObject* p = packageLocked(packageIndex);
    test = p != nullptr ? p->test(testId) : nullptr;
    return test != nullptr ? 0 : 1;
}

int Controller::getTestToken(int packageIndex, int testId, const char* tokenName, char*& value)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    value = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    const TestObject* t = p != nullptr ? p->test(testId) : nullptr;
    if (t == nullptr || tokenName == nullptr)
        return 1;
    auto it = t->description().tokens.find(tokenName);
    if (it == t->description().tokens.end())
        return 1;
    value = copyText(it->second);
    return 0;
}

// Before enumeration the call succeeds with an empty list, which differs from the null list a
// package may be described to give.
int Controller::getDeviceIdList(int packageIndex, std::vector<int>*& deviceIds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    deviceIds = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    if (p == nullptr)
        return 1;
    if (p->description().nullDeviceIdList)
        return 0;
    deviceIds = new std::vector<int>;
    if (p->m_enumerated)
        for (const auto& d : p->devices())
            deviceIds->push_back(d->description().id);
    return 0;
}

// The list was computed when the package was built; here it is copied, or left empty until the
// package is enumerated.
int Controller::getValidDeviceIdList(int packageIndex, int testId, std::vector<int>*& deviceIds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    deviceIds = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    const TestObject* t = p != nullptr ? p->test(testId) : nullptr;
    if (t == nullptr)
        return 1;
    if (t->description().nullValidDeviceIdList)
        return 0;
    deviceIds = p->m_enumerated ? new std::vector<int>(t->validDeviceIds()) : new std::vector<int>;
    return 0;
}

// A device exists for callers only once its package has been enumerated; until then the result is
// null and 1.
int Controller::getDevice(int packageIndex, int deviceId, DiagDevice*& device)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const PackageObject* p = packageLocked(packageIndex);
    device = p != nullptr && p->m_enumerated ? p->device(deviceId) : nullptr;
    return device != nullptr ? 0 : 1;
}

// On failure statusCode keeps the caller's value.
int Controller::getDeviceStatus(int packageIndex, int deviceId, unsigned int& statusCode)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const PackageObject* p = packageLocked(packageIndex);
    const DeviceObject* d = p != nullptr && p->m_enumerated ? p->device(deviceId) : nullptr;
    if (d == nullptr)
        return 1;
    statusCode = d->description().statusCode;
    return 0;
}

// Looks the code up in the package's own table, so the same code can have different tokens in
// different packages.
int Controller::getDeviceStatusToken(int packageIndex, unsigned int statusCode, char*& token)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    token = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    if (p == nullptr)
        return 1;
    auto it = p->description().statusTokens.find(statusCode);
    if (it == p->description().statusTokens.end())
        return 1;
    token = copyText(it->second);
    return 0;
}

int Controller::getLocalizedString(int packageIndex, const char* language, const char* token,
                                   char*& text)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    text = nullptr;
    if (!m_initialized || language == nullptr || token == nullptr)
        return 1;
    // Package 0 looks through every package in order, any other through itself alone.
    size_t first = 0, last = m_packages.size();
    // Narrows the range to one package or to nothing. With three packages, index 2 gives the range
    // 1 to 2, while index 5 gives 3 to 3, so the loop does not run and the call returns 1.
    if (packageIndex != 0)
    {
        const bool known = packageIndex >= 1 && packageIndex <= static_cast<int>(last);
        first = known ? static_cast<size_t>(packageIndex) - 1 : last;
        last = known ? first + 1 : last;
    }
    const std::string_view languageText(language), tokenText(token);
    for (size_t i = first; i < last; ++i)
        if (const std::string* found = m_packages[i]->localizedString(languageText, tokenText))
        {
            text = copyText(*found);
            return 0;
        }
    return 1;
}

// Fills %1 to %9 with the parameters. Must be called without m_mutex, which getLocalizedString
// locks itself.
int Controller::getLocalizedMessage(int packageIndex, const char* language, const char* token,
                                    const std::vector<std::string>& parameters, char*& text)
{
    char* pattern = nullptr;
    text = nullptr;
    if (getLocalizedString(packageIndex, language, token, pattern) != 0)
        return 1;
    std::string out;
    for (const char* c = pattern; *c != '\0'; ++c)
    {
        // Only one digit is read, so %10 is the first parameter followed by 0. A placeholder
        // without a parameter is kept: "%1 of %3" with only "a" and "b" gives "a of %3". Looking
        // one character ahead is valid because the pattern ends in a null character.
        if (c[0] == '%' && c[1] >= '1' && c[1] <= '9')
        {
            size_t n = static_cast<size_t>(c[1] - '1');
            if (n < parameters.size())
            {
                // Inserted text is not scanned again, so a percent sign within a parameter stays
                // as it is.
                out += parameters[n];
                ++c;
                continue;
            }
        }
        out += *c;
    }
    delete[] pattern;
    text = copyText(out);
    return 0;
}

// Type and code together form the key, so equal codes of different event types can have different
// tokens.
int Controller::getMessageToken(int packageIndex, int eventType, unsigned int eventCode,
                                char*& token)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    token = nullptr;
    const PackageObject* p = packageLocked(packageIndex);
    if (p == nullptr)
        return 1;
    auto it = p->description().messageTokens.find(std::make_pair(eventType, eventCode));
    if (it == p->description().messageTokens.end())
        return 1;
    token = copyText(it->second);
    return 0;
}

// Accepts a request only if the device is enumerated and every test exists, is enabled and runs on
// that device; one unsuitable test rejects them all. On rejection requestId keeps its value. The
// journal line is written in either case, with the outcome at its end.
int Controller::queueTest(int packageIndex, unsigned int deviceId, const std::vector<int>& testIds,
                          Diag::DiagnosticSettings* settings, bool haltOnError,
                          unsigned int& requestId)
{
    const Diag::DiagnosticSettings defaults;
    const Diag::DiagnosticSettings& s = settings != nullptr ? *settings : defaults;
    std::ostringstream call;
    call << "queueTest package=" << packageIndex << " device=" << deviceId << " tests=";
    for (size_t i = 0; i < testIds.size(); ++i)
        call << (i ? "," : "") << testIds[i];
    call << " haltOnError=" << boolText(haltOnError);
    if (settings == nullptr)
        call << " settings=null";
    else
        call << " passes=" << s.getRequestedPassCount() << " runTime=" << s.getRunTime()
             << " settingsHaltOnError=" << boolText(s.getHaltOnError())
             << " quickMode=" << boolText(s.getQuickTestMode())
             << " stressMode=" << boolText(s.getStressMode())
             << " reportStatus=" << boolText(s.getReportStatusMessage())
             << " logEvents=" << boolText(s.getLogEvents())
             << " parameter=" << (s.getParameterPointer() != nullptr ? "set" : "null");

    // Takes m_mutex itself, so it has to come before the locked block below.
    reapThreads();
    unsigned int id = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        PackageObject* p = packageLocked(packageIndex);
        DeviceObject* d = nullptr;
        // An id above INT32_MAX would turn negative in the cast and could match another device, so
        // it counts as unknown.
        if (p != nullptr && p->m_enumerated && deviceId <= static_cast<unsigned int>(INT32_MAX))
            d = p->device(static_cast<int>(deviceId));
        bool valid = d != nullptr && !testIds.empty();
        for (int t : testIds)
        {
            const TestObject* test = valid ? p->test(t) : nullptr;
            if (test == nullptr || test->description().disabled)
            {
                valid = false;
                break;
            }
            const std::vector<int>& devices = test->description().deviceIds;
            valid = std::find(devices.begin(), devices.end(), static_cast<int>(deviceId)) !=
                    devices.end();
        }
        if (valid)
        {
            id = m_nextRequestId++;
            auto r =
                std::make_unique<RequestObject>(id, packageIndex, p, d, testIds, s, haltOnError);
            RequestObject* raw = r.get();
            // Queue and map entries are made before the thread starts. The new thread first blocks
            // on m_mutex, held here, so it finds itself queued when it looks at the front of the
            // queue.
            m_deviceQueues[std::make_pair(packageIndex, static_cast<int>(deviceId))].push_back(raw);
            m_requests[id] = std::move(r);
            raw->m_thread = std::thread(&Controller::runRequest, this, raw);
            requestId = id;
        }
    }
    // Id 0 stands for no request, both in this text and in the return value.
    call << " -> requestId=" << (id != 0 ? std::to_string(id) : std::string("none"));
    journal(call.str());
    return id != 0 ? 0 : 1;
}

// Finished requests are found too, as nothing here removes them from the map.
RequestObject* Controller::requestLocked(unsigned int requestId) const
{
    auto it = m_requests.find(requestId);
    return it != m_requests.end() ? it->second.get() : nullptr;
}

// Lists finished requests along with waiting and running ones, and works after shutDown as well.
// The caller owns the list.
int Controller::getRequestIdList(std::vector<unsigned int>*& requestIds)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    requestIds = new std::vector<unsigned int>;
    for (const auto& entry : m_requests)
        requestIds->push_back(entry.first);
    return 0;
}

int Controller::getTestRequest(unsigned int requestId, TestRequest*& request)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    request = requestLocked(requestId);
    return request != nullptr ? 0 : 1;
}

// Reports the real state first, then lets a script for this request replace single values; those
// it leaves unset keep the real ones.
int Controller::getRequestStatus(unsigned int requestId, int& status, int& passesDone,
                                 int& passesRequested, bool& stressMode)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const RequestObject* r = requestLocked(requestId);
    if (r == nullptr)
        return 1;
    status = r->m_status;
    passesDone = r->m_pass;
    passesRequested = r->m_settings.getRequestedPassCount();
    stressMode = r->m_settings.getStressMode();
    if (std::optional<Simulation::RequestReport> script = requestScript(requestId))
    {
        status = script->status.value_or(status);
        passesDone = script->passesDone.value_or(passesDone);
        passesRequested = script->passesRequested.value_or(passesRequested);
        stressMode = script->stressMode.value_or(stressMode);
    }
    return 0;
}

// The percentage covers the current pass, not the whole request, so it starts again with each
// pass. For 4.5 of 6 seconds it is 75.
int Controller::getDiagnosticProgress(unsigned int requestId, int& percent)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const RequestObject* r = requestLocked(requestId);
    if (r == nullptr)
        return 1;
    // Only an ended request shows 100. A running one is capped at 99, and the test for a positive
    // duration avoids dividing by zero in a pass that takes no time.
    if (r->m_status == REQUEST_COMPLETED || r->m_status == REQUEST_ABORTED)
        percent = 100;
    else if (r->m_status == REQUEST_RUNNING && r->m_passDuration > 0)
        percent = std::min(99, static_cast<int>(passElapsedLocked(*r) / r->m_passDuration * 100));
    else
        percent = 0;
    if (std::optional<Simulation::RequestReport> script = requestScript(requestId))
        percent = script->percent.value_or(percent);
    return 0;
}

int Controller::getDiagnosticStatus(unsigned int requestId, int& status)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const RequestObject* r = requestLocked(requestId);
    if (r == nullptr)
        return 1;
    // Gives 0 while waiting, 2 while running, 3 while suspended and 1 once the request has ended,
    // whether completed or aborted.
    switch (r->m_status)
    {
    case REQUEST_WAIT:
        status = 0;
        break;
    case REQUEST_RUNNING:
        status = r->m_suspended ? 3 : 2;
        break;
    default:
        status = 1;
        break;
    }
    if (std::optional<Simulation::RequestReport> script = requestScript(requestId))
        status = script->diagnosticStatus.value_or(status);
    return 0;
}

// Only records the wish; the request's own thread acts on it. A return of 0 therefore means
// accepted, not stopped: tests that cannot abort may still finish their pass. Requests already
// ended give 1.
int Controller::abortTest(unsigned int requestId)
{
    int rc = 1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        RequestObject* r = requestLocked(requestId);
        if (r != nullptr && (r->m_status == REQUEST_WAIT || r->m_status == REQUEST_RUNNING))
        {
            r->m_abortRequested = true;
            rc = 0;
        }
    }
    m_cv.notify_all();
    journal("abortTest " + std::to_string(requestId) + " -> " + std::to_string(rc));
    return rc;
}

// Succeeds only for a running request whose tests can all suspend and which is not suspended yet.
// A waiting request cannot be suspended.
int Controller::suspendTest(unsigned int requestId)
{
    int rc = 1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        RequestObject* r = requestLocked(requestId);
        if (r != nullptr && r->m_status == REQUEST_RUNNING && r->m_suspendable && !r->m_suspended)
        {
            // Progress stands still from the moment suspendTest returns.
            settleTickLocked(r);
            r->m_suspended = true;
            rc = 0;
        }
    }
    // Wakes the worker from its timed sleep so that it moves to the open-ended wait in runPasses.
    m_cv.notify_all();
    journal("suspendTest " + std::to_string(requestId) + " -> " + std::to_string(rc));
    return rc;
}

int Controller::resumeTest(unsigned int requestId)
{
    int rc = 1;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        RequestObject* r = requestLocked(requestId);
        if (r != nullptr && r->m_status == REQUEST_RUNNING && r->m_suspended)
        {
            r->m_suspended = false;
            rc = 0;
        }
    }
    // Without this the worker would stay in that wait, which has no timeout.
    m_cv.notify_all();
    journal("resumeTest " + std::to_string(requestId) + " -> " + std::to_string(rc));
    return rc;
}

// Hands over what has gathered since the last call, so each event is delivered once per
// registration. A registration for results is refused. With nothing pending the list is empty, not
// null.
int Controller::getDiagnosticEvents(int registrationId,
                                    std::vector<Diag::DiagnosticEvent*>*& events)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    events = nullptr;
    auto it = m_registrations.find(registrationId);
    if (it == m_registrations.end() || it->second.results)
        return 1;
    events = new std::vector<Diag::DiagnosticEvent*>;
    // The pending objects are shared between registrations, so each caller gets copies of its own
    // to delete.
    for (const auto& e : it->second.pendingEvents)
        events->push_back(new Diag::DiagnosticEvent(*e));
    it->second.pendingEvents.clear();
    return 0;
}

// The counterpart of getDiagnosticEvents for registrations made for results; the list and the
// objects in it belong to the caller.
int Controller::getDiagnosticResults(int registrationId,
                                     std::vector<Diag::DiagnosticResult*>*& results)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    results = nullptr;
    auto it = m_registrations.find(registrationId);
    if (it == m_registrations.end() || !it->second.results)
        return 1;
    results = new std::vector<Diag::DiagnosticResult*>;
    for (const auto& r : it->second.pendingResults)
        results->push_back(new Diag::DiagnosticResult(*r));
    it->second.pendingResults.clear();
    return 0;
}

// Runs with m_mutex held. One pass yields a single result for the whole request, taken from its
// worst test, and the events of all its tests in request order.
void Controller::publishPass(RequestObject* r, int pass, time_t start)
{
    const Simulation::Pass* worst = nullptr;
    std::vector<std::shared_ptr<const Diag::DiagnosticEvent>> events;
    for (int t : r->m_testIds)
    {
        const Simulation::Pass& planned =
            passOf(r->m_package->test(t)->behaviourOn(r->m_device->description().id), pass);
        for (const Simulation::Event& e : planned.events)
            events.push_back(std::make_shared<Diag::DiagnosticEvent>(r->m_id, pass, e.type, e.code,
                                                                     e.parameters));
        // The strict comparison keeps the earlier test on a tie: for passed, warning, warning, the
        // second test supplies the result. worst is set after the loop because queueTest refuses
        // an empty test list.
        if (worst == nullptr || severity(planned.result) > severity(worst->result))
            worst = &planned;
    }
    auto result = std::make_shared<Diag::DiagnosticResult>(
        r->m_id, pass, worst->eventType, worst->code, worst->parameters, worst->result,
        ctimeText(start), ctimeText(System::SysUtil::now()));
    // Every registration gets the same shared objects, whichever client queued the request.
    for (auto& entry : m_registrations)
    {
        Registration& reg = entry.second;
        if (reg.results)
            reg.pendingResults.push_back(result);
        else
            reg.pendingEvents.insert(reg.pendingEvents.end(), events.begin(), events.end());
    }
}

// Called with m_mutex held. Leaving the device queue brings the next request to its front, and the
// notification lets that request's thread notice. m_finished tells reapThreads that the thread can
// be joined.
void Controller::finishRequest(RequestObject* r, int status)
{
    r->m_status = status;
    r->m_suspended = false;
    r->m_finished = true;
    auto& queue = m_deviceQueues[std::make_pair(r->m_packageIndex, r->m_device->description().id)];
    queue.erase(std::remove(queue.begin(), queue.end(), r), queue.end());
    m_cv.notify_all();
}

// Entered with the lock held; only the waits release it. Every way out goes through finishRequest,
// which frees the device for the next request.
void Controller::runPasses(std::unique_lock<std::mutex>& lock, RequestObject* r)
{
    // At least one pass runs, even if zero or a negative count was requested.
    const int requested = std::max(1, r->m_settings.getRequestedPassCount());
    const unsigned int runTime = r->m_settings.getRunTime();
    const bool quick = r->m_settings.getQuickTestMode();
    // Simulated seconds of the run time used: the passes' own times and time suspended.
    double total = 0;
    // With passes of 10 seconds and a run time of 25, two passes use 20 and a third would reach
    // 30, so the request completes after two. The first pass runs even if it is longer than the
    // run time.
    for (int pass = 1;; ++pass)
    {
        double duration = 0;
        for (int t : r->m_testIds)
        {
            const Simulation::Behaviour& b =
                r->m_package->test(t)->behaviourOn(r->m_device->description().id);
            duration += quick ? b.quickPassSeconds : b.passSeconds;
        }
        // A later pass starts only when it can finish within the run time.
        if (pass > 1 &&
            (pass > requested || (runTime != NO_RUN_TIME_LIMIT && total + duration > runTime)))
            return finishRequest(r, REQUEST_COMPLETED);
        r->m_pass = pass;
        // Elapsed time and duration are set together under the lock, since getDiagnosticProgress
        // divides one by the other.
        r->m_passElapsed = 0;
        r->m_passDuration = duration;
        const time_t start = System::SysUtil::now();
        while (r->m_passElapsed < duration)
        {
            // A test that cannot abort stops at the end of its pass, unless suspended.
            if (m_stopping || (r->m_abortRequested && (r->m_abortable || r->m_suspended)))
                return finishRequest(r, REQUEST_ABORTED);
            if (r->m_suspended)
            {
                // Until resumed, aborted or stopped: each of them notifies.
                const auto before = std::chrono::steady_clock::now();
                // Needs no condition of its own: after any wakeup the loop checks abort, stop and
                // suspension again.
                m_cv.wait(lock);
                // Suspended time uses up run time but does not advance the pass, so a long
                // suspension can leave no room for another pass.
                total += std::chrono::duration<double>(std::chrono::steady_clock::now() - before)
                             .count() *
                         System::SysUtil::getTimeScale();
                continue;
            }
            // Asleep until the pass ends, unless something happens to the request first.
            const double scale = System::SysUtil::getTimeScale();
            r->m_tickStart = std::chrono::steady_clock::now();
            r->m_ticking = true;
            // Converts simulated to real time: 6 seconds left at scale 3 sleep 2 real seconds.
            // Waking early is harmless, as only the time that really passed is added and the loop
            // sleeps again for the rest.
            m_cv.wait_for(lock,
                          std::chrono::duration<double>((duration - r->m_passElapsed) / scale));
            // Adds nothing if suspendTest has settled this tick already, because that cleared
            // m_ticking.
            settleTickLocked(r);
        }
        // Counts the planned duration rather than the measured time, so late wakeups do not eat
        // into the run time.
        total += duration;
        publishPass(r, pass, start);
        // Comes after publishing, so a request that could not abort in mid-pass still delivers the
        // result of the pass it finished.
        if (r->m_abortRequested || m_stopping)
            return finishRequest(r, REQUEST_ABORTED);
        // A failure ends the request as completed, not aborted. It looks up the same pass that was
        // just published, so the decision agrees with the result clients receive.
        if (r->m_haltOnError)
        {
            bool failed = false;
            for (int t : r->m_testIds)
                failed =
                    failed ||
                    passOf(r->m_package->test(t)->behaviourOn(r->m_device->description().id), pass)
                            .result == Simulation::RESULT_FAILED;
            if (failed)
                return finishRequest(r, REQUEST_COMPLETED);
        }
    }
}

// The body of each request's thread. Requests for the same device of a package run one after
// another in the order queued, and those for different devices run side by side. Since a request
// stays in its queue until finishRequest, front() always has an element here. One aborted while
// waiting ends without any result.
void Controller::runRequest(RequestObject* r)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto device = std::make_pair(r->m_packageIndex, r->m_device->description().id);
    // Every change of these (a request finishing, an abort, a stop, a hold released)
    // notifies.
    while (!m_stopping && !r->m_abortRequested &&
           (requestsHeld() || m_deviceQueues[device].front() != r))
        m_cv.wait(lock);
    if (m_stopping || r->m_abortRequested)
        return finishRequest(r, REQUEST_ABORTED);
    r->m_status = REQUEST_RUNNING;
    r->m_startTime = System::SysUtil::now();
    runPasses(lock, r);
}

// While the worker sleeps, m_passElapsed is out of date, so the running tick is added: 2 seconds
// recorded and a tick begun 0.5 real seconds ago at scale 4 give 4.
double Controller::passElapsedLocked(const RequestObject& r)
{
    if (!r.m_ticking)
        return r.m_passElapsed;
    return r.m_passElapsed +
           std::chrono::duration<double>(std::chrono::steady_clock::now() - r.m_tickStart).count() *
               System::SysUtil::getTimeScale();
}

// Moves the running tick into m_passElapsed. The elapsed time must be computed before the flag is
// cleared, or the tick would be lost; a repeated call changes nothing.
void Controller::settleTickLocked(RequestObject* r)
{
    r->m_passElapsed = passElapsedLocked(*r);
    r->m_ticking = false;
}

// Makes all waiting threads check their conditions again, for use after a change made without
// holding m_mutex.
void Controller::wake()
{
    // Taken once, so that a thread between its check and its wait cannot miss this.
    {
        std::lock_guard<std::mutex> guard(m_mutex);
    }
    m_cv.notify_all();
}

// True when every request has ended, and also when there has been none. Threads of finished
// requests may still be waiting to be joined.
bool Controller::idle()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    for (const auto& entry : m_requests)
        if (!entry.second->m_finished)
            return false;
    return true;
}

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags
