/*
 * Finds the supported tape drives on the SCSI bus, lists them, and starts, reports and cancels
 * sub-tests on them. InitVornDiagDLL has to run first, since it fills listOfDevices, and a drive's
 * position there plus one is its device number. That number also serves as the handle and as the
 * index of the status record, through which the caller and the sub-test's thread communicate.
 * CleanupVornDiagDLL comes last and waits for the threads.
 */
#include "VornDiag.h"

#include "DriveChecks.h"
#include "Logger.h"
#include "ModuleGlobals.h"
#include "StatusSubtests.h"
#include "SubTests.h"
#include "tapeplatform/Os.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace TapeCheck
{

namespace
{

constexpr std::uint16_t ID_MAIN = 0;
constexpr char LIBRARY_VERSION[] = "LIBRARY-VERSION=3.52";

// A handle indexes the status records directly, without the minus one that listOfDevices needs.
// The bound is the size of the record table, not the number of drives found.
bool validRecord(int handle)
{
    return handle >= 0 && handle < STATUS_RECORDS;
}

} // namespace

// The marks may stand anywhere in the name, so ULT3580-TD3 passes by the last one. A null name is
// treated as empty and refused.
bool isSupportedModel(const char* model)
{
    std::string text = model ? model : "";
    return text.find("ULTRIUM-TD") != std::string::npos ||
           text.find("ULTRIUM-HH") != std::string::npos ||
           text.find("3580-TD") != std::string::npos;
}

// True means already listed. A drive reached over two paths reports one serial number twice, and
// only its first appearance is kept.
bool checkDeviceList(const char* serial)
{
    if (!serial || !*serial)
        return false; // drives without a serial number are all kept
    for (ScsiTarget* listed : listOfDevices)
        if (std::strcmp(listed->getSerialNumber(), serial) == 0)
            return true;
    return false;
}

int InitVornDiagDLL()
{
    // Held for the whole scan: a second caller waits here until the list is complete and then
    // finds the flag set.
    iMutexLock lock(init);
    if (initAlreadyDone)
    {
        TapePlatform::os().sleepFor(std::chrono::seconds(1));
        logger->logDebug("MAIN", ID_MAIN, "End InitVornDiagDLL, no scan performed");
        return 1;
    }
    initAlreadyDone = true;
    ClearSubTestData();
    listOfDevices.clear();
    deviceController.rediscoverSCSIBus();
    for (int index = 0; index < deviceController.getDeviceCount(); ++index)
    {
        ScsiTarget* device = deviceController.getDevice(index);
        logger->logDebug("MAIN", ID_MAIN, "Device %d %s %s %s  %d-%ld-%ld  %s [%d] %s [%d]", index,
                         device->getModelName(), device->getVendorName(),
                         device->getFirmwareVersion(), device->getHostAdapterId(),
                         static_cast<long>(device->getTargetId()),
                         static_cast<long>(device->getLun()), device->getDriverName(),
                         device->getBusyBit(), device->getSerialNumber(), device->getDeviceTyp());
        // The model name is compared first because isVornDrive sends commands to the device;
        // devices of other models do not get them.
        if (isSupportedModel(device->getModelName()) && isVornDrive(device) &&
            !checkDeviceList(device->getSerialNumber()))
        {
            listOfDevices.push_back(device);
            logger->logDebug("MAIN", ID_MAIN, "Device %s added...", device->getSerialNumber());
        }
    }
    logger->logDebug("MAIN", ID_MAIN, "End of Scan Bus function");
    return 1;
}

int CleanupVornDiagDLL()
{
    TapePlatform::Os& os = TapePlatform::os();
    // Every sub-test and progress thread is told to stop, and the module waits (with a
    // bound) until they have ended, so that none runs on after the module is unloaded.
    for (int i = 0; i < STATUS_RECORDS; ++i)
        setContinueFlag(i, false);
    os.sleepFor(std::chrono::seconds(2));
    // The deadline is taken after the pause above, so the call can last about 122 seconds. It
    // returns 1 even if threads are left, which only the log tells.
    auto deadline = os.steadyNow() + std::chrono::seconds(CLEANUP_WAIT_SECONDS);
    while (liveThreads.load() > 0 && os.steadyNow() < deadline)
        os.sleepFor(std::chrono::milliseconds(100));
    if (liveThreads.load() > 0)
        logger->logError("MAIN", ID_MAIN, "CleanupVornDiagDLL: %d sub-test threads still running",
                         liveThreads.load());
    return 1;
}

// Writes exactly 8 characters, 00030052 for version 3.52, and no terminating zero, so the caller
// must not treat the result as a C string.
void GetDllVersion(char* out)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%04d", VERSION_MAJOR, VERSION_MINOR);
    std::memcpy(out, text, 8);
    logger->logDebug("MAIN", ID_MAIN, "GetDllVersion -->%s<--", LIBRARY_VERSION);
}

void ActivateLogging()
{
    // A relative path: the log goes to the working directory of the process.
    logger->setFileName("./vorndiag.log");
    logger->setLogLevel(LOG_LEVEL_DEBUG);
    logger->logDebug("MAIN", ID_MAIN, "================ START  VORNDIAG Logging ================");
    logger->logInfo("MAIN", ID_MAIN, "Lib Version %s", LIBRARY_VERSION);
}

int GetUniqueDeviceNum(const int* address)
{
    for (std::size_t i = 0; i < listOfDevices.size(); ++i)
    {
        ScsiTarget* d = listOfDevices[i];
        // Target id and lun are sign-extended to 64 bits, so a -1 handed out by
        // GetDeviceScsiAddress matches an id of all one bits again.
        if (d->getBusNumber() == static_cast<unsigned>(address[0]) &&
            d->getHostAdapterId() == static_cast<unsigned>(address[1]) &&
            d->getTargetId() ==
                static_cast<unsigned long long>(static_cast<long long>(address[2])) &&
            d->getLun() == static_cast<unsigned long long>(static_cast<long long>(address[3])))
            return static_cast<int>(i + 1);
    }
    return 0;
}

// Device numbers start at 1. For a number outside the list the result is 0 and the address array
// is left as it was.
int GetDeviceScsiAddress(int device, int* address)
{
    if (device < 1 || device > static_cast<int>(listOfDevices.size()))
        return 0;
    ScsiTarget* d = listOfDevices[static_cast<std::size_t>(device - 1)];
    address[0] = d->getBusNumber();
    address[1] = d->getHostAdapterId();
    address[2] = static_cast<int>(d->getTargetId());
    address[3] = static_cast<int>(d->getLun());
    return 1;
}

// Returns 1 once the sub-test has left the starting state, 0 when the device is busy or no thread
// could be started, 2 for an unknown test id and 203 for a device number without a record. *handle
// is set in all of these cases.
int StartSubTest(int testId, int device, std::int32_t parameter, int* handle)
{
    std::uint16_t id = static_cast<std::uint16_t>(device & 0xFFFF);
    logger->logDebug("MAIN", id, "StartSubTest - devNumber:%d subtest:%d", device, testId);
    *handle = device;
    if (!validRecord(device))
        return 203;
    logger->logDebug("MAIN", id, "StartSubTest - uniqueKey is for Dev is %d==>%d", device, *handle);
    // The test id is checked before the record is touched, and a device whose sub-test is
    // starting or running is refused.
    if (testId < 1 || testId > 7)
        return 2;
    {
        // Testing and claiming the record under one lock keeps two callers from both finding it
        // free.
        iMutexLock lock(locker);
        if (StatusSubtests[device].active)
            return 0;
        StatusSubtests[device].active = true;
        StatusSubtests[device].status = SUBTEST_STARTING;
        StatusSubtests[device].continueFlag = true;
        StatusSubtests[device].percentComplete = 0;
        StatusSubtests[device].lastError = 0;
        StatusSubtests[device].deviceNumber = device;
    }
    nextGeneration(device);
    setTimeOfWork(device, getTestDuration(device, testId));
    if (!startSubTestThread(testId, parameter, device))
    {
        FinishSubtest(device, SUBTEST_FAILED, ERR_INTERFACE); // never left at "starting"
        // Frees the record again; otherwise the next StartSubTest for this device would be refused
        // as busy.
        setActive(device, false);
        return 0;
    }
    // Polls once a second until the status is no longer starting, so a caller that asks for the
    // status next does not see that state.
    while (getStatus(device) == SUBTEST_STARTING)
        TapePlatform::os().sleepFor(std::chrono::seconds(1));
    return 1;
}

int GetSubTestStatus(int handle, int* percent)
{
    if (!validRecord(handle))
    {
        *percent = -1;
        return SUBTEST_NONE;
    }
    *percent = getPercentComplete(handle);
    return getStatus(handle);
}

int GetSubtestError(int handle)
{
    if (!validRecord(handle))
        return ERR_NO_DRIVE;
    return getLastError(handle);
}

// Cancelling only asks: the status changes at once, but the thread may run on until it looks at
// its continue flag. The record stays active here, so StartSubTest refuses the device until that
// is cleared. The result is 0 for a good and a bad handle alike.
int CancelSubTest(const int* handle)
{
    if (!validRecord(*handle))
        return 0;
    setContinueFlag(*handle, false);
    setStatus(*handle, SUBTEST_CANCELLED);
    return 0;
}

} // namespace TapeCheck
