// The sense table and the test-unit-ready policy, case by case as the drive reports them.
#include "sas/SenseData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using SASTest::_Sense_Data;
using SASTest::EvaluateSenseBuffer;
using SASTest::TurAction;

constexpr int KEEP = -1; // the presets stay

// One sense triple with the outputs it must give. In a KEEP case type is not compared, so the 0
// written there has no meaning.
struct SenseCase
{
    uint8_t key;
    uint8_t asc;
    uint8_t ascq;
    int code; // KEEP: unchanged
    int type;
};

// Fields not set here are zero. The key is stored unmasked, so a test can put flag bits above it.
_Sense_Data sense(uint8_t response, uint8_t key, uint8_t asc, uint8_t ascq)
{
    _Sense_Data s;
    std::memset(&s, 0, sizeof s);
    s.responseCode = response;
    s.senseKey = key;
    s.asc = asc;
    s.ascq = ascq;
    return s;
}

// One case for every row of the table, and its edges.
const SenseCase kCases[] = {
    {3, 0x00, 0x01, 627, 2},  {3, 0x00, 0x03, 627, 2}, {3, 0x00, 0x02, 691, 1},
    {3, 0x00, 0x04, 691, 1},  {3, 0x00, 0x05, 691, 1}, {1, 0x00, 0x06, 106, 1},
    {1, 0x00, 0x17, 685, 0},  {1, 0x00, 0x18, 686, 0}, {1, 0x00, 0x19, 687, 0},
    {1, 0x00, 0x1A, 688, 0},  {1, 0x00, 0x1B, 689, 0}, {1, 0x00, 0x1C, 690, 0},
    {0, 0x00, 0x00, 625, 1},  {1, 0x00, 0x16, 625, 1}, {1, 0x00, 0x1D, 625, 1},
    {2, 0x04, 0x00, 668, 1},  {2, 0x04, 0x01, 668, 1}, {2, 0x04, 0x10, 668, 1},
    {8, 0x04, 0x02, 657, 2},  {2, 0x04, 0x02, 669, 1}, {4, 0x04, 0x02, 669, 1},
    {2, 0x04, 0x03, 672, 1},  {0, 0x04, 0x03, 672, 1}, {4, 0x04, 0x03, 648, 2},
    {2, 0x04, 0x11, 672, 1},  {2, 0x04, 0x12, 672, 1}, {2, 0x04, 0x04, 670, 0},
    {2, 0x04, 0x0A, 667, 1},  {2, 0x04, 0x0B, 667, 1}, {2, 0x04, 0x0C, 667, 1},
    {2, 0x04, 0x05, 671, 0},  {2, 0x04, 0x13, 671, 0}, {2, 0x04, 0x0D, 671, 0},
    {4, 0x08, 0x03, 649, 2},  {4, 0x0B, 0x01, 652, 2}, {3, 0x0C, 0x00, 654, 2},
    {3, 0x10, 0x01, 675, 1},  {3, 0x11, 0x00, 682, 1}, {3, 0x14, 0x03, 678, 1},
    {1, 0x17, 0x01, 680, 0},  {1, 0x18, 0x00, 679, 1}, {1, 0x18, 0x01, 103, 1},
    {5, 0x20, 0x00, 673, 1},  {5, 0x24, 0x00, 627, 2}, {7, 0x27, 0x00, 674, 0},
    {6, 0x28, 0x01, KEEP, 0}, {6, 0x28, 0x00, 668, 1}, {6, 0x29, 0x00, 665, 0},
    {3, 0x30, 0x01, 653, 1},  {3, 0x30, 0x02, 653, 1}, {3, 0x30, 0x03, 698, 0},
    {3, 0x30, 0x04, 654, 1},  {3, 0x30, 0x05, 654, 1}, {3, 0x30, 0x08, 654, 1},
    {3, 0x30, 0x06, 656, 1},  {3, 0x30, 0x07, 655, 1}, {3, 0x30, 0x0A, 655, 1},
    {3, 0x30, 0x00, 657, 1},  {3, 0x30, 0x09, 657, 1}, {3, 0x31, 0x00, 656, 2},
    {2, 0x3A, 0x00, 606, 1},  {2, 0x3A, 0x02, 606, 1}, {3, 0x3B, 0x08, 664, 1},
    {3, 0x3B, 0x00, 663, 1},  {4, 0x3E, 0x01, 659, 1}, {4, 0x3E, 0x03, 659, 1},
    {4, 0x3E, 0x02, 660, 1},  {6, 0x3F, 0x01, 661, 0}, {4, 0x44, 0x00, 648, 2},
    {4, 0x47, 0x00, 681, 1},  {4, 0x4C, 0x00, 650, 2}, {3, 0x50, 0x00, 654, 2},
    {3, 0x51, 0x00, 610, 2},  {3, 0x52, 0x00, 658, 2}, {5, 0x53, 0x02, 607, 2},
    {6, 0x55, 0x00, 676, 1},  {6, 0x5A, 0x01, 662, 0}, {6, 0x5B, 0x00, 677, 1},
    {1, 0x5D, 0x00, 647, 2},  {1, 0x5D, 0xFF, 647, 2}, {1, 0x5D, 0x05, KEEP, 0},
    {4, 0x65, 0x00, 651, 2},  {4, 0x01, 0x00, 103, 1}, {4, 0xFF, 0xFF, 103, 1},
    {4, 0x66, 0x00, 103, 1},
};

// Runs every case through EvaluateSenseBuffer, so the format check and key mask take part as well
// as the table. Cases next to a range check its ends: ASCQ 0x16 and 0x1D lie just outside the
// counting row 0x17 to 0x1C and must give 625.
TEST(SenseTableTest, EveryRowGivesItsCodeAndEventType)
{
    for (const SenseCase& c : kCases)
    {
        // Preset anew for each case, so nothing carries over from the one before. The catch-all
        // row also yields 103, but with event type 1, so the preset type 2 still shows whether
        // that row was applied.
        int32_t code = 103;
        int32_t type = 2;
        const _Sense_Data s = sense(0x70, c.key, c.asc, c.ascq);
        const bool noSense = EvaluateSenseBuffer(&s, code, type, nullptr);
        SCOPED_TRACE(testing::Message() << std::hex << "key " << int(c.key) << " asc " << int(c.asc)
                                        << " ascq " << int(c.ascq));
        // The return value depends on the key alone, even where the table has set a code.
        EXPECT_EQ(noSense, c.key == 0);
        if (c.code == KEEP)
        {
            EXPECT_EQ(code, 103);
            EXPECT_EQ(type, 2);
        }
        else
        {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(type, c.type);
        }
    }
}

// Every case uses key 0 with 3A/00, which gives 606 and type 1 if evaluated and leaves the presets
// 103 and 2 if not. The mask 0x7E drops bits 7 and 0: 0xF1 becomes 0x70 and passes, while 0x72
// stays 0x72 and 0x7F becomes 0x7E, so both are refused.
TEST(SenseTableTest, OnlyFixedFormatSenseIsEvaluated)
{
    struct
    {
        uint8_t response;
        bool evaluated;
    } cases[] = {{0x70, true},  {0x71, true},  {0xF0, true},  {0xF1, true}, {0x72, false},
                 {0x73, false}, {0x00, false}, {0x7F, false}, {0x60, false}};
    for (const auto& c : cases)
    {
        int32_t code = 103;
        int32_t type = 2;
        const _Sense_Data s = sense(c.response, 0, 0x3A, 0x00);
        const bool result = EvaluateSenseBuffer(&s, code, type, nullptr);
        EXPECT_EQ(code, c.evaluated ? 606 : 103) << std::hex << int(c.response);
        EXPECT_EQ(type, c.evaluated ? 1 : 2) << std::hex << int(c.response);
        // True only for key 0 of an evaluated buffer.
        EXPECT_EQ(result, c.evaluated) << std::hex << int(c.response);
    }
}

// The null buffer comes last with fresh presets, because the buffer before it has just set the
// code and type to 625 and 1.
TEST(SenseTableTest, TheSenseKeyIsItsLowFourBitsAndANullBufferIsNotEvaluated)
{
    int32_t code = 103;
    int32_t type = 2;
    // Filemark, end-of-medium and length bits above the key do not change it.
    const _Sense_Data s = sense(0x70, 0xE8, 0x04, 0x02);
    // 0xE8 must be read as key 8, which selects the 04/02 row with 657 and type 2. Without the
    // mask that row would not match and the next one would give 669 and type 1. The result is
    // false because key 8 is not 0.
    EXPECT_FALSE(EvaluateSenseBuffer(&s, code, type, nullptr));
    EXPECT_EQ(code, 657);
    EXPECT_EQ(type, 2);
    const _Sense_Data none = sense(0x70, 0xE0, 0x00, 0x00);
    // 0xE0 has only flag bits set, so the key is 0 and the result is true.
    EXPECT_TRUE(EvaluateSenseBuffer(&none, code, type, nullptr));
    code = 5;
    type = 6;
    EXPECT_FALSE(EvaluateSenseBuffer(nullptr, code, type, nullptr));
    EXPECT_EQ(code, 5);
    EXPECT_EQ(type, 6);
}

// The expected action for one message code; ms is 0 for the codes that stop the loop.
struct TurCase
{
    int code;
    TurAction::Kind kind;
    unsigned int ms;
    int type; // -1 unchanged
};

// Covers each code inside the table's ranges, codes just outside them such as 605, 608 and 646,
// and the gap at 666. 691 and 698 are codes the sense table can produce that have no row of their
// own, so they must get the fallback of 500 ms and type 1.
TEST(TurPolicyTest, EveryCodeHasItsAction)
{
    // Short names keep the case table below readable in columns.
    const TurAction::Kind S = TurAction::Stop, W = TurAction::Wait, R = TurAction::RestartOnce;
    const TurCase cases[] = {
        {0, S, 0, -1},      {606, W, 2000, 1},  {607, S, 0, 2},    {613, R, 10000, 1},
        {625, R, 10000, 0}, {647, S, 0, 1},     {648, S, 0, 2},    {649, S, 0, 2},
        {650, S, 0, 2},     {651, S, 0, 2},     {652, S, 0, 1},    {653, S, 0, 1},
        {654, S, 0, 1},     {655, S, 0, 1},     {656, S, 0, 1},    {657, S, 0, 1},
        {658, S, 0, 2},     {659, W, 2000, 2},  {660, W, 2000, 2}, {661, W, 500, 0},
        {662, W, 500, 0},   {663, W, 500, 1},   {664, W, 1000, 1}, {665, W, 200, 0},
        {666, W, 500, 1},   {667, S, 0, 1},     {668, W, 200, 0},  {669, S, 0, 1},
        {670, R, 10000, 0}, {671, R, 10000, 1}, {672, S, 0, 1},    {673, S, 0, 1},
        {674, S, 0, 0},     {675, S, 0, 1},     {676, S, 0, 1},    {677, S, 0, 1},
        {678, S, 0, 1},     {679, S, 0, 0},     {680, S, 0, 0},    {681, S, 0, 1},
        {682, S, 0, 1},     {683, W, 500, 1},   {-1, W, 500, 1},   {1, W, 500, 1},
        {103, W, 500, 1},   {605, W, 500, 1},   {608, W, 500, 1},  {612, W, 500, 1},
        {614, W, 500, 1},   {624, W, 500, 1},   {626, W, 500, 1},  {646, W, 500, 1},
        {698, W, 500, 1},   {691, W, 500, 1},
    };
    for (const TurCase& c : cases)
    {
        const TurAction a = SASTest::turActionFor(c.code);
        EXPECT_EQ(a.kind, c.kind) << c.code;
        EXPECT_EQ(a.waitMs, c.ms) << c.code;
        // The -1 expected for code 0 is compared with the table's unchanged marker, so this check
        // also ties that marker to its value.
        EXPECT_EQ(a.eventType, c.type) << c.code;
    }
}

} // namespace
