// The graphical program's operations, called as the program calls them.
#include "XmlCheck.h"
#include "ZrmTestSupport.h"

#include "zrm/bridge.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

using namespace ZrmTest;
using TestSupport::isWellFormed;

namespace
{

// Tree documents open with this declaration and map documents have none, so only the tree checks
// put it before the root element.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Takes a text an operation returned.
std::string take(char* text)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string. A null text is therefore recorded as a failure
    // and goes on as the empty string.
    EXPECT_NE(text, nullptr);
    std::string copy = text != nullptr ? text : "";
    // Released only after the copy is made, through the library's own function as the bridge
    // requires; NULL is ignored there.
    ZRM_freeText(text);
    return copy;
}

// The graphical program's request object: attributes under its own lock.
class ProgramRequest
{
public:
    // The bridge object is given a pointer back to this instance, so it is valid only while the
    // instance lives at the same address. The mutex and atomic members already keep the class from
    // being copied or moved.
    explicit ProgramRequest(std::map<std::string, std::string> attributes)
        : m_attributes(std::move(attributes))
    {
        m_object.getAttribute = &ProgramRequest::getter;
        m_object.context = this;
    }
    const ZRM_RequestObject* object() const { return &m_object; }
    void set(const std::string& name, const std::string& value)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_attributes[name] = value;
    }
    int reads() const { return m_reads.load(); }

private:
    // Static so that it fits the C function pointer type; the instance comes back through context.
    // The lock covers both the lookup and the copy, so a concurrent set cannot change the text
    // halfway.
    static char* getter(void* context, const char* name)
    {
        auto* self = static_cast<ProgramRequest*>(context);
        std::lock_guard<std::mutex> guard(self->m_mutex);
        ++self->m_reads;
        auto found = name != nullptr ? self->m_attributes.find(name) : self->m_attributes.end();
        // The copy comes from strdup because the library releases it with free(). NULL stands for
        // an absent attribute, which is how a test leaves out "quickMode" or a key.
        return found != self->m_attributes.end() ? strdup(found->second.c_str()) : nullptr;
    }

    std::mutex m_mutex;
    std::map<std::string, std::string> m_attributes;
    std::atomic<int> m_reads{0};
    ZRM_RequestObject m_object;
};

// One package with four devices and one test that runs on all of them. The tests below address
// these by key: "disk__1" for the test and "Controller!Bay 1" to "Controller!Bay 4" for the
// devices.
Sim::Machine bridgeMachine()
{
    Sim::Package p;
    p.baseName = "disk";
    p.name = "DISK";
    p.deviceClass = "disk";
    for (int id = 1; id <= 4; ++id)
    {
        Sim::Device d;
        d.id = id;
        // Parent location and location are joined with "!" to form the device key, so changing
        // either text breaks the "deviceKey" values used in the tests.
        d.parentLocation = "Controller";
        d.location = "Bay " + std::to_string(id);
        d.name = "DISK_NAME";
        p.devices.push_back(d);
    }
    // The same token has a different text in each language, so the device name in a tree shows
    // which language the library was created with.
    p.strings["en"]["DISK_NAME"] = "Disk";
    p.strings["de"]["DISK_NAME"] = "Platte";
    Sim::Test t;
    t.id = 1;
    t.name = "READ";
    t.deviceIds = {1, 2, 3, 4};
    t.tokens["TestCapabilities"] = "abort suspend";
    // Both durations are set because requests are queued in quick mode by default and one test
    // turns it off. At ten million seconds a pass, about 116 days, no request ends by itself
    // during a test.
    t.behaviour.passSeconds = t.behaviour.quickPassSeconds = 1e7; // until aborted
    p.tests = {t};
    Sim::Machine m;
    m.packages = {p};
    return m;
}

// Starts the simulated machine for each test but leaves the library uninitialized, so that a test
// can choose the language or make another call first. The others call initialize, which fixes the
// language before it enumerates.
class Bridge : public Library
{
protected:
    void SetUp() override { start(bridgeMachine(), ""); }

    void initialize(const char* language = "en")
    {
        ZRM_InterfaceManager_initialize(language);
        ZRM_InterfaceManager_enumerateAll();
    }
};

TEST_F(Bridge, TreeBeforeInitializeIsEnglish)
{
    // Enumerating without a prior initialize already creates the library, in English. The later
    // initialize with "de" must then change nothing, so the second tree has to equal the first.
    ZRM_InterfaceManager_enumerateAll();
    const std::string tree = take(ZRM_InterfaceManager_getDeviceTestTree());
    EXPECT_NE(tree.find("<deviceName>Disk</deviceName>"), std::string::npos) << tree;
    ZRM_InterfaceManager_initialize("de");
    EXPECT_EQ(take(ZRM_InterfaceManager_getDeviceTestTree()), tree);
}

TEST_F(Bridge, InitializeChoosesTheLanguage)
{
    initialize("de");
    // Must have no effect: the first language stays, which the German device name below proves.
    ZRM_InterfaceManager_initialize("en");
    const std::string tree = take(ZRM_InterfaceManager_getDeviceTestTree());
    // rfind with position 0 can match only at the very start, so a result of 0 means that the text
    // begins with this prefix.
    EXPECT_EQ(tree.rfind(DECLARATION + "<tree><device>", 0), 0u) << tree;
    EXPECT_NE(tree.find("<deviceName>Platte</deviceName>"), std::string::npos) << tree;
    EXPECT_TRUE(isWellFormed(tree));
    EXPECT_EQ(ZRM_InterfaceManager_getEnumerationProgress(), 100);
}

TEST_F(Bridge, Documents)
{
    initialize();
    // Enumeration alone does not build the device map, so progress is still -1 here. Only the
    // getDeviceObjects call that follows takes it to 100, which makes the order of these lines
    // matter.
    EXPECT_EQ(ZRM_InterfaceManager_getDeviceCreationProgress(), -1);
    const std::string devices = take(ZRM_InterfaceManager_getDeviceObjects());
    EXPECT_EQ(devices.substr(0, 19), "<deviceMap><device>");
    EXPECT_EQ(ZRM_InterfaceManager_getDeviceCreationProgress(), 100);
    EXPECT_EQ(take(ZRM_InterfaceManager_getPackageObjects()).rfind("<packageMap><package>", 0), 0u);
    EXPECT_EQ(take(ZRM_InterfaceManager_getTestObjects()).rfind("<testMap><test>", 0), 0u);
    EXPECT_EQ(take(ZRM_InterfaceManager_getTestOnDeviceObjects())
                  .rfind("<testOnDeviceMap><testOnDevice>", 0),
              0u);
    const std::string tree = take(ZRM_InterfaceManager_getTestDeviceTree());
    EXPECT_EQ(tree.rfind(DECLARATION + "<tree><test>", 0), 0u);
    EXPECT_TRUE(isWellFormed(take(ZRM_InterfaceManager_getPackageTestDeviceTree())));
    // Nothing has been queued, and a map without objects yields the empty text rather than an
    // empty root element.
    EXPECT_EQ(take(ZRM_InterfaceManager_getRequestObjects()), "");
    EXPECT_EQ(take(ZRM_InterfaceManager_getReportObjects()), "");
}

TEST_F(Bridge, QueueReadsTheProgramsRequest)
{
    initialize();
    Sim::holdRequests(true);
    ProgramRequest defaults({{"testKey", "disk__1"}, {"deviceKey", "Controller!Bay 1"}});
    const int id = ZRM_Request_queue(defaults.object());
    ASSERT_GT(id, 0);
    ProgramRequest chosen({{"testKey", "disk__1"},
                           {"deviceKey", "Controller!Bay 2"},
                           {"quickMode", "false"},
                           {"runPasses", "3"}});
    const int second = ZRM_Request_queue(chosen.object());
    ASSERT_GT(second, id);
    const auto lines = journalLines("queueTest package=1 ");
    ASSERT_EQ(lines.size(), 2u);
    // This request named neither mode nor passes, so quickMode=true and passes=1 are the defaults.
    // The runTime is the default runSeconds of -1 seen as an unsigned 32-bit number: 4294967296 -
    // 1 = 4294967295.
    EXPECT_NE(lines[0].find("device=1 tests=1 haltOnError=true passes=1 runTime=4294967295 "
                            "settingsHaltOnError=true quickMode=true "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("device=2 tests=1 haltOnError=true passes=3 runTime=4294967295 "
                            "settingsHaltOnError=true quickMode=false "),
              std::string::npos)
        << lines[1];
    const std::string requests = take(ZRM_InterfaceManager_getRequestObjects());
    EXPECT_EQ(requests.rfind("<requestMap><request><_Key>" + std::to_string(id) + "</_Key>", 0), 0u)
        << requests;
    EXPECT_NE(requests.find("<_Key>" + std::to_string(second) + "</_Key>"), std::string::npos);

    // A test, device or pair that the library does not know is never handed on.
    const std::map<std::string, std::string> unknowns[] = {
        {{"testKey", "disk__9"}, {"deviceKey", "Controller!Bay 1"}},
        {{"testKey", "disk__1"}, {"deviceKey", "Controller!Bay 9"}},
        {{"testKey", "disk__1"}},
        {{"deviceKey", "Controller!Bay 1"}},
        {},
    };
    for (const auto& attributes : unknowns)
    {
        ProgramRequest unknown(attributes);
        EXPECT_EQ(ZRM_Request_queue(unknown.object()), 0);
    }
    EXPECT_EQ(ZRM_Request_queue(nullptr), 0);
    const ZRM_RequestObject noGetter{nullptr, nullptr};
    EXPECT_EQ(ZRM_Request_queue(&noGetter), 0);
    // Still the two lines of the valid requests: the five unknown or incomplete ones, the null
    // object and the null getter left no trace in the journal.
    EXPECT_EQ(journalLines("queueTest").size(), 2u);
}

TEST_F(Bridge, ControlByTheProgramsKey)
{
    initialize();
    ProgramRequest request({{"testKey", "disk__1"}, {"deviceKey", "Controller!Bay 3"}});
    const int id = ZRM_Request_queue(request.object());
    ASSERT_GT(id, 0);
    // The control operations find the request by "_Key" alone, so the id that queue returned has
    // to be stored there first.
    request.set("_Key", std::to_string(id));
    controller().clearCalls();
    ZRM_Request_suspend(request.object());
    ZRM_Request_resume(request.object());
    ZRM_Request_abort(request.object());
    const auto calls = controller().calls();
    // The request map is rebuilt before each control call.
    const auto first = std::find(calls.begin(), calls.end(), "getRequestIdList");
    // If the list call were missing, first would be the end iterator and the comparison would
    // fail. A missing suspendTest would pass here, but the journal count below catches it.
    EXPECT_LT(first, std::find(calls.begin(), calls.end(), "suspendTest"));
    // The spaces on both sides keep id 1 from also matching the lines of id 12.
    const std::string key = " " + std::to_string(id) + " ";
    EXPECT_EQ(journalLines("suspendTest" + key).size(), 1u);
    EXPECT_EQ(journalLines("resumeTest" + key).size(), 1u);
    EXPECT_EQ(journalLines("abortTest" + key).size(), 1u);

    // A key that is not the id of a request the library knows reaches no control call;
    // one that is not an id at all reaches no controller call.
    const std::string keys[] = {"999",
                                "0",
                                "12abc",
                                "",
                                "0" + std::to_string(id),
                                std::to_string(id) + " ",
                                "-" + std::to_string(id),
                                "99999999999"};
    for (const std::string& bad : keys)
    {
        ProgramRequest unknown(std::map<std::string, std::string>{{"_Key", bad}});
        controller().clearCalls();
        ZRM_Request_abort(unknown.object());
        ZRM_Request_suspend(unknown.object());
        ZRM_Request_resume(unknown.object());
        const auto made = controller().calls();
        for (const char* control : {"abortTest", "suspendTest", "resumeTest"})
            EXPECT_EQ(std::count(made.begin(), made.end(), control), 0) << bad << " " << control;
        // "999" is a well-formed id, so the library may ask the controller for its requests before
        // refusing it. The other keys fail on their form, such as a leading zero, a trailing
        // space, a sign or a value beyond 32 bits, and must cause no call.
        if (bad != "999")
        {
            EXPECT_TRUE(made.empty()) << bad;
        }
    }
    ProgramRequest missing(std::map<std::string, std::string>{{"testKey", "disk__1"}});
    const ZRM_RequestObject noGetter{nullptr, nullptr};
    controller().clearCalls();
    for (const ZRM_RequestObject* object :
         {missing.object(), &noGetter, static_cast<const ZRM_RequestObject*>(nullptr)})
    {
        ZRM_Request_abort(object);
        ZRM_Request_suspend(object);
        ZRM_Request_resume(object);
    }
    EXPECT_TRUE(controller().calls().empty());
    // The single line in each journal is from the valid request at the start of the test.
    EXPECT_EQ(journalLines("abortTest").size(), 1u);
    EXPECT_EQ(journalLines("suspendTest").size(), 1u);
}

TEST_F(Bridge, RightsAndSystem)
{
    initialize();
    EXPECT_EQ(ZRM_User_hasAllRights(), geteuid() == 0);
    // Only root may switch to another effective user. The switch is made in a child process so
    // that the rest of the test run keeps its rights.
    if (geteuid() == 0)
    {
        // Under another effective user the answer is no, whatever the real user.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The exit code carries the result: 2 when the user could not be changed, 1 when the
        // library wrongly reports all rights, 0 for the expected answer. _exit ends the child
        // without running the parent's exit handlers or further tests.
        if (child == 0)
            _exit(seteuid(65534) != 0 ? 2 : ZRM_User_hasAllRights() ? 1 : 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    VornDiags::System::Testing::setMachineId(500);
    EXPECT_EQ(take(ZRM_SystemInterface_getMachineId()), "500");
    // Only the low 16 bits of the machine id are handed out: 70000 - 65536 = 4464.
    VornDiags::System::Testing::setMachineId(70000);
    EXPECT_EQ(take(ZRM_SystemInterface_getMachineId()), "4464");
    VornDiags::System::Testing::setOs("Linux 6.1 <test>");
    // The angle brackets come back unescaped, because this is a plain text and not an XML
    // document.
    EXPECT_EQ(take(ZRM_SystemInterface_getOs()), "Linux 6.1 <test>");
    // The checks since the first override are EXPECTs, so this line is reached even when one of
    // them fails.
    VornDiags::System::Testing::clearOverrides();
}

TEST_F(Bridge, QueueAndAbortFromSeveralThreadsWhileTheStatusIsRebuilt)
{
    initialize();
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 6;
    std::atomic<bool> done{false};
    std::atomic<int> polls{0};
    std::thread status(
        [&]
        {
            while (!done.load())
            {
                take(ZRM_InterfaceManager_getRequestObjects());
                take(ZRM_InterfaceManager_getReportObjects());
                ++polls;
            }
        });
    // Sized before the workers start, and each worker appends only to its own inner list, so no
    // lock is needed. The lists are read only after the workers are joined.
    std::vector<std::vector<int>> ids(THREADS);
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t)
        workers.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                {
                    // Each worker has a device of its own, t + 1 running from 1 to 4, so THREADS
                    // cannot exceed the number of devices in bridgeMachine.
                    ProgramRequest request(
                        {{"testKey", "disk__1"},
                         {"deviceKey", "Controller!Bay " + std::to_string(t + 1)},
                         {"runPasses", "2"}});
                    const int id = ZRM_Request_queue(request.object());
                    ids[t].push_back(id);
                    request.set("_Key", std::to_string(id));
                    ZRM_Request_abort(request.object());
                }
            });
    for (auto& worker : workers)
        worker.join();
    // Waits for at least three full polls before the status thread is told to stop, so the test
    // cannot pass without the maps having been rebuilt.
    EXPECT_TRUE(eventually([&] { return polls.load() > 2; }));
    done = true;
    status.join();

    std::set<int> distinct;
    for (const auto& list : ids)
        for (int id : list)
        {
            EXPECT_GT(id, 0);
            distinct.insert(id);
        }
    // The set drops duplicates, so 4 * 6 = 24 entries prove that no two threads were given the
    // same id.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
    // Every request is in the map, and every one ends aborted.
    EXPECT_TRUE(eventually(
        [&]
        {
            const ZRMInterface::Map requests =
                ZRMInterface::InterfaceManager::getInstance("en")->getRequestMap();
            for (int id : distinct)
                if (requests.getObject(std::to_string(id)).getAttribute("isComplete") != "true")
                    return false;
            // The equal count also rules out requests in the map that no worker queued.
            return requests.getObjectCount() == distinct.size();
        }));
    // The trailing space keeps id 1 from matching id 10, and the count of one shows that each
    // abort reached the controller exactly once.
    for (int id : distinct)
        EXPECT_EQ(journalLines("abortTest " + std::to_string(id) + " ").size(), 1u) << id;
}

} // namespace
