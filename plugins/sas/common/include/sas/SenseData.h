// Sense evaluation of the tape tests: the drive's fixed-format sense data turned into a
// message code and an event type by one table, and the test-unit-ready retry policy that
// acts on that code. Both tables are data (SenseData.cpp) so that they can be read whole.
#ifndef SAS_SENSEDATA_H
#define SAS_SENSEDATA_H

#include <cstddef>
#include <cstdint>

namespace SASTest
{

class Log2DebugFile;

// Fixed-format SCSI sense data, 32 bytes as the pass-through returns it.
struct _Sense_Data
{
    uint8_t responseCode; // 70h current, 71h deferred (bit 7: information valid)
    uint8_t segmentNumber;
    uint8_t senseKey; // low four bits
    uint8_t information[4];
    uint8_t additionalLength;
    uint8_t commandSpecific[4];
    uint8_t asc;  // additional sense code
    uint8_t ascq; // its qualifier
    uint8_t fruCode;
    uint8_t senseKeySpecific[3];
    uint8_t additional[14];
};
static_assert(sizeof(_Sense_Data) == 32);
static_assert(offsetof(_Sense_Data, senseKey) == 2);
static_assert(offsetof(_Sense_Data, asc) == 12);
static_assert(offsetof(_Sense_Data, ascq) == 13);

// An entry of the table leaves the caller's values as they are.
constexpr int SENSE_UNCHANGED = -1;

// One row of the sense table. The first row that matches decides.
struct SenseRow
{
    int asc;       // -1: any ASC
    int ascqLow;   // -1: any ASCQ
    int ascqHigh;  // the row covers ascqLow..ascqHigh
    int senseKey;  // -1: any sense key
    bool keyIsNot; // the row matches every sense key but senseKey
    int msgCode;   // SENSE_UNCHANGED: the caller's values stay
    int eventType;
    bool codeCounts; // msgCode grows with the ASCQ from ascqLow (685..690)
};

// The code a sense key 4 (hardware error) with ASC/ASCQ 04h/03h gives: the code of an
// internal target failure (44h), as an error.
constexpr int SENSE_HARDWARE_NOT_READY_CODE = 648;
constexpr int SENSE_HARDWARE_NOT_READY_EVENT = 2;

// The whole table, in matching order.
const SenseRow* senseTable(size_t* count);

// The table's answer for these sense fields; false when the row leaves the values unchanged.
bool lookUpSense(uint8_t senseKey, uint8_t asc, uint8_t ascq, int32_t& msgCode, int32_t& eventType);

// The evaluation of the tape helpers: logs the fields, sets (message code, event type) by
// the table for current or deferred fixed-format sense, and returns true when the sense key
// is 0. A null buffer or another format leaves the values and returns false. log may be null.
bool EvaluateSenseBuffer(const _Sense_Data* sense, int32_t& msgCode, int32_t& eventType,
                         Log2DebugFile* log);

// What the test-unit-ready loop does after a failed attempt, by the evaluated code.
struct TurAction
{
    enum Kind
    {
        Stop,        // no further attempt
        Wait,        // wait waitMs, then the next attempt
        RestartOnce, // wait waitMs; the first time in a call, the count of attempts restarts
    };
    Kind kind;
    unsigned int waitMs;
    int eventType; // SENSE_UNCHANGED: the caller's event type stays
};

struct TurRow
{
    int codeLow;
    int codeHigh;
    TurAction action;
};

const TurRow* turTable(size_t* count);

// The row for this code; codes outside every row wait 500 ms with event type 1.
TurAction turActionFor(int32_t msgCode);

// At most this many attempts are made before the policy's restart.
constexpr int TUR_ATTEMPTS = 3;

} // namespace SASTest

#endif
