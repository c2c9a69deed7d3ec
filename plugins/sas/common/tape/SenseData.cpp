/*
 * Turns the sense data of a failed tape command into a message code and event type, and a message
 * code into the next step of the test-unit-ready loop. EvaluateSenseBuffer checks the buffer and
 * passes key, ASC and ASCQ to lookUpSense, which takes the first row of kSenseTable that matches.
 * Row order therefore matters: narrow rows must stand above the wider row for the same ASC, and
 * the catch-all row must stay last. turActionFor then looks the code up in kTurTable, whose ranges
 * do not overlap, and falls back to kTurOther for a code without a row.
 */
#include "sas/SenseData.h"

#include "sas/Log2DebugFile.h"

namespace SASTest
{
namespace
{

// Lies outside the range of a byte, so it cannot be confused with a real value such as the ASCQ
// 0xFF in one of the 0x5D rows.
constexpr int ANY = -1;
// As a message code it makes lookUpSense leave both outputs alone; as the event type of an action
// it keeps the type that the sense data gave.
constexpr int U = SENSE_UNCHANGED;

// {ASC, ASCQ from, ASCQ to, sense key, all keys but it, code, event type, code counts up}
// clang-format off
const SenseRow kSenseTable[] = {
    {0x00, 0x01, 0x01, ANY, false, 627, 2, false},
    {0x00, 0x03, 0x03, ANY, false, 627, 2, false},
    {0x00, 0x02, 0x02, ANY, false, 691, 1, false},
    {0x00, 0x04, 0x05, ANY, false, 691, 1, false},
    {0x00, 0x06, 0x06, ANY, false, 106, 1, false},
    {0x00, 0x17, 0x1C, ANY, false, 685, 0, true},
    {0x00, ANY,  ANY,  ANY, false, 625, 1, false},
    {0x04, 0x00, 0x01, ANY, false, 668, 1, false},
    {0x04, 0x10, 0x10, ANY, false, 668, 1, false},
    {0x04, 0x02, 0x02, 8,   false, 657, 2, false},
    {0x04, 0x02, 0x02, ANY, false, 669, 1, false},
    {0x04, 0x03, 0x03, 4,   true,  672, 1, false},
    {0x04, 0x03, 0x03, 4,   false, SENSE_HARDWARE_NOT_READY_CODE, SENSE_HARDWARE_NOT_READY_EVENT, false},
    {0x04, 0x11, 0x12, ANY, false, 672, 1, false},
    {0x04, 0x04, 0x04, ANY, false, 670, 0, false},
    {0x04, 0x0A, 0x0C, ANY, false, 667, 1, false},
    {0x04, ANY,  ANY,  ANY, false, 671, 0, false},
    {0x08, ANY,  ANY,  ANY, false, 649, 2, false},
    {0x0B, ANY,  ANY,  ANY, false, 652, 2, false},
    {0x0C, ANY,  ANY,  ANY, false, 654, 2, false},
    {0x10, ANY,  ANY,  ANY, false, 675, 1, false},
    {0x11, ANY,  ANY,  ANY, false, 682, 1, false},
    {0x14, ANY,  ANY,  ANY, false, 678, 1, false},
    {0x17, ANY,  ANY,  ANY, false, 680, 0, false},
    {0x18, 0x00, 0x00, ANY, false, 679, 1, false},
    {0x18, ANY,  ANY,  ANY, false, 103, 1, false},
    {0x20, ANY,  ANY,  ANY, false, 673, 1, false},
    {0x24, ANY,  ANY,  ANY, false, 627, 2, false},
    {0x27, ANY,  ANY,  ANY, false, 674, 0, false},
    {0x28, 0x01, 0x01, ANY, false, U,   U, false},
    {0x28, ANY,  ANY,  ANY, false, 668, 1, false},
    {0x29, ANY,  ANY,  ANY, false, 665, 0, false},
    {0x30, 0x01, 0x02, ANY, false, 653, 1, false},
    {0x30, 0x03, 0x03, ANY, false, 698, 0, false},
    {0x30, 0x04, 0x05, ANY, false, 654, 1, false},
    {0x30, 0x08, 0x08, ANY, false, 654, 1, false},
    {0x30, 0x06, 0x06, ANY, false, 656, 1, false},
    {0x30, 0x07, 0x07, ANY, false, 655, 1, false},
    {0x30, 0x0A, 0x0A, ANY, false, 655, 1, false},
    {0x30, ANY,  ANY,  ANY, false, 657, 1, false},
    {0x31, ANY,  ANY,  ANY, false, 656, 2, false},
    {0x3A, ANY,  ANY,  ANY, false, 606, 1, false},
    {0x3B, 0x08, 0x08, ANY, false, 664, 1, false},
    {0x3B, ANY,  ANY,  ANY, false, 663, 1, false},
    {0x3E, 0x01, 0x01, ANY, false, 659, 1, false},
    {0x3E, 0x03, 0x03, ANY, false, 659, 1, false},
    {0x3E, ANY,  ANY,  ANY, false, 660, 1, false},
    {0x3F, ANY,  ANY,  ANY, false, 661, 0, false},
    {0x44, ANY,  ANY,  ANY, false, 648, 2, false},
    {0x47, ANY,  ANY,  ANY, false, 681, 1, false},
    {0x4C, ANY,  ANY,  ANY, false, 650, 2, false},
    {0x50, ANY,  ANY,  ANY, false, 654, 2, false},
    {0x51, ANY,  ANY,  ANY, false, 610, 2, false},
    {0x52, ANY,  ANY,  ANY, false, 658, 2, false},
    {0x53, ANY,  ANY,  ANY, false, 607, 2, false},
    {0x55, ANY,  ANY,  ANY, false, 676, 1, false},
    {0x5A, ANY,  ANY,  ANY, false, 662, 0, false},
    {0x5B, ANY,  ANY,  ANY, false, 677, 1, false},
    {0x5D, 0x00, 0x00, ANY, false, 647, 2, false},
    {0x5D, 0xFF, 0xFF, ANY, false, 647, 2, false},
    {0x5D, ANY,  ANY,  ANY, false, U,   U, false},
    {0x65, ANY,  ANY,  ANY, false, 651, 2, false},
    {ANY,  ANY,  ANY,  ANY, false, 103, 1, false},
};

// {code from, code to, {action, wait in ms, event type}}
const TurRow kTurTable[] = {
    {0,   0,   {TurAction::Stop,        0,     U}},
    {606, 606, {TurAction::Wait,        2000,  1}},
    {607, 607, {TurAction::Stop,        0,     2}},
    {613, 613, {TurAction::RestartOnce, 10000, 1}},
    {625, 625, {TurAction::RestartOnce, 10000, 0}},
    {647, 647, {TurAction::Stop,        0,     1}},
    {648, 651, {TurAction::Stop,        0,     2}},
    {652, 657, {TurAction::Stop,        0,     1}},
    {658, 658, {TurAction::Stop,        0,     2}},
    {659, 660, {TurAction::Wait,        2000,  2}},
    {661, 662, {TurAction::Wait,        500,   0}},
    {663, 663, {TurAction::Wait,        500,   1}},
    {664, 664, {TurAction::Wait,        1000,  1}},
    {665, 665, {TurAction::Wait,        200,   0}},
    {667, 667, {TurAction::Stop,        0,     1}},
    {668, 668, {TurAction::Wait,        200,   0}},
    {669, 669, {TurAction::Stop,        0,     1}},
    {670, 670, {TurAction::RestartOnce, 10000, 0}},
    {671, 671, {TurAction::RestartOnce, 10000, 1}},
    {672, 673, {TurAction::Stop,        0,     1}},
    {674, 674, {TurAction::Stop,        0,     0}},
    {675, 678, {TurAction::Stop,        0,     1}},
    {679, 680, {TurAction::Stop,        0,     0}},
    {681, 682, {TurAction::Stop,        0,     1}},
};
// clang-format on

constexpr TurAction kTurOther = {TurAction::Wait, 500, 1};

// All three conditions must hold, and ANY switches a condition off. ascqHigh is read only when
// ascqLow is not ANY, so a row that accepts every ASCQ needs ANY in the low column.
bool matches(const SenseRow& r, uint8_t key, uint8_t asc, uint8_t ascq)
{
    if (r.asc != ANY && r.asc != asc)
        return false;
    if (r.ascqLow != ANY && (ascq < r.ascqLow || ascq > r.ascqHigh))
        return false;
    // keyIsNot turns the key test round. For 04/03 the first row has key 4 with keyIsNot set: key
    // 2 compares false against true and passes, giving 672, while key 4 compares true against
    // true, is rejected and falls to the next row.
    if (r.senseKey != ANY && ((key == r.senseKey) == r.keyIsNot))
        return false;
    return true;
}

} // namespace

// The rows are in lookup order and include the catch-all, so a caller searching them must also
// stop at the first match. count must not be null.
const SenseRow* senseTable(size_t* count)
{
    *count = sizeof kSenseTable / sizeof kSenseTable[0];
    return kSenseTable;
}

// The fallback kTurOther is not among these rows; codes in the gaps, such as 666, are answered by
// turActionFor alone.
const TurRow* turTable(size_t* count)
{
    *count = sizeof kTurTable / sizeof kTurTable[0];
    return kTurTable;
}

// Returns true only if both outputs were written; otherwise they keep the caller's values.
bool lookUpSense(uint8_t senseKey, uint8_t asc, uint8_t ascq, int32_t& msgCode, int32_t& eventType)
{
    for (const SenseRow& r : kSenseTable)
    {
        if (!matches(r, senseKey, asc, ascq))
            continue;
        // The search ends here instead of going on to a wider row. ASC 0x28 with ASCQ 0x01 thus
        // changes nothing, although the row below would give 668.
        if (r.msgCode == SENSE_UNCHANGED)
            return false;
        // A counting row spreads its ASCQ range over consecutive codes: 00/19 meets the row from
        // 0x17 with code 685 and gives 685 + 2 = 687. Such a row needs a real lower bound, not
        // ANY.
        msgCode = r.codeCounts ? r.msgCode + (ascq - r.ascqLow) : r.msgCode;
        eventType = r.eventType;
        return true;
    }
    return false; // not reached: the last row matches everything
}

// The result does not say whether a code was found. It is true only for an evaluated buffer with
// sense key 0; false covers a null buffer, another response format and every other key, and in
// that last case the outputs may well have changed.
bool EvaluateSenseBuffer(const _Sense_Data* sense, int32_t& msgCode, int32_t& eventType,
                         Log2DebugFile* log)
{
    if (sense == nullptr)
    {
        if (log)
            log->log2DebugFile("EvaluateSenseBuff: Passed in Null sense buffer", LOG_DETAIL);
        return false;
    }
    // The upper half of this byte holds flags, so 0xE8 counts as key 8.
    const unsigned int key = sense->senseKey & 0x0F;
    if (log)
        log->log2DebugFile("EvaluateSenseBuffer : Sense Buffer -> (%x,%x,%x)", LOG_DETAIL, key,
                           static_cast<unsigned int>(sense->asc),
                           static_cast<unsigned int>(sense->ascq));
    // Current or deferred fixed-format sense only (70h, 71h, with or without bit 7).
    if ((sense->responseCode & 0x7E) != 0x70)
        return false;
    if (log)
        log->log2DebugFile("EvaluateSenseBuffer : Currnt Sense Buffer -> (%x,%x,%x)", LOG_DETAIL,
                           key, static_cast<unsigned int>(sense->asc),
                           static_cast<unsigned int>(sense->ascq));
    // The lookup result is not needed: on a row marked unchanged the caller's presets simply stay.
    lookUpSense(static_cast<uint8_t>(key), sense->asc, sense->ascq, msgCode, eventType);
    return key == 0;
}

// Both ends of a range belong to it: 659 and 660 wait 2000 ms, 661 already gets 500 ms. Codes
// without a row, such as 103 or 691, wait 500 ms with event type 1.
TurAction turActionFor(int32_t msgCode)
{
    for (const TurRow& r : kTurTable)
        if (msgCode >= r.codeLow && msgCode <= r.codeHigh)
            return r.action;
    return kTurOther;
}

} // namespace SASTest
