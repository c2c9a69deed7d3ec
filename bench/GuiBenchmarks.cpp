// Measurements of zorbix-gui's document work without windows: discovery's text operations,
// the selection tree's build and Select All, and one status cycle.
#include "BenchSupport.h"

#include "gui/xml/DiscoveryDocuments.h"
#include "gui/xml/PendingRequestIndex.h"
#include "gui/xml/SelectionTree.h"
#include "gui/xml/StatusDocuments.h"
#include "gui/xml/XmlUtil.h"
#include "zrm/bridge.h"

#include <map>
#include <stdexcept>

namespace ZorbixBench
{
namespace
{

using namespace ZorbixGui;

// The text is copied into a string so that the library's buffer can go back through ZRM_freeText
// before any timing starts. The callers run this ahead of their loops, so starting the machine and
// building the tree are not measured.
std::string deviceTestTree(int devices)
{
    useLibraryMachine(devices);
    char* text = ZRM_InterfaceManager_getDeviceTestTree();
    std::string tree(text);
    ZRM_freeText(text);
    return tree;
}

// Repair, sort and nest: what discovery does to the device-to-test tree.
void discoveryText(benchmark::State& state, int devices)
{
    const std::string tree = deviceTestTree(devices);
    for (auto _ : state)
    {
        // A new string for each iteration, so that nothing gathered in one is carried into the
        // next.
        std::string issues;
        std::string repaired = XmlUtil::preProcess(tree, issues);
        // Sorting and nesting each take the repaired text, not one another's output, so the two
        // calls can be measured side by side on the same input.
        benchmark::DoNotOptimize(XmlUtil::sortDTXmlByDeviceName(repaired, issues));
        benchmark::DoNotOptimize(XmlUtil::nestDeviceXmlFragments(repaired, issues));
    }
    state.counters["bytes"] = static_cast<double>(tree.size());
}

// Repairs the tree before sorting it, in the same order as discoveryText, but outside the timed
// loops of its callers.
std::string sortedDeviceView(int devices)
{
    std::string issues;
    return XmlUtil::sortDTXmlByDeviceName(XmlUtil::preProcess(deviceTestTree(devices), issues),
                                          issues);
}

void treeBuild(benchmark::State& state, int devices)
{
    const std::string view = sortedDeviceView(devices);
    for (auto _ : state)
    {
        // The model is created and destroyed inside the loop, so the time covers its allocation
        // and release as well as the build.
        SelectionTreeModel model;
        if (!buildSelectionTree(view, DiscoveryDocuments::GROUPBYDEVICE, model, nullptr))
            throw std::runtime_error("the device view did not build");
        benchmark::DoNotOptimize(model.items.data());
    }
}

// Takes the requests that SelectionBook adds and removes, keeping only their pair keys. The
// methods receive the test first, while pairKeyOf takes the device first; hasRequest and
// addRequest must build the key alike, or a pair that was added would not be found again.
struct Pending : PendingRequests
{
    PendingRequestIndex<std::string> index{[](const std::string& key) { return key; }};
    bool hasRequest(const std::string& t, const std::string& d) override
    {
        return index.hasPair(pairKeyOf(d, t));
    }
    void addRequest(const std::string& t, const std::string& d, const std::string&,
                    const std::string&) override
    {
        index.add(pairKeyOf(d, t));
    }
    void removeRequest(const std::string& pairKey) override { index.removePair(pairKey); }
};

// Select All then Remove All over every device-test pair of the device view.
void selectAll(benchmark::State& state, int devices)
{
    const std::string view = sortedDeviceView(devices);
    // Declared before the book, which works on it through setAll, so that it is destroyed after
    // the book.
    Pending pending;
    SelectionBook book(pending, SelectionView{}, nullptr);
    book.build(view, DiscoveryDocuments::GROUPBYDEVICE);
    for (auto _ : state)
    {
        // Selecting and then removing everything brings each iteration back to the same start, so
        // each one does the full work.
        book.setAll(true);
        if (pending.index.size() == 0)
            throw std::runtime_error("Select All selected nothing");
        book.setAll(false);
    }
    // The loop ends with everything removed, so the pairs are selected once more, untimed, to have
    // something to count.
    book.setAll(true);
    state.counters["pairs"] = static_cast<double>(pending.index.size());
}

// Both documents of one status cycle with n requests (two reports each), read and applied.
void statusCycle(benchmark::State& state, int requests)
{
    std::string requestDoc = "<requestMap>";
    std::string reportDoc = "<reportMap>";
    // Runs on across requests to keep report keys distinct: request 1 gets 1__1__1 and 1__1__2,
    // request 2 gets 2__1__3 and 2__1__4.
    int sequence = 0;
    for (int r = 1; r <= requests; ++r)
    {
        const std::string id = std::to_string(r);
        requestDoc += "<request><_Key>" + id +
                      "</_Key><diagnosticStatus>executing</diagnosticStatus><elapsedSeconds>3"
                      "</elapsedSeconds><isComplete>false</isComplete><passCount>1</passCount>"
                      "<percentComplete>40</percentComplete><requestStatus>running"
                      "</requestStatus><runPasses>2</runPasses><testOnDeviceKey>t__d" +
                      id + "</testOnDeviceKey></request>";
        for (int k = 0; k < 2; ++k)
        {
            reportDoc += "<report><_Key>" + id + "__1__" + std::to_string(++sequence) +
                         "</_Key><eventType>information</eventType><passCount>1</passCount>"
                         "<reportEventCode>110</reportEventCode><reportMessage>Step " +
                         id + " completed.</reportMessage><requestKey>" + id +
                         "</requestKey></report>";
        }
    }
    requestDoc += "</requestMap>";
    reportDoc += "</reportMap>";
    std::map<std::string, std::map<std::string, std::string>> session;
    std::map<std::string, std::map<std::string, TextAttributes>> reports;
    for (int r = 1; r <= requests; ++r)
    {
        // Each id needs its entry beforehand: setAttribute answers false for an unknown id, and
        // the report store's at() throws. The maps outlive the loop, so later iterations overwrite
        // the same keys and the maps stop growing after the first.
        session[std::to_string(r)];
        reports[std::to_string(r)];
    }
    RequestSink sink;
    sink.setAttribute =
        [&](const std::string& id, const std::string& name, const std::string& value)
    {
        auto it = session.find(id);
        if (it == session.end())
            return false;
        it->second[name] = value;
        return true;
    };
    sink.isDone = [](const std::string&) { return false; };
    int updates = 0;
    sink.updateStatus = [&](const std::string&) { ++updates; };
    ReportStore store = [&](const std::string& id, const std::string& key, const TextAttributes& r)
    { reports.at(id)[key] = r; };
    for (auto _ : state)
    {
        // The key store starts empty in each cycle, while the session and report maps are kept.
        RequestKeyStore keys;
        parseReports(reportDoc, keys, store, nullptr);
        parseRequests(requestDoc, sink, nullptr);
        benchmark::DoNotOptimize(keys.size());
    }
    state.counters["bytes"] = static_cast<double>(requestDoc.size() + reportDoc.size());
}

const Register s_discoveryText("gui/discovery-text", discoveryText);
const Register s_treeBuild("gui/tree-build", treeBuild);
const Register s_selectAll("gui/select-all", selectAll);
const Register s_statusCycle("gui/status-cycle", statusCycle);

} // namespace
} // namespace ZorbixBench
