// The sub-test status table: one record per device number 0 to 200.  Every single field
// access takes `locker`.
#pragma once

#include "iMutex.h"

#include <cstdint>

constexpr int STATUS_RECORDS = 201;

struct StatusSubtest
{
    bool continueFlag = false;
    std::int32_t percentComplete = 0;
    std::int32_t lastError = 0;
    std::int32_t status = 0;
    std::int32_t deviceNumber = 0;
    double timeOfWork = 0.0;
    // Counts the sub-tests started on this record, so that a progress thread of an earlier
    // sub-test never reports for a later one.
    std::uint32_t generation = 0;
    // A sub-test thread holds the record, from StartSubTest until after its final values.
    bool active = false;
};

extern iMutex locker;
extern StatusSubtest StatusSubtests[STATUS_RECORDS];

void ClearSubTestData();
void setContinueFlag(int index, bool flag);
void setPercentComplete(int index, int percent);
void setLastError(int index, int error);
void setStatus(int index, int status);
void setDeviceNumber(int index, int device);
void setTimeOfWork(int index, double seconds);
bool getContinueFlag(int index);
int getPercentComplete(int index);
int getLastError(int index);
int getStatus(int index);
int getDeviceNumber(int index);
double getTimeOfWork(int index);
void FinishSubtest(int index, int status, int error);

// A new sub-test on the record: its generation number.
std::uint32_t nextGeneration(int index);
std::uint32_t getGeneration(int index);
void setActive(int index, bool active);
bool isActive(int index);
