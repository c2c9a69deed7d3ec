/*
 * Sends six-byte SCSI commands to a tape drive through the talker and returns its status, where 0
 * means success. On failure the sense bytes go through EvaluateSenseBuffer, which sets the
 * caller's message code and event type where the sense table has an answer. Most commands use
 * ScsiCommandForTape; SendTURForTape instead calls SCSIPassThroughForTape in a loop of its own and
 * lets turActionFor decide whether to wait, start over or stop. Callers should preset the code and
 * type, because sense data that cannot be evaluated leaves them as they were.
 */
#include "sas/TapeCommands.h"

#include "sas/Log2DebugFile.h"
#include "sas/OSSpecifics.h"
#include "sas/SASStoreLibTalker.h"
#include "sas/SenseData.h"

#include <cstdarg>
#include <cstring>
#include <vector>

namespace Talker
{
namespace
{

using SASTest::LOG_DETAIL;
using SASTest::LOG_FAILURE;

// Declared apart from its definition because GCC does not take the attribute on a definition in
// this position. Format is parameter 2 and the checked arguments start at 4, since level stands
// between them.
void logTo(SASStoreLibTalker& talker, const char* format, int level, ...)
    __attribute__((format(printf, 2, 4)));

void logTo(SASStoreLibTalker& talker, const char* format, int level, ...)
{
    SASTest::Log2DebugFile* log = talker.debugLog();
    if (log == nullptr)
        return;
    va_list args;
    va_start(args, level);
    log->vlog2DebugFile(format, level, args);
    va_end(args);
}

// Reinterprets the bytes in place without a copy, so the buffer must be at least as large as
// _Sense_Data and must outlive the pointer.
const SASTest::_Sense_Data* asSense(const uint8_t* sense)
{
    return reinterpret_cast<const SASTest::_Sense_Data*>(sense);
}

// A six-byte command through the retrying tape pass-through; on failure the sense data
// decide the caller's code and event type.
int simpleCommand(SASStoreLibTalker& talker, const uint8_t (&cdb)[6], uint8_t* data,
                  uint32_t length, int32_t& msgCode, int32_t& eventType)
{
    // Zeroed so that a failure which delivers no sense data shows response code 0;
    // EvaluateSenseBuffer rejects that and the caller's values stay.
    uint8_t sense[SL_SENSE_SIZE] = {};
    const int status =
        talker.ScsiCommandForTape(cdb, sizeof cdb, data, length, sense, SASTest::DIR_FROM_DEVICE);
    if (status != 0)
        SASTest::EvaluateSenseBuffer(asSense(sense), msgCode, eventType, talker.debugLog());
    return status;
}

} // namespace

// msgCode is input as well as output: if the sense data cannot be evaluated, the value already in
// it picks the action, and 0 would end the loop after one attempt. Go by the return value for
// success, because a pass after a retry leaves the code and type of the earlier failure in place.
int SendTURForTape(SASStoreLibTalker& talker, bool, int32_t& msgCode, int32_t& eventType)
{
    const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    uint8_t data[32];
    uint8_t sense[SL_SENSE_SIZE];
    std::memset(data, 0, sizeof data);
    std::memset(sense, 0, sizeof sense);
    const GenericSASDevice& device = talker.device();
    const int ctrlId = static_cast<int>(device.ctrlId);
    const int deviceId = static_cast<int>(device.deviceId);
    bool restarted = false;
    int status = 0;
    for (int i = 0; i < SASTest::TUR_ATTEMPTS; ++i)
    {
        logTo(talker, "SendTURForTape: ", LOG_FAILURE);
        status = talker.SCSIPassThroughForTape(
            device.ctrlId, static_cast<uint16_t>(device.deviceId & 0xFFFF), cdb, sizeof cdb, data,
            sizeof data, sense, SASTest::DIR_FROM_DEVICE);
        if (i > 0)
            logTo(talker, "SendTURForTape: Retry Attempt - %d: CtrlId:DeviceId = %d:%d",
                  LOG_FAILURE, i, ctrlId, deviceId);
        if (status == 0)
        {
            logTo(talker, "SendTURForTape: Passed: CtrlId:DeviceId = %d:%d", LOG_FAILURE, ctrlId,
                  deviceId);
            return 0;
        }
        logTo(talker, "SendTURForTape: Failed", LOG_FAILURE);
        SASTest::EvaluateSenseBuffer(asSense(sense), msgCode, eventType, talker.debugLog());
        const SASTest::TurAction action = SASTest::turActionFor(msgCode);
        // The retry policy has the last word on the event type. Sense 00/00 gives code 625 with
        // type 1, and the action for 625 turns the type into 0.
        if (action.eventType != SASTest::SENSE_UNCHANGED)
            eventType = action.eventType;
        switch (action.kind)
        {
        case SASTest::TurAction::Stop:
            // A break would leave only the switch, so the counter is pushed to its limit to end
            // the loop.
            i = SASTest::TUR_ATTEMPTS;
            break;
        case SASTest::TurAction::Wait:
            OSSpecifics::SleepForMS(action.waitMs);
            break;
        case SASTest::TurAction::RestartOnce:
            OSSpecifics::SleepForMS(action.waitMs);
            // The flag bounds the loop: without it, a drive that keeps reporting such a code would
            // reset the counter forever. From the second time on, this action is just a wait that
            // uses up an attempt.
            if (!restarted)
            {
                restarted = true;
                i = 0; // after the increment: two more attempts
            }
            break;
        }
    }
    return status;
}

int SendLoad(SASStoreLibTalker& talker, bool, int32_t& msgCode, int32_t& eventType)
{
    // Byte 4 of this command carries the load bit: 1 loads the medium, 0 in SendUnload unloads it.
    const uint8_t cdb[6] = {0x1B, 0, 0, 0, 0x01, 0};
    uint8_t data[64] = {};
    return simpleCommand(talker, cdb, data, sizeof data, msgCode, eventType);
}

int SendUnload(SASStoreLibTalker& talker, bool, int32_t& msgCode, int32_t& eventType)
{
    const uint8_t cdb[6] = {0x1B, 0, 0, 0, 0x00, 0};
    return simpleCommand(talker, cdb, nullptr, 0, msgCode, eventType);
}

int SendRewind(SASStoreLibTalker& talker, bool, int32_t& msgCode, int32_t& eventType)
{
    // The immediate bit in byte 1 is clear, so the drive reports status only when the rewind has
    // finished.
    const uint8_t cdb[6] = {0x01, 0, 0, 0, 0, 0};
    return simpleCommand(talker, cdb, nullptr, 0, msgCode, eventType);
}

int SendAllowMediumRemoval(SASStoreLibTalker& talker, bool, int32_t& msgCode, int32_t& eventType)
{
    // A zero in byte 4 allows removal; a nonzero prevent field would lock the medium in.
    const uint8_t cdb[6] = {0x1E, 0, 0, 0, 0x00, 0};
    return simpleCommand(talker, cdb, nullptr, 0, msgCode, eventType);
}

// worm is only ever set to true here, so the caller must start it at false. For a WORM medium the
// status is still 0, yet msgCode becomes 657 with a warning.
int SendModeSense(SASStoreLibTalker& talker, bool flag, bool& worm, int32_t& msgCode,
                  int32_t& eventType)
{
    if (flag)
        talker.setPercentComplete(0);
    const uint8_t cdb[6] = {0x1A, 0, 0x00, 0, 0x06, 0};
    uint8_t header[6] = {};
    logTo(talker, "SasStorelibTalker::Modesense check for WORM Media", LOG_DETAIL);
    const int status = simpleCommand(talker, cdb, header, sizeof header, msgCode, eventType);
    // In the header of the six-byte MODE SENSE, byte 1 is the medium type.
    if (status == 0 && header[1] == WORM_MEDIUM_TYPE)
    {
        worm = true;
        msgCode = 657;
        eventType = SASTest::EVENT_WARNING;
        logTo(talker, "SasStorelibTalker::Current Media is WORM media", LOG_DETAIL);
    }
    return status;
}

// length must fit in one byte, as the command carries only its low eight bits, and it should be 0
// when parameterList is null so that no data is announced.
int SendDiagnosticForTape(SASStoreLibTalker& talker, int, const uint8_t* parameterList,
                          uint16_t length, int32_t& msgCode, int32_t& eventType)
{
    const uint8_t cdb[6] = {0x1D, 0x12, 0, 0, static_cast<uint8_t>(length & 0xFF), 0};
    // The pass-through writes its data area back; the caller's list stays as it was.
    std::vector<uint8_t> list;
    if (parameterList != nullptr)
        list.assign(parameterList, parameterList + length);
    uint8_t sense[SL_SENSE_SIZE] = {};
    const int status = talker.ScsiCommandForTape(
        cdb, sizeof cdb, list.empty() ? nullptr : list.data(), static_cast<uint32_t>(list.size()),
        sense, SASTest::DIR_TO_DEVICE);
    if (status != 0)
    {
        logTo(talker, "SendDiagnostic error= 0x%X\n", LOG_FAILURE, static_cast<unsigned>(status));
        for (uint8_t b : sense)
            logTo(talker, "%.2X ", LOG_FAILURE, static_cast<unsigned>(b));
        logTo(talker, "\n", LOG_FAILURE);
        SASTest::EvaluateSenseBuffer(asSense(sense), msgCode, eventType, talker.debugLog());
        logTo(talker, "%d ", LOG_FAILURE, static_cast<int>(msgCode));
    }
    return status;
}

// The revision is appended, so pass an empty string to get it alone. Sense codes are not handed
// out: any failure is reported as PASSTHRU_FAILED.
int GetTapeFirmware(SASStoreLibTalker& talker, std::string& revision, bool)
{
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 0x24, 0};
    uint8_t inquiry[36] = {};
    uint8_t sense[SL_SENSE_SIZE] = {};
    if (talker.ScsiCommandForTape(cdb, sizeof cdb, inquiry, sizeof inquiry, sense,
                                  SASTest::DIR_FROM_DEVICE) != 0)
    {
        logTo(talker, "SASStoreLibTalker::SendInquiry() Failed", LOG_FAILURE);
        int32_t code = 0;
        int32_t type = 0;
        SASTest::EvaluateSenseBuffer(asSense(sense), code, type, talker.debugLog());
        return PASSTHRU_FAILED;
    }
    // Bytes 32 to 35 of the standard inquiry data hold the product revision. They need not end in
    // a zero byte, hence the limit of 4; trailing blanks are kept.
    const char* level = reinterpret_cast<const char*>(inquiry + 32);
    revision.append(level, strnlen(level, 4));
    return 0;
}

} // namespace Talker
