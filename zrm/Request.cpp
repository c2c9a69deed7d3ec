// Queueing and control of test requests on the controller.
#include "zrm/Model.h"

#include "zrm/ControllerAccess.h"
#include "zrm/InterfaceManager.h"
#include "zrm/ObjectManager.h"

#include "marlin/Marlin.h"

using ZRMEngine::MapKind;
using ZRMEngine::ObjectManager;
using ZRMEngine::readDecimal;

namespace ZRMInterface
{
namespace
{

// The controller's id is the leading decimal number of the request's key: "17" gives 17, and a key
// without digits gives 0.
unsigned int requestId(const Request& request)
{
    return static_cast<unsigned int>(readDecimal(request.getKeyValue()));
}

} // namespace

// Follows the keys from test-on-device to test to package, turns this object's attributes into
// settings and returns the id from queueTest, or 0 when a lookup fails. The id is not stored in
// this object, while abort, suspend and resume read theirs from the key.
unsigned int Request::queue()
{
    // "en" counts only if this call creates the facade; it then becomes the language of all
    // localized texts in the process.
    InterfaceManager::getInstance("en");
    ObjectManager* manager = ObjectManager::getInstance("en");
    const auto testOnDevices = manager->getMapSnapshot(MapKind::TestOnDevice, false);
    const auto tests = manager->getMapSnapshot(MapKind::Test, false);
    const auto packages = manager->getMapSnapshot(MapKind::Package, false);
    // These references point into the snapshots, which must therefore outlive them. A failed
    // lookup yields the shared empty object, so the chain can run to its end before the one check
    // below.
    const LocalizeBase& testOnDevice = testOnDevices->getObject(getAttribute("testOnDeviceKey"));
    const LocalizeBase& test = tests->getObject(testOnDevice.getAttribute("testKey"));
    const LocalizeBase& package = packages->getObject(test.getAttribute("packageKey"));
    // A pair the library does not know is never handed to the controller.
    if (testOnDevice.isEmpty() || test.isEmpty() || package.isEmpty())
        return 0;
    const auto deviceNumber =
        static_cast<unsigned int>(readDecimal(testOnDevice.getAttribute("deviceIndexInPackage")));
    const std::vector<int> testNumbers{readDecimal(test.getAttribute("testIndexInPackage"))};
    const std::int32_t packageIndex = readDecimal(package.getAttribute("packageIndex"));

    VornDiags::Diag::DiagnosticSettings settings;
    // A missing or non-numeric attribute reads as 0.
    settings.setRequestedPassCount(readDecimal(getAttribute("runPasses")));
    settings.setRunTime(static_cast<unsigned int>(readDecimal(getAttribute("runSeconds"))));
    // Only the exact text "true" switches a flag on; "True" or "1" leaves it off.
    settings.setHaltOnError(ZRMEngine::isTrue(getAttribute("haltOnError")));
    settings.setQuickTestMode(ZRMEngine::isTrue(getAttribute("quickMode")));
    settings.setStressMode(ZRMEngine::isTrue(getAttribute("stressMode")));
    settings.setReportStatusMessage(ZRMEngine::isTrue(getAttribute("reportStatus")));
    settings.setLogEvents(ZRMEngine::isTrue(getAttribute("logEvents")));
    settings.setParameterPointer(nullptr);

    ZRMEngine::QueuedModes modes;
    modes.quickMode = settings.getQuickTestMode();
    modes.reportStatus = settings.getReportStatusMessage();
    modes.logEvents = settings.getLogEvents();
    const unsigned int id =
        manager->queueTest(packageIndex, deviceNumber, testNumbers, settings, modes);
    // The returned snapshot is dropped; the call has to follow queueTest for the new request to be
    // included.
    manager->getMapSnapshot(MapKind::Request, true);
    return id;
}

// The result is true whatever the controller does with the id.
bool Request::abort() const
{
    // Comes first because creating the object manager is what starts the controller used on the
    // next line.
    ObjectManager::getInstance("en");
    ZRMEngine::getController()->abortTest(requestId(*this));
    return true;
}

bool Request::suspend() const
{
    ObjectManager::getInstance("en");
    ZRMEngine::getController()->suspendTest(requestId(*this));
    return true;
}

bool Request::resume() const
{
    ObjectManager::getInstance("en");
    ZRMEngine::getController()->resumeTest(requestId(*this));
    return true;
}

} // namespace ZRMInterface
