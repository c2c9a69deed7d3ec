// The controller's test seam: describe a machine in memory, load it without files, steer
// the controller's clock, hold enumeration and requests, script what requests report and
// read the call journal. Built into libtessel; nothing here is needed in production.
//
// A typical unit test:
//
//     Simulation::Machine m;
//     m.packages.push_back(...);            // or parsePackage(text, "x.pkg", pkg)
//     Simulation::install(m);               // initialize() now loads m, reads no file
//     Simulation::setTimeScale(1000);       // simulated seconds pass 1000 times faster
//     auto* c = DiagnosticController::getInstance();
//     c->initialize("tessel.cfg");
//     ...
//     delete c;                             // a later getInstance creates a fresh one
//     Simulation::reset();
#ifndef TESSEL_SIMULATION_H
#define TESSEL_SIMULATION_H

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VornDiags
{
namespace Tessel
{
namespace Simulation
{

// A text the controller hands out; std::nullopt is handed out as a null pointer.
using Text = std::optional<std::string>;

// Event types and results as the controller reports them.
constexpr int EVENT_INFORMATION = 0;
constexpr int EVENT_WARNING = 1;
constexpr int EVENT_ERROR = 2;
constexpr int RESULT_PASSED = 0;
constexpr int RESULT_WARNING = 1;
constexpr int RESULT_FAILED = 2;

struct Event
{
    int type = EVENT_INFORMATION;
    unsigned int code = 0;
    std::vector<std::string> parameters;
};

// What one pass reports: its events (handed out at the end of the pass, before the result)
// and its result, whose event type, code and parameters choose the result's message.
struct Pass
{
    int result = RESULT_PASSED;
    int eventType = EVENT_INFORMATION;
    unsigned int code = 0;
    std::vector<std::string> parameters;
    std::vector<Event> events;
};

// How a test behaves on a device. Pass n follows passes[n-1]; passes beyond the list
// repeat its last entry; an empty list passes every pass with code 0.
struct Behaviour
{
    double passSeconds = 1.0;       // simulated seconds per pass
    double quickPassSeconds = 0.25; // in quick test mode
    std::vector<Pass> passes;
};

struct Device
{
    int id = 0;
    Text parentLocation;
    Text location;
    Text name;
    Text description;
    Text additionalInfo;
    Text deviceClass;
    int type = 1;
    unsigned int statusCode = 0;
    // Keys in order; a key without a value is listed but getCharacteristic says false.
    std::vector<std::pair<std::string, Text>> characteristics;
};

struct Test
{
    int id = 0;
    Text name;
    Text description;
    bool disabled = false;
    // Test tokens ("Mnemonic", "TestCapabilities", "LoadWarning", "LoadWarningString", ...);
    // a missing token is handed out as null.
    std::map<std::string, std::string> tokens;
    // Devices the test runs on (ids of the package's devices).
    std::vector<int> deviceIds;
    bool nullValidDeviceIdList = false; // getValidDeviceIdList hands out null
    Behaviour behaviour;                // on every device without its own
    std::map<int, Behaviour> deviceBehaviours;
};

struct Package
{
    std::string fileName; // for messages only
    std::string baseName;
    Text name;
    Text description;
    std::string deviceClass;                   // what enumerateByPackageClass matches
    std::map<std::string, std::string> tokens; // package tokens such as "Mnemonic"
    double enumerationSeconds = 0.0;           // simulated time to enumerate the devices
    std::vector<Device> devices;
    std::vector<Test> tests;
    // Localized texts: language -> token -> text. A token without a text has no entry.
    std::map<std::string, std::map<std::string, std::string>> strings;
    std::map<unsigned int, std::string> statusTokens;                  // status code -> token
    std::map<std::pair<int, unsigned int>, std::string> messageTokens; // (type, code) -> token
    bool nullTestIdList = false;   // getTestIdList hands out null
    bool nullDeviceIdList = false; // getDeviceIdList hands out null
};

struct Machine
{
    std::vector<Package> packages; // package index i+1 is packages[i]
};

// Parses the text of one package file. Returns the empty text on success, otherwise
// "fileName:line: problem" (the package is then unusable).
std::string parsePackage(const std::string& text, const std::string& fileName, Package& out);

// From now on initialize() loads this machine instead of reading its configuration file
// (the journal still records the call). Affects the next initialize.
void install(const Machine& machine);

// The framework clock's time scale (SysUtil::setTimeScale).
void setTimeScale(double scale);

// Enumeration stops after it has finished packagesDone of the packages it enumerates and
// waits there until releaseEnumeration (or shutDown); progress can be polled meanwhile.
void holdEnumerationAfter(int packagesDone);
// Waits (real time) until an enumeration is held; false on time-out.
bool waitUntilEnumerationHeld(double timeOutSeconds);
void releaseEnumeration();

// While held, queued requests stay waiting (status 0); running ones go on.
void holdRequests(bool hold);

// What getRequestStatus, getDiagnosticProgress and getDiagnosticStatus report for a queued
// request, in place of its own state; fields left empty report the real value. The request
// itself runs on unchanged. Scripts are kept by id until reset.
struct RequestReport
{
    std::optional<int> status; // 0 wait, 1 running, 2 completed, 3 aborted, 4 requeued
    std::optional<int> passesDone;
    std::optional<int> passesRequested;
    std::optional<bool> stressMode;
    std::optional<int> percent;
    std::optional<int> diagnosticStatus; // 0 ready, 1 completed, 2 executing, 3 suspended
};
void scriptRequest(unsigned int requestId, const RequestReport& report);

// Waits (real time) until no request of the current controller is waiting or running.
bool waitUntilIdle(double timeOutSeconds);

// The call journal of this process, one line per call of interest, as written to the
// journal file.
std::vector<std::string> journal();
void clearJournal();

// Back to the defaults: no installed machine, time scale 1, no holds, no scripts, empty
// journal. The controller instance itself is left alone.
void reset();

} // namespace Simulation
} // namespace Tessel
} // namespace VornDiags

#endif
