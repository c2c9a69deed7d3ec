// Measurements of libZRMInterface and of the report consolidation in process, over the
// generated machine in memory.
#include "BenchSupport.h"
#include "SimulatedMachine.h"

#include "ReportConsolidator.h"
#include "zrm/ObjectManager.h"
#include "zrm/bridge.h"
#include "zrm/interface.h"

#include "marlin/Marlin.h"

#include <libxml/parser.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using ZRMEngine::MapKind;
using ZRMEngine::ObjectManager;
using ZRMInterface::InterfaceManager;

namespace ZorbixBench
{
namespace
{

// Devices of the machine the library runs over now, 0 when it is stopped. useLibraryMachine
// compares against it to decide whether a switch is needed.
int s_devices = 0;
// Requests queued on the current machine so far. It goes back to 0 with the machine, since the
// requests end with the library.
int s_requests = 0;

ObjectManager* manager()
{
    return ObjectManager::getInstance("en");
}

// Measures one bridge operation that hands out a text.
void measureText(benchmark::State& state, char* (*operation)())
{
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        char* text = operation();
        // The length is taken and the text freed inside the loop, so both count towards the time
        // along with the operation itself. The counter shows the length from the last iteration.
        bytes = std::strlen(text);
        benchmark::DoNotOptimize(text);
        ZRM_freeText(text);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void measureMapDocument(benchmark::State& state, int devices, char* (*operation)())
{
    // Any start or switch of machine happens here, ahead of the loop in measureText, so that only
    // the operation is timed.
    useLibraryMachine(devices);
    measureText(state, operation);
}

// Measures libxml2 reading the text that operation hands out, as a yardstick for building it.
void measureParse(benchmark::State& state, int devices, char* (*operation)())
{
    useLibraryMachine(devices);
    char* text = operation();
    // A copy of our own lets the library's text be freed at once and gives each iteration the same
    // unchanged input.
    const std::string document(text);
    ZRM_freeText(text);
    for (auto _ : state)
    {
        xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()),
                                         nullptr, nullptr, XML_PARSE_NONET);
        if (parsed == nullptr)
        {
            // TableReporter collects this message as a failure, and main then prints it and
            // returns 1. The loop has to be left after SkipWithError, hence the break.
            state.SkipWithError("the document does not parse");
            break;
        }
        // Freeing the tree is part of the measured time, and without it each iteration would leave
        // a whole document in memory.
        xmlFreeDoc(parsed);
    }
    state.counters["bytes"] = static_cast<double>(document.size());
}

// Drops the stored map, so that the next read builds it again from the controller.
void measureRebuild(benchmark::State& state, int devices, MapKind kind, const char* name)
{
    useLibraryMachine(devices);
    for (auto _ : state)
    {
        // The name must be that of the map which kind stands for. Otherwise one map would be
        // dropped and another, still stored, would be read, and no rebuild would be measured.
        manager()->setMap(ZRMInterface::Map(name));
        benchmark::DoNotOptimize(manager()->getMapSnapshot(kind, false));
    }
}

char* deviceTestTree()
{
    return ZRM_InterfaceManager_getDeviceTestTree();
}
char* testDeviceTree()
{
    return ZRM_InterfaceManager_getTestDeviceTree();
}
char* packageTree()
{
    return ZRM_InterfaceManager_getPackageTestDeviceTree();
}
// The device-to-test tree without its tests (zorbix shows devices from a part of it).
char* devicesTree()
{
    const ZRMInterface::Map devices =
        ZRMInterface::InterfaceManager::getInstance("en")->getDeviceMap();
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>";
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < devices.getObjectCount(); ++i)
        text += devices.getObject(i).toXML(std::string());
    text += "</tree>";
    // Allocated with malloc, with one byte more for the terminator, because measureParse gives it
    // to ZRM_freeText just like the texts that come from the bridge.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The report document of a run of reports / 4 requests of two passes each, one event and
// one result per pass, as the report map prints it.
std::string reportDocument(int reports, std::vector<std::uint32_t>& queued)
{
    ZRMInterface::Map map("reportMap");
    // Two passes with two reports each make four per request, so 100 reports come from 25
    // requests. The division rounds down: 10 reports asked for give 2 requests and 8 reports, and
    // fewer than 4 give an empty map.
    const int requests = reports / 4;
    int sequence = 0;
    for (int pass = 1; pass <= 2; ++pass)
    {
        for (int result = 0; result <= 1; ++result)
        {
            // The requests are the innermost loop, so their reports are interleaved as if they ran
            // side by side. With 25 requests, request 3 has its pass 1 event at sequence 3 and its
            // result at 28, then its pass 2 event at 53 and its result at 78.
            for (int r = 1; r <= requests; ++r)
            {
                const std::string request = std::to_string(r);
                const std::string passCount = std::to_string(pass);
                const std::string sequenceKey = passCount + "__" + std::to_string(++sequence);
                // The key joins request, pass and sequence, as in 3__1__28, where sequenceKey
                // holds the part after the request, 1__28. The sequence never repeats, so no
                // report replaces another in the map.
                ZRMInterface::LocalizeBase report(request + "__" + sequenceKey, "report");
                report.setAttribute("requestKey", request);
                report.setAttribute("sequenceKey", sequenceKey);
                report.setAttribute("passCount", passCount);
                report.setAttribute("eventType", "information");
                const std::string code = result ? "100" : "110";
                // The event text below contains an ampersand, which XML cannot hold as it stands,
                // so the document also exercises escaped text.
                ZRMInterface::String message("en", "reportMessage");
                if (result)
                {
                    report.setAttribute("testResult", "passed");
                    report.setAttribute("testStartTime", "Mon Dec 19 12:34:56 2011\n");
                    report.setAttribute("testCompletionTime", "Mon Dec 19 12:35:56 2011\n");
                    message.setLocalString("en", "Test passed.");
                }
                else
                    message.setLocalString("en", "Step " + request + " completed & verified.");
                // The code is recorded twice, here on the message and below on the report as
                // reportEventCode, and both come from the same variable so that they agree.
                message.setAttribute("eventCode", code);
                report.setLocalizeAttribute(message);
                report.setAttribute("reportEventCode", code);
                map.setObject(report);
            }
        }
    }
    // The ids match the requestKey values above, 1 to 25 for 100 reports, so each queued request
    // has reports in the document.
    for (int r = 1; r <= requests; ++r)
        queued.push_back(static_cast<std::uint32_t>(r));
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + map.toXML(std::string());
}

// A registered measurement receives only the state and the size, so each lambda supplies the
// bridge function to measure.
const Register s_packageMap("map/package", [](benchmark::State& s, int n)
                            { measureMapDocument(s, n, ZRM_InterfaceManager_getPackageObjects); });
const Register s_testMap("map/test", [](benchmark::State& s, int n)
                         { measureMapDocument(s, n, ZRM_InterfaceManager_getTestObjects); });
const Register s_deviceMap("map/device", [](benchmark::State& s, int n)
                           { measureMapDocument(s, n, ZRM_InterfaceManager_getDeviceObjects); });
const Register
    s_testOnDeviceMap("map/test-on-device", [](benchmark::State& s, int n)
                      { measureMapDocument(s, n, ZRM_InterfaceManager_getTestOnDeviceObjects); });
// The by-value copy of the stored links that zorbix's show reads.
const Register s_testOnDeviceCopy("map/test-on-device-copy",
                                  [](benchmark::State& state, int n)
                                  {
                                      useLibraryMachine(n);
                                      // Fetched after useLibraryMachine, which may delete the
                                      // facade of the previous machine. A pointer taken earlier
                                      // could be left dangling.
                                      InterfaceManager* facade =
                                          InterfaceManager::getInstance("en");
                                      for (auto _ : state)
                                          benchmark::DoNotOptimize(facade->getTestOnDeviceMap());
                                  });

const Register s_buildTestMap("build/test-map", [](benchmark::State& s, int n)
                              { measureRebuild(s, n, MapKind::Test, "testMap"); });
const Register
    s_buildTestOnDeviceMap("build/test-on-device-map", [](benchmark::State& s, int n)
                           { measureRebuild(s, n, MapKind::TestOnDevice, "testOnDeviceMap"); });

// printTable pairs a tree/ row with the parse/ row that has the same name after the slash, so a
// tree and its yardstick must keep matching names and use the same operation.
const Register s_deviceTestTree("tree/device-test", [](benchmark::State& s, int n)
                                { measureMapDocument(s, n, deviceTestTree); });
const Register s_deviceTestParse("parse/device-test", [](benchmark::State& s, int n)
                                 { measureParse(s, n, deviceTestTree); });
const Register s_testDeviceTree("tree/test-device", [](benchmark::State& s, int n)
                                { measureMapDocument(s, n, testDeviceTree); });
const Register s_testDeviceParse("parse/test-device", [](benchmark::State& s, int n)
                                 { measureParse(s, n, testDeviceTree); });
const Register s_packageTree("tree/package", [](benchmark::State& s, int n)
                             { measureMapDocument(s, n, packageTree); });
const Register s_packageParse("parse/package",
                              [](benchmark::State& s, int n) { measureParse(s, n, packageTree); });
// There is no tree/devices row to go with this one. It is the divisor for the second
// zorbix/show-device line in printAnswerRatios, the one without a goal.
const Register s_devicesParse("parse/devices",
                              [](benchmark::State& s, int n) { measureParse(s, n, devicesTree); });

const Register s_consolidate("consolidate/reports",
                             [](benchmark::State& state, int reports)
                             {
                                 // The size counts reports here, not devices, and the library is
                                 // not needed because the document is made up by reportDocument
                                 // before the loop.
                                 std::vector<std::uint32_t> queued;
                                 const std::string document = reportDocument(reports, queued);
                                 for (auto _ : state)
                                 {
                                     // A consolidator is built anew in each iteration, so its
                                     // construction over the whole document is measured together
                                     // with getStatus.
                                     VornDiags::BriskCli::ReportConsolidator consolidator(
                                         document, -1, queued);
                                     benchmark::DoNotOptimize(consolidator.getStatus());
                                 }
                             });

// Last of each size.
// The document is what the graphical program reads; the map is what zorbix polls.
const Register s_requestDocument("request-map/document",
                                 [](benchmark::State& state, int n)
                                 {
                                     // The machine must come first, since switching it sets the
                                     // request count back to 0. The same n then serves as the
                                     // number of devices and of requests, one for each device.
                                     useLibraryMachine(n);
                                     queueRunningRequests(n);
                                     measureText(state, ZRM_InterfaceManager_getRequestObjects);
                                 });
const Register s_requestMap("request-map/map",
                            [](benchmark::State& state, int n)
                            {
                                useLibraryMachine(n);
                                // When request-map/document has just run at this size, the
                                // requests are still there and this returns at once.
                                queueRunningRequests(n);
                                InterfaceManager* facade = InterfaceManager::getInstance("en");
                                for (auto _ : state)
                                    benchmark::DoNotOptimize(facade->getRequestMap());
                            });

} // namespace

// With no machine running it returns early, because getInstance would otherwise start a facade
// only for it to be deleted. The facade goes before Sim::reset, so that the library is gone before
// the simulated machine under it is cleared. Both counters are then cleared, which makes the next
// useLibraryMachine start afresh.
void stopLibrary()
{
    if (s_devices == 0)
        return;
    delete InterfaceManager::getInstance("en");
    Sim::reset();
    s_devices = 0;
    s_requests = 0;
}

void useLibraryMachine(int devices)
{
    // The benchmark library calls a measurement several times, to settle the iteration count and
    // for the three repetitions. Returning here keeps the machine and its maps across those calls.
    if (s_devices == devices)
        return;
    stopLibrary();
    // The simulated machine has to be in place before the facade is fetched, because the
    // controller starts over it then, as the check of getInitializeResult just below shows.
    Sim::install(makeMachine(MachineShape{devices}));
    InterfaceManager* facade = InterfaceManager::getInstance("en");
    if (facade->getInitializeResult() != 0)
        throw std::runtime_error("the controller did not start over the generated machine");
    facade->enumerateAll();
    // The returned maps are discarded. The calls are made so that the stored maps exist before
    // anything is timed.
    facade->getPackageMap();
    facade->getTestMap();
    facade->getDeviceMap();
    facade->getTestOnDeviceMap();
    // Recorded last, so that a start which threw part of the way is not taken for a running
    // machine.
    s_devices = devices;
}

void queueRunningRequests(int count)
{
    // Requests are only ever added. Asking for as many as are queued, or fewer, changes nothing.
    if (s_requests >= count)
        return;
    // The requests run to their end at once and their controller threads go; the
    // controller reports each as running, so every rebuild reads all of them again, as it
    // does while they run. (Thousands of waiting controller threads would measure the
    // simulated controller's own polling instead.)
    Sim::RequestReport running;
    running.status = 1;
    running.percent = 40;
    running.diagnosticStatus = 2;
    // The scripts are set by request id before anything is queued, relying on the controller
    // numbering requests from 1 in the order they are queued. On a fresh machine a count of 100
    // scripts ids 1 to 100.
    for (int id = s_requests + 1; id <= count; ++id)
        Sim::scriptRequest(static_cast<unsigned int>(id), running);
    Sim::setTimeScale(1e9);
    // These snapshots are held until the function ends, because link, test and package in the loop
    // are references into them.
    const auto links = manager()->getMapSnapshot(MapKind::TestOnDevice, false);
    const auto tests = manager()->getMapSnapshot(MapKind::Test, false);
    const auto packages = manager()->getMapSnapshot(MapKind::Package, false);
    // Queued as Request::queue does, without the request-map rebuild after each one, which
    // would make the preparation grow with the square of the count; one rebuild follows.
    for (std::int32_t i = 0;
         s_requests < count && static_cast<std::size_t>(i) < links->getObjectCount(); ++i)
    {
        const ZRMInterface::LocalizeBase& link = links->getObject(i);
        const ZRMInterface::LocalizeBase& test = tests->getObject(link.getAttribute("testKey"));
        // A device has a link for each of its tests. Keeping only index 1 gives the one request
        // per device, and it is the same index as the {1} passed to queueTest.
        if (test.getAttribute("testIndexInPackage") != "1")
            continue;
        const ZRMInterface::LocalizeBase& package =
            packages->getObject(test.getAttribute("packageKey"));
        VornDiags::Diag::DiagnosticSettings settings;
        settings.setRequestedPassCount(1);
        // queueTest answers 0 when the request is refused. s_requests goes up only after a request
        // is accepted, so it stays equal to the number really queued.
        if (manager()->queueTest(std::atoi(package.getAttribute("packageIndex").c_str()),
                                 static_cast<unsigned int>(
                                     std::atoi(link.getAttribute("deviceIndexInPackage").c_str())),
                                 {1}, settings, ZRMEngine::QueuedModes()) == 0)
            throw std::runtime_error("the controller refused a request");
        ++s_requests;
    }
    // The loop can also end because the links ran out, which would leave a smaller request map
    // than the size it is reported under.
    if (s_requests < count)
        throw std::runtime_error("the machine has fewer devices than requests asked for");
    // The wait comes before the time scale is set back, as requests still going would otherwise
    // carry on at normal speed into the measurement.
    if (!Sim::waitUntilIdle(600))
        throw std::runtime_error("the requests did not end");
    Sim::setTimeScale(1);
    // Passing true asks for the rebuild that was left out of the loop, while the snapshots above
    // were read with false.
    manager()->getMapSnapshot(MapKind::Request, true);
}

} // namespace ZorbixBench
