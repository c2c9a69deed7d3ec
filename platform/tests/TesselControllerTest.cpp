/*
 * Tests the DiagnosticController against simulated machines, in three groups: queries about
 * packages, tests, devices and texts; enumeration and its progress; and the life of a request from
 * queueing to its results. A test describes a machine, starts the controller on it and enumerates,
 * since devices are known only after that, before it queues anything. Requests run in the
 * background, so tests wait for a status instead of assuming one, and hold or script them through
 * Sim where timing would matter. A time scale shortens simulated seconds to milliseconds of real
 * time.
 */
#include "TesselTestSupport.h"

#include <atomic>
#include <cstring>
#include <set>

using namespace TesselTest;
using VornDiags::Diag::DiagnosticSettings;
using VornDiags::Tessel::CallBackObject;
using VornDiags::Tessel::DiagDevice;
using VornDiags::Tessel::DiagnosticPackage;
using VornDiags::Tessel::PackageTestInfo;
using VornDiags::Tessel::TestRequest;

namespace
{

// Copies a text the controller handed out and frees it, as the caller owns it. A null becomes
// "<null>", so a missing text can be compared like any other. The caller's pointer dangles
// afterwards and must be set again before the next take.
std::string take(char* text)
{
    std::string s = text != nullptr ? text : "<null>";
    delete[] text;
    return s;
}

// Frees the list and returns a copy. A null list becomes {-1}, which keeps "no list" apart from an
// empty one.
std::vector<int> takeIds(std::vector<int>* ids)
{
    if (ids == nullptr)
        return {-1};
    std::vector<int> out = *ids;
    delete ids;
    return out;
}

// Two packages: "mem" with three devices and tests, "net" with one device and two tests.
Sim::Machine twoPackages()
{
    Sim::Package mem = package("mem", "memory", 3);
    mem.tokens["Mnemonic"] = "MEM";
    // CHR_SERIAL has a key but no value: it must be listed among the keys while reading it fails.
    mem.devices[0].characteristics = {{"CHR_SIZE", std::string("8192 MB")},
                                      {"CHR_SERIAL", std::nullopt}};
    // Markup characters, quotes and bytes outside printable ASCII must come back unchanged.
    mem.devices[2].additionalInfo = "a&b <c> \"q\" \x01\xff";
    mem.tests.push_back(test(1, {1, 2, 3}, "abort,suspend"));
    mem.tests.push_back(test(2, {2}, ""));
    mem.tests[1].tokens["LoadWarning"] = "true";
    mem.tests[1].tokens["LoadWarningString"] = "TST_WARN";
    mem.tests.push_back(test(3, {1}, ""));
    mem.tests[2].disabled = true;
    mem.strings["en"] = {{"mem_NAME", "Memory"}, {"MSG_ECC", "ECC error on %1 at %2 (%3%)"}};
    mem.strings["de"] = {{"mem_NAME", "Arbeitsspeicher"}};
    mem.statusTokens[2] = "STS_FAILED";
    mem.messageTokens[{2, 301}] = "MSG_ECC";
    Sim::Package net = package("net", "network", 1);
    net.tests.push_back(test(4, {1}, "abort"));
    net.tests.push_back(test(7, {1}, "abort"));
    // Both packages define mem_NAME with different texts, which shows whose table a lookup used;
    // NET_ONLY exists only here.
    net.strings["en"] = {{"NET_ONLY", "network text"}, {"mem_NAME", "not this one"}};
    Sim::Machine m;
    m.packages = {mem, net};
    return m;
}

class Queries : public ControllerFixture
{
};

// Package indexes start at 1, and tests are found by their id within a package. Unknown ones must
// give null, not an old value.
TEST_F(Queries, PackagesTestsAndTokens)
{
    start(twoPackages());
    int count = 0;
    m_c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 2);

    DiagnosticPackage* p = nullptr;
    EXPECT_EQ(m_c->getDiagPackage(1, p), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->getPackageBaseName(), "mem");
    EXPECT_STREQ(p->getPackageName(), "mem_NAME");
    for (int index : {0, 3, -1})
    {
        // A pointer that is neither null nor valid goes in, so the null found afterwards must have
        // been written by the call. It is never dereferenced.
        p = reinterpret_cast<DiagnosticPackage*>(1);
        EXPECT_NE(m_c->getDiagPackage(index, p), 0);
        EXPECT_EQ(p, nullptr) << index;
    }

    char* text = nullptr;
    m_c->getPackageToken(1, "Mnemonic", text);
    EXPECT_EQ(take(text), "MEM");
    m_c->getPackageToken(2, "Mnemonic", text);
    EXPECT_EQ(take(text), "<null>");

    std::vector<int>* ids = nullptr;
    m_c->getTestIdList(2, ids);
    EXPECT_EQ(takeIds(ids), (std::vector<int>{4, 7}));
    m_c->getTestIdList(9, ids);
    EXPECT_EQ(ids, nullptr);

    PackageTestInfo* t = nullptr;
    m_c->getTest(1, 3, t);
    ASSERT_NE(t, nullptr);
    // The disabled test is still found; being disabled shows only in its flag.
    EXPECT_STREQ(t->getTestName(), "TEST_3");
    EXPECT_EQ(t->getTestDesc(), nullptr);
    EXPECT_TRUE(t->getTestDisable());
    // Test 4 exists, but in package 2, so asking package 1 for it finds nothing.
    m_c->getTest(1, 4, t);
    EXPECT_EQ(t, nullptr);

    m_c->getTestToken(1, 2, "LoadWarning", text);
    EXPECT_EQ(take(text), "true");
    m_c->getTestToken(1, 2, "LoadWarningString", text);
    EXPECT_EQ(take(text), "TST_WARN");
    m_c->getTestToken(1, 1, "LoadWarning", text);
    EXPECT_EQ(take(text), "<null>");
    m_c->getTestToken(1, 1, "TestCapabilities", text);
    EXPECT_EQ(take(text), "abort,suspend");
}

// Before any enumeration a device list is empty, not null, and no device can be fetched.
// Enumerating by class then fills only the matching packages.
TEST_F(Queries, DevicesAppearWithEnumeration)
{
    start(twoPackages());
    std::vector<int>* ids = nullptr;
    m_c->getDeviceIdList(1, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{});
    DiagDevice* d = nullptr;
    m_c->getDevice(1, 1, d);
    EXPECT_EQ(d, nullptr);

    // No package is of class "tape", yet the call succeeds: a class without a match is no error.
    // Package 1 is of class "memory" and stays empty.
    ASSERT_EQ(m_c->enumerateByPackageClass({"network", "tape"}), 0);
    m_c->getDeviceIdList(1, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{});
    m_c->getDeviceIdList(2, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{1});

    ASSERT_EQ(m_c->enumerateAllPackages(), 0);
    m_c->getDeviceIdList(1, ids);
    EXPECT_EQ(takeIds(ids), (std::vector<int>{1, 2, 3}));
    m_c->getValidDeviceIdList(1, 2, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{2});
    // An unknown test id gives null, unlike a package without devices so far, which gives an empty
    // list.
    m_c->getValidDeviceIdList(1, 9, ids);
    EXPECT_EQ(ids, nullptr);

    m_c->getDevice(1, 1, d);
    ASSERT_NE(d, nullptr);
    auto* i = d->getIDevice();
    EXPECT_STREQ(i->getDeviceParentLocation(), "System Board");
    EXPECT_STREQ(i->getDeviceLocation(), "mem_1");
    EXPECT_EQ(i->getDeviceDescription(), nullptr);
    EXPECT_STREQ(i->getDeviceClass(), "memory");
    // The "before" entry shows that the keys are appended to the caller's vector, which is not
    // cleared first.
    std::vector<std::string> keys{"before"};
    i->getCharacteristicKeys(keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"before", "CHR_SIZE", "CHR_SERIAL"}));
    char* value = nullptr;
    EXPECT_TRUE(i->getCharacteristic("CHR_SIZE", value));
    EXPECT_EQ(take(value), "8192 MB");
    // value was freed by the take above and is not taken again, since both of these reads fail.
    EXPECT_FALSE(i->getCharacteristic("CHR_SERIAL", value));
    EXPECT_FALSE(i->getCharacteristic("CHR_NONE", value));

    m_c->getDevice(1, 3, d);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->getIDevice()->getDeviceAdditionalHWInfo(), "a&b <c> \"q\" \x01\xff");
}

// Looks devices up in a package whose ids are neither sorted nor unique, to show that neither
// property is needed.
TEST_F(Queries, DevicesInAnyOrderOfIds)
{
    // Ids out of order, and one twice (an installed machine may repeat one: the first counts).
    Sim::Package p = package("mix", "disk", 4);
    const int ids[] = {30, 10, 20, 10};
    for (int i = 0; i < 4; ++i)
        p.devices[i].id = ids[i];
    p.tests.push_back(test(1, {20, 30, 10, 20}, ""));
    p.tests.push_back(test(2, {10}, ""));
    Sim::Machine m;
    m.packages = {p};
    start(m);
    ASSERT_EQ(m_c->enumerateAllPackages(), 0);
    std::vector<int>* valid = nullptr;
    m_c->getValidDeviceIdList(1, 1, valid);
    // The list follows the order of the devices, not that of the test, which names 20, 30, 10, 20.
    // Naming 20 twice adds nothing, but both devices with id 10 are listed.
    EXPECT_EQ(takeIds(valid), (std::vector<int>{30, 10, 20, 10}));
    m_c->getValidDeviceIdList(1, 2, valid);
    EXPECT_EQ(takeIds(valid), (std::vector<int>{10, 10}));
    // Locations are numbered by position, so id 10 must give mix_2, the second device, and not
    // mix_4. The ids 0, 15 and 31 lie below, between and above the known ones, where a search
    // could go wrong; an empty text marks them as not found.
    for (const auto& c :
         {std::make_pair(30, "mix_1"), std::make_pair(10, "mix_2"), std::make_pair(20, "mix_3"),
          std::make_pair(0, ""), std::make_pair(15, ""), std::make_pair(31, "")})
    {
        DiagDevice* d = nullptr;
        EXPECT_EQ(m_c->getDevice(1, c.first, d), *c.second != '\0' ? 0 : 1) << c.first;
        if (*c.second != '\0')
        {
            ASSERT_NE(d, nullptr) << c.first;
            EXPECT_STREQ(d->getIDevice()->getDeviceLocation(), c.second);
        }
        else
            EXPECT_EQ(d, nullptr) << c.first;
    }
}

// A machine can be told to hand out null in place of a list. The call still returns 0, so callers
// must check the pointer and not just the return code.
TEST_F(Queries, NullListsAsDescribed)
{
    Sim::Machine m = twoPackages();
    m.packages[0].nullTestIdList = true;
    m.packages[0].nullDeviceIdList = true;
    m.packages[1].tests[0].nullValidDeviceIdList = true;
    start(m);
    m_c->enumerateAllPackages();
    std::vector<int>* ids = reinterpret_cast<std::vector<int>*>(1);
    EXPECT_EQ(m_c->getTestIdList(1, ids), 0);
    EXPECT_EQ(ids, nullptr);
    m_c->getDeviceIdList(1, ids);
    EXPECT_EQ(ids, nullptr);
    m_c->getValidDeviceIdList(2, 4, ids);
    EXPECT_EQ(ids, nullptr);
    // The flag was set on test 4 alone, so test 7 of the same package still has its list.
    m_c->getValidDeviceIdList(2, 7, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{1});
}

// Covers the choice of package and language for a text, the filling in of message parameters, and
// the tokens for status and message codes.
TEST_F(Queries, LocalizedTextsStatusAndMessageTokens)
{
    start(twoPackages());
    struct Case
    {
        int package;
        const char* language;
        const char* token;
        const char* text;
    } cases[] = {
        {1, "en", "mem_NAME", "Memory"},       {1, "de", "mem_NAME", "Arbeitsspeicher"},
        {2, "en", "mem_NAME", "not this one"}, {0, "en", "mem_NAME", "Memory"},
        {0, "en", "NET_ONLY", "network text"}, {1, "en", "NET_ONLY", "<null>"},
        {1, "fr", "mem_NAME", "<null>"},       {1, "de", "MSG_ECC", "<null>"},
        {3, "en", "mem_NAME", "<null>"},
    };
    for (const Case& c : cases)
    {
        char* text = nullptr;
        m_c->getLocalizedString(c.package, c.language, c.token, text);
        EXPECT_EQ(take(text), c.text) << c.package << " " << c.language << " " << c.token;
    }

    char* text = nullptr;
    // %1 to %3 take the parameters in order. In "(%3%)" the second percent sign has no number
    // after it and stays, which gives "(50%)".
    m_c->getLocalizedMessage(1, "en", "MSG_ECC", {"DIMM_A1", "0x1f", "50"}, text);
    EXPECT_EQ(take(text), "ECC error on DIMM_A1 at 0x1f (50%)");
    // Placeholders without a parameter are left in the text as they are.
    m_c->getLocalizedMessage(1, "en", "MSG_ECC", {"DIMM_A1"}, text);
    EXPECT_EQ(take(text), "ECC error on DIMM_A1 at %2 (%3%)");
    m_c->getLocalizedMessage(1, "en", "MSG_NONE", {}, text);
    EXPECT_EQ(take(text), "<null>");

    m_c->getDeviceStatusToken(1, 2, text);
    EXPECT_EQ(take(text), "STS_FAILED");
    m_c->getDeviceStatusToken(1, 0, text);
    EXPECT_EQ(take(text), "<null>");
    m_c->getMessageToken(1, 2, 301, text);
    EXPECT_EQ(take(text), "MSG_ECC");
    m_c->getMessageToken(1, 1, 301, text);
    EXPECT_EQ(take(text), "<null>");
    // Package 0 does not search all packages here, as it does for localized texts.
    m_c->getMessageToken(0, 2, 301, text);
    EXPECT_EQ(take(text), "<null>");
}

// Before initialize the controller exists but knows no packages and refuses to enumerate. Deleting
// it also drops its state: the next getInstance starts from nothing again.
TEST_F(Queries, NothingBeforeInitializeAndAFreshControllerAfterDelete)
{
    Sim::install(twoPackages());
    m_c = DiagnosticController::getInstance();
    EXPECT_EQ(DiagnosticController::getInstance(), m_c);
    int count = -1;
    m_c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 0);
    EXPECT_NE(m_c->enumerateAllPackages(), 0);
    ASSERT_EQ(m_c->initialize("tessel.cfg"), 0);
    m_c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 2);
    delete m_c;
    // m_c is set again at once, as it would otherwise point to the deleted controller.
    m_c = DiagnosticController::getInstance();
    m_c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 0);
}

TEST_F(Queries, AMachineWithoutPackagesDoesNotStart)
{
    Sim::install(Sim::Machine());
    m_c = DiagnosticController::getInstance();
    // The refusal must leave some message on stderr; its wording is not checked.
    testing::internal::CaptureStderr();
    EXPECT_NE(m_c->initialize("tessel.cfg"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    int count = -1;
    m_c->getNumberOfDiagPackages(count);
    EXPECT_EQ(count, 0);
    // The journal records the failed call with its return code, here 3, and nothing for the query
    // after it.
    EXPECT_EQ(Sim::journal(), std::vector<std::string>{"initialize \"tessel.cfg\" -> 3"});
}

class Enumeration : public ControllerFixture
{
};

// Holds an enumeration after its first package, to look at progress and devices at a known point.
// It runs in its own thread because the call blocks while held.
TEST_F(Enumeration, ProgressCanBePolledWhileHeld)
{
    Sim::Machine m;
    m.packages = {package("a", "memory", 4), package("b", "cpu", 0), package("c", "disk", 2)};
    for (auto& p : m.packages)
        p.enumerationSeconds = 2;
    start(m);
    int progress = -1;
    m_c->getEnumerationProgress(progress);
    EXPECT_EQ(progress, 0);

    Sim::holdEnumerationAfter(1);
    std::thread enumerating([&] { EXPECT_EQ(m_c->enumerateAllPackages(), 0); });
    ASSERT_TRUE(Sim::waitUntilEnumerationHeld(20));
    m_c->getEnumerationProgress(progress);
    // Progress counts packages, not devices: one of three gives 33, although four of the six
    // devices are already known.
    EXPECT_EQ(progress, 33);
    std::vector<int>* ids = nullptr;
    // The devices of a finished package are visible while the enumeration still runs; those of
    // package 3 are not there yet.
    m_c->getDeviceIdList(1, ids);
    EXPECT_EQ(takeIds(ids), (std::vector<int>{1, 2, 3, 4}));
    m_c->getDeviceIdList(3, ids);
    EXPECT_EQ(takeIds(ids), std::vector<int>{});
    Sim::releaseEnumeration();
    enumerating.join();
    m_c->getEnumerationProgress(progress);
    EXPECT_EQ(progress, 100);
    m_c->getDeviceIdList(3, ids);
    EXPECT_EQ(takeIds(ids), (std::vector<int>{1, 2}));
}

TEST_F(Enumeration, ProgressNeverFallsDuringAnEnumeration)
{
    Sim::Machine m;
    m.packages = {package("a", "memory", 1), package("b", "cpu", 1), package("c", "disk", 1)};
    for (auto& p : m.packages)
        p.enumerationSeconds = 3;
    // Three packages of 3 simulated seconds at scale 10 take about 0.9 s of real time one after
    // another, long enough for many polls 5 ms apart.
    start(m, 10);
    std::atomic<bool> done{false};
    // Only the poller touches this vector until it is joined, so it needs no lock.
    std::vector<int> seen;
    std::thread poller(
        [&]
        {
            while (!done)
            {
                int p = 0;
                m_c->getEnumerationProgress(p);
                seen.push_back(p);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    EXPECT_EQ(m_c->enumerateAllPackages(), 0);
    done = true;
    poller.join();
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i - 1], seen[i]);
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    // Simulated time passes, so some value between the ends was seen.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; }));
}

// Request life cycle ----------------------------------------------------------------

class Requests : public ControllerFixture
{
protected:
    // One package "mem" with two devices; test 1 on both: abort and suspend, test 2
    // without capabilities, test 3 whose second pass fails.
    void startMachine(double passSeconds, double scale)
    {
        Sim::Package mem = package("mem", "memory", 2);
        mem.tests.push_back(test(1, {1, 2}, "abort,suspend", passSeconds));
        mem.tests.push_back(test(2, {1, 2}, "", passSeconds));
        Sim::Test failing = test(3, {1, 2}, "abort", passSeconds);
        // The third test runs through passed, failed, passed. The first and third pass send one
        // event each and the second sends two, so three passes give three results and four events.
        Sim::Pass passed;
        passed.code = 100;
        passed.events = {{Sim::EVENT_INFORMATION, 1, {"pass ok"}}};
        Sim::Pass failed;
        failed.result = Sim::RESULT_FAILED;
        failed.eventType = Sim::EVENT_ERROR;
        failed.code = 301;
        failed.parameters = {"DIMM_B1"};
        failed.events = {{Sim::EVENT_ERROR, 301, {"DIMM_B1", "0x10"}}, {Sim::EVENT_WARNING, 5, {}}};
        failing.behaviour.passes = {passed, failed, passed};
        mem.tests.push_back(failing);
        Sim::Machine m;
        m.packages = {mem};
        start(m, scale);
        // A request needs a known device, so the machine is enumerated before any test can queue
        // one. Both registrations are made before that too, so that they see every result and
        // event.
        ASSERT_EQ(m_c->enumerateAllPackages(), 0);
        ASSERT_EQ(m_c->registerForDiagResults(&m_resultsHandle, m_results), 0);
        ASSERT_EQ(m_c->registerForDiagEvents(&m_eventsHandle, m_events), 0);
    }

    // The default run time is the largest unsigned value, which is also what fresh settings
    // report, so the pass count is what ends the request.
    static DiagnosticSettings passes(int n, unsigned int runTime = 0xFFFFFFFFu, bool quick = false)
    {
        DiagnosticSettings s;
        s.setRequestedPassCount(n);
        s.setRunTime(runTime);
        s.setQuickTestMode(quick);
        return s;
    }

    CallBackObject m_resultsHandle;
    CallBackObject m_eventsHandle;
    int m_results = 0;
    int m_events = 0;
};

// Follows one request to its end and compares everything it reports: status, results, events and
// the request object. At scale 50 a pass of 10 s takes 0.2 s of real time.
TEST_F(Requests, RunsTheRequestedPassesWithOneResultEach)
{
    startMachine(10, 50);
    const time_t before = VornDiags::System::SysUtil::now();
    unsigned int id = queue(1, 1, 3, passes(3));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitStatus(id, 2));
    Status s = status(id);
    EXPECT_EQ(s.passes, 3);
    EXPECT_EQ(s.requested, 3);
    int percent = -1;
    int diag = -1;
    m_c->getDiagnosticProgress(id, percent);
    m_c->getDiagnosticStatus(id, diag);
    // The two status calls use different numbers: a finished request has request status 2 but
    // diagnostic status 1.
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(diag, 1);

    auto results = takeResults(m_c, m_results);
    ASSERT_EQ(results.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(results[i]->getTestRequestId(), id);
        EXPECT_EQ(results[i]->getPassCount(), i + 1);
        // Only the second pass, index 1, fails, so it alone has the result, type and code of a
        // failure.
        EXPECT_EQ(results[i]->getTestResult(), i == 1 ? 2 : 0);
        EXPECT_EQ(results[i]->getEventType(), i == 1 ? 2 : 0);
        EXPECT_EQ(results[i]->getEventCode(), i == 1 ? 301u : 100u);
        const std::string startText = results[i]->getTestStartTime();
        // 25 characters ending in a newline is the form ctime gives, 24 characters of date and
        // time and the line end.
        ASSERT_EQ(startText.size(), 25u);
        EXPECT_EQ(startText.back(), '\n');
        EXPECT_EQ(results[i]->getTestCompletionTime().size(), 25u);
    }
    EXPECT_EQ(results[1]->getParamVector(), std::vector<std::string>{"DIMM_B1"});

    auto events = takeEvents(m_c, m_events);
    ASSERT_EQ(events.size(), 4u);
    // The events come in the order of the passes: one from pass 1, two from pass 2 with the error
    // before the warning, one from pass 3.
    EXPECT_EQ(events[0]->getPassCount(), 1);
    EXPECT_EQ(events[1]->getPassCount(), 2);
    EXPECT_EQ(events[1]->getEventType(), 2);
    EXPECT_EQ(events[1]->getParamVector(), (std::vector<std::string>{"DIMM_B1", "0x10"}));
    EXPECT_EQ(events[2]->getEventType(), 1);
    EXPECT_EQ(events[3]->getPassCount(), 3);

    TestRequest* r = nullptr;
    ASSERT_EQ(m_c->getTestRequest(id, r), 0);
    EXPECT_GE(r->getTestRequestStartTime(), before);
    EXPECT_EQ(r->getTestIdList(), std::vector<int>{3});
    EXPECT_EQ(r->getDiagnosticSettings()->getRequestedPassCount(), 3);
    DiagnosticPackage* p = nullptr;
    m_c->getDiagPackage(1, p);
    // The request refers to the same package and device objects that the lookups return, not to
    // copies.
    EXPECT_EQ(r->getDiagPackageRef(), p);
    DiagDevice* d = nullptr;
    m_c->getDevice(1, 1, d);
    EXPECT_EQ(r->getDiagDeviceRef(), d);
}

// Runs the failing test with and without halt on error. The requests use different devices and so
// run side by side, which is why the results are sorted by request id before they are compared.
TEST_F(Requests, HaltOnErrorStopsAfterTheFailedPass)
{
    startMachine(10, 50);
    unsigned int halted = queue(1, 1, 3, passes(3), true);
    unsigned int going = queue(1, 2, 3, passes(3), false);
    ASSERT_TRUE(waitStatus(halted, 2));
    ASSERT_TRUE(waitStatus(going, 2));
    EXPECT_EQ(status(halted).passes, 2);
    EXPECT_EQ(status(going).passes, 3);
    std::map<unsigned int, std::vector<int>> verdicts;
    for (auto& r : takeResults(m_c, m_results))
        verdicts[r->getTestRequestId()].push_back(r->getTestResult());
    // The failed pass still delivers its result; halting only prevents the third pass.
    EXPECT_EQ(verdicts[halted], (std::vector<int>{0, 2}));
    EXPECT_EQ(verdicts[going], (std::vector<int>{0, 2, 0}));
}

TEST_F(Requests, RunTimeEndsAfterTheLastPassThatFitsAndQuickPassesAreShorter)
{
    startMachine(10, 50);
    struct Case
    {
        int passes;
        unsigned int runTime;
        bool quick;
        int expected;
    } cases[] = {
        {100, 25, false, 2}, // 10 + 10 fit in 25 s, a third pass would not
        {100, 30, false, 3}, // a pass that ends exactly at the limit fits
        {2, 1000, false, 2}, // the passes end the request first
        {100, 12, true, 4},  // quick passes of 2.5 s
        {100, 5, false, 1},  // the first pass runs even when it cannot fit
        {0, 0xFFFFFFFFu, false, 1},
    };
    for (const Case& c : cases)
    {
        unsigned int id = queue(1, 1, 1, passes(c.passes, c.runTime, c.quick));
        ASSERT_TRUE(waitStatus(id, 2));
        EXPECT_EQ(status(id).passes, c.expected) << c.runTime;
        // Taking the results after each case empties the registration, so each count belongs to
        // one request alone.
        EXPECT_EQ(takeResults(m_c, m_results).size(), static_cast<size_t>(c.expected));
    }
}

// Compares what a request reports while it waits and while it runs. A pass of 1000 s at scale 100
// lasts 10 s of real time, so it is still under way when the checks are made.
TEST_F(Requests, CurrentPassAndProgressWhileRunning)
{
    startMachine(1000, 100);
    Sim::holdRequests(true);
    unsigned int id = queue(1, 1, 1, passes(2));
    Status s = status(id);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.passes, 0);
    int diag = -1;
    m_c->getDiagnosticStatus(id, diag);
    EXPECT_EQ(diag, 0);
    TestRequest* r = nullptr;
    m_c->getTestRequest(id, r);
    EXPECT_EQ(r->getTestRequestStartTime(), 0);
    Sim::holdRequests(false);
    ASSERT_TRUE(waitStatus(id, 1));
    // The pass count includes the pass now running, so it is 1 before any pass has ended.
    EXPECT_EQ(status(id).passes, 1);
    m_c->getDiagnosticStatus(id, diag);
    EXPECT_EQ(diag, 2);
    ASSERT_TRUE(eventually(
        [&]
        {
            int percent = 0;
            m_c->getDiagnosticProgress(id, percent);
            return percent > 0 && percent < 100;
        }));
    // r was fetched while the request was waiting and showed a start time of 0. The same object
    // now shows the real one, so it follows the request and is no snapshot.
    EXPECT_NE(r->getTestRequestStartTime(), 0);
    m_c->abortTest(id);
    ASSERT_TRUE(waitStatus(id, 3));
}

// Test 1 can be aborted and test 2 cannot. An abort in pass 3 therefore leaves two results for
// test 1, whose pass is cut off, and three for test 2, whose pass runs to its end.
TEST_F(Requests, AbortStopsAnAbortableTestAtOnceAndOthersAtTheEndOfThePass)
{
    startMachine(1, 10);
    struct Case
    {
        int testId;
        bool resultOfTheAbortedPass;
    } cases[] = {{1, false}, {2, true}};
    for (const Case& c : cases)
    {
        unsigned int id = queue(1, 1, c.testId, passes(1000));
        // Once pass 2 has begun, at least one pass has ended, so a result must exist in both
        // cases.
        ASSERT_TRUE(eventually([&] { return status(id).passes >= 2; }));
        EXPECT_EQ(m_c->abortTest(id), 0);
        ASSERT_TRUE(waitStatus(id, 3));
        const int pass = status(id).passes;
        EXPECT_LT(pass, 1000);
        auto results = takeResults(m_c, m_results);
        ASSERT_EQ(results.size(), static_cast<size_t>(c.resultOfTheAbortedPass ? pass : pass - 1))
            << c.testId;
        EXPECT_NE(m_c->abortTest(id), 0) << "a finished request is not aborted again";
    }
}

// A waiting request can be aborted and ends without having run a pass. Ids never handed out are
// refused by every call on a request.
TEST_F(Requests, AbortOfAWaitingRequestAndUnknownIds)
{
    startMachine(10, 50);
    Sim::holdRequests(true);
    unsigned int id = queue(1, 1, 1, passes(1));
    EXPECT_EQ(m_c->abortTest(id), 0);
    ASSERT_TRUE(waitStatus(id, 3));
    EXPECT_EQ(status(id).passes, 0);
    for (unsigned int unknown : {0u, id + 1, 0xFFFFFFFFu})
    {
        EXPECT_NE(m_c->abortTest(unknown), 0);
        EXPECT_NE(m_c->suspendTest(unknown), 0);
        EXPECT_NE(m_c->resumeTest(unknown), 0);
        int s = 77;
        int p = 77;
        int q = 77;
        bool stress = true;
        EXPECT_NE(m_c->getRequestStatus(unknown, s, p, q, stress), 0);
        // A refused status query leaves the caller's variables alone, whereas getTestRequest below
        // sets its pointer to null.
        EXPECT_EQ(s, 77);
        TestRequest* r = reinterpret_cast<TestRequest*>(1);
        m_c->getTestRequest(unknown, r);
        EXPECT_EQ(r, nullptr);
    }
}

// At scale 20 three passes of 2 s take 0.3 s, so the wait of 500 ms below would see the request
// finish if the suspension did not hold it.
TEST_F(Requests, SuspendHoldsTheRequestUntilResumed)
{
    startMachine(2, 20);
    unsigned int id = queue(1, 1, 1, passes(3));
    ASSERT_TRUE(waitStatus(id, 1));
    ASSERT_EQ(m_c->suspendTest(id), 0);
    int diag = -1;
    m_c->getDiagnosticStatus(id, diag);
    // Only the diagnostic status tells of the suspension, as 3; the request status stays 1, as for
    // a running request.
    EXPECT_EQ(diag, 3);
    const Status held = status(id);
    int percent = -1;
    m_c->getDiagnosticProgress(id, percent);
    // Longer than the three passes would take if they went on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(status(id).status, 1);
    EXPECT_EQ(status(id).passes, held.passes);
    int later = -1;
    m_c->getDiagnosticProgress(id, later);
    EXPECT_EQ(later, percent);
    EXPECT_NE(m_c->suspendTest(id), 0) << "already suspended";
    ASSERT_EQ(m_c->resumeTest(id), 0);
    EXPECT_NE(m_c->resumeTest(id), 0) << "no longer suspended";
    ASSERT_TRUE(waitStatus(id, 2));
    // The suspended pass goes on to deliver its result once, so the total is three, as without the
    // pause.
    EXPECT_EQ(takeResults(m_c, m_results).size(), 3u);
}

// The two requests run on separate devices, so both are running when suspension is tried on each.
TEST_F(Requests, SuspendIsRefusedWithoutTheCapabilityAndAbortEndsASuspendedRequest)
{
    startMachine(1000, 100);
    unsigned int plain = queue(1, 1, 2, passes(1));
    unsigned int capable = queue(1, 2, 1, passes(1));
    ASSERT_TRUE(waitStatus(plain, 1));
    ASSERT_TRUE(waitStatus(capable, 1));
    EXPECT_NE(m_c->suspendTest(plain), 0);
    int diag = -1;
    m_c->getDiagnosticStatus(plain, diag);
    // The refused suspension changes nothing: the diagnostic status is still 2, that of a running
    // request.
    EXPECT_EQ(diag, 2);
    ASSERT_EQ(m_c->suspendTest(capable), 0);
    // The abort takes effect without a resume. No result appears, as one pass was cut off and the
    // other request is still in its first pass.
    m_c->abortTest(capable);
    ASSERT_TRUE(waitStatus(capable, 3));
    EXPECT_EQ(takeResults(m_c, m_results).size(), 0u);
    m_c->abortTest(plain); // ends after its (long) pass; shutDown ends it sooner
}

// Requests for one device run one after another in the order queued. The second waits with status
// 0 while the request for the other device runs, and aborting the first lets it start.
TEST_F(Requests, OneDeviceRunsItsRequestsInTurnOtherDevicesAtOnce)
{
    startMachine(1000, 100);
    unsigned int first = queue(1, 1, 1, passes(1));
    unsigned int second = queue(1, 1, 1, passes(1));
    unsigned int other = queue(1, 2, 1, passes(1));
    ASSERT_TRUE(waitStatus(first, 1));
    ASSERT_TRUE(waitStatus(other, 1));
    EXPECT_EQ(status(second).status, 0);
    m_c->abortTest(first);
    ASSERT_TRUE(waitStatus(second, 1));
    std::vector<unsigned int>* ids = nullptr;
    m_c->getRequestIdList(ids);
    ASSERT_NE(ids, nullptr);
    // Ids are listed in the order of queueing, not of starting, and the aborted request stays in
    // the list.
    EXPECT_EQ(*ids, (std::vector<unsigned int>{first, second, other}));
    delete ids;
}

// Every case has one unknown part: the package, the device or a test, or an empty list of tests.
// In {1, 9} the known test 1 does not save the request. A refusal leaves id as it was and adds
// nothing to the list of requests.
TEST_F(Requests, QueueingSomethingUnknownQueuesNothing)
{
    startMachine(10, 50);
    struct Case
    {
        int package;
        unsigned int device;
        std::vector<int> tests;
    } cases[] = {
        {0, 1, {1}}, {2, 1, {1}}, {1, 3, {1}}, {1, 0, {1}}, {1, 1, {9}}, {1, 1, {}}, {1, 1, {1, 9}},
    };
    for (const Case& c : cases)
    {
        unsigned int id = 4242;
        DiagnosticSettings s;
        EXPECT_NE(m_c->queueTest(c.package, c.device, c.tests, &s, false, id), 0);
        EXPECT_EQ(id, 4242u);
    }
    std::vector<unsigned int>* ids = nullptr;
    m_c->getRequestIdList(ids);
    ASSERT_NE(ids, nullptr);
    EXPECT_TRUE(ids->empty());
    delete ids;
}

TEST_F(Requests, SettingsAreCopiedAndReported)
{
    startMachine(10, 50);
    // Held, the request stays waiting while its settings are compared.
    Sim::holdRequests(true);
    DiagnosticSettings s;
    s.setRequestedPassCount(5);
    s.setStressMode(true);
    s.setHaltOnError(true);
    unsigned int id = 0;
    ASSERT_EQ(m_c->queueTest(1, 1, {1}, &s, true, id), 0);
    // The change comes after queueing and must not reach the request, which still reports 5
    // passes.
    s.setRequestedPassCount(9);
    Status st = status(id);
    EXPECT_EQ(st.requested, 5);
    EXPECT_TRUE(st.stress);
    TestRequest* r = nullptr;
    m_c->getTestRequest(id, r);
    EXPECT_TRUE(r->getDiagnosticSettings()->getHaltOnError());
    // The run time was never set here, so this is the default of the settings.
    EXPECT_EQ(r->getDiagnosticSettings()->getRunTime(), 0xFFFFFFFFu);
    m_c->abortTest(id);
}

// Scripts the reports of a held request, so that callers can be shown any state without running a
// test. Fields left out of the script still come from the request.
TEST_F(Requests, ScriptedReportsReplaceTheRequestsOwn)
{
    startMachine(10, 50);
    Sim::holdRequests(true);
    unsigned int id = queue(1, 1, 1, passes(2));
    for (int scripted = 0; scripted <= 4; ++scripted)
    {
        Sim::RequestReport report;
        report.status = scripted;
        report.percent = 10 * scripted;
        // The diagnostic status takes the values 0 to 3, so the fifth round, with status 4, reuses
        // 0.
        report.diagnosticStatus = scripted % 4;
        Sim::scriptRequest(id, report);
        Status s = status(id);
        EXPECT_EQ(s.status, scripted);
        EXPECT_EQ(s.requested, 2) << "not scripted: the request's own";
        int percent = -1;
        int diag = -1;
        m_c->getDiagnosticProgress(id, percent);
        m_c->getDiagnosticStatus(id, diag);
        EXPECT_EQ(percent, 10 * scripted);
        EXPECT_EQ(diag, scripted % 4);
    }
    m_c->abortTest(id);
}

// Each registration keeps its own store of what it has not yet taken. Taking empties that store
// alone, so the second registration still finds all three results after the first has been
// emptied.
TEST_F(Requests, EachRegistrationGetsEveryResultAndEventOnce)
{
    startMachine(10, 50);
    CallBackObject second;
    int secondResults = 0;
    ASSERT_EQ(m_c->registerForDiagResults(&second, secondResults), 0);
    EXPECT_NE(secondResults, m_results);
    EXPECT_NE(m_events, m_results);
    unsigned int id = queue(1, 1, 3, passes(3));
    ASSERT_TRUE(waitStatus(id, 2));
    EXPECT_EQ(takeResults(m_c, m_results).size(), 3u);
    EXPECT_EQ(takeResults(m_c, m_results).size(), 0u);
    EXPECT_EQ(takeResults(m_c, secondResults).size(), 3u);
    EXPECT_EQ(takeEvents(m_c, m_events).size(), 4u);
    EXPECT_EQ(takeEvents(m_c, m_events).size(), 0u);

    std::vector<VornDiags::Diag::DiagnosticEvent*>* events = nullptr;
    // The number exists, but for results; the events call refuses it and sets the pointer to null,
    // as for the unknown number 999 below.
    EXPECT_NE(m_c->getDiagnosticEvents(m_results, events), 0) << "a results registration";
    EXPECT_EQ(events, nullptr);
    std::vector<VornDiags::Diag::DiagnosticResult*>* results = nullptr;
    EXPECT_NE(m_c->getDiagnosticResults(999, results), 0);
    EXPECT_EQ(results, nullptr);
}

// shutDown ends a running request, even of a test that cannot be aborted, and drops the
// registrations. The request can still be queried afterwards, but new ones are refused.
TEST_F(Requests, ShutDownEndsRunningRequestsAndForgetsHandles)
{
    startMachine(1000, 100);
    auto* handle = new CallBackObject;
    int registration = 0;
    m_c->registerForDiagEvents(handle, registration);
    delete handle; // a handle gone before shutDown is never reached
    unsigned int id = queue(1, 1, 2, passes(1));
    ASSERT_TRUE(waitStatus(id, 1));
    EXPECT_EQ(m_c->shutDown(), 0);
    EXPECT_EQ(status(id).status, 3);
    std::vector<VornDiags::Diag::DiagnosticEvent*>* events = nullptr;
    EXPECT_NE(m_c->getDiagnosticEvents(registration, events), 0);
    EXPECT_EQ(events, nullptr);
    unsigned int again = 0;
    DiagnosticSettings s;
    EXPECT_NE(m_c->queueTest(1, 1, {1}, &s, false, again), 0);
}

// Several threads queue, poll, pull and enumerate at once.
TEST_F(Requests, ConcurrentCallers)
{
    // At scale 200 a pass of 1 s takes 5 ms, so requests start and end while the other threads are
    // calling.
    startMachine(1, 200);
    constexpr int THREADS = 6;
    constexpr int PER_THREAD = 5;
    std::atomic<int> queued{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                {
                    unsigned int id = 0;
                    DiagnosticSettings s;
                    s.setRequestedPassCount(2);
                    // The sums spread the requests over devices 1 and 2 and tests 1 to 3, so
                    // requests also compete for a device. Enumerations go on meanwhile and must
                    // not make a queueing fail.
                    if (m_c->queueTest(1, 1 + (t + i) % 2, {1 + i % 3}, &s, false, id) == 0)
                        ++queued;
                    int st, p, q;
                    bool stress;
                    m_c->getRequestStatus(id, st, p, q, stress);
                }
            });
    std::atomic<size_t> pulled{0};
    std::thread puller(
        [&]
        {
            // Pulls while requests still run. Each result is handed to a registration once, so the
            // sum of all pulls can be compared exactly at the end.
            while (!stop)
            {
                pulled += takeResults(m_c, m_results).size();
                takeEvents(m_c, m_events);
            }
        });
    std::thread enumerator(
        [&]
        {
            for (int i = 0; i < 5; ++i)
                m_c->enumerateAllPackages();
        });
    std::thread poller(
        [&]
        {
            while (!stop)
            {
                int progress = 0;
                m_c->getEnumerationProgress(progress);
                std::vector<unsigned int>* ids = nullptr;
                m_c->getRequestIdList(ids);
                for (unsigned int id : *ids)
                {
                    int percent = 0;
                    m_c->getDiagnosticProgress(id, percent);
                }
                delete ids;
            }
        });
    // The order matters: all requests must be queued before waiting for idle means that all are
    // done. Only then are the puller and the poller stopped.
    for (auto& th : threads)
        th.join();
    enumerator.join();
    ASSERT_TRUE(Sim::waitUntilIdle(60));
    stop = true;
    puller.join();
    poller.join();
    // Results that arrived after the puller's last round are collected here, once its thread has
    // ended. Six threads with five requests of two passes give 60 in all.
    pulled += takeResults(m_c, m_results).size();
    EXPECT_EQ(queued, THREADS * PER_THREAD);
    // Test 3 passes pass 1 and fails pass 2; every request reports both passes.
    EXPECT_EQ(pulled, static_cast<size_t>(2 * THREADS * PER_THREAD));
}

} // namespace
