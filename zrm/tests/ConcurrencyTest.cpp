// The library as the graphical program uses it: several threads calling the bridge at
// once over the simulated machine.
#include "ZrmTestSupport.h"

#include "zrm/bridge.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <regex>

using namespace ZrmTest;

namespace
{

// Copies the text before giving it back through ZRM_freeText, as the pointer must not be read
// afterwards. A null text becomes an empty string, so the callers can search or compare the result
// without a check of their own.
std::string take(char* text)
{
    std::string copy = text != nullptr ? text : "";
    ZRM_freeText(text);
    return copy;
}

// A request object of the graphical program with fixed attributes.
class FixedRequest
{
public:
    // The request object carries a pointer to this instance as its context. A copy would still
    // point at the instance it was copied from, so an object has to be used where it was built.
    explicit FixedRequest(std::map<std::string, std::string> attributes)
        : m_attributes(std::move(attributes)), m_object{&FixedRequest::getter, this}
    {
    }
    // The pointer is good only while this instance lives. A temporary passed as
    // request(1).object() lasts until the end of the full call expression, which is long enough
    // for a queue or abort call.
    const ZRM_RequestObject* object() const { return &m_object; }

private:
    // Matches the callback in ZRM_RequestObject, which has no notion of the class; the context
    // brings the instance back. An attribute that was not given yields null rather than an empty
    // text. A found value is returned as a strdup copy that nothing here keeps, so releasing it
    // falls to the receiver.
    static char* getter(void* context, const char* name)
    {
        const auto& attributes = static_cast<FixedRequest*>(context)->m_attributes;
        const auto found = attributes.find(name);
        return found != attributes.end() ? strdup(found->second.c_str()) : nullptr;
    }
    std::map<std::string, std::string> m_attributes;
    ZRM_RequestObject m_object;
};

// Builds a package whose parts fit the keys made by request(): device 2 of pkg1 lies at "Slot 2"
// under the parent "pkg1", which gives the key "pkg1!Slot 2". The single test covers every device,
// so any of them can be asked for.
Sim::Package package(const std::string& baseName, int devices, double passSeconds)
{
    Sim::Package p;
    p.baseName = baseName;
    p.name = baseName;
    p.deviceClass = baseName;
    for (int id = 1; id <= devices; ++id)
    {
        Sim::Device d;
        d.id = id;
        d.parentLocation = baseName;
        d.location = "Slot " + std::to_string(id);
        p.devices.push_back(d);
    }
    Sim::Test t;
    t.id = 1;
    for (int id = 1; id <= devices; ++id)
        t.deviceIds.push_back(id);
    t.behaviour.passSeconds = t.behaviour.quickPassSeconds = passSeconds;
    // A pass sends two information events, which with its result make the three reports that the
    // tests below count.
    Sim::Pass pass;
    pass.events = {{Sim::EVENT_INFORMATION, 7, {"a"}}, {Sim::EVENT_INFORMATION, 8, {}}};
    t.behaviour.passes = {pass};
    p.tests = {t};
    return p;
}

// Packages are named pkg1, pkg2 and so on, with four devices each. The tests rely on both, for
// example when they expect four links for pkg2.
Sim::Machine machine(int packages = 1, double passSeconds = 2)
{
    Sim::Machine m;
    for (int i = 1; i <= packages; ++i)
        m.packages.push_back(package("pkg" + std::to_string(i), 4, passSeconds));
    return m;
}

// The test key is the package's base name, two underscores and the test's id, here always 1. All
// attributes are texts, the number of passes included.
FixedRequest request(int device, int passes = 1, const std::string& packageName = "pkg1")
{
    return FixedRequest({{"testKey", packageName + "__1"},
                         {"deviceKey", packageName + "!Slot " + std::to_string(device)},
                         {"runPasses", std::to_string(passes)}});
}

// The texts of one element of every object of a map document, by the objects' keys.
std::map<std::string, std::string> field(const std::string& document, const std::string& name)
{
    // Each object is matched from its opening tag and key up to the nearest closing tag of the
    // same name, which the back reference enforces. An object without the element is still
    // entered, as "(none)", so calls with different names on one document return the same keys.
    // The name goes into the pattern unescaped, and only an element without attributes or nested
    // elements is found.
    std::map<std::string, std::string> values;
    static const std::regex object("<(request|report)><_Key>([^<]*)</_Key>([\\s\\S]*?)</\\1>");
    const std::regex element("<" + name + ">([^<]*)</" + name + ">");
    for (auto it = std::sregex_iterator(document.begin(), document.end(), object);
         it != std::sregex_iterator(); ++it)
    {
        // The match in value keeps iterators into the searched text, so the body needs a named
        // string that outlives it.
        const std::string body = (*it)[3];
        std::smatch value;
        values[(*it)[2]] = std::regex_search(body, value, element) ? value[1].str() : "(none)";
    }
    return values;
}

class Concurrent : public Library
{
protected:
    void startLibrary(const Sim::Machine& m = machine())
    {
        start(m);
        ZRM_InterfaceManager_initialize("en");
    }
};

// A pull of the report map on a thread of its own, which may be left waiting.
class ReportPull
{
public:
    void start()
    {
        // The async policy is needed: a deferred task would not run until someone waits for it
        // without a bound, and endsWithin could then never report ready.
        m_pull = std::async(std::launch::async,
                            [] { return take(ZRM_InterfaceManager_getReportObjects()); });
    }
    // Whether it ended within the bound.
    bool endsWithin(double seconds)
    {
        // Needs a started pull whose document has not been taken yet. False only means that the
        // bound ran out; the pull goes on.
        return m_pull.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
    }
    // Its document, once it ended.
    std::string document() { return m_pull.valid() ? m_pull.get() : std::string(); }
    // A pull whose document was never taken is waited for, so its thread is no longer inside the
    // library when the test goes on.
    ~ReportPull()
    {
        if (m_pull.valid())
            m_pull.wait();
    }

private:
    // Valid from start() until document(), because get() can be called once only. Before and after
    // that document() returns an empty text.
    std::future<std::string> m_pull;
};

// The first request is run and pulled completely, so the library already holds request and report
// data when the second one is queued, and the three reports counted at the end belong to the
// second alone.
TEST_F(Concurrent, AReportOfARequestJustQueuedCarriesItsRequest)
{
    startLibrary();
    const int first = ZRM_Request_queue(request(1).object());
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Sim::waitUntilIdle(30));
    take(ZRM_InterfaceManager_getRequestObjects());
    take(ZRM_InterfaceManager_getReportObjects());

    // Right after the controller queued the next request, once it has run, the status
    // thread pulls the reports.
    std::atomic<bool> armed{false};
    ReportPull pull;
    bool ended = false;
    controller().onCall(
        [&](const std::string& call)
        {
            // The name is compared first, so other calls do not use up the flag. The exchange lets
            // just one call through; the pull started below may reach the controller too and must
            // not start another.
            if (call != "getRequestIdList" || !armed.exchange(false))
                return;
            Sim::waitUntilIdle(30);
            pull.start();
            // The queue call is still under way here. If it kept the pull waiting until its own
            // end, the bound would run out and the test would fail instead of hanging.
            ended = pull.endsWithin(30);
        });
    armed = true;
    const int id = ZRM_Request_queue(request(2).object());
    // The hook refers to locals of this test, so it is removed before an assertion can leave the
    // function.
    controller().onCall(nullptr);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(ended);
    const std::string reports = pull.document();
    const auto keys = field(reports, "requestKey");
    ASSERT_EQ(keys.size(), 3u) << reports; // two events and the result
    for (const auto& entry : keys)
    {
        // A report without its request would show "(none)" here. Its key has to start with the
        // request and pass as well: for request 2 that is "2__1__".
        EXPECT_EQ(entry.second, std::to_string(id)) << reports;
        EXPECT_EQ(entry.first.rfind(std::to_string(id) + "__1__", 0), 0u) << entry.first;
    }
}

// Six threads enter through three different bridge calls at once. Whichever comes first has to
// create the facade, and the others have to use that one.
TEST_F(Concurrent, FirstCallsFromSeveralThreadsCreateOneFacade)
{
    start(machine(), "");
    recordingSource();
    // The first creation waits a little for others to come in alongside it.
    std::mutex mutex;
    std::condition_variable changed;
    int initializing = 0;
    controller().onCall(
        [&](const std::string& call)
        {
            if (call != "initialize")
                return;
            // Waiting releases the mutex, so a second initialize could enter, raise the count to 2
            // and wake the first. With a single creation nobody comes and the wait ends after 300
            // milliseconds.
            std::unique_lock<std::mutex> lock(mutex);
            ++initializing;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::milliseconds(300),
                             [&] { return initializing > 1; });
        });
    constexpr int THREADS = 6;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                // The threads spin until all six are running, so that their first calls fall as
                // close together as possible.
                ++ready;
                while (ready.load() < THREADS)
                {
                }
                switch (t % 3)
                {
                case 0:
                    ZRM_InterfaceManager_initialize("en");
                    break;
                case 1:
                    take(ZRM_InterfaceManager_getTestObjects());
                    break;
                default:
                    ZRM_InterfaceManager_getEnumerationProgress();
                }
            });
    for (auto& thread : threads)
        thread.join();
    controller().onCall(nullptr);
    EXPECT_EQ(journalLines("initialize ").size(), 1u);
    const auto calls = controller().calls();
    // A second facade would register its callbacks again, so the registrations are counted besides
    // the initialization.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "registerForDiagEvents"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "registerForDiagResults"), 1);
}

// Each poller compares only its own successive documents, as nothing orders the documents of
// different threads. Going from passCount 3 to 2, or from complete back to incomplete, counts as
// going back.
TEST_F(Concurrent, PollersNeverSeeARequestGoBack)
{
    startLibrary(machine(1, 1));
    std::vector<int> ids;
    for (int device = 1; device <= 4; ++device)
        ids.push_back(ZRM_Request_queue(request(device, 6).object()));
    constexpr int POLLERS = 4;
    std::atomic<bool> failed{false};
    std::vector<std::thread> pollers;
    for (int t = 0; t < POLLERS; ++t)
        pollers.emplace_back(
            [&]
            {
                std::map<std::string, int> passes;
                std::map<std::string, bool> complete;
                for (int poll = 0; poll < 300 && !failed.load(); ++poll)
                {
                    const std::string document = take(ZRM_InterfaceManager_getRequestObjects());
                    const auto count = field(document, "passCount");
                    const auto done = field(document, "isComplete");
                    for (const auto& entry : count)
                    {
                        // Every request has to carry a passCount: the "(none)" of field() would
                        // make stoi throw, and an exception leaving a thread ends the program.
                        const int now = std::stoi(entry.second);
                        const bool isDone = done.at(entry.first) == "true";
                        // A key seen for the first time starts at 0 passes and not complete, so
                        // its first document passes. The shared flag also ends the other pollers
                        // early.
                        if (now < passes[entry.first] || (complete[entry.first] && !isDone))
                            failed = true;
                        passes[entry.first] = now;
                        complete[entry.first] = isDone;
                    }
                }
            });
    for (auto& poller : pollers)
        poller.join();
    EXPECT_FALSE(failed.load());
    // The polls may end before the six passes do, so the requests are aborted by key and do not
    // run on.
    for (int id : ids)
        ZRM_Request_abort(FixedRequest({{"_Key", std::to_string(id)}}).object());
}

TEST_F(Concurrent, APullThatOverlapsAnotherKeepsEachPassWhole)
{
    startLibrary();
    const int id = ZRM_Request_queue(request(1).object());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Sim::waitUntilIdle(30));
    take(ZRM_InterfaceManager_getRequestObjects());

    // Between one pull's events and its results another pull runs.
    std::atomic<bool> armed{true};
    ReportPull other;
    controller().onCall(
        [&](const std::string& call)
        {
            // Fires at the first reading of results, when this pull already has the events. The
            // other pull reads results too, but finds the flag cleared.
            if (call == "getDiagnosticResults" && armed.exchange(false))
            {
                other.start();
                // The bound is short and its outcome ignored: if pulls wait for each other, the
                // other one cannot end before this hook returns.
                other.endsWithin(0.3); // it may run now, or wait for this pull
            }
        });
    const std::string first = take(ZRM_InterfaceManager_getReportObjects());
    controller().onCall(nullptr);
    const std::string second = other.document();
    const auto inFirst = field(first, "requestKey");
    const auto inSecond = field(second, "requestKey");
    // The two events and the result of the pass, all in one document.
    EXPECT_EQ(inFirst.size() + inSecond.size(), 3u) << first << "\n" << second;
    // A split pass would leave the events in one document and the result in the other. Which of
    // the two gets the whole pass is left open.
    EXPECT_TRUE(inFirst.empty() || inSecond.empty()) << first << "\n" << second;
    const std::string whole = inFirst.empty() ? second : first;
    const auto results = field(whole, "testResult");
    std::vector<std::string> order;
    for (const auto& entry : results)
        order.push_back(entry.second);
    // By key (request, pass, sequence): the events come before the result.
    EXPECT_EQ(order, (std::vector<std::string>{"(none)", "(none)", "passed"})) << whole;
}

TEST_F(Concurrent, TreesTakenDuringTheEnumerationCatchUpWhenItEnds)
{
    start(machine(2), "en", false);
    // Set before the thread starts, so the enumeration stops after pkg1 and the early documents
    // are taken while pkg2 is unknown.
    Sim::holdEnumerationAfter(1);
    std::thread discovery([] { ZRM_InterfaceManager_enumerateAll(); });
    ASSERT_TRUE(Sim::waitUntilEnumerationHeld(30));
    const std::string early = take(ZRM_InterfaceManager_getDeviceTestTree());
    const std::string earlyLinks = take(ZRM_InterfaceManager_getTestOnDeviceObjects());
    // The discovery thread stays held until this call, so joining it first would never return.
    Sim::releaseEnumeration();
    discovery.join();

    EXPECT_EQ(early.find("<test><_Key>pkg2__1</_Key>"), std::string::npos) << early;
    EXPECT_EQ(earlyLinks.find("pkg2__1__"), std::string::npos) << earlyLinks;
    const std::string tree = take(ZRM_InterfaceManager_getDeviceTestTree());
    const std::string links = take(ZRM_InterfaceManager_getTestOnDeviceObjects());
    const std::string tests = take(ZRM_InterfaceManager_getTestObjects());
    const std::string packages = take(ZRM_InterfaceManager_getPackageObjects());
    for (int device = 1; device <= 4; ++device)
    {
        // A link's key joins the test key and the device key with two underscores, as in
        // "pkg2__1__pkg2!Slot 3".
        const std::string pair = "pkg2__1__pkg2!Slot " + std::to_string(device);
        EXPECT_NE(links.find("<_Key>" + pair + "</_Key>"), std::string::npos) << pair;
    }
    EXPECT_NE(tests.find("<_Key>pkg2__1</_Key>"), std::string::npos) << tests;
    EXPECT_NE(packages.find("<_Key>pkg2</_Key>"), std::string::npos) << packages;
    // Every device of the second package now carries its test in the tree.
    const std::string nestedTest = "<test><_Key>pkg2__1</_Key>";
    std::size_t nested = 0;
    for (std::size_t at = tree.find(nestedTest); at != std::string::npos;
         at = tree.find(nestedTest, at + 1))
        ++nested;
    EXPECT_EQ(nested, 4u) << tree;

    // Once caught up, the maps are served from the store again.
    controller().clearCalls();
    take(ZRM_InterfaceManager_getTestObjects());
    take(ZRM_InterfaceManager_getTestOnDeviceObjects());
    const auto calls = controller().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getTestIdList"), 0);
}

TEST_F(Concurrent, ARequestRequeuedAfterItCompletedIsReadAgain)
{
    startLibrary();
    // While requests are held, the simulated machine reports just what is scripted below, so each
    // pull meets a known state.
    Sim::holdRequests(true);
    const int id = ZRM_Request_queue(request(1).object());
    ASSERT_GT(id, 0);
    const std::string key = std::to_string(id);
    Sim::RequestReport report;
    report.status = 2; // completed
    report.passesDone = 1;
    Sim::scriptRequest(static_cast<unsigned int>(id), report);
    EXPECT_EQ(field(take(ZRM_InterfaceManager_getRequestObjects()), "isComplete")[key], "true");

    // Completed is not final as long as the controller still lists the request: its state has to
    // be read again and may fall back to zero passes.
    report.status = 4; // requeued
    report.passesDone = 0;
    report.percent = 0;
    report.diagnosticStatus = 0;
    Sim::scriptRequest(static_cast<unsigned int>(id), report);
    const std::string requeued = take(ZRM_InterfaceManager_getRequestObjects());
    EXPECT_EQ(field(requeued, "requestStatus")[key], "requeued") << requeued;
    EXPECT_EQ(field(requeued, "isComplete")[key], "false") << requeued;

    report.status = 2;
    report.passesDone = 1;
    Sim::scriptRequest(static_cast<unsigned int>(id), report);
    const std::string again = take(ZRM_InterfaceManager_getRequestObjects());
    EXPECT_EQ(field(again, "requestStatus")[key], "completed") << again;

    // A completed request that the controller no longer lists is not asked about.
    controller().unlistRequest(static_cast<unsigned int>(id));
    controller().clearCalls();
    take(ZRM_InterfaceManager_getRequestObjects());
    const auto calls = controller().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getRequestStatus"), 0);
    // The hold is lifted at the end, so it does not outlast the test.
    Sim::holdRequests(false);
}

} // namespace
