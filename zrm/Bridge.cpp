// The graphical program's operations: thin C-linkage layers over the facade, the map
// store and the request operations.
#include "zrm/bridge.h"

#include "zrm/InterfaceManager.h"
#include "zrm/Model.h"
#include "zrm/ObjectManager.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using ZRMEngine::MapKind;
using ZRMEngine::ObjectManager;
using namespace ZRMInterface;

namespace
{

// Returns a copy the caller must release with ZRM_freeText, or null when malloc fails. It comes
// from malloc because ZRM_freeText passes it to free, and the extra byte carries the terminator.
char* newText(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Nothing may escape into the graphical program: a failure gives the fallback.
template <typename Result, typename Work>
Result guarded(Result fallback, Work work) noexcept
{
    try
    {
        return work();
    }
    catch (...)
    {
        return fallback;
    }
}

// For work without a result. An exception is swallowed, so the caller gets no sign that the work
// stopped early.
template <typename Work>
void guarded(Work work) noexcept
{
    try
    {
        work();
    }
    catch (...)
    {
    }
}

// Any exception from work gives an allocated empty string, so null reaches the caller only when
// newText can't allocate.
template <typename Work>
char* guardedText(Work work) noexcept
{
    try
    {
        return newText(work());
    }
    catch (...)
    {
        return newText(std::string());
    }
}

// Reads one attribute through the program's callback. The callback hands over its text, which must
// come from malloc because it is freed here once copied; a null object, callback or value gives an
// empty string.
std::string attribute(const ZRM_RequestObject* request, const char* name)
{
    if (request == nullptr || request->getAttribute == nullptr)
        return std::string();
    char* value = request->getAttribute(request->context, name);
    std::string text = value != nullptr ? value : "";
    std::free(value);
    return text;
}

// Getting the InterfaceManager first makes sure it exists, since its constructor is what creates
// the ObjectManager in the chosen language. "en" has no effect on an InterfaceManager that is
// already there.
ObjectManager* facadeManager()
{
    InterfaceManager::getInstance("en");
    return ObjectManager::getInstance("en");
}

// With refresh the map is rebuilt before it is read. A map without objects gives an empty string,
// not an empty element.
std::string mapDocument(MapKind kind, bool refresh)
{
    return facadeManager()->getMapSnapshot(kind, refresh)->toXML(std::string());
}

// Whether key is the decimal text of a request id: digits without a leading zero, not 0,
// within the ids' range.
bool isRequestId(const std::string& key)
{
    // Ten characters is the length of 2147483647, the largest id, so the conversion below can't
    // overflow long long. "007" and "0" fail on their first character.
    if (key.empty() || key.size() > 10 || key[0] < '1' || key[0] > '9')
        return false;
    for (char c : key)
        if (c < '0' || c > '9')
            return false;
    // Ten digits can still exceed the range: 2147483647 passes, 2147483648 does not.
    return std::stoll(key) <= INT32_MAX;
}

// Aborts, suspends or resumes the request named by the object's "_Key" when that is the
// id of a request in the request map, rebuilt first; anything else reaches no controller.
template <typename Operation>
void controlStoredRequest(const ZRM_RequestObject* request, Operation operation)
{
    const std::string key = attribute(request, "_Key");
    if (!isRequestId(key))
        return;
    // The snapshot is held in a local because getObject returns a reference into it.
    const auto requests = facadeManager()->getMapSnapshot(MapKind::Request, true);
    // An unknown key gives the shared empty object, so the emptiness test below is what tells a
    // stored request from a missing one.
    const Request stored(requests->getObject(key));
    if (!stored.isEmpty())
        operation(stored);
}

} // namespace

// Each function returning char* hands over a malloc copy that the program must give back through
// ZRM_freeText.
extern "C"
{

    // The language counts only if this call creates the InterfaceManager. The other operations
    // that need it pass "en", so this one must run before them for another language to take
    // effect. Null is passed on as an empty string.
    void ZRM_InterfaceManager_initialize(const char* language)
    {
        guarded([&] { InterfaceManager::getInstance(language != nullptr ? language : ""); });
    }

    void ZRM_InterfaceManager_enumerateAll(void)
    {
        guarded([] { InterfaceManager::getInstance("en")->enumerateAll(); });
    }

    // A failure reads as 0, whereas the device creation progress below reports it as -1.
    int ZRM_InterfaceManager_getEnumerationProgress(void)
    {
        return guarded(0, []
                       { return InterfaceManager::getInstance("en")->getEnumerationProgress(); });
    }

    int ZRM_InterfaceManager_getDeviceCreationProgress(void)
    {
        return guarded(
            -1, [] { return InterfaceManager::getInstance("en")->getDeviceCreationProgress(); });
    }

    // Every device gets an element, even one without linked tests. An empty result means failure,
    // because a tree without devices still has its declaration and root element.
    char* ZRM_InterfaceManager_getDeviceTestTree(void)
    {
        return guardedText([] { return InterfaceManager::getXMLDeviceTestTree("en"); });
    }

    // The reverse nesting, devices inside tests; tests without a linked device are left out.
    char* ZRM_InterfaceManager_getTestDeviceTree(void)
    {
        return guardedText([] { return InterfaceManager::getXMLTestDeviceTree("en"); });
    }

    // Three levels: packages, their tests, and the devices linked to each test. Packages without
    // tests and tests without devices stay in.
    char* ZRM_InterfaceManager_getPackageTestDeviceTree(void)
    {
        return guardedText([] { return InterfaceManager::getXMLPackageTestDeviceTree("en"); });
    }

    char* ZRM_InterfaceManager_getPackageObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::Package, false); });
    }

    char* ZRM_InterfaceManager_getTestObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::Test, false); });
    }

    // Devices, requests and reports are rebuilt on each call, while packages, tests and their
    // links to devices are read without asking for a refresh.
    char* ZRM_InterfaceManager_getDeviceObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::Device, true); });
    }

    char* ZRM_InterfaceManager_getTestOnDeviceObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::TestOnDevice, false); });
    }

    char* ZRM_InterfaceManager_getRequestObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::Request, true); });
    }

    char* ZRM_InterfaceManager_getReportObjects(void)
    {
        return guardedText([] { return mapDocument(MapKind::Report, true); });
    }

    // Queues a request for a test and device pair that is already in the link map. An unknown
    // test, device or pair gives 0, as does an exception.
    int ZRM_Request_queue(const ZRM_RequestObject* request)
    {
        return guarded(
            0,
            [&]
            {
                // Everything is read from the program's object before the library
                // takes any lock.
                const std::string testKey = attribute(request, "testKey");
                const std::string deviceKey = attribute(request, "deviceKey");
                const std::string quickMode = attribute(request, "quickMode");
                const std::string runPasses = attribute(request, "runPasses");

                ObjectManager* manager = facadeManager();
                // The snapshots stay in locals for the whole function, since test, device and link
                // are references into them.
                const auto tests = manager->getMapSnapshot(MapKind::Test, false);
                const auto devices = manager->getMapSnapshot(MapKind::Device, true);
                const LocalizeBase& test = tests->getObject(testKey);
                const LocalizeBase& device = devices->getObject(deviceKey);
                if (test.isEmpty() || device.isEmpty())
                    return 0;
                // This temporary object serves only to work out the key under which the pair would
                // be stored; the lookup below decides whether the pair exists.
                const std::string key =
                    TestOnDevice(Test(test), Device(device), "testOnDevice").getKeyValue();
                const auto links = manager->getMapSnapshot(MapKind::TestOnDevice, false);
                const LocalizeBase& link = links->getObject(key);
                if (link.isEmpty())
                    return 0;
                // Built from the stored link, not from the temporary, so the request carries what
                // the map holds for the pair.
                Request queued(TestOnDevice(link), "1", "request");
                queued.setAttribute("quickMode", quickMode);
                queued.setAttribute("runPasses", runPasses);
                return static_cast<int>(queued.queue());
            });
    }

    // Like suspend and resume, returns nothing: a malformed or unknown "_Key" is ignored without
    // notice.
    void ZRM_Request_abort(const ZRM_RequestObject* request)
    {
        guarded([&] { controlStoredRequest(request, [](const Request& r) { r.abort(); }); });
    }

    void ZRM_Request_suspend(const ZRM_RequestObject* request)
    {
        guarded([&] { controlStoredRequest(request, [](const Request& r) { r.suspend(); }); });
    }

    void ZRM_Request_resume(const ZRM_RequestObject* request)
    {
        guarded([&] { controlStoredRequest(request, [](const Request& r) { r.resume(); }); });
    }

    // Tests the effective user id, so a program running set-user-ID root also counts. It needs no
    // guard, as geteuid can't fail or throw.
    bool ZRM_User_hasAllRights(void)
    {
        return geteuid() == 0;
    }

    // Gives the low 16 bits of the machine id in decimal, so 0x12345 becomes "9029".
    char* ZRM_SystemInterface_getMachineId(void)
    {
        return guardedText([] { return SystemInterface::getInstance()->getMachineId(); });
    }

    char* ZRM_SystemInterface_getOs(void)
    {
        return guardedText([] { return SystemInterface::getInstance()->getOs(); });
    }

    // Takes text returned by the functions above; null is allowed, as free ignores it.
    void ZRM_freeText(char* text)
    {
        std::free(text);
    }

} // extern "C"
