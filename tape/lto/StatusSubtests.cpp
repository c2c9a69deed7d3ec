/*
 * Keeps the state of running sub-tests in one fixed array that test threads, progress threads and
 * pollers share. Each accessor takes the lock for a single field, so a single value is consistent
 * but a group of fields is not. Code that writes several fields has to choose their order with
 * readers in mind, as FinishSubtest does.
 */
#include "StatusSubtests.h"

#include "ModuleGlobals.h"

StatusSubtest StatusSubtests[STATUS_RECORDS];

void ClearSubTestData()
{
    iMutexLock lock(locker);
    // The device number, generation and active mark are left as they are. Setting the generation
    // back would let a progress thread of an earlier sub-test find its own number again.
    for (StatusSubtest& record : StatusSubtests)
    {
        record.continueFlag = false;
        record.percentComplete = -1;
        record.lastError = 0;
        record.status = -1;
        record.timeOfWork = 0.0;
    }
}

// Makes a locked setter and getter for one field. The index goes straight into the array and must
// be 0 to 200.
#define ZORBIX_STATUS_FIELD(setter, getter, type, field)                                           \
    void setter(int index, type value)                                                             \
    {                                                                                              \
        iMutexLock lock(locker);                                                                   \
        StatusSubtests[index].field = value;                                                       \
    }                                                                                              \
    type getter(int index)                                                                         \
    {                                                                                              \
        iMutexLock lock(locker);                                                                   \
        return StatusSubtests[index].field;                                                        \
    }
ZORBIX_STATUS_FIELD(setContinueFlag, getContinueFlag, bool, continueFlag)
ZORBIX_STATUS_FIELD(setPercentComplete, getPercentComplete, int, percentComplete)
ZORBIX_STATUS_FIELD(setLastError, getLastError, int, lastError)
ZORBIX_STATUS_FIELD(setStatus, getStatus, int, status)
ZORBIX_STATUS_FIELD(setDeviceNumber, getDeviceNumber, int, deviceNumber)
ZORBIX_STATUS_FIELD(setTimeOfWork, getTimeOfWork, double, timeOfWork)
#undef ZORBIX_STATUS_FIELD

void FinishSubtest(int index, int status, int error)
{
    setPercentComplete(index, 100);
    setLastError(index, error);
    setContinueFlag(index, false);
    // The status comes last, so a reader that sees the final status also finds the final error and
    // percentage.
    setStatus(index, status);
}

std::uint32_t nextGeneration(int index)
{
    iMutexLock lock(locker);
    // Counting and reading under one lock gives two callers different numbers.
    return ++StatusSubtests[index].generation;
}

std::uint32_t getGeneration(int index)
{
    iMutexLock lock(locker);
    return StatusSubtests[index].generation;
}

void setActive(int index, bool active)
{
    iMutexLock lock(locker);
    StatusSubtests[index].active = active;
}

bool isActive(int index)
{
    iMutexLock lock(locker);
    return StatusSubtests[index].active;
}
