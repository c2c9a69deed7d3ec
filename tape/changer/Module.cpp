/*
 * Keeps the list of SCSI devices and the list of sub-test records, and runs each sub-test on its
 * own thread. uniqueDeviceNum fills the device list on first use, startSubTest links a record and
 * returns its handle, and the status, error and cancel calls find the record by that handle.
 * Records stay after their thread finishes, so results can still be read, until initModule or
 * cleanupModule frees them. s_deviceMutex covers the device list and gcsMainCriticalSection the
 * records; code that needs both takes s_deviceMutex first, which prevents deadlock.
 */
#include "Module.h"
#include "Rondel.h"
#include "SubTests.h"
#include "tapeplatform/Os.h"

#include <cstdlib>
#include <cstring>

namespace changer
{
namespace
{

// Guarded by gcsMainCriticalSection.
int32_t giKELDUniqueKey = 1;

// Serialises the device scan and every change of the device list.
pthread_mutex_t s_deviceMutex = PTHREAD_MUTEX_INITIALIZER;

constexpr int32_t NO_ERROR = 400;
// Largest accepted sub-test parameter; startSubTest replaces anything above it with 0.
constexpr int32_t MAX_PARAMETER = 25000;
constexpr int MAX_SG = 255;
constexpr uint8_t MEDIUM_CHANGER = 8;

// Joins and frees every finished record of the list; the list keeps only running ones.
// Caller holds gcsMainCriticalSection.
void freeFinishedLocked(KELDTest_struct*& list)
{
    // link points at the pointer that leads to the current record, so unlinking the head needs no
    // special case.
    for (KELDTest_struct** link = &list; *link != nullptr;)
    {
        KELDTest_struct* t = *link;
        if (t->finished)
        {
            *link = t->next;
            // The thread has set its result; what remains of it is a close and a return.
            pthread_join(t->thread, nullptr);
            // Freed only after the join, because the thread works on this record until it ends.
            FreeTestRecord(t);
        }
        else
        {
            link = &t->next;
        }
    }
}

// Sub-tests that were still running when Cleanup's wait ran out, with the device list they
// may still read; kept (not freed) until their threads end. Guarded by gcsMainCriticalSection.
KELDTest_struct* s_abandoned = nullptr;
KELDDev_struct* s_abandonedDevices = nullptr;

// Looks at abandoned records too, since their threads also block a new initModule. Caller holds
// gcsMainCriticalSection.
bool anyRunningLocked()
{
    for (KELDTest_struct* list : {gpKELDFirst, s_abandoned})
    {
        for (KELDTest_struct* t = list; t != nullptr; t = t->next)
        {
            if (!t->finished)
            {
                return true;
            }
        }
    }
    return false;
}

// Frees what Cleanup had to leave behind once its threads have ended. Caller holds the mutex.
void reapAbandonedLocked()
{
    freeFinishedLocked(s_abandoned);
    if (s_abandoned == nullptr)
    {
        // The old device list may go only when the last abandoned thread has been joined.
        FreeDeviceList(s_abandonedDevices);
    }
}

} // namespace

// Probes /dev/sg0 to /dev/sg255 and links a record for each node that answers. Nodes that cannot
// be opened or give no SCSI id are skipped, while a failed allocation or INQUIRY ioctl ends the
// scan with false. Caller holds s_deviceMutex.
bool scanDevices()
{
    int32_t counter = 1;
    for (int n = 0; n <= MAX_SG; ++n)
    {
        char path[32];
        std::snprintf(path, sizeof path, "/dev/sg%d", n);
        int fd = TapePlatform::os().open(path, TapePlatform::OpenMode::ReadOnly);
        if (fd < 0)
        {
            continue;
        }
        sg_scsi_id id{};
        if (TapePlatform::os().sgGetScsiId(fd, &id) < 0)
        {
            TapePlatform::os().close(fd);
            continue;
        }
        auto* dev = static_cast<KELDDev_struct*>(std::calloc(1, sizeof(KELDDev_struct)));
        if (dev == nullptr)
        {
            TapePlatform::os().close(fd);
            return false;
        }
        dev->channel = id.channel;
        dev->host = id.host_no;
        dev->target = id.scsi_id;
        dev->lun = id.lun;
        dev->sgIndex = n;
        Command c;
        // A standard INQUIRY asking for 0x60 = 96 bytes.
        c.cdb = {0x12, 0, 0, 0, 0x60, 0};
        c.timeoutMs = 20000;
        int result = SendOnce(fd, c);
        if (c.ioctlFailed)
        {
            std::free(dev);
            TapePlatform::os().close(fd);
            return false;
        }
        // -1 stays when the INQUIRY gave no usable answer or the peripheral qualifier, the top
        // three bits of byte 0, is not 0. For example, 0x08 is a connected changer, while 0x7F has
        // qualifier 3 and is rejected.
        dev->peripheralType = -1;
        if (result == 0 && c.transferred >= 1 && (c.buffer[0] >> 5) == 0)
        {
            dev->peripheralType = c.buffer[0] & 0x1F;
        }
        // The product identification is bytes 16 to 31. With 20 bytes transferred only 4 of them
        // count, and with 16 or fewer none do.
        size_t idLength = c.transferred > 16 ? std::min<size_t>(c.transferred - 16, 16) : 0;
        dev->modelClass = ModelClassOf(c.buffer.data() + 16, idLength);
        // Only medium changers are this module's devices.
        dev->deviceNumber = dev->peripheralType == MEDIUM_CHANGER ? counter++ : 0;
        // Prepending leaves the list in reverse scan order, but device numbers still rise with the
        // sg index.
        dev->next = gpKELDDevFirst;
        gpKELDDevFirst = dev;
        TapePlatform::os().close(fd);
    }
    return true;
}

// Returns 0 and changes nothing while any sub-test, abandoned ones included, is still running.
// Otherwise it drops all records and devices and restarts the handles at 1, so handles from before
// the call are no longer valid.
int initModule()
{
    // Both locks, so that no sub-test can start between the check and the freeing.
    pthread_mutex_lock(&s_deviceMutex);
    pthread_mutex_lock(&gcsMainCriticalSection);
    bool running = anyRunningLocked();
    if (!running)
    {
        freeFinishedLocked(gpKELDFirst);
        reapAbandonedLocked();
        giKELDUniqueKey = 1;
        // Emptying the list makes the next uniqueDeviceNum scan again.
        FreeDeviceList(gpKELDDevFirst);
    }
    pthread_mutex_unlock(&gcsMainCriticalSection);
    pthread_mutex_unlock(&s_deviceMutex);
    if (running)
    {
        return 0;
    }
    std::srand(static_cast<unsigned>(TapePlatform::os().wallClock()));
    return 1;
}

// Asks every running sub-test to stop, waits a bounded number of rounds, then frees what has ended
// and sets the rest aside. It returns 1 even when threads are left behind.
int cleanupModule()
{
    bool running = true;
    for (int walk = 0; walk < CLEANUP_WALKS; ++walk)
    {
        pthread_mutex_lock(&gcsMainCriticalSection);
        running = false;
        for (KELDTest_struct* t = gpKELDFirst; t != nullptr; t = t->next)
        {
            if (!t->finished)
            {
                // Only a request: the thread ends when its own code notices the flag. It is
                // repeated each round, which also reaches tests started during the wait.
                t->continueFlag = false;
                running = true;
            }
        }
        pthread_mutex_unlock(&gcsMainCriticalSection);
        // Sleeps with the mutex released, so other calls can proceed between rounds.
        TapePlatform::os().sleepFor(std::chrono::milliseconds(100));
        if (!running)
        {
            break;
        }
    }
    pthread_mutex_lock(&s_deviceMutex);
    pthread_mutex_lock(&gcsMainCriticalSection);
    freeFinishedLocked(gpKELDFirst);
    reapAbandonedLocked();
    // A sub-test that outlived the wait keeps its record and the device list: its thread
    // still uses them. Both are set aside until it ends.
    bool leftRunning = gpKELDFirst != nullptr || s_abandoned != nullptr;
    // Only unfinished records remain here, and moving them off the main list leaves it empty for
    // later calls.
    while (gpKELDFirst != nullptr)
    {
        KELDTest_struct* t = gpKELDFirst;
        gpKELDFirst = t->next;
        t->next = s_abandoned;
        s_abandoned = t;
    }
    if (leftRunning)
    {
        // Appends at the tail because an earlier cleanup may have left devices here that its
        // threads still use.
        KELDDev_struct** tail = &s_abandonedDevices;
        while (*tail != nullptr)
        {
            tail = &(*tail)->next;
        }
        *tail = gpKELDDevFirst;
        gpKELDDevFirst = nullptr;
    }
    else
    {
        FreeDeviceList(gpKELDDevFirst);
    }
    pthread_mutex_unlock(&gcsMainCriticalSection);
    pthread_mutex_unlock(&s_deviceMutex);
    return 1;
}

// Writes exactly 8 bytes, major part first, without a terminator.
void dllVersion(char* out)
{
    std::memcpy(out, verMajor, 4);
    std::memcpy(out + 4, verMinor, 4);
}

// Takes the address as channel, host, target, lun and returns the changer's number. 0 means a
// failed scan, no match, or a matching device that is not a medium changer.
int uniqueDeviceNum(const int* address)
{
    pthread_mutex_lock(&s_deviceMutex);
    // A filled list is reused, so devices attached later appear only after the list has been
    // emptied.
    if (gpKELDDevFirst == nullptr && !scanDevices())
    {
        pthread_mutex_unlock(&s_deviceMutex);
        return 0;
    }
    int number = 0;
    for (KELDDev_struct* dev = gpKELDDevFirst; dev != nullptr; dev = dev->next)
    {
        if (dev->host == address[1] && dev->lun == address[3] && dev->channel == address[0] &&
            dev->target == address[2])
        {
            number = dev->deviceNumber;
            break;
        }
    }
    pthread_mutex_unlock(&s_deviceMutex);
    return number;
}

// Does not scan, so it depends on a list that uniqueDeviceNum has already built. The address is
// left untouched when the device is not found.
int deviceScsiAddress(int device, int* address)
{
    pthread_mutex_lock(&s_deviceMutex);
    const KELDDev_struct* dev = FindDev(device);
    if (dev != nullptr)
    {
        address[0] = dev->channel;
        address[1] = dev->host;
        address[2] = dev->target;
        address[3] = dev->lun;
    }
    pthread_mutex_unlock(&s_deviceMutex);
    return dev != nullptr ? 1 : 0;
}

// Returns 1 when started, 2 for a test id without a function, and 0 when the device is busy,
// memory is short or no thread can be created. Each refusal sets the handle to 0 and releases the
// mutex.
int startSubTest(int testId, int device, const int* parameter, int* handle)
{
    pthread_mutex_lock(&gcsMainCriticalSection);
    auto refuse = [&](int result)
    {
        *handle = 0;
        pthread_mutex_unlock(&gcsMainCriticalSection);
        return result;
    };
    if (CheckForRunningTests(device))
    {
        return refuse(0);
    }
    auto* t = static_cast<KELDTest_struct*>(std::calloc(1, sizeof(KELDTest_struct)));
    if (t == nullptr)
    {
        return refuse(0);
    }
    t->deviceNumber = device;
    t->testId = testId;
    t->error = NO_ERROR;
    t->continueFlag = true;
    // The unsigned cast lets one comparison reject both ends: -1 becomes 4294967295, exceeds 25000
    // and is stored as 0.
    uint32_t value = parameter != nullptr ? static_cast<uint32_t>(*parameter) : 0;
    t->parameter = value <= MAX_PARAMETER ? static_cast<int32_t>(value) : 0;
    t->handle = giKELDUniqueKey++;
    SubTestFunction body = SubTestFor(testId);
    if (body == nullptr)
    {
        std::free(t);
        return refuse(2);
    }
    // The mutex is held from here until the record is linked, so no other call can see the lists
    // with a running thread missing from them.
    if (pthread_create(&t->thread, nullptr, body, t) != 0)
    {
        std::free(t);
        return refuse(0);
    }
    t->next = gpKELDFirst;
    gpKELDFirst = t;
    *handle = t->handle;
    pthread_mutex_unlock(&gcsMainCriticalSection);
    return 1;
}

int subTestStatus(int handle, int* percent)
{
    *percent = 0;
    pthread_mutex_lock(&gcsMainCriticalSection);
    const KELDTest_struct* t = FindTestByHandle(handle);
    int status = 3;
    if (t != nullptr)
    {
        *percent = t->percent;
        // An error outranks progress: 2 is reported even while the thread still runs. Without an
        // error, 0 means finished and 1 running; 3 is left for an unknown handle.
        status = t->error != NO_ERROR ? 2 : (t->finished ? 0 : 1);
    }
    pthread_mutex_unlock(&gcsMainCriticalSection);
    return status;
}

// Gives 400 while the sub-test has no error, and 403 for an unknown handle.
int subtestError(int handle)
{
    pthread_mutex_lock(&gcsMainCriticalSection);
    const KELDTest_struct* t = FindTestByHandle(handle);
    int error = t != nullptr ? t->error : 403;
    pthread_mutex_unlock(&gcsMainCriticalSection);
    return error;
}

// Returns 4 once the stop is requested, without waiting for the thread, or 3 for an unknown
// handle. A finished test whose record is still listed also gives 4.
int cancelSubTest(const int* handle)
{
    pthread_mutex_lock(&gcsMainCriticalSection);
    KELDTest_struct* t = FindTestByHandle(*handle);
    if (t != nullptr)
    {
        t->continueFlag = false;
    }
    pthread_mutex_unlock(&gcsMainCriticalSection);
    return t != nullptr ? 4 : 3;
}

} // namespace changer
