// The job processor over the controller's in-memory machine, rendered with the staged
// configuration and style sheets.
#include "CliJobProcessor.h"
#include "BriskCliConfig.h"
#include "CliJobInfo.h"
#include "CliLogging.h"
#include "CliXslEngine.h"
#include "ProgressThread.h"
#include "Utility.h"

#include "Eventually.h"
#include "StageCopy.h"
#include "TempDir.h"

#include "tessel/Simulation.h"
#include "tessel/Tessel.h"
#include "zrm/interface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace VornDiags::BriskCli;
namespace Sim = VornDiags::Tessel::Simulation;
using ZRMInterface::InterfaceManager;

namespace
{

using Texts = std::vector<std::string>;

// These keys consist of the package's base name, two underscores and the test id. Whether a test
// can really abort depends on the capabilities a case gives it, not on the key.
const char* const ABORTABLE = "memdiag__1"; // can abort in the middle of a pass
const char* const STEADY = "memdiag__2";    // ends its pass first

using TestSupport::eventually;

// Builds a simulated test for the given device ids. Empty capabilities leave the token out
// altogether instead of storing an empty one. A quick pass is set to half of a normal one, so the
// default of 1 gives 0.5.
Sim::Test simTest(int id, const std::vector<int>& devices, const std::string& capabilities,
                  double passSeconds = 1)
{
    Sim::Test t;
    t.id = id;
    t.name = "Test " + std::to_string(id);
    t.deviceIds = devices;
    if (!capabilities.empty())
        t.tokens["TestCapabilities"] = capabilities;
    t.behaviour.passSeconds = passSeconds;
    t.behaviour.quickPassSeconds = passSeconds / 2;
    return t;
}

// Devices Board!DIMM_1 .. DIMM_n of the class memory (ids 1 .. n).
Sim::Machine machine(int devices, const std::vector<Sim::Test>& tests)
{
    // One package carries all the devices and tests. Callers name only device ids from 1 to the
    // number of devices in their tests.
    Sim::Package p;
    p.baseName = "memdiag";
    p.name = "Memory diagnostics";
    p.deviceClass = "memory";
    for (int id = 1; id <= devices; ++id)
    {
        Sim::Device d;
        d.id = id;
        d.parentLocation = "Board";
        d.location = "DIMM_" + std::to_string(id);
        d.name = "DIMM " + std::to_string(id);
        d.deviceClass = "memory";
        p.devices.push_back(d);
    }
    p.tests = tests;
    Sim::Machine m;
    m.packages = {p};
    return m;
}

// Three devices, two tests on each.
Sim::Machine threeByTwo()
{
    return machine(3, {simTest(1, {1, 2, 3}, "abort,suspend"), simTest(2, {1, 2, 3}, "")});
}

// Gives the key of a device made by machine(): its parent location, an exclamation mark and its
// location, so that device(2) is Board!DIMM_2. The text has to follow machine() if the locations
// there change.
std::string device(int id)
{
    return "Board!DIMM_" + std::to_string(id);
}

// Joins a test key and a device key the way the controller's test-on-device keys are written:
// pair(ABORTABLE, 2) is memdiag__1__Board!DIMM_2.
std::string pair(const std::string& test, int deviceId)
{
    return test + "__" + device(deviceId);
}

// A run job with everything but the option and the class at its default, which means one pass and
// no index given, so every pair is selected. The class has to be the one that machine() gives its
// package and devices.
CliJobInfo runJob()
{
    CliJobInfo job;
    job.m_option = CliJobInfo::RUN_OPTION;
    job.m_deviceClass = "memory";
    return job;
}

// Gives each test its own configuration, simulated controller and processor. SetUp only prepares
// the ground; a test then calls start() with the machine it wants, and there is no processor
// before that. Tests that walk through a table of cases call TearDown and SetUp themselves after
// each case, so the two must work as a repeatable pair and not only once per object.
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The relative name is looked up in the current directory, which the member m_stage has
        // set up before SetUp runs.
        m_config = new BriskCliConfig("zorbix.cfg");
        m_config->load();
        Sim::reset();
        Sim::setTimeScale(2000);
        // Moves the lock path into the private directory. A lock file on the host then cannot stop
        // the runs, and a test can create one of its own.
        Utility::setQlnLockPath(m_dir.file("qlinst"));
    }
    void TearDown() override
    {
        // A failing ASSERT leaves the test function at once, perhaps with requests still held, so
        // they are released here whatever the test did.
        Sim::holdRequests(false);
        // Without this check, getInstance would create a manager only to have it deleted.
        if (m_started)
            delete InterfaceManager::getInstance("en");
        Sim::reset();
        // The path is set for the whole process and would outlast this fixture, so the usual one
        // is put back for later tests.
        Utility::setQlnLockPath("/var/lock/.qlinst");
        // The processor was built from this object and is replaced only by the next start(), so it
        // must not be called in between.
        delete m_config;
    }

    // Puts a machine in place and then builds what works on it. The machine is installed before
    // the manager is asked for, and both streams are emptied so that a case compares only its own
    // output. The new processor replaces that of the case before, along with any verdict or abort
    // it remembered.
    void start(const Sim::Machine& m)
    {
        Sim::install(m);
        // Created here, before any thread of a test calls in.
        InterfaceManager::getInstance("en");
        m_started = true;
        m_out.str("");
        m_err.str("");
        m_processor.reset(new CliJobProcessor(*m_config, m_out, m_err, "./help/en"));
    }

    // The test-on-device keys of the requests the controller holds, in id order.
    Texts queuedPairs()
    {
        const ZRMInterface::Map requests = InterfaceManager::getInstance("en")->getRequestMap();
        std::vector<std::pair<long, std::string>> byId;
        for (std::size_t i = 0; i < requests.getObjectCount(); ++i)
        {
            const ZRMInterface::LocalizeBase& r = requests.getObject(static_cast<std::int32_t>(i));
            byId.emplace_back(std::stol(r.getKeyValue()), r.getAttribute("testOnDeviceKey"));
        }
        // Pairs compare their first member first, so this sorts by request id. The ids were turned
        // into numbers because as text 10 would come before 2.
        std::sort(byId.begin(), byId.end());
        Texts out;
        for (const auto& entry : byId)
            out.push_back(entry.second);
        return out;
    }

    // Counts the requests held at this moment. Tests poll it while another thread is queueing, so
    // the figure can be out of date as soon as it is returned.
    std::size_t requestCount()
    {
        return InterfaceManager::getInstance("en")->getRequestMap().getObjectCount();
    }

    // The journal lines of one controller call.
    static Texts journal(const std::string& call)
    {
        Texts out;
        for (const std::string& line : Sim::journal())
        {
            // The blank is part of the comparison, hence the extra character in the length: a call
            // whose name merely begins with the wanted one is not taken.
            if (line.compare(0, call.size() + 1, call + " ") == 0)
                out.push_back(line);
        }
        return out;
    }

    // Returns the text between " name=" and the next blank. The leading blank keeps a name from
    // matching the end of a longer one. In a line with " passes=2 runTime=1800", the field passes
    // is 2. A name that is not there gives an empty text, just as an empty value does.
    static std::string field(const std::string& line, const std::string& name)
    {
        const std::string key = " " + name + "=";
        const std::string::size_type at = line.find(key);
        if (at == std::string::npos)
            return "";
        const std::string::size_type begin = at + key.size();
        // For the last field no blank follows: npos minus begin is then a count far beyond the
        // end, and substr stops at the end of the line.
        return line.substr(begin, line.find(' ', begin) - begin);
    }

    TempDir m_dir;
    // A copy of the staged data: configuration, style sheets and help as the program finds them.
    WorkingDirectory m_stage{stageCopyBin()};
    // Owned by the fixture: SetUp creates it and TearDown deletes it, once per case in the tests
    // with tables.
    BriskCliConfig* m_config = nullptr;
    // Tells TearDown that there is a manager to delete. A test that deletes the manager itself has
    // to clear this, as TearDown would otherwise ask for another one.
    bool m_started = false;
    std::ostringstream m_out;
    std::ostringstream m_err;
    std::unique_ptr<CliJobProcessor> m_processor;
};

} // namespace

TEST_F(ProcessorTest, SelectionOfDevicesAndTests)
{
    struct Case
    {
        const char* name;
        std::function<Sim::Machine()> machine;
        std::function<void(CliJobInfo&)> options;
        Texts pairs;
        std::string tail; // what the run prints after its result
    };
    // Makes the function that writes one selection into a job. The given flags follow from the
    // arguments: an empty list without its all flag means that the index was not given. The inner
    // lambda captures by value because the parameters of the outer one are gone by the time the
    // case runs.
    const auto indexes =
        [](std::vector<int> devices, std::vector<int> tests, bool allDevices, bool allTests)
    {
        return [=](CliJobInfo& job)
        {
            job.m_deviceIndexGiven = allDevices || !devices.empty();
            job.m_allDevices = allDevices;
            job.m_deviceIndexes = devices;
            job.m_testIndexGiven = allTests || !tests.empty();
            job.m_allTests = allTests;
            job.m_testIndexes = tests;
        };
    };
    // The first device has one test, the second two.
    const auto oneThenTwo = []() {
        return machine(2, {simTest(1, {1, 2}, "abort"), simTest(2, {2}, "")});
    };
    // The pairs are expected in device order and, within a device, in test order, whatever order
    // the job names them in: devices 3 and 1 with test 2 queue DIMM_1 first. The warnings do keep
    // the job's order: of 9, 2 and 8 on three devices, 9 and 8 are reported in that order. A
    // device counts as invalid also when it exists but lacks the selected test.
    const Case cases[] = {
        {"no index: every pair",
         threeByTwo,
         indexes({}, {}, false, false),
         {pair(ABORTABLE, 1), pair(STEADY, 1), pair(ABORTABLE, 2), pair(STEADY, 2),
          pair(ABORTABLE, 3), pair(STEADY, 3)},
         ""},
        {"device 2, test 1", threeByTwo, indexes({2}, {1}, false, false), {pair(ABORTABLE, 2)}, ""},
        {"devices 3 and 1 in map order",
         threeByTwo,
         indexes({3, 1}, {2}, false, false),
         {pair(STEADY, 1), pair(STEADY, 3)},
         ""},
        {"device 1 and 7 of three",
         threeByTwo,
         indexes({1, 7}, {}, false, false),
         {pair(ABORTABLE, 1), pair(STEADY, 1)},
         "\nWarning! Invalid device index(es) found - 7\n"},
        {"a device without the selected test is not valid",
         oneThenTwo,
         indexes({1, 2}, {2}, false, false),
         {pair(STEADY, 2)},
         "\nWarning! Invalid device index(es) found - 1\n"},
        {"all devices, test 2", oneThenTwo, indexes({}, {2}, true, false), {pair(STEADY, 2)}, ""},
        {"both warnings in the job's order",
         threeByTwo,
         indexes({9, 2, 8}, {5, 1, 4}, false, false),
         {pair(ABORTABLE, 2)},
         "\nWarning! Invalid device index(es) found - 9,8\n"
         "\nWarning! Invalid test index(es) found - 5,4\n"},
        {"all and all",
         threeByTwo,
         indexes({}, {}, true, true),
         {pair(ABORTABLE, 1), pair(STEADY, 1), pair(ABORTABLE, 2), pair(STEADY, 2),
          pair(ABORTABLE, 3), pair(STEADY, 3)},
         ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(c.machine());
        CliJobInfo job = runJob();
        c.options(job);
        EXPECT_EQ(0, m_processor->process(job));
        EXPECT_EQ(c.pairs, queuedPairs());
        EXPECT_TRUE(m_processor->hasVerdict());
        EXPECT_EQ(0, m_processor->getVerdict());
        const std::string out = m_out.str();
        // Stops here if the output is shorter than the tail, since the unsigned subtraction below
        // would wrap around.
        ASSERT_GE(out.size(), c.tail.size());
        EXPECT_EQ(c.tail, out.substr(out.size() - c.tail.size()));
        // An empty tail matches the end of any output, so the comparison above says nothing in
        // that case and the warning has to be looked for separately.
        if (c.tail.empty())
        {
            EXPECT_EQ(std::string::npos, out.find("Warning!"));
        }
        EXPECT_EQ("", m_err.str());
        TearDown();
        SetUp();
    }
}

// Index 5 matches none of the three devices, so no pair is left. The message about the missing
// pair is then the whole output, without the warning that names invalid indexes when other pairs
// remain, and nothing reaches the controller's queue.
TEST_F(ProcessorTest, NothingSelectedEndsAsAnError)
{
    start(threeByTwo());
    CliJobInfo job = runJob();
    job.m_deviceIndexGiven = true;
    job.m_deviceIndexes = {5};
    EXPECT_EQ(3, m_processor->process(job));
    EXPECT_EQ("\nNo matching device/test pair was found while queuing diagnostic test(s).\n",
              m_out.str());
    EXPECT_FALSE(m_processor->hasVerdict());
    EXPECT_TRUE(journal("queueTest").empty());
}

TEST_F(ProcessorTest, SettingsOfTheQueuedRequests)
{
    struct Case
    {
        const char* name;
        std::function<void(CliJobInfo&)> options;
        std::string passes;
        std::string runTime; // seconds, as the controller was given them
        std::string quick;
        std::string reportedRunTime; // in the rendered result
    };
    // The job counts the run time in minutes and the controller gets seconds: 4320 becomes 259200
    // and 30 becomes 1800. Without a limit the job holds -1 and the controller sees 4294967295,
    // which is -1 as an unsigned number of 32 bits. Only a time marked as given is reported in the
    // result, so the second case sends its limit but prints no minutes.
    const Case cases[] = {
        {"defaults", [](CliJobInfo&) {}, "1", "4294967295", "false", ""},
        {"passes with the configured run time",
         [](CliJobInfo& j)
         {
             j.m_passes = 2;
             j.m_passesGiven = true;
             j.m_runTime = 4320;
         },
         "2", "259200", "false", ""},
        {"time",
         [](CliJobInfo& j)
         {
             j.m_passes = 3;
             j.m_runTime = 30;
             j.m_timeGiven = true;
         },
         "3", "1800", "false", "30 minutes"},
        {"quick test",
         [](CliJobInfo& j)
         {
             j.m_quickTest = true;
             j.m_quickTestGiven = true;
         },
         "1", "4294967295", "true", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(machine(1, {simTest(1, {1}, "abort")}));
        CliJobInfo job = runJob();
        job.m_format = CliJobInfo::XML_FORMAT;
        c.options(job);
        EXPECT_EQ(0, m_processor->runTests(job));
        const Texts queued = journal("queueTest");
        ASSERT_EQ(1u, queued.size());
        EXPECT_EQ(c.passes, field(queued[0], "passes"));
        EXPECT_EQ(c.runTime, field(queued[0], "runTime"));
        EXPECT_EQ(c.quick, field(queued[0], "quickMode"));
        const std::string out = m_out.str();
        // An empty text would be found at position 0 of any output, so the cases without a
        // reported time check that the word minutes is absent instead.
        if (c.reportedRunTime.empty())
        {
            EXPECT_EQ(std::string::npos, out.find("minutes"));
        }
        else
        {
            EXPECT_NE(std::string::npos, out.find(c.reportedRunTime)) << out;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(ProcessorTest, VerdictOfTheRun)
{
    struct Case
    {
        const char* name;
        std::vector<int> results; // per pass of the one test
        int verdict;
    };
    // The worst pass decides and its position does not matter: a failure followed by a pass still
    // gives 2. The unrecognised result 7 weighs as much as a warning. The return value of runTests
    // stays 0 throughout, because it tells whether the run worked and the verdict tells what it
    // found.
    const Case cases[] = {
        {"passed", {Sim::RESULT_PASSED}, 0},
        {"warning", {Sim::RESULT_PASSED, Sim::RESULT_WARNING}, 1},
        {"unknown", {7}, 1},
        {"failed", {Sim::RESULT_FAILED, Sim::RESULT_PASSED}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Sim::Test t = simTest(1, {1}, "");
        for (int r : c.results)
        {
            Sim::Pass p;
            p.result = r;
            t.behaviour.passes.push_back(p);
        }
        start(machine(1, {t}));
        CliJobInfo job = runJob();
        // Asks for one pass per scripted result, so that the last of them is reached too.
        job.m_passes = static_cast<int>(c.results.size());
        EXPECT_EQ(0, m_processor->runTests(job));
        EXPECT_TRUE(m_processor->hasVerdict());
        EXPECT_EQ(c.verdict, m_processor->getVerdict());
        TearDown();
        SetUp();
    }
}

// With one pass, the interrupt aborts only the test that can stop in the middle of it; the other
// one is left to finish and its result keeps the run at status 0. With two passes both are
// aborted, since a test that ends its pass first can still be stopped before the next one. Neither
// then has a result, so the status is 3 and there is no verdict.
TEST_F(ProcessorTest, AbortRuleByPassesAndCapability)
{
    struct Case
    {
        const char* name;
        int passes;
        Texts aborted; // test-on-device keys whose requests are aborted
        int status;
        int verdict; // -1 for none
    };
    const Case cases[] = {
        // What was cut short counts as unknown.
        {"one pass: only the test that can abort", 1, {pair(ABORTABLE, 1)}, 0, 1},
        // Nothing reached a result.
        {"two passes: both", 2, {pair(ABORTABLE, 1), pair(STEADY, 1)}, 3, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(machine(1, {simTest(1, {1}, "abort,suspend"), simTest(2, {1}, "suspend")}));
        // Held requests cannot finish, so both are still open when the interrupt comes, however
        // the threads are scheduled.
        Sim::holdRequests(true);
        CliJobInfo job = runJob();
        job.m_passes = c.passes;
        int status = -1;
        // The run needs its own thread because runTests does not return while the requests are
        // held. It writes status, which this thread reads only after join, so no lock is needed.
        std::thread run([&]() { status = m_processor->runTests(job); });
        // Both requests have to be queued first: an earlier interrupt would keep the second from
        // being queued and change the list of aborted ones.
        ASSERT_TRUE(eventually([&]() { return requestCount() == 2; }));
        EXPECT_EQ(0, m_processor->abort());
        EXPECT_EQ(0, m_processor->abort()); // a second interrupt aborts nothing more
        Sim::holdRequests(false);
        run.join();

        // The journal names aborted requests by id and the cases name them by pair, so the ids are
        // translated through the request map.
        std::map<std::string, std::string> pairOfId;
        const ZRMInterface::Map requests = InterfaceManager::getInstance("en")->getRequestMap();
        for (std::size_t i = 0; i < requests.getObjectCount(); ++i)
        {
            const auto& r = requests.getObject(static_cast<std::int32_t>(i));
            pairOfId[r.getKeyValue()] = r.getAttribute("testOnDeviceKey");
        }
        Texts aborted;
        // The id follows the ten characters of "abortTest " and ends at the next blank: from
        // "abortTest 2 -> 0" the id is 2.
        for (const std::string& line : journal("abortTest"))
            aborted.push_back(pairOfId[line.substr(10, line.find(' ', 10) - 10)]);
        std::sort(aborted.begin(), aborted.end());
        EXPECT_EQ(c.aborted, aborted);
        EXPECT_EQ(c.status, status);
        EXPECT_EQ(c.verdict, m_processor->getVerdict());
        TearDown();
        SetUp();
    }
}

TEST_F(ProcessorTest, CompleteRequestIsNeverAborted)
{
    // Request 1 (device 1) really completes with its results while request 2 (device 2)
    // still runs its long first pass; the interrupt then aborts request 2 alone.
    start(machine(2, {simTest(1, {1}, "abort"), simTest(2, {2}, "abort", 1e7)}));
    CliJobInfo job = runJob();
    // With more than one pass the rule on capabilities would let both requests be aborted, so only
    // its completion can spare request 1.
    job.m_passes = 5;
    int status = -1;
    std::thread run([&]() { status = m_processor->runTests(job); });
    auto* controller = VornDiags::Tessel::DiagnosticController::getInstance();
    ASSERT_TRUE(eventually(
        [&]()
        {
            // Waits for two things at once: the controller itself reports state 2 for request 1,
            // and request 2 is in the map. Waiting for the first alone could let the interrupt
            // come before request 2 was queued.
            int state = 0, done = 0, requested = 0;
            bool stress = false;
            controller->getRequestStatus(1, state, done, requested, stress);
            return requestCount() == 2 && state == 2;
        }));
    m_processor->abort();
    // Compares the whole list, so a further call for request 1 would fail the test as surely as a
    // missing one for request 2.
    EXPECT_EQ(Texts{"abortTest 2 -> 0"}, journal("abortTest"));
    run.join();
    // Request 1 has its result, so the run does not end as an error although the other request was
    // cut short.
    EXPECT_EQ(0, status);
}

TEST_F(ProcessorTest, InterruptWhileQueueingAbortsEveryQueuedRequest)
{
    // Whenever the interrupt comes, no request is queued after it, and every request
    // queued before it (or while it came) is aborted.
    for (std::size_t seen = 0; seen < 4; ++seen)
    {
        SCOPED_TRACE(seen);
        start(machine(6, {simTest(1, {1, 2, 3, 4, 5, 6}, "abort")}));
        Sim::holdRequests(true);
        const CliJobInfo job = runJob();
        int status = -1;
        std::thread run([&]() { status = m_processor->runTests(job); });
        // Compares with at least and not with equal, because the other thread goes on queueing
        // between two looks and may pass the wanted number. With 0 the wait ends at once and the
        // interrupt may come before the first request.
        ASSERT_TRUE(eventually([&]() { return requestCount() >= seen; }));
        m_processor->abort();
        // Taken after abort() has returned and while the requests are still held. If the run
        // queued another one later, the journal would show more queueing calls than this count.
        const std::size_t queuedAtAbort = requestCount();
        Sim::holdRequests(false);
        run.join();
        const std::size_t queued = journal("queueTest").size();
        EXPECT_EQ(queuedAtAbort, queued);
        EXPECT_EQ(queued, journal("abortTest").size());
        // The status is 3 either way. What differs is that a run which queued nothing must not
        // have printed anything either.
        if (queued == 0)
        {
            EXPECT_EQ(3, status);
            EXPECT_EQ("", m_out.str());
        }
        else
        {
            // Nothing ran to a result.
            EXPECT_EQ(3, status);
            EXPECT_FALSE(m_processor->hasVerdict());
        }
        TearDown();
        SetUp();
    }
}

// The interrupt is remembered by the processor and not lost when no run is under way: the run that
// starts afterwards returns 3 without queueing, aborting or printing anything.
TEST_F(ProcessorTest, InterruptBeforeTheRunQueuesNothing)
{
    start(threeByTwo());
    m_processor->abort();
    EXPECT_EQ(3, m_processor->runTests(runJob()));
    EXPECT_EQ("", m_out.str());
    EXPECT_TRUE(journal("queueTest").empty());
    EXPECT_TRUE(journal("abortTest").empty());
}

TEST_F(ProcessorTest, UpdatePackageStopsShowAndRunOnly)
{
    start(threeByTwo());
    // An empty file at the path set in SetUp is enough, as only its presence counts. Both the run
    // and the show are then refused with status 3 and print the same message, while the list of
    // classes and the help, asked for further down with the file still there, work as usual.
    m_dir.write("qlinst", "");
    CliJobInfo run = runJob();
    EXPECT_EQ(3, m_processor->process(run));
    CliJobInfo show = runJob();
    show.m_option = CliJobInfo::SHOW_OPTION;
    EXPECT_EQ(3, m_processor->process(show));
    EXPECT_EQ("Quillon (QLN) is running. Retry after it is over.\n"
              "Quillon (QLN) is running. Retry after it is over.\n",
              m_out.str());
    EXPECT_TRUE(journal("queueTest").empty());

    m_out.str("");
    CliJobInfo all;
    all.m_option = CliJobInfo::SHOW_ALL;
    EXPECT_EQ(0, m_processor->process(all));
    CliJobInfo help = runJob();
    help.m_option = CliJobInfo::DEVICE_TEST_HELP;
    EXPECT_EQ(0, m_processor->process(help));
    EXPECT_NE(std::string::npos, m_out.str().find("memory"));
}

// With no request queued the thread finds nothing to wait for and ends by itself, so join returns.
// The processor then holds a report with an empty element, which isReportEmpty() has to recognise
// although the text is not empty.
TEST_F(ProcessorTest, ProgressThreadHandsOverTheReport)
{
    start(machine(1, {simTest(1, {1}, "")}));
    // Nothing ran: the report map is empty.
    {
        ProgressThread progress;
        progress.start(m_processor.get());
        progress.join();
        EXPECT_TRUE(m_processor->isProgressComplete());
        EXPECT_TRUE(m_processor->isReportEmpty());
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><empty></empty>",
                  m_processor->getReport());
    }
}

TEST_F(ProcessorTest, DisplayDirectivesFromTheConfiguration)
{
    const std::string cfg = m_dir.write("directives.cfg", "[DEVICE_XSL]\n"
                                                          "XML_NODES=deviceName,,deviceStatus,odd\n"
                                                          "deviceName=Name|device\n"
                                                          "odd=Say \"hi\" & <go>|device|x\n"
                                                          "[RESULT_XSL]\n"
                                                          "XML_NODES=testResult\n"
                                                          "testResult=Result\n");
    BriskCliConfig config(cfg);
    config.load();
    CliJobProcessor processor(config, m_out, m_err, "./help/en");
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The empty name between the two commas is skipped without using up a number, so deviceStatus
    // is the second directive. It has no line of its own, hence its two empty attributes. A value
    // is split at its first bar only, which leaves device|x as the parent of odd, and the text
    // before it is escaped. The directives go right behind the first tree tag; the header and the
    // later tree element stay as they are.
    EXPECT_EQ(
        header + "<tree>"
                 "<DisplayDirective order=\"1\" elemname=\"deviceName\" dispname=\"Name\" "
                 "parentNode=\"device\"/>"
                 "<DisplayDirective order=\"2\" elemname=\"deviceStatus\" dispname=\"\" "
                 "parentNode=\"\"/>"
                 "<DisplayDirective order=\"3\" elemname=\"odd\" "
                 "dispname=\"Say &quot;hi&quot; &amp; &lt;go&gt;\" parentNode=\"device|x\"/>"
                 "<device/></tree><tree/>",
        processor.addDisplayDirectives("DEVICE_XSL", header + "<tree><device/></tree><tree/>"));
    // A value without a bar is all display text and leaves the parent empty. The document needs no
    // XML header for this.
    EXPECT_EQ("<reportMap><DisplayDirective order=\"1\" elemname=\"testResult\" "
              "dispname=\"Result\" parentNode=\"\"/><report/></reportMap>",
              processor.addDisplayDirectives("RESULT_XSL", "<reportMap><report/></reportMap>"));
    // No root start tag, or a section without nodes: unchanged.
    EXPECT_EQ("<reportMap a=\"1\"/>",
              processor.addDisplayDirectives("RESULT_XSL", "<reportMap a=\"1\"/>"));
    EXPECT_EQ("<tree></tree>", processor.addDisplayDirectives("TEST_XSL", "<tree></tree>"));
    EXPECT_EQ("<tree></tree>", processor.addDisplayDirectives("OTHER", "<tree></tree>"));
}

TEST_F(ProcessorTest, ShowJobs)
{
    start(threeByTwo());
    CliJobInfo job = runJob();
    job.m_option = CliJobInfo::SHOW_OPTION;
    job.m_showOption = CliJobInfo::SHOW_OPTION_DEVICE;
    job.m_format = CliJobInfo::XML_FORMAT;
    job.m_deviceIndexGiven = true;
    job.m_deviceIndexes = {3, 1};
    EXPECT_EQ(0, m_processor->process(job));
    const std::string devices = m_out.str();
    // The show of devices holds the selected devices 1 and 3, leaves out device 2 and names no
    // test at all.
    EXPECT_NE(std::string::npos, devices.find("deviceclass=\"memory\"")) << devices;
    EXPECT_NE(std::string::npos, devices.find("DIMM 1")) << devices;
    EXPECT_EQ(std::string::npos, devices.find("DIMM 2")) << devices;
    EXPECT_NE(std::string::npos, devices.find("DIMM 3")) << devices;
    EXPECT_EQ(std::string::npos, devices.find("Test 1")) << devices;

    m_out.str("");
    job.m_showOption = CliJobInfo::SHOW_OPTION_TEST;
    job.m_format = CliJobInfo::TBL_FORMAT;
    // The flag and the list are reset together, so that the reused job says consistently that no
    // device was selected.
    job.m_deviceIndexGiven = false;
    job.m_deviceIndexes.clear();
    EXPECT_EQ(0, m_processor->process(job));
    EXPECT_NE(std::string::npos, m_out.str().find("Test 1"));
    EXPECT_NE(std::string::npos, m_out.str().find("Test 2"));
    EXPECT_EQ("", m_err.str());
}

TEST_F(ProcessorTest, ShowAllAndHelp)
{
    start(threeByTwo());
    CliJobInfo all;
    all.m_option = CliJobInfo::SHOW_ALL;
    EXPECT_EQ(0, m_processor->process(all));
    // Each configured class has to appear both with its key and with the text that the section
    // DeviceClasses gives for it.
    for (const std::string& deviceClass : m_config->getDeviceClasses())
    {
        EXPECT_NE(std::string::npos, m_out.str().find(deviceClass)) << deviceClass;
        EXPECT_NE(std::string::npos,
                  m_out.str().find(m_config->getValue(deviceClass, "DeviceClasses")));
    }

    m_out.str("");
    CliJobInfo help = runJob();
    help.m_option = CliJobInfo::DEVICE_TEST_HELP;
    EXPECT_EQ(0, m_processor->process(help));
    EXPECT_FALSE(m_out.str().empty());
    // Nothing of the library was needed.
    EXPECT_TRUE(journal("enumerateByPackageClass").empty());
}

TEST_F(ProcessorTest, FailedRenderingWritesNothing)
{
    // A configuration without style sheets.
    BriskCliConfig bare(
        m_dir.write("bare.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory\n"));
    bare.load();
    start(machine(1, {simTest(1, {1}, "")}));
    // A second processor over the bare configuration, writing to the same streams as the one of
    // the fixture, so the checks on m_out cover it.
    CliJobProcessor processor(bare, m_out, m_err, "./help/en");
    CliJobInfo job = runJob();
    for (int option : {CliJobInfo::SHOW_ALL, CliJobInfo::DEVICE_TEST_HELP, CliJobInfo::SHOW_OPTION})
    {
        job.m_option = option;
        EXPECT_EQ(3, processor.process(job)) << option;
    }
    EXPECT_EQ("", m_out.str());

    // A run whose result cannot be rendered ends as an error, without a verdict.
    job.m_option = CliJobInfo::RUN_OPTION;
    EXPECT_EQ(3, processor.process(job));
    EXPECT_FALSE(processor.hasVerdict());
    // The request had been queued before the rendering failed. Status 3 therefore does not mean
    // that no test was started.
    EXPECT_EQ(1u, journal("queueTest").size());
}

TEST_F(ProcessorTest, RequestTheControllerRefusesIsUnknown)
{
    // The controller does not queue a disabled test: queueing gives 0.
    Sim::Test disabled = simTest(2, {1}, "");
    disabled.disabled = true;
    start(machine(1, {simTest(1, {1}, ""), disabled}));
    CliJobInfo job = runJob();
    job.m_format = CliJobInfo::XML_FORMAT;
    EXPECT_EQ(0, m_processor->runTests(job));
    // Test 1 passed, but the refused request counts as unknown, and that outweighs a pass.
    EXPECT_EQ(1, m_processor->getVerdict());
    const Texts queued = journal("queueTest");
    ASSERT_EQ(2u, queued.size());
    // The refused call is journalled as well, in second place because test 1 comes first on the
    // device. It got no id, so the request map below holds only the other pair.
    EXPECT_NE(std::string::npos, queued[1].find("-> requestId=none"));
    EXPECT_EQ(Texts{pair(ABORTABLE, 1)}, queuedPairs());

    // Only the refused test: nothing ran.
    TearDown();
    SetUp();
    start(machine(1, {disabled}));
    EXPECT_EQ(3, m_processor->runTests(runJob()));
    EXPECT_FALSE(m_processor->hasVerdict());
}

TEST(CliJobProcessor, OneRuleForCompleteRequests)
{
    struct Case
    {
        const char* value;
        bool complete;
    };
    // Only the exact lower-case text true counts. Any other spelling and an empty value mean that
    // the request is still open.
    const Case cases[] = {
        {"true", true}, {"false", false}, {"FALSE", false}, {"True", false}, {"", false},
    };
    for (const Case& c : cases)
    {
        ZRMInterface::LocalizeBase request("1", "request");
        request.setAttribute("isComplete", c.value);
        EXPECT_EQ(c.complete, CliJobProcessor::isRequestComplete(request)) << c.value;
    }
}

// The information goes directly behind the start tag of the report map, before what is already
// there. A document without that tag comes back unchanged and the information is left out.
TEST(CliJobProcessor, RequestInfoGoesFirstInTheReportMap)
{
    EXPECT_EQ("<?xml?><reportMap><requestInfo ctrlid=\"3\"/><x/></reportMap>",
              CliJobProcessor::insertRequestInfo("<?xml?><reportMap><x/></reportMap>",
                                                 "<requestInfo ctrlid=\"3\"/>"));
    EXPECT_EQ("<empty/>", CliJobProcessor::insertRequestInfo("<empty/>", "<requestInfo/>"));
}

TEST_F(ProcessorTest, ProgressThreadPollsUntilEveryRequestIsComplete)
{
    const std::string log = m_dir.file("briskcli.log");
    CliLogging logger(log, 2, 0);
    // The program keeps the address of this local logger, so it has to be withdrawn at the end of
    // the test, before the object goes out of scope.
    CliLogging::setLogger(&logger);
    start(machine(3, {simTest(1, {1, 2, 3}, "")}));
    InterfaceManager* library = InterfaceManager::getInstance("en");
    // Fills the map from which the loop below takes its pairs. The processor does not run here, so
    // the test has to do this itself.
    library->enumerateByPackageClass({"memory"});
    Sim::holdRequests(true);
    for (int d = 1; d <= 3; ++d)
    {
        ZRMInterface::Request request(
            ZRMInterface::TestOnDevice(library->getTestOnDeviceMap().getObject(pair(ABORTABLE, d))),
            "1", "request");
        // The ids have to come out as 1, 2 and 3, because the scripted reports and the expected
        // log lines below depend on them. The requests are held meanwhile, so none of them can
        // finish early.
        ASSERT_EQ(static_cast<unsigned int>(d), request.queue());
    }
    // Requests 1 and 3 are reported as complete while request 2 stays open, so the thread has to
    // check each of them and then go on polling.
    Sim::RequestReport done;
    done.status = 2;
    Sim::scriptRequest(1, done);
    Sim::scriptRequest(3, done);

    ProgressThread progress;
    progress.start(m_processor.get());
    // The log counts positions from 0 while the ids start at 1: the open request with id 2 appears
    // here as Request 1.
    const std::string lines = "[INFO] Request 0 is complete\n"
                              "[INFO] Request 1 is not complete\n"
                              "[INFO] Request 2 is complete\n";
    ASSERT_TRUE(eventually(
        [&]()
        {
            std::string text = readFile(log);
            // Without the time stamps.
            std::string bare;
            // Keeps each line from its [INFO] mark on and drops lines without one, so that the
            // three expected lines can be matched as one block. The log is read while it is being
            // written, so its last line may lack the line feed; the rest of the text is then taken
            // and the loop ends.
            for (std::string::size_type at = 0; at < text.size();)
            {
                const std::string::size_type end = text.find('\n', at);
                const std::string line = text.substr(at, end - at);
                const std::string::size_type info = line.find("[INFO] ");
                if (info != std::string::npos)
                    bare += line.substr(info) + "\n";
                at = end == std::string::npos ? text.size() : end + 1;
            }
            return bare.find(lines) != std::string::npos;
        }));
    // One request is still open, so the thread must not have handed over its report yet.
    EXPECT_FALSE(m_processor->isProgressComplete());
    Sim::holdRequests(false);
    progress.join();
    EXPECT_TRUE(m_processor->isProgressComplete());
    EXPECT_FALSE(m_processor->isReportEmpty());
    const std::string report = m_processor->getReport();
    // Position 0 means that the report begins with exactly this text and not merely contains it.
    EXPECT_EQ(0u, report.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?><reportMap><report>"));
    EXPECT_NE(std::string::npos, readFile(log).find("[INFO] All test requests complete\n"));
    CliLogging::setLogger(nullptr);
}

TEST_F(ProcessorTest, ResultDocumentOrder)
{
    const std::string log = m_dir.file("briskcli.log");
    CliLogging logger(log, 2, 0);
    CliLogging::setLogger(&logger);
    start(machine(2, {simTest(1, {1, 2}, "")}));
    EXPECT_EQ(0, m_processor->runTests(runJob()));
    CliLogging::setLogger(nullptr);

    // The run returns only a status, so the document is taken from the log, between the marker and
    // the end of that line. The logger has been withdrawn already and the file no longer changes.
    const std::string text = readFile(log);
    const std::string marker = "[INFO] Modified Report XML - ";
    const std::string::size_type at = text.find(marker);
    ASSERT_NE(std::string::npos, at);
    const std::string document =
        text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><reportMap>"
                             "<requestInfo ctrlid=\"1\"><device>";
    EXPECT_EQ(0u, document.find(head)) << document;
    // Request information in queue order, each holding its device and then its test, then
    // the directives, the consolidated report and the reports.
    std::vector<std::string::size_type> places;
    // Looks up the first occurrence of each part and then requires rising positions. Both requests
    // hold the key memdiag__1, so this entry proves the order only for the first of them.
    for (const char* part :
         {"<requestInfo ctrlid=\"1\">", "<_Key>Board!DIMM_1</_Key>", "<_Key>memdiag__1</_Key>",
          "<requestInfo ctrlid=\"2\">", "<_Key>Board!DIMM_2</_Key>",
          "<DisplayDirective order=\"1\"", "<consolidatedReport><modReport ctrlid=\"1\">",
          "<modReport ctrlid=\"2\">", "</consolidatedReport><report>"})
    {
        places.push_back(document.find(part));
        EXPECT_NE(std::string::npos, places.back()) << part;
    }
    EXPECT_TRUE(std::is_sorted(places.begin(), places.end())) << document;
}

TEST_F(ProcessorTest, KeysThatTheTreeReadsBackChangedAreStillRun)
{
    // A carriage return in a location reads back from the tree document as a line feed, an
    // entity as the character it names: both devices are still found and run.
    Sim::Machine m = machine(3, {simTest(1, {1, 2, 3}, "")});
    m.packages[0].devices[1].location = std::string("DIMM\r2");
    m.packages[0].devices[2].location = std::string("DIMM&amp;3");
    start(m);
    EXPECT_EQ(0, m_processor->runTests(runJob()));
    // Only the number of pairs is compared, because pair() knows just the plain DIMM_n locations.
    // The empty error stream shows that no pair was skipped with a warning.
    EXPECT_EQ(3u, queuedPairs().size());
    EXPECT_EQ("", m_err.str());
    EXPECT_EQ(0, m_processor->getVerdict());
}

TEST_F(ProcessorTest, PairWhoseLookupMissesIsSkippedWithAWarningAndNoSuccess)
{
    // Two keys that read back alike cannot be told apart: that device entry is not run.
    Sim::Machine m = machine(3, {simTest(1, {1, 2, 3}, "")});
    m.packages[0].devices[1].location = std::string("DIMM&amp;2");
    m.packages[0].devices[2].location = std::string("DIMM&2");
    start(m);
    EXPECT_EQ(0, m_processor->runTests(runJob()));
    EXPECT_EQ(Texts{pair(ABORTABLE, 1)}, queuedPairs());
    // One line for each skipped pair. The lines are the same because both locations read back as
    // DIMM&2, and they go to the error stream while the run still returns 0.
    EXPECT_EQ("Warning! Test memdiag__1 on device Board!DIMM&2 was not found; it is not run.\n"
              "Warning! Test memdiag__1 on device Board!DIMM&2 was not found; it is not run.\n",
              m_err.str());
    // The pair that passed does not make the run a success: the rest is unknown.
    EXPECT_EQ(1, m_processor->getVerdict());
}

namespace
{

// The machine with a second package like its first one, named second, whose devices sit on
// another board.
Sim::Machine withSecondPackage(Sim::Machine m, const std::string& first, const std::string& second)
{
    // The machine was passed by value, so changing it here leaves the caller's untouched. The base
    // name is set before the copy is made and then replaced in the copy.
    m.packages[0].baseName = first;
    // Has to be a copy and not a reference: push_back below may move the elements of the vector.
    Sim::Package other = m.packages[0];
    other.baseName = second;
    // Both packages number their devices alike, so only the board keeps their keys apart:
    // Board!DIMM_1 and Board2!DIMM_1.
    for (Sim::Device& d : other.devices)
        d.parentLocation = "Board2";
    m.packages.push_back(other);
    return m;
}

// Fields that some devices and tests have and others not, texts that need escaping,
// characteristics, and a device without tests.
Sim::Machine unevenFields()
{
    // Spreads three tests unevenly over four devices: device 1 has tests 1 and 3, device 3 has all
    // three, device 4 has only test 3 and device 2 has none.
    Sim::Test warned = simTest(1, {1, 3}, "abort");
    warned.tokens["LoadWarning"] = "true";
    warned.tokens["LoadWarningString"] = "Stops the <bus> & more";
    Sim::Test plain = simTest(2, {3}, "");
    plain.description = std::string("Walks\r\nthe \"cells\"");
    Sim::Machine m = machine(4, {warned, plain, simTest(3, {1, 3, 4}, "suspend")});
    // The position in this list is the device id minus one, so devices[1] is device 2, the one
    // without tests.
    std::vector<Sim::Device>& devices = m.packages[0].devices;
    devices[0].characteristics = {{"Size", std::string("8 GB")},
                                  {"className", std::string("dimm")},
                                  {"Speed", std::string(" 3200 & up ")},
                                  {"Rank", std::nullopt}};
    devices[1].description = std::string("Spare & <empty>");
    devices[1].additionalInfo = std::string("no tests");
    devices[2].name = std::string("  ");
    // The same name twice, first with an empty value, so a characteristic can be identified only
    // by its position.
    devices[2].characteristics = {{"Size", std::string("")}, {"Size", std::string("16 GB")}};
    devices[3].statusCode = 2;
    return m;
}

// Each show renders from a tree that holds only what its sheets read (the fields of its
// key, the tests' keys, and of a show of tests the first test of each key at each
// position): its answer is the whole tree's, in every format and for every selection.
TEST_F(ProcessorTest, ShowsAnswerFromTheirCutTreesAsFromTheWholeTree)
{
    struct Case
    {
        const char* name;
        std::function<Sim::Machine()> machine;
    };
    const Case cases[] = {
        {"every test on every device", threeByTwo},
        {"tests on some devices",
         []
         {
             return machine(4, {simTest(1, {1, 2}, ""), simTest(2, {2, 3}, ""), simTest(3, {4}, ""),
                                simTest(4, {1, 4}, "")});
         }},
        {"uneven fields", unevenFields},
        {"two packages", [] { return withSecondPackage(threeByTwo(), "memdiag", "memcheck"); }},
        // Two keys that read back alike from a document are one key to the sheet.
        {"keys that read back alike",
         [] { return withSecondPackage(threeByTwo(), "A&B", "A&amp;B"); }},
        {"no test", [] { return machine(2, {}); }},
    };
    // Besides the shipped directives, ones that name a field twice, a plain attribute, a
    // name that nothing has, the characteristics under tests and devices and fields of the
    // other kind of element.
    std::string shipped;
    {
        // Read as plain text and not through BriskCliConfig, because the second configuration is
        // made by editing it.
        std::ifstream in("zorbix.cfg");
        shipped.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Without the sections the searches in setNodes would find nothing, and replace would throw on
    // the position npos; this gives a clear message instead.
    ASSERT_NE(std::string::npos, shipped.find("[DEVICETEST_XSL]")) << "no staged configuration";
    std::string odd = shipped;
    const auto setNodes = [&odd](const std::string& section, const std::string& nodes)
    {
        // The search begins at the heading of the section, so the XML_NODES line found is the
        // first one behind it. The line is replaced up to its line feed, and the definitions of
        // the extra fields go right after it, which keeps them in the same section.
        const std::string::size_type at = odd.find("XML_NODES=", odd.find("[" + section + "]"));
        odd.replace(at, odd.find('\n', at) - at, "XML_NODES=" + nodes);
        odd.insert(odd.find('\n', at) + 1,
                   "deviceStatusCode=Code|device\nnosuch=None|device\ntestMnemonic=Mnemonic|test\n"
                   "testKey=Key|test\n_Key=Own key|test\n@characteristics=Traits|device\n");
    };
    // The lists put fields where the shipped ones need not have them: deviceName twice and nosuch
    // in the first, testName among device details, and deviceName in the show of tests.
    setNodes("DEVICE_XSL", "@index-device,deviceName,deviceStatusCode,deviceName,nosuch");
    setNodes("DEVICEDETAILS_XSL", "deviceClass,@characteristics,testName,@index-device");
    setNodes("TEST_XSL", "testMnemonic,@index-test,_Key,testName,testName,deviceName");
    setNodes("DEVICETEST_XSL",
             "@index-device,deviceStatusCode,@characteristics,@index-test,testMnemonic,testKey");
    BriskCliConfig oddConfig(m_dir.write("odd.cfg", odd));
    oddConfig.load();

    const struct
    {
        int option;
        bool details;
        const char* key;
    } shows[] = {{CliJobInfo::SHOW_OPTION_DEVICE, false, "DEVICE_XSL"},
                 {CliJobInfo::SHOW_OPTION_DEVICE, true, "DEVICEDETAILS_XSL"},
                 {CliJobInfo::SHOW_OPTION_TEST, false, "TEST_XSL"},
                 {CliJobInfo::SHOW_OPTION_DEVICE_TEST, false, "DEVICETEST_XSL"}};
    const std::pair<std::string, std::string> selections[] = {
        {"", ""}, {"2", ""}, {"1,3", ""}, {"", "2"}, {"", "1,3"}, {"3,2", "2,1"}};
    // Reads each character other than a comma as an index of its own: "3,2" gives 3 and 2 in that
    // order. An index of two digits would fall apart, so the selections above use single digits.
    const auto indexes = [](const std::string& list)
    {
        std::vector<int> out;
        for (const char n : list)
        {
            if (n != ',')
                out.push_back(n - '0');
        }
        return out;
    };
    // Each machine goes through two configurations, four shows, three formats and six selections,
    // which makes 144 comparisons. Both sides of each are rendered anew and must agree to the last
    // character.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        start(c.machine());
        // The whole tree is fetched once per machine and serves as the source of all its expected
        // answers.
        const std::string whole = m_processor->enumerate("memory");
        std::string shippedAnswers;
        for (const BriskCliConfig* config : {m_config, &oddConfig})
        {
            SCOPED_TRACE(config == m_config ? "shipped directives" : "odd directives");
            CliJobProcessor processor(*config, m_out, m_err, "./help/en");
            for (const auto& show : shows)
            {
                for (const int format :
                     {CliJobInfo::LST_FORMAT, CliJobInfo::TBL_FORMAT, CliJobInfo::XML_FORMAT})
                {
                    for (const auto& selection : selections)
                    {
                        SCOPED_TRACE(std::string(show.key) + " format " + std::to_string(format) +
                                     " devices " + selection.first + " tests " + selection.second);
                        // The parameters for rendering the expected answer directly. Texts carry
                        // apostrophes of their own inside the string, while the format number has
                        // none.
                        std::map<std::string, std::string> params = {
                            {"outfmt", std::to_string(format)}, {"deviceclass", "'memory'"}};
                        CliJobInfo job = runJob();
                        job.m_option = CliJobInfo::SHOW_OPTION;
                        job.m_showOption = show.option;
                        job.m_showDetails = show.details;
                        job.m_format = format;
                        if (!selection.first.empty())
                        {
                            // The selection is needed in two forms, as numbers in the job and as
                            // quoted text among the parameters, and both must name the same
                            // indexes in the same order.
                            job.m_deviceIndexGiven = true;
                            job.m_deviceIndexes = indexes(selection.first);
                            params["device-index"] = "'" + selection.first + "'";
                        }
                        if (!selection.second.empty())
                        {
                            job.m_testIndexGiven = true;
                            job.m_testIndexes = indexes(selection.second);
                            params["test-index"] = "'" + selection.second + "'";
                        }
                        const std::string key = show.key;
                        std::ostringstream expected;
                        // The expected answer bypasses the processor's own show: directives are
                        // added to the whole tree and the engine renders it. The XML format has
                        // its own style sheet, found under the key with _XMLFMT added, but the
                        // directives come from the plain key in every format.
                        CliXslEngine(*config).process(
                            format == CliJobInfo::XML_FORMAT ? key + "_XMLFMT" : key, params,
                            processor.addDisplayDirectives(key, whole), expected);
                        // Emptied before each show, because the processor appends to the same
                        // stream in all the rounds.
                        m_out.str("");
                        EXPECT_EQ(0, processor.process(job));
                        EXPECT_EQ(expected.str(), m_out.str());
                        if (config == m_config)
                            shippedAnswers += m_out.str();
                    }
                }
            }
        }
        // The cut trees are smaller, and hold none of what no sheet of the key reads.
        const std::string devices = m_processor->enumerateDevices("memory", "DEVICE_XSL");
        const std::string details = m_processor->enumerateDevices("memory", "DEVICEDETAILS_XSL");
        const std::string both = m_processor->enumerateDeviceTests("memory", "DEVICETEST_XSL");
        const std::string tests = m_processor->enumerateTests("memory");
        // These trees come from m_processor and so follow the shipped directives. The odd ones do
        // name deviceClass and testMnemonic, so the two checks on absent fields would not suit
        // trees cut for them.
        for (const std::string* cut : {&devices, &details, &both, &tests})
        {
            EXPECT_LT(cut->size(), whole.size());
            EXPECT_EQ(std::string::npos, cut->find("<deviceClass>")) << *cut;
            EXPECT_EQ(std::string::npos, cut->find("<testMnemonic>")) << *cut;
        }
        EXPECT_EQ(std::string::npos, devices.find("<test>")) << devices;
        EXPECT_EQ(std::string::npos, devices.find("Dev_Char_")) << devices;
        if (std::string(c.name) == "uneven fields")
        {
            // The second characteristic, className, is left out, but the others keep their
            // numbers: Speed stays N_3 with order 2 and directly follows Size, which is N_1 with
            // order 0.
            EXPECT_NE(std::string::npos,
                      details.find("<Dev_Char_N_1 order=\"0\">Size</Dev_Char_N_1>"
                                   "<Dev_Char_N_3 order=\"2\">Speed</Dev_Char_N_3>"))
                << details;
            EXPECT_NE(std::string::npos, tests.find("<testAlertString>")) << tests;
        }
        EXPECT_NE(std::string::npos, shippedAnswers.find("DIMM 2"));
        // The machine without tests has neither a test element nor a test name to look for.
        if (std::string(c.name) != "no test")
        {
            // Only the show of tests groups tests by their keys.
            EXPECT_EQ(std::string::npos, both.find("<_Key>")) << both;
            EXPECT_NE(std::string::npos, tests.find("<test><_Key>")) << tests;
            EXPECT_NE(std::string::npos, shippedAnswers.find("Test 1"));
        }
        // Does only that part of TearDown and SetUp which a new machine needs. m_config has to
        // live on, because the next round builds processors from it again.
        delete InterfaceManager::getInstance("en");
        Sim::reset();
        Sim::setTimeScale(2000);
    }
    // The manager of the last machine is deleted already, so TearDown must not ask for one.
    m_started = false;
}

} // namespace
