/*
 * Turns what the diagnostics controller reports into attribute objects and puts them into a map
 * supplied by the caller. The create methods read the controller by package index and id, while
 * the find methods derive a key and look it up in the maps stored by ObjectManager. Such a lookup
 * may itself build a map, which calls back into this factory. Texts go through fillText, which
 * asks the controller in the factory's language and falls back to the token. Keys must be formed
 * the same way when creating and when finding, or links between objects come out empty.
 */
#include "zrm/ObjectFactory.h"

#include "zrm/ControllerAccess.h"
#include "zrm/Model.h"
#include "zrm/ObjectManager.h"

#include "marlin/Marlin.h"
#include "tessel/Tessel.h"

#include <cstring>
#include <mutex>

using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;
using ZRMInterface::String;
using namespace VornDiags;

namespace ZRMEngine
{
namespace
{

// Negative codes and codes past the end give "unknown", so a value the table does not cover cannot
// index outside it.
const char* word(const char* const words[], std::size_t count, int code)
{
    return code >= 0 && static_cast<std::size_t>(code) < count ? words[code] : "unknown";
}

// Takes the length from the array type, so a table can grow without a count to keep in step.
template <std::size_t N>
const char* word(const char* const (&words)[N], int code)
{
    return word(words, N, code);
}

// The position is the code, so the order matters: createRequest treats 2 and 3 as ended and 4 as
// requeued.
const char* const REQUEST_STATUS[] = {"wait", "running", "completed", "aborted", "requeued"};
const char* const DIAGNOSTIC_STATUS[] = {"ready", "completed", "executing", "suspended"};
const char* const EVENT_TYPE[] = {"information", "warning", "error"};
const char* const TEST_RESULT[] = {"passed", "warning", "failed"};

// A null pointer becomes an empty string, because building a std::string from null is undefined.
std::string text(const char* value)
{
    return value != nullptr ? value : std::string();
}

std::int32_t packageCount(Controller* controller)
{
    int count = 0;
    controller->getNumberOfDiagPackages(count);
    return count;
}

// Package indexes run from 1 to the count; 0 is refused here, although fillText accepts it.
bool inPackages(Controller* controller, std::int32_t packageIndex)
{
    return packageIndex >= 1 && packageIndex <= packageCount(controller);
}

ObjectManager* manager()
{
    return ObjectManager::getInstance("en");
}

// Passing false reuses the stored map when it is current and builds it otherwise, so even a plain
// lookup can take long. The returned pointer keeps the snapshot alive if another thread replaces
// the map meanwhile.
std::shared_ptr<const Map> stored(MapKind kind)
{
    return manager()->getMapSnapshot(kind, false);
}

} // namespace

ObjectFactory* ObjectFactory::s_pInstance = nullptr;

namespace
{
// Guards s_pInstance: the first call may come from any thread, alongside others.
std::mutex& instanceLock()
{
    // A local static is initialised on first use, so the mutex exists even if getInstance is
    // called during static initialisation.
    static std::mutex s_lock;
    return s_lock;
}
} // namespace

// The language counts only in the call that creates the instance; later calls get the existing
// factory whatever they pass.
ObjectFactory* ObjectFactory::getInstance(const std::string& language)
{
    std::lock_guard<std::mutex> guard(instanceLock());
    if (s_pInstance == nullptr)
        s_pInstance = new ObjectFactory(checkedLanguage(language));
    return s_pInstance;
}

ObjectFactory::ObjectFactory(const std::string& language) : m_language(language) {}

// Clears the shared pointer, so the next getInstance creates a new factory instead of returning a
// deleted one.
ObjectFactory::~ObjectFactory()
{
    std::lock_guard<std::mutex> guard(instanceLock());
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

bool ObjectFactory::createString(std::int32_t packageIndex, const std::string& token,
                                 String& out) const
{
    return fillText(
        packageIndex, token, out,
        [&](Controller* controller, char*& text)
        { controller->getLocalizedString(packageIndex, m_language.c_str(), token.c_str(), text); });
}

bool ObjectFactory::createMessage(std::int32_t packageIndex, const std::string& token,
                                  const std::vector<std::string>& parameters, String& out) const
{
    return fillText(packageIndex, token, out,
                    [&](Controller* controller, char*& text)
                    {
                        controller->getLocalizedMessage(packageIndex, m_language.c_str(),
                                                        token.c_str(), parameters, text);
                    });
}

// Shared path for strings and messages; only the fetch call differs. The result tells whether the
// controller supplied a text. An empty token or an index out of range returns false and leaves out
// untouched, while a missing text also returns false but stores the token in out.
template <typename Fetch>
bool ObjectFactory::fillText(std::int32_t packageIndex, const std::string& token, String& out,
                             Fetch fetch) const
{
    if (token.empty())
        return false;
    Controller* controller = getController();
    // Index 0 passes here: createReport uses it when the package of an event cannot be determined,
    // and the message is still asked for.
    if (packageIndex < 0 || packageIndex > packageCount(controller))
        return false;
    // Starts as null, so a fetch that sets nothing does not hand an indeterminate pointer to
    // takeText.
    char* raw = nullptr;
    fetch(controller, raw);
    bool supplied = false;
    const std::string localized = takeText(raw, &supplied);
    // Without a text of its own the token stands as its text.
    out.setLocalString(m_language, supplied ? localized : token);
    return supplied;
}

// A localized attribute named name from token; stored even when it has no text.
String ObjectFactory::localized(std::int32_t packageIndex, const std::string& name,
                                const char* token) const
{
    String value(m_language, name);
    createString(packageIndex, text(token), value);
    return value;
}

// The map changes only when the result is true. The base name is the key, so findPackage must look
// up the same name.
bool ObjectFactory::createPackage(std::int32_t packageIndex, Map& map) const
{
    Controller* controller = getController();
    if (!inPackages(controller, packageIndex))
        return false;
    Tessel::DiagnosticPackage* package = nullptr;
    controller->getDiagPackage(packageIndex, package);
    if (package == nullptr)
        return false;
    ZRMInterface::Package object(text(package->getPackageBaseName()), "package");
    object.setLocalizeAttribute(localized(packageIndex, "packageName", package->getPackageName()));
    object.setLocalizeAttribute(
        localized(packageIndex, "packageDescription", package->getPackageDesc()));
    char* mnemonic = nullptr;
    controller->getPackageToken(packageIndex, "Mnemonic", mnemonic);
    object.setAttribute("packageMnemonic", takeText(mnemonic));
    // Leads back from the stored package to the controller's index; newRequest and createReport
    // read it with readDecimal.
    object.setAttribute("packageIndex", decimal(packageIndex));
    map.setObject(std::move(object));
    return true;
}

bool ObjectFactory::createTest(std::int32_t packageIndex, std::int32_t testId, Map& map) const
{
    Controller* controller = getController();
    if (!inPackages(controller, packageIndex))
        return false;
    // The package comes from the stored package map and supplies the first part of the test's key.
    // If it is not found, that part is empty.
    ZRMInterface::Test object(decimal(testId), ZRMInterface::Package(findPackage(packageIndex)),
                              "test");
    Tessel::PackageTestInfo* info = nullptr;
    controller->getTest(packageIndex, testId, info);
    // A test listed without information keeps empty texts and counts as enabled.
    object.setLocalizeAttribute(
        localized(packageIndex, "testName", info != nullptr ? info->getTestName() : nullptr));
    object.setLocalizeAttribute(localized(packageIndex, "testDescription",
                                          info != nullptr ? info->getTestDesc() : nullptr));
    object.setAttribute("testDisabled", boolText(info != nullptr && info->getTestDisable()));

    const auto token = [&](const char* name, bool* supplied = nullptr)
    {
        char* raw = nullptr;
        controller->getTestToken(packageIndex, testId, name, raw);
        return takeText(raw, supplied);
    };
    object.setAttribute("testMnemonic", token("Mnemonic"));
    object.setAttribute("testCapabilities", token("TestCapabilities"));
    const std::string alert = token("LoadWarning");
    object.setAttribute("testAlert", alert);
    // The warning text is requested only for the exact value "true", and its attribute is added
    // only when the controller supplied a token for it.
    if (alert == "true")
    {
        bool supplied = false;
        // Two steps: the test token yields the name of a text, which localized then looks up in
        // the factory's language.
        const std::string alertToken = token("LoadWarningString", &supplied);
        if (supplied)
            object.setLocalizeAttribute(
                localized(packageIndex, "testAlertString", alertToken.c_str()));
    }
    map.setObject(std::move(object));
    return true;
}

bool ObjectFactory::createDevice(std::int32_t packageIndex, std::int32_t deviceId, Map& map) const
{
    Controller* controller = getController();
    if (!inPackages(controller, packageIndex))
        return false;
    Tessel::DiagDevice* device = nullptr;
    controller->getDevice(packageIndex, deviceId, device);
    // A device without a description has no location to form a key from, so it gets no entry at
    // all.
    const DeviceEnum::IDevice* description = device != nullptr ? device->getIDevice() : nullptr;
    if (description == nullptr)
        return false;
    // The key is built from locations, not from package or device id, so a device reported by two
    // packages shares one entry.
    const std::string key = deviceKey(*description);
    // A device of type 0 does not displace one that another package reported first.
    if (description->getDeviceType() == 0 && !map.getObject(key).isEmpty())
        return false;
    ZRMInterface::Device object(key, "device");

    // The status takes three steps: the device gives a code, the package turns the code into a
    // token, and localized turns the token into text.
    unsigned int statusCode = 0;
    controller->getDeviceStatus(packageIndex, deviceId, statusCode);
    char* rawStatusToken = nullptr;
    controller->getDeviceStatusToken(packageIndex, statusCode, rawStatusToken);
    const std::string statusToken = takeText(rawStatusToken);
    const std::string code = decimal(static_cast<std::int32_t>(statusCode));

    object.setLocalizeAttribute(
        localized(packageIndex, "deviceName", description->getDeviceName()));
    object.setLocalizeAttribute(
        localized(packageIndex, "deviceDescription", description->getDeviceDescription()));
    object.setLocalizeAttribute(localized(packageIndex, "deviceAdditionalInformation",
                                          description->getDeviceAdditionalHWInfo()));
    String status = localized(packageIndex, "deviceStatus", statusToken.c_str());
    // The code is kept on the localized status as well as on the device itself, so it can be read
    // without going through the text.
    status.setAttribute("statusCode", code);
    object.setLocalizeAttribute(std::move(status));
    object.setAttribute("deviceStatusCode", code);
    object.setLocalizeAttribute(
        localized(packageIndex, "deviceClass", description->getDeviceClass()));

    std::vector<std::string> keys;
    description->getCharacteristicKeys(keys);
    // Numbers follow the position in the full key list, so skipped keys leave gaps: if the second
    // of three keys is skipped, the attributes end in 1 and 3. The name and the value of a
    // characteristic share one number, which is how a reader pairs them.
    for (std::size_t position = 0; position < keys.size(); ++position)
    {
        const std::string& characteristic = keys[position];
        // A substring test, so a longer key that contains the word is skipped too.
        if (characteristic.find("className") != std::string::npos)
            continue;
        char* rawValue = nullptr;
        if (!description->getCharacteristic(characteristic, rawValue))
        {
            // The value is dropped, but a buffer that was set despite the failure is still handed
            // to takeText.
            takeText(rawValue);
            continue;
        }
        const std::string value = takeText(rawValue);
        const std::string number = decimal(static_cast<std::int32_t>(position + 1));
        object.setLocalizeAttribute(
            localized(packageIndex, "Dev_Char_N_" + number, characteristic.c_str()),
            static_cast<std::int32_t>(position));
        object.setAttribute("Dev_Char_V_" + number, value);
    }
    map.setObject(std::move(object));
    return true;
}

// Creates the entry of a request or brings an existing one up to date, and returns true in both
// cases. It works on the map passed in and must not ask ObjectManager for the request map:
// buildRequestMap and queueTest call it while holding the request build lock, which cannot be
// taken twice.
bool ObjectFactory::createRequest(std::int32_t requestId, Map& map) const
{
    Controller* controller = getController();
    const auto id = static_cast<unsigned int>(requestId);
    const std::string key = decimal(requestId);
    Tessel::TestRequest* request = nullptr;
    controller->getTestRequest(id, request);

    // Refers into the map, so its content is copied into a new object before setObject can replace
    // the entry.
    const LocalizeBase& present = map.getObject(key);
    if (request == nullptr)
    {
        // The controller no longer knows the request: it is over as far as anyone can
        // tell, so pollers stop waiting for it.
        ZRMInterface::Request object =
            present.isEmpty()
                ? ZRMInterface::Request(
                      ZRMInterface::TestOnDevice(LocalizeBase::_EMPTY_LocalizeBase), key, "request")
                : ZRMInterface::Request(present);
        object.setAttribute("requestStatus", "unknown");
        // Also ends the re-reading in buildRequestMap, which picks up entries that are not
        // complete.
        object.setAttribute("isComplete", "true");
        map.setObject(std::move(object));
        return true;
    }

    const Diag::DiagnosticSettings* settings = request->getDiagnosticSettings();
    // An entry already present is taken over whole, so its test and device are looked up
    // only for a new one.
    ZRMInterface::Request object =
        present.isEmpty() ? newRequest(*request, key) : ZRMInterface::Request(present);

    int status = 0, passesDone = 0, passesRequested = 0;
    bool stress = false;
    controller->getRequestStatus(id, status, passesDone, passesRequested, stress);
    object.setAttribute("requestStatus", word(REQUEST_STATUS, status));
    object.setAttribute("passCount", decimal(passesDone));
    object.setAttribute("runPasses", decimal(passesRequested));
    object.setAttribute("stressMode", boolText(stress));
    // Without settings, haltOnError and runSeconds keep their defaults, or the values of the entry
    // taken over.
    if (settings != nullptr)
    {
        object.setAttribute("haltOnError", boolText(settings->getHaltOnError()));
        object.setAttribute("runSeconds",
                            decimal(static_cast<std::int32_t>(settings->getRunTime())));
    }
    // A start time of 0 gives 0 elapsed instead of the whole clock value; a start of 1000 read at
    // 1060 gives 60.
    const std::int64_t start = request->getTestRequestStartTime();
    const std::int64_t elapsed =
        start == 0 ? 0 : static_cast<std::int64_t>(System::SysUtil::now()) - start;
    object.setAttribute("elapsedSeconds", std::to_string(elapsed));

    // Completed and aborted requests both count as finished with 100 percent; requestStatus is
    // what tells them apart.
    if (status == 2 || status == 3)
    {
        object.setAttribute("percentComplete", "100");
        object.setAttribute("diagnosticStatus", "completed");
        object.setAttribute("isComplete", "true");
    }
    else
    {
        int percent = 0;
        controller->getDiagnosticProgress(id, percent);
        object.setAttribute("percentComplete", decimal(percent));
        // 4 lies just past the last DIAGNOSTIC_STATUS entry, so it reads as "unknown" if the
        // controller leaves it unchanged.
        int diagnosticStatus = 4;
        controller->getDiagnosticStatus(id, diagnosticStatus);
        object.setAttribute("diagnosticStatus", word(DIAGNOSTIC_STATUS, diagnosticStatus));
        // Requeued: it runs again, also after it was complete, so pollers wait for it.
        if (status == 4)
            object.setAttribute("isComplete", "false");
    }

    QueuedModes modes;
    // Only requests queued through ObjectManager::queueTest have recorded modes; others keep the
    // values they have. The modes have a mutex of their own, so this works while the request build
    // lock is held.
    if (manager()->getQueuedModes(requestId, modes))
    {
        object.setAttribute("quickMode", boolText(modes.quickMode));
        object.setAttribute("reportStatus", boolText(modes.reportStatus));
        object.setAttribute("logEvents", boolText(modes.logEvents));
    }
    map.setObject(std::move(object));
    return true;
}

// Links a new request to its test and device. Whatever cannot be found is replaced by an empty
// object, so the request is still created and can be polled.
ZRMInterface::Request ObjectFactory::newRequest(const Tessel::TestRequest& request,
                                                const std::string& key) const
{
    const std::vector<int> testIds = request.getTestIdList();
    const Tessel::DiagnosticPackage* package = request.getDiagPackageRef();
    const std::int32_t packageIndex =
        package != nullptr ? readDecimal(findPackage(*package).getAttribute("packageIndex")) : 0;
    // Only the first test id decides the link, even when the request lists several.
    const LocalizeBase test = testIds.empty() ? LocalizeBase::_EMPTY_LocalizeBase
                                              : findTest(packageIndex, testIds.front());
    const Tessel::DiagDevice* device = request.getDiagDeviceRef();
    const LocalizeBase deviceObject =
        device != nullptr ? findDevice(*device) : LocalizeBase::_EMPTY_LocalizeBase;
    return ZRMInterface::Request(ZRMInterface::TestOnDevice(ZRMInterface::Test(test),
                                                            ZRMInterface::Device(deviceObject),
                                                            "testOnDevice"),
                                 key, "request");
}

bool ObjectFactory::createReport(const Diag::DiagnosticEvent& event, Map& map) const
{
    Controller* controller = getController();
    const auto requestId = static_cast<std::int32_t>(event.getTestRequestId());
    // Taken as a copy, since the snapshot it comes from may be released as soon as the lookup
    // returns.
    LocalizeBase request = findRequest(requestId);
    // A request queued while this pull ran may not be stored yet: look once more after a
    // rebuild, which waits for the queueing to store it.
    if (request.isEmpty())
        request = manager()->getMapSnapshot(MapKind::Request, true)->getObject(decimal(requestId));
    ZRMInterface::Report object(ZRMInterface::Request(request), decimal(event.getPassCount()),
                                "report");
    object.setAttribute("eventType", word(EVENT_TYPE, event.getEventType()));
    // Results arrive through the same method as events; only they carry an outcome and times, so a
    // plain event lacks these attributes.
    if (const auto* result = dynamic_cast<const Diag::DiagnosticResult*>(&event))
    {
        object.setAttribute("testResult", word(TEST_RESULT, result->getTestResult()));
        object.setAttribute("testStartTime", result->getTestStartTime());
        object.setAttribute("testCompletionTime", result->getTestCompletionTime());
    }

    // The package of the request's test, through the stored maps; 0 on any miss.
    const std::string& testOnDeviceKey = request.getAttribute("testOnDeviceKey");
    // The snapshot is a temporary that lives to the end of the statement, so the attribute is
    // copied into a string before the map can go away.
    const std::string testKey =
        stored(MapKind::TestOnDevice)->getObject(testOnDeviceKey).getAttribute("testKey");
    const std::string packageKey =
        stored(MapKind::Test)->getObject(testKey).getAttribute("packageKey");
    const std::int32_t packageIndex =
        readDecimal(stored(MapKind::Package)->getObject(packageKey).getAttribute("packageIndex"));

    const unsigned int eventCode = event.getEventCode();
    char* rawToken = nullptr;
    controller->getMessageToken(packageIndex, event.getEventType(), eventCode, rawToken);
    const std::string token = takeText(rawToken);
    const std::string code = decimal(static_cast<std::int32_t>(eventCode));
    String message(m_language, "reportMessage");
    // The result is not needed: without a text the token becomes the message, and with an empty
    // token the message has no text but still carries its event code.
    createMessage(packageIndex, token, event.getParamVector(), message);
    message.setAttribute("eventCode", code);
    object.setLocalizeAttribute(std::move(message));
    object.setAttribute("reportEventCode", code);
    map.setObject(std::move(object));
    return true;
}

// Goes from the index to the controller's package and from its base name to the stored object. An
// unknown package gives the empty object, so callers test isEmpty instead of a pointer.
LocalizeBase ObjectFactory::findPackage(std::int32_t packageIndex) const
{
    Tessel::DiagnosticPackage* package = nullptr;
    getController()->getDiagPackage(packageIndex, package);
    return package != nullptr ? findPackage(*package) : LocalizeBase::_EMPTY_LocalizeBase;
}

LocalizeBase ObjectFactory::findPackage(const Tessel::DiagnosticPackage& package) const
{
    return stored(MapKind::Package)->getObject(text(package.getPackageBaseName()));
}

LocalizeBase ObjectFactory::findTest(std::int32_t packageIndex, std::int32_t testId) const
{
    // A throwaway object whose constructor forms the key, so that it follows the same rule as in
    // createTest.
    const ZRMInterface::Test key(decimal(testId), ZRMInterface::Package(findPackage(packageIndex)),
                                 "test");
    return stored(MapKind::Test)->getObject(key.getKeyValue());
}

LocalizeBase ObjectFactory::findDevice(std::int32_t packageIndex, std::int32_t deviceId) const
{
    Tessel::DiagDevice* device = nullptr;
    getController()->getDevice(packageIndex, deviceId, device);
    return device != nullptr ? findDevice(*device) : LocalizeBase::_EMPTY_LocalizeBase;
}

LocalizeBase ObjectFactory::findDevice(const Tessel::DiagDevice& device) const
{
    const DeviceEnum::IDevice* description = device.getIDevice();
    if (description == nullptr)
        return LocalizeBase::_EMPTY_LocalizeBase;
    return stored(MapKind::Device)->getObject(deviceKey(*description));
}

LocalizeBase ObjectFactory::findRequest(std::int32_t requestId) const
{
    return stored(MapKind::Request)->getObject(decimal(requestId));
}

// Joins parent and location: parent "A" and location "B" give "A!B", and without a parent the key
// is "B". createDevice, findDevice and buildTestOnDeviceMap share it, so a change here applies to
// storing and finding alike.
std::string ObjectFactory::deviceKey(const DeviceEnum::IDevice& device)
{
    const std::string parent = text(device.getDeviceParentLocation());
    const std::string location = text(device.getDeviceLocation());
    return parent.empty() ? location : parent + "!" + location;
}

// True when a sorts before b in byte order. The common length is compared first, and on a tie the
// shorter string comes first: "ab" precedes "abc". Equal strings give false, as a strict ordering
// requires.
bool UDGreater(std::string a, std::string b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    const int order = std::memcmp(a.data(), b.data(), common); // compares unsigned bytes
    return order != 0 ? order < 0 : a.size() < b.size();
}

} // namespace ZRMEngine
