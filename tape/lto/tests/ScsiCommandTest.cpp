// Command objects: the CDB bytes, direction, buffer and time-out of every class, the
// setters, and the decoders.
#include "ScsiCommands.h"
#include "ScsiTarget.h"
#include "TapeTestSupport.h"
#include "tapesim/LtoDrive.h"

#include <functional>
#include <memory>

namespace
{

using TapeTest::bytesOf;
using TapeTest::cdbOf;
using TapeTest::hex;

// One command as its constructor should leave it. Three tests walk the table: two compare the
// object itself, split by buffer size, and one compares what arrives at the driver.
struct Construction
{
    // Shown on failure, and also used by the constructor test to pick out the rows whose buffer is
    // filled beforehand. Renaming a "post" row, for instance, changes what is checked.
    const char* name;
    // A factory instead of an object, so that each test starts from a command that nobody has
    // used.
    std::function<std::unique_ptr<ScsiCommand>()> make;
    // The bytes in hex, separated by blanks. The comparison covers the CDB's length too, since a
    // 10-byte command yields ten groups.
    const char* cdb;
    ScsiDataDirection direction;
    // The size of the data buffer, which need not equal the length in the CDB. "read fixed" asks
    // for 100 blocks, 00 00 64, and has a buffer of 8192 bytes.
    std::uint32_t ioLength;
    // The driver takes milliseconds, so the driver test multiplies this by 1000.
    std::uint32_t timeOut; // seconds
};

// Wraps a constructor call for later. The arguments are captured by value, since the table's
// closures run long after this call has returned; each run creates a new object owned by the
// caller.
template <class T, class... Args>
std::function<std::unique_ptr<ScsiCommand>()> make(Args... args)
{
    return [=] { return std::unique_ptr<ScsiCommand>(new T(args...)); };
}

// Several rows pass values wider than their field. "read buffer" has mode 0x0B, cut to its low
// three bits, 3, and length 0x01ABCDEF, sent as AB CD EF. "space back one filemark" turns
// 0xFFFFFFFF into FF FF FF, which is -1 in 24 bits. Page control sits above the page code: control
// 1 with page 0x31 gives 0x40 + 0x31 = 0x71. Length 0 for the six-byte mode commands becomes 255,
// in the CDB and in the buffer.
const Construction constructions[] = {
    {"inquiry standard", make<ScsiCmdInquiry>(0, false, 36), "12 00 00 00 24 00", SCSI_DATA_IN, 36,
     300},
    {"inquiry serial page", make<ScsiCmdInquiry>(0x80, true, 30), "12 01 80 00 1E 00", SCSI_DATA_IN,
     30, 300},
    {"inquiry page without evpd", make<ScsiCmdInquiry>(0xDC, false, 8), "12 01 DC 00 08 00",
     SCSI_DATA_IN, 8, 300},
    {"inquiry evpd page 0", make<ScsiCmdInquiry>(0, true, 255), "12 01 00 00 FF 00", SCSI_DATA_IN,
     255, 300},
    {"test unit ready", make<ScsiCmdTestUnitReady>(), "00 00 00 00 00 00", SCSI_DATA_NONE, 0, 30},
    {"read capacity", make<ScsiCmdReadCapacity>(), "25 00 00 00 00 00 00 00 00 00", SCSI_DATA_IN,
     128, 30},
    {"request sense", make<ScsiCmdRequestSense>(18), "03 00 00 00 12 00", SCSI_DATA_IN, 18, 30},
    {"read buffer", make<ScsiCmdReadBuffer>(0x0B, 2, 0x123456u, 0x01ABCDEFu),
     "3C 03 02 12 34 56 AB CD EF 00", SCSI_DATA_IN, 0x01ABCDEFu, 30},
    {"read buffer descriptor", make<ScsiCmdReadBuffer>(3, 3, 0, 4), "3C 03 03 00 00 00 00 00 04 00",
     SCSI_DATA_IN, 4, 30},
    {"write buffer", make<ScsiCmdWriteBuffer>(2, 2, 0x10, 8192), "3B 02 02 00 00 10 00 20 00 00",
     SCSI_DATA_OUT, 8192, 300},
    {"send diagnostic self test", make<ScsiCmdSendDiagnostic>(true, true, 0), "1D 14 00 00 00 00",
     SCSI_DATA_NONE, 0, 30},
    {"send diagnostic with list", make<ScsiCmdSendDiagnostic>(true, false, 0x0102),
     "1D 10 00 01 02 00", SCSI_DATA_OUT, 0x0102, 30},
    {"send diagnostic plain", make<ScsiCmdSendDiagnostic>(false, true, 0), "1D 04 00 00 00 00",
     SCSI_DATA_NONE, 0, 30},
    {"receive diagnostic", make<ScsiCmdReceiveDiagnostic>(0x0140), "1C 00 00 01 40 00",
     SCSI_DATA_IN, 0x140, 30},
    {"mode sense dbd", make<ScsiCmdModeSense6>(true, 0, 0x0F, 255), "1A 08 0F 00 FF 00",
     SCSI_DATA_IN, 255, 30},
    {"mode sense changeable", make<ScsiCmdModeSense6>(false, 1, 0x3F, 64), "1A 00 7F 00 40 00",
     SCSI_DATA_IN, 64, 30},
    {"mode sense length 0", make<ScsiCmdModeSense6>(false, 0, 0x0F, 0), "1A 00 0F 00 FF 00",
     SCSI_DATA_IN, 255, 30},
    {"mode select", make<ScsiCmdModeSelect6>(20), "15 10 00 00 14 00", SCSI_DATA_OUT, 20, 30},
    {"mode select length 0", make<ScsiCmdModeSelect6>(0), "15 10 00 00 FF 00", SCSI_DATA_OUT, 255,
     30},
    {"log sense", make<ScsiCmdLogSense>(1, 0x31, 0, 48), "4D 00 71 00 00 00 00 00 30 00",
     SCSI_DATA_IN, 48, 30},
    {"log sense pointer", make<ScsiCmdLogSense>(3, 0x2E, 0x1234, 0x0400),
     "4D 00 EE 00 00 12 34 04 00 00", SCSI_DATA_IN, 0x400, 30},
    {"report luns", make<ScsiCmdReportLuns>(24), "A0 00 00 00 00 00 00 00 00 18 00 00",
     SCSI_DATA_IN, 24, 30},
    {"set capacity", make<TapeCmdSetCapacity>(0xABCD, true), "0B 01 00 AB CD 00", SCSI_DATA_NONE, 0,
     300},
    {"erase short", make<TapeCmdErase>(false, false), "19 00 00 00 00 00", SCSI_DATA_NONE, 0,
     12240},
    {"erase long immediate", make<TapeCmdErase>(true, true), "19 03 00 00 00 00", SCSI_DATA_NONE, 0,
     12240},
    {"erase immediate", make<TapeCmdErase>(false, true), "19 02 00 00 00 00", SCSI_DATA_NONE, 0,
     12240},
    {"load", make<TapeCmdLoad>(false), "1B 00 00 00 01 00", SCSI_DATA_NONE, 0, 300},
    {"load immediate", make<TapeCmdLoad>(true), "1B 01 00 00 01 00", SCSI_DATA_NONE, 0, 300},
    {"unload", make<TapeCmdUnLoad>(false, false), "1B 00 00 00 00 00", SCSI_DATA_NONE, 0, 300},
    {"unload retension immediate", make<TapeCmdUnLoad>(true, true), "1B 01 00 00 02 00",
     SCSI_DATA_NONE, 0, 300},
    {"locate", make<TapeCmdLocate>(true, 0x01020304u), "2B 01 00 01 02 03 04 00 00 00",
     SCSI_DATA_NONE, 0, 120},
    {"tape mode select", make<TapeCmdModeSelect6>(1, 0x8000), "15 10 00 00 0C 00", SCSI_DATA_OUT,
     12, 30},
    {"prevent", make<TapeCmdPreventAllowMediumRemoval>(true), "1E 00 00 00 01 00", SCSI_DATA_NONE,
     0, 30},
    {"allow", make<TapeCmdPreventAllowMediumRemoval>(false), "1E 00 00 00 00 00", SCSI_DATA_NONE, 0,
     30},
    {"read fixed", make<TapeCmdRead6>(100, 8192, false, true), "08 01 00 00 64 00", SCSI_DATA_IN,
     8192, 600},
    {"read variable", make<TapeCmdRead6>(100, 8192, false, false), "08 00 00 00 64 00",
     SCSI_DATA_IN, 100, 600},
    {"read sili", make<TapeCmdRead6>(0x01234567u, 4, true, false), "08 02 23 45 67 00",
     SCSI_DATA_IN, 0x01234567u, 600},
    {"write fixed", make<TapeCmdWrite6>(4, 2048, true), "0A 01 00 00 04 00", SCSI_DATA_OUT, 2048,
     600},
    {"write variable", make<TapeCmdWrite6>(32768, 0, false), "0A 00 00 80 00 00", SCSI_DATA_OUT,
     32768, 600},
    {"read block limits", make<TapeCmdReadBlockLimits>(), "05 00 00 00 00 00", SCSI_DATA_IN, 6, 30},
    {"read position", make<TapeCmdReadPosition>(), "34 00 00 00 00 00 00 00 00 00", SCSI_DATA_IN,
     20, 30},
    {"release unit", make<TapeCmdReleaseUnit10>(), "57 00 00 00 00 00 00 00 00 00", SCSI_DATA_NONE,
     0, 30},
    {"report density", make<TapeCmdReportDensitySupport>(true, 0x0200),
     "44 01 00 00 00 00 00 02 00 00", SCSI_DATA_IN, 0x200, 30},
    {"reserve unit", make<TapeCmdReserveUnit10>(), "56 00 00 00 00 00 00 00 00 00", SCSI_DATA_NONE,
     0, 30},
    {"space back one filemark", make<TapeCmdSpace>(0x09, 0xFFFFFFFFu), "11 01 FF FF FF 00",
     SCSI_DATA_NONE, 0, 960},
    {"space blocks", make<TapeCmdSpace>(0, 3), "11 00 00 00 03 00", SCSI_DATA_NONE, 0, 960},
    {"verify", make<TapeCmdVerify>(true, 0x10), "13 01 00 00 10 00", SCSI_DATA_NONE, 0, 480},
    {"write filemarks", make<TapeCmdWriteFileMarks>(false, 2), "10 00 00 00 02 00", SCSI_DATA_NONE,
     0, 900},
    {"write filemarks immediate", make<TapeCmdWriteFileMarks>(true, 0x01000001u),
     "10 01 00 00 01 00", SCSI_DATA_NONE, 0, 900},
    {"read attribute", make<TapeCmdReadAttribute>(0xE1, 2, 3, 0x0401, 0x00223344u),
     "8C 01 00 00 00 02 00 03 04 01 00 22 33 44 00 00", SCSI_DATA_IN, 0x00223344u, 30},
    {"write attribute", make<TapeCmdWriteAttribute>(1, 2, 0x40),
     "8D 00 00 00 00 01 00 02 00 00 00 00 00 40 00 00", SCSI_DATA_OUT, 0x40, 30},
    {"log select", make<TapeCmdLogSelect>(true, 1, 0x12345u), "4C 02 40 00 00 00 00 23 45 00",
     SCSI_DATA_OUT, 0x12345u, 30},
    {"rewind", make<TapeCmdRewind>(false), "01 00 00 00 00 00", SCSI_DATA_NONE, 0, 480},
    {"rewind immediate", make<TapeCmdRewind>(true), "01 01 00 00 00 00", SCSI_DATA_NONE, 0, 480},
    {"reset device", make<TapeCmdResetDevice>(), "1D 12 00 00 08 00", SCSI_DATA_OUT, 8, 180},
    {"post A", make<TapeCmdPostA>(), "1D 12 00 00 08 00", SCSI_DATA_OUT, 8, 900},
    {"post B", make<TapeCmdPostB>(), "1D 13 00 00 08 00", SCSI_DATA_OUT, 8, 3600},
    {"post C", make<TapeCmdPostC>(), "1D 12 00 00 08 00", SCSI_DATA_OUT, 8, 3600},
    {"post D", make<TapeCmdPostD>(), "1D 12 00 00 08 00", SCSI_DATA_OUT, 8, 2700},
    {"force dump", make<TapeCmdForceDump>(), "1D 10 00 00 08 00", SCSI_DATA_OUT, 8, 300},
};

// Covers the rows with buffers up to 1 MiB, including the state of a command that has not run yet.
TEST(ScsiCommandTest, EveryClassBuildsItsCdbDirectionBufferAndTimeOut)
{
    for (const Construction& c : constructions)
    {
        // Skips "read buffer", "read sili" and "read attribute", whose buffers run from about 2 to
        // 28 million bytes; walking through them byte by byte would slow the test.
        if (c.ioLength > (1u << 20))
            continue; // the huge-length rows are checked below
        auto command = c.make();
        EXPECT_EQ(cdbOf(*command), c.cdb) << c.name;
        EXPECT_EQ(command->getDataDirection(), c.direction) << c.name;
        EXPECT_EQ(command->getIoDataLength(), c.ioLength) << c.name;
        EXPECT_EQ(command->getTimeOut(), c.timeOut) << c.name;
        EXPECT_EQ(command->getSenseDataLength(), 32u) << c.name;
        // A command that has not been executed reads as failed, with 0xFF for target and host
        // status, so that it cannot be taken for one that succeeded.
        EXPECT_EQ(command->getExecutionStatus(), CMD_FAILED) << c.name;
        EXPECT_EQ(command->getTargetStatus(), 0xFF) << c.name;
        EXPECT_EQ(command->getHostStatus(), 0xFF) << c.name;
        bool zeroed = true;
        // These constructors write a parameter list into the buffer, so it cannot be expected to
        // be zero. The comparison with 0 means "starts with", which matches "post A" to "post D".
        // The lists themselves are checked in the two tests on parameter lists below.
        bool vendor =
            std::string(c.name).find("post") == 0 || std::string(c.name) == "reset device" ||
            std::string(c.name) == "force dump" || std::string(c.name) == "tape mode select";
        // Commands without data have length 0, so the loop does not touch their null buffer
        // pointer.
        for (std::uint32_t i = 0; i < command->getIoDataLength() && !vendor; ++i)
            zeroed = zeroed && command->getIoData()[i] == 0;
        EXPECT_TRUE(zeroed) << c.name;
    }
}

TEST(ScsiCommandTest, LengthsWiderThanTheirFieldAreCut)
{
    // The table rows with lengths beyond 1 MiB: only the CDB is checked, the buffer too.
    for (const Construction& c : constructions)
    {
        if (c.ioLength <= (1u << 20))
            continue;
        auto command = c.make();
        // The "read sili" row asks for 0x01234567 bytes: the three length bytes carry 23 45 67,
        // while the buffer keeps the full size. "read attribute" has a four-byte length field, so
        // its 0x00223344 appears whole as 00 22 33 44.
        EXPECT_EQ(cdbOf(*command), c.cdb) << c.name;
        EXPECT_EQ(command->getIoDataLength(), c.ioLength) << c.name;
    }
}

// Reset, post A, post C and post D send the same CDB, 1D 12 00 00 08 00, so the parameter list is
// the one thing that tells the drive which is meant. A mix-up between them would pass the CDB
// checks above.
TEST(ScsiCommandTest, VendorDiagnosticParameterLists)
{
    struct Case
    {
        std::function<std::unique_ptr<ScsiCommand>()> make;
        // Eight bytes each: a four-byte header whose last two bytes, 00 04, count the four bytes
        // that follow. 4 + 4 gives the 08 in the CDB.
        const char* list;
    } cases[] = {
        {make<TapeCmdResetDevice>(), "80 00 00 04 20 02 00 00"},
        {make<TapeCmdPostA>(), "80 00 00 04 01 00 00 00"},
        {make<TapeCmdPostB>(), "80 00 00 04 01 01 01 00"},
        {make<TapeCmdPostC>(), "80 00 00 04 01 02 01 00"},
        {make<TapeCmdPostD>(), "80 00 00 04 01 03 01 00"},
        {make<TapeCmdForceDump>(), "80 00 00 04 01 60 00 00"},
    };
    for (const Case& c : cases)
    {
        auto command = c.make();
        EXPECT_EQ(hex(command->getIoData(), command->getIoDataLength()), c.list);
    }
}

TEST(ScsiCommandTest, TapeModeSelectParameterList)
{
    // Buffered mode 1 lands in the upper half of byte 2 as 10. Byte 3, 08, is the length of the
    // block descriptor that follows, and the descriptor's last three bytes hold the block length,
    // 12 34 56. Header and descriptor make 4 + 8 = 12 bytes.
    TapeCmdModeSelect6 select(1, 0x123456);
    EXPECT_EQ(hex(select.getIoData(), 12), "00 00 10 08 00 00 00 00 00 12 34 56");
    // Bit 0 of 2 is clear, so the 10 in the list has to go back to 00 instead of becoming 20.
    select.setBufferedMode(2); // only bit 0 counts
    // The block length has 24 bits: 0x01000800 loses its top byte and is stored as 00 08 00. The
    // old 12 34 56 must be fully overwritten.
    select.setBlockLength(0x01000800);
    EXPECT_EQ(hex(select.getIoData(), 12), "00 00 00 08 00 00 00 00 00 00 08 00");
    TapeCmdModeSelect6 unbuffered(0, 0);
    EXPECT_EQ(hex(unbuffered.getIoData(), 12), "00 00 00 08 00 00 00 00 00 00 00 00");
}

// One setter call on a freshly built command, with the state expected afterwards. Unlike in the
// constructor table, the buffer length and direction here are those after the call.
struct SetterCase
{
    const char* name;
    std::function<std::unique_ptr<ScsiCommand>()> make;
    // Takes the base class so that setters of different commands fit into one table; with()
    // supplies the conversion.
    std::function<ReturnCode(ScsiCommand&)> set;
    const char* cdb;
    // A row may also give the old length outright, as "log select pcr off" does with 8; the test
    // treats it like -1.
    std::int64_t ioLength; // -1: unchanged
    // Worth stating in each row, because a setter can change it: "send diagnostic length 0" goes
    // from data out to no data.
    ScsiDataDirection direction;
};

// Turns a function on a concrete command into one on the base class. The cast is not checked at
// run time, so T must be the class that the same row's make() builds. T has to be written out,
// since it cannot be deduced from a lambda.
template <class T>
std::function<ReturnCode(ScsiCommand&)> with(std::function<ReturnCode(T&)> f)
{
    return [f](ScsiCommand& c) { return f(static_cast<T&>(c)); };
}

// Checks that a setter changes its own field and leaves the rest of the CDB, the buffer and the
// direction as its row says.
TEST(ScsiCommandTest, Setters)
{
    // Some setters do more than store a value, others less than their name suggests. Setting
    // inquiry page 0 clears the flag in byte 1, and page 0xDC sets it. For READ(6) and WRITE(6),
    // setTransferLength changes the CDB alone and setIoLength the buffer alone, so a caller has to
    // use both. The parameter length of SEND DIAGNOSTIC leaves the buffer as it was: after 8
    // replaces 0x0102 in the CDB, the buffer still has 0x102 bytes.
    const SetterCase cases[] = {
        {"inquiry page 0 after vpd", make<ScsiCmdInquiry>(0x80, true, 30),
         with<ScsiCmdInquiry>([](auto& c) { return c.setPageCode(0); }), "12 00 00 00 1E 00", -1,
         SCSI_DATA_IN},
        {"inquiry page dc", make<ScsiCmdInquiry>(0, false, 36),
         with<ScsiCmdInquiry>([](auto& c) { return c.setPageCode(0xDC); }), "12 01 DC 00 24 00", -1,
         SCSI_DATA_IN},
        {"inquiry length", make<ScsiCmdInquiry>(0, false, 36),
         with<ScsiCmdInquiry>([](auto& c) { return c.setTransferLength(42); }), "12 00 00 00 2A 00",
         42, SCSI_DATA_IN},
        {"inquiry vpd flag", make<ScsiCmdInquiry>(0x80, true, 30),
         with<ScsiCmdInquiry>([](auto& c) { return c.setEnableVitalProductDataFlag(false); }),
         "12 00 80 00 1E 00", -1, SCSI_DATA_IN},
        {"request sense length", make<ScsiCmdRequestSense>(18),
         with<ScsiCmdRequestSense>([](auto& c) { return c.setTransferLength(96); }),
         "03 00 00 00 60 00", 96, SCSI_DATA_IN},
        {"read buffer mode", make<ScsiCmdReadBuffer>(3, 2, 0, 4),
         with<ScsiCmdReadBuffer>([](auto& c) { return c.setMode(0xFA); }),
         "3C 02 02 00 00 00 00 00 04 00", -1, SCSI_DATA_IN},
        {"read buffer id", make<ScsiCmdReadBuffer>(3, 2, 0, 4),
         with<ScsiCmdReadBuffer>([](auto& c) { return c.setBufferId(3); }),
         "3C 03 03 00 00 00 00 00 04 00", -1, SCSI_DATA_IN},
        {"read buffer offset", make<ScsiCmdReadBuffer>(2, 2, 0, 4),
         with<ScsiCmdReadBuffer>([](auto& c) { return c.setOffset(0xAB010203u); }),
         "3C 02 02 01 02 03 00 00 04 00", -1, SCSI_DATA_IN},
        {"read buffer length", make<ScsiCmdReadBuffer>(3, 2, 0, 4),
         with<ScsiCmdReadBuffer>([](auto& c) { return c.setParameterListLength(4096); }),
         "3C 03 02 00 00 00 00 10 00 00", 4096, SCSI_DATA_IN},
        {"write buffer length", make<ScsiCmdWriteBuffer>(2, 2, 0, 4),
         with<ScsiCmdWriteBuffer>([](auto& c) { return c.setParameterListLength(16); }),
         "3B 02 02 00 00 00 00 00 10 00", 16, SCSI_DATA_OUT},
        {"send diagnostic self test off", make<ScsiCmdSendDiagnostic>(true, true, 0),
         with<ScsiCmdSendDiagnostic>([](auto& c) { return c.setSelfTestFlag(false); }),
         "1D 10 00 00 00 00", 0, SCSI_DATA_NONE},
        {"send diagnostic page off", make<ScsiCmdSendDiagnostic>(true, true, 0),
         with<ScsiCmdSendDiagnostic>([](auto& c) { return c.setPageFlag(false); }),
         "1D 04 00 00 00 00", 0, SCSI_DATA_NONE},
        {"send diagnostic length", make<ScsiCmdSendDiagnostic>(true, false, 0x0102),
         with<ScsiCmdSendDiagnostic>([](auto& c) { return c.setParameterLength(8); }),
         "1D 10 00 00 08 00", 0x102, SCSI_DATA_OUT},
        {"send diagnostic length 0", make<ScsiCmdSendDiagnostic>(true, false, 8),
         with<ScsiCmdSendDiagnostic>([](auto& c) { return c.setParameterLength(0); }),
         "1D 10 00 00 00 00", 8, SCSI_DATA_NONE},
        {"receive diagnostic length", make<ScsiCmdReceiveDiagnostic>(8),
         with<ScsiCmdReceiveDiagnostic>([](auto& c) { return c.setParameterLength(0x0201); }),
         "1C 00 00 02 01 00", 0x201, SCSI_DATA_IN},
        {"mode sense dbd off", make<ScsiCmdModeSense6>(true, 0, 0x0F, 255),
         with<ScsiCmdModeSense6>([](auto& c) { return c.setDBDFlag(false); }), "1A 00 0F 00 FF 00",
         -1, SCSI_DATA_IN},
        {"mode sense page control", make<ScsiCmdModeSense6>(true, 0, 0x0F, 255),
         with<ScsiCmdModeSense6>([](auto& c) { return c.setPageControl(2); }), "1A 08 8F 00 FF 00",
         -1, SCSI_DATA_IN},
        {"mode sense page code", make<ScsiCmdModeSense6>(true, 3, 0x0F, 255),
         with<ScsiCmdModeSense6>([](auto& c) { return c.setPageCode(0x10); }), "1A 08 D0 00 FF 00",
         -1, SCSI_DATA_IN},
        {"mode sense length", make<ScsiCmdModeSense6>(true, 0, 0x0F, 255),
         with<ScsiCmdModeSense6>([](auto& c) { return c.setTransferLength(12); }),
         "1A 08 0F 00 0C 00", 12, SCSI_DATA_IN},
        {"mode sense length 0", make<ScsiCmdModeSense6>(true, 0, 0x0F, 12),
         with<ScsiCmdModeSense6>([](auto& c) { return c.setTransferLength(0); }),
         "1A 08 0F 00 FF 00", 255, SCSI_DATA_IN},
        {"mode select length", make<ScsiCmdModeSelect6>(0),
         with<ScsiCmdModeSelect6>([](auto& c) { return c.setTransferLength(20); }),
         "15 10 00 00 14 00", 20, SCSI_DATA_OUT},
        {"log sense page control", make<ScsiCmdLogSense>(1, 0x31, 0, 48),
         with<ScsiCmdLogSense>([](auto& c) { return c.setPageControl(3); }),
         "4D 00 F1 00 00 00 00 00 30 00", -1, SCSI_DATA_IN},
        {"log sense page code", make<ScsiCmdLogSense>(1, 0x31, 0, 48),
         with<ScsiCmdLogSense>([](auto& c) { return c.setPageCode(0x2E); }),
         "4D 00 6E 00 00 00 00 00 30 00", -1, SCSI_DATA_IN},
        {"log sense pointer", make<ScsiCmdLogSense>(1, 0x31, 0, 48),
         with<ScsiCmdLogSense>([](auto& c) { return c.setParameterPointer(0x0102); }),
         "4D 00 71 00 00 01 02 00 30 00", -1, SCSI_DATA_IN},
        {"log sense length", make<ScsiCmdLogSense>(1, 0x31, 0, 48),
         with<ScsiCmdLogSense>([](auto& c) { return c.setTransferLength(0x0400); }),
         "4D 00 71 00 00 00 00 04 00 00", 0x400, SCSI_DATA_IN},
        {"report luns length", make<ScsiCmdReportLuns>(24),
         with<ScsiCmdReportLuns>([](auto& c) { return c.setAllocationLength(48); }),
         "A0 00 00 00 00 00 00 00 00 30 00 00", 48, SCSI_DATA_IN},
        {"set capacity immediate off", make<TapeCmdSetCapacity>(1, true),
         with<TapeCmdSetCapacity>([](auto& c) { return c.setImmedFlag(false); }),
         "0B 00 00 00 01 00", 0, SCSI_DATA_NONE},
        {"set capacity proportion", make<TapeCmdSetCapacity>(1, true),
         with<TapeCmdSetCapacity>([](auto& c) { return c.setProportionVal(0xF00D); }),
         "0B 01 00 F0 0D 00", 0, SCSI_DATA_NONE},
        {"erase long", make<TapeCmdErase>(false, true),
         with<TapeCmdErase>([](auto& c) { return c.setLongFlag(true); }), "19 03 00 00 00 00", 0,
         SCSI_DATA_NONE},
        {"erase immediate off", make<TapeCmdErase>(true, true),
         with<TapeCmdErase>([](auto& c) { return c.setImmedFlag(false); }), "19 01 00 00 00 00", 0,
         SCSI_DATA_NONE},
        {"load immediate", make<TapeCmdLoad>(false),
         with<TapeCmdLoad>([](auto& c) { return c.setImmedFlag(true); }), "1B 01 00 00 01 00", 0,
         SCSI_DATA_NONE},
        {"unload immediate", make<TapeCmdUnLoad>(true, false),
         with<TapeCmdUnLoad>([](auto& c) { return c.setImmedFlag(true); }), "1B 01 00 00 02 00", 0,
         SCSI_DATA_NONE},
        {"unload retension off", make<TapeCmdUnLoad>(true, true),
         with<TapeCmdUnLoad>([](auto& c) { return c.setRetentionFlag(false); }),
         "1B 01 00 00 00 00", 0, SCSI_DATA_NONE},
        {"locate address", make<TapeCmdLocate>(true, 0),
         with<TapeCmdLocate>([](auto& c) { return c.setBlockAddr(0xCAFEBABEu); }),
         "2B 01 00 CA FE BA BE 00 00 00", 0, SCSI_DATA_NONE},
        {"locate immediate off", make<TapeCmdLocate>(true, 5),
         with<TapeCmdLocate>([](auto& c) { return c.setImmedFlag(false); }),
         "2B 00 00 00 00 00 05 00 00 00", 0, SCSI_DATA_NONE},
        {"prevent", make<TapeCmdPreventAllowMediumRemoval>(false),
         with<TapeCmdPreventAllowMediumRemoval>([](auto& c) { return c.setPreventFlag(true); }),
         "1E 00 00 00 01 00", 0, SCSI_DATA_NONE},
        {"read transfer length only", make<TapeCmdRead6>(0, 0, false, false),
         with<TapeCmdRead6>([](auto& c) { return c.setTransferLength(32768); }),
         "08 00 00 80 00 00", 0, SCSI_DATA_IN},
        {"read io length only", make<TapeCmdRead6>(0, 0, false, false),
         with<TapeCmdRead6>([](auto& c) { return c.setIoLength(32768); }), "08 00 00 00 00 00",
         32768, SCSI_DATA_IN},
        {"read sili", make<TapeCmdRead6>(0, 0, false, true),
         with<TapeCmdRead6>([](auto& c) { return c.setSiliFlag(true); }), "08 03 00 00 00 00", 0,
         SCSI_DATA_IN},
        {"read fixed off", make<TapeCmdRead6>(0, 0, true, true),
         with<TapeCmdRead6>([](auto& c) { return c.setFixedFlag(false); }), "08 02 00 00 00 00", 0,
         SCSI_DATA_IN},
        {"write transfer length", make<TapeCmdWrite6>(0, 0, false),
         with<TapeCmdWrite6>([](auto& c) { return c.setTransferLength(0x12345678u); }),
         "0A 00 34 56 78 00", 0, SCSI_DATA_OUT},
        {"write io length", make<TapeCmdWrite6>(0, 0, false),
         with<TapeCmdWrite6>([](auto& c) { return c.setIoLength(512); }), "0A 00 00 00 00 00", 512,
         SCSI_DATA_OUT},
        {"write fixed", make<TapeCmdWrite6>(0, 0, false),
         with<TapeCmdWrite6>([](auto& c) { return c.setFixedFlag(true); }), "0A 01 00 00 00 00", 0,
         SCSI_DATA_OUT},
        {"report density length", make<TapeCmdReportDensitySupport>(false, 8),
         with<TapeCmdReportDensitySupport>([](auto& c) { return c.setAllocationLength(0x0102); }),
         "44 00 00 00 00 00 00 01 02 00", 0x102, SCSI_DATA_IN},
        {"report density media", make<TapeCmdReportDensitySupport>(false, 8),
         with<TapeCmdReportDensitySupport>([](auto& c) { return c.setMediaFlag(true); }),
         "44 01 00 00 00 00 00 00 08 00", 8, SCSI_DATA_IN},
        {"space mode", make<TapeCmdSpace>(0, 1),
         with<TapeCmdSpace>([](auto& c) { return c.setMode(0x0B); }), "11 03 00 00 01 00", 0,
         SCSI_DATA_NONE},
        {"space count backwards", make<TapeCmdSpace>(1, 1),
         with<TapeCmdSpace>([](auto& c) { return c.setCount(static_cast<std::uint32_t>(-2)); }),
         "11 01 FF FF FE 00", 0, SCSI_DATA_NONE},
        {"verify fixed off", make<TapeCmdVerify>(true, 1),
         with<TapeCmdVerify>([](auto& c) { return c.setFixedFlag(false); }), "13 00 00 00 01 00", 0,
         SCSI_DATA_NONE},
        {"verify length", make<TapeCmdVerify>(false, 1),
         with<TapeCmdVerify>([](auto& c) { return c.setVerifyLength(0x00ABCDEF); }),
         "13 00 AB CD EF 00", 0, SCSI_DATA_NONE},
        {"filemarks immediate", make<TapeCmdWriteFileMarks>(false, 2),
         with<TapeCmdWriteFileMarks>([](auto& c) { return c.setImmedFlag(true); }),
         "10 01 00 00 02 00", 0, SCSI_DATA_NONE},
        {"filemarks count", make<TapeCmdWriteFileMarks>(false, 2),
         with<TapeCmdWriteFileMarks>([](auto& c) { return c.setFileMarkCount(7); }),
         "10 00 00 00 07 00", 0, SCSI_DATA_NONE},
        {"read attribute action", make<TapeCmdReadAttribute>(0, 0, 0, 0, 8),
         with<TapeCmdReadAttribute>([](auto& c) { return c.setAction(0xFF); }),
         "8C 1F 00 00 00 00 00 00 00 00 00 00 00 08 00 00", 8, SCSI_DATA_IN},
        {"read attribute volume", make<TapeCmdReadAttribute>(0, 0, 0, 0, 8),
         with<TapeCmdReadAttribute>([](auto& c) { return c.setVolumeNumber(9); }),
         "8C 00 00 00 00 09 00 00 00 00 00 00 00 08 00 00", 8, SCSI_DATA_IN},
        {"read attribute partition", make<TapeCmdReadAttribute>(0, 0, 0, 0, 8),
         with<TapeCmdReadAttribute>([](auto& c) { return c.setPartNumber(1); }),
         "8C 00 00 00 00 00 00 01 00 00 00 00 00 08 00 00", 8, SCSI_DATA_IN},
        {"read attribute length", make<TapeCmdReadAttribute>(0, 0, 0, 0, 0x01020304u),
         with<TapeCmdReadAttribute>([](auto& c) { return c.setAllocLength(0x40); }),
         "8C 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00", 0x40, SCSI_DATA_IN},
        {"write attribute volume", make<TapeCmdWriteAttribute>(0, 0, 8),
         with<TapeCmdWriteAttribute>([](auto& c) { return c.setVolumeNumber(3); }),
         "8D 00 00 00 00 03 00 00 00 00 00 00 00 08 00 00", 8, SCSI_DATA_OUT},
        {"write attribute partition", make<TapeCmdWriteAttribute>(0, 0, 8),
         with<TapeCmdWriteAttribute>([](auto& c) { return c.setPartNumber(4); }),
         "8D 00 00 00 00 00 00 04 00 00 00 00 00 08 00 00", 8, SCSI_DATA_OUT},
        {"write attribute length", make<TapeCmdWriteAttribute>(0, 0, 0x1000),
         with<TapeCmdWriteAttribute>([](auto& c) { return c.setAllocLength(0x20); }),
         "8D 00 00 00 00 00 00 00 00 00 00 00 00 20 00 00", 0x20, SCSI_DATA_OUT},
        {"log select pcr off", make<TapeCmdLogSelect>(true, 1, 8),
         with<TapeCmdLogSelect>([](auto& c) { return c.setPcrFlag(false); }),
         "4C 00 40 00 00 00 00 00 08 00", 8, SCSI_DATA_OUT},
        {"log select page control", make<TapeCmdLogSelect>(false, 0, 8),
         with<TapeCmdLogSelect>([](auto& c) { return c.setPageControl(7); }),
         "4C 00 C0 00 00 00 00 00 08 00", 8, SCSI_DATA_OUT},
        {"log select length", make<TapeCmdLogSelect>(false, 0, 0x1234),
         with<TapeCmdLogSelect>([](auto& c) { return c.setAllocLength(0x10); }),
         "4C 00 00 00 00 00 00 00 10 00", 0x10, SCSI_DATA_OUT},
        {"rewind immediate", make<TapeCmdRewind>(false),
         with<TapeCmdRewind>([](auto& c) { return c.setImmedFlag(true); }), "01 01 00 00 00 00", 0,
         SCSI_DATA_NONE},
    };
    for (const SetterCase& c : cases)
    {
        auto command = c.make();
        // Read before the setter runs, as it is both the expected value for -1 rows and the way to
        // tell whether the buffer was resized.
        std::uint32_t before = command->getIoDataLength();
        // A command without data has a null buffer pointer, so the mark may be placed only when
        // there is a length.
        if (command->getIoDataLength())
            command->getIoData()[0] = 0x5A; // resizing clears it
        EXPECT_EQ(c.set(*command), CMD_OK) << c.name;
        EXPECT_EQ(cdbOf(*command), c.cdb) << c.name;
        // -1 stands for the old length. Other values are zero or more, so the conversion to
        // unsigned keeps them.
        std::uint32_t expected = c.ioLength < 0 ? before : static_cast<std::uint32_t>(c.ioLength);
        EXPECT_EQ(command->getIoDataLength(), expected) << c.name;
        // A new length means a fresh buffer of zeros. "inquiry length" goes from 36 to 42 bytes,
        // and the 0x5A must be gone.
        if (expected && expected != before)
        {
            EXPECT_EQ(command->getIoData()[0], 0) << c.name;
        }
        // With the length unchanged the mark must survive. setIoDataLength clears the buffer even
        // when the size stays the same, so this shows that a setter for a mere flag leaves the
        // data alone. Rows that end with length 0 have no byte to look at and meet neither
        // condition.
        if (expected == before && expected)
        {
            EXPECT_EQ(command->getIoData()[0], 0x5A) << c.name;
        }
        EXPECT_EQ(command->getDataDirection(), c.direction) << c.name;
    }
}

// Walks one plain command through its whole life: defaults, sense decoding, resizing down to
// nothing, and the reset of the status fields. The steps build on each other, so their order
// matters.
TEST(ScsiCommandTest, BaseLengthsStatusAndSense)
{
    // The base class alone brings a 10-byte CDB, a time-out of 30 seconds and no data buffer.
    ScsiCommand command(CDB_LENGTH_10);
    EXPECT_EQ(command.getCdbLength(), 10);
    EXPECT_EQ(command.getTimeOut(), 30u);
    EXPECT_EQ(command.getIoDataLength(), 0u);
    EXPECT_EQ(command.getIoData(), nullptr);
    EXPECT_EQ(command.getCallBackFunction(), nullptr);
    EXPECT_EQ(command.getAdditionalFailureCode(), 0u);
    EXPECT_FALSE(command.getTimeoutOccured());
    EXPECT_FALSE(command.isSenseDataValid());
    command.getSenseData()[0] = 0x80; // only the valid bit: not valid
    EXPECT_FALSE(command.isSenseDataValid());
    // 0x70 is the response code of fixed-format sense data, which places the key in byte 2 and the
    // additional codes in bytes 12 and 13.
    command.getSenseData()[0] = 0x70;
    // The key is the low half of the byte: 0xE5 gives 5. The upper bits are flags and must not
    // leak into the result.
    command.getSenseData()[2] = 0xE5;
    command.getSenseData()[12] = 0x24;
    command.getSenseData()[13] = 0x01;
    EXPECT_TRUE(command.isSenseDataValid());
    EXPECT_EQ(command.getSenseKey(), 0x05);
    EXPECT_EQ(command.getASC(), 0x24);
    EXPECT_EQ(command.getASCQ(), 0x01);
    // Zeroes the bytes, so the response code is gone and the key reads 0.
    command.clearSenseData();
    EXPECT_FALSE(command.isSenseDataValid());
    EXPECT_EQ(command.getSenseKey(), 0);

    EXPECT_EQ(command.setIoDataLength(16), CMD_OK);
    command.getIoData()[3] = 9;
    // Same size as before, yet the 9 written above must vanish. Data has to be filled in after the
    // length is set, not before.
    EXPECT_EQ(command.setIoDataLength(16), CMD_OK);
    EXPECT_EQ(command.getIoData()[3], 0); // old contents are never kept
    // Length 0 releases the buffer and leaves a null pointer, the same state as after
    // construction.
    EXPECT_EQ(command.setIoDataLength(0), CMD_OK);
    EXPECT_EQ(command.getIoData(), nullptr);
    // Without sense bytes the validity check must answer false, and clearing must do nothing,
    // instead of touching memory that is gone.
    EXPECT_EQ(command.setSenseDataLength(0), CMD_OK);
    EXPECT_FALSE(command.isSenseDataValid());
    command.clearSenseData(); // nothing to clear
    // An empty CDB has no first byte; getCmdCode then gives 0xFF in place of an operation code.
    EXPECT_EQ(command.setCdbLength(0), CMD_OK);
    EXPECT_EQ(command.getCmdCode(), 0xFF);
    // The CDB needs its room back before byte 0 is written on the next line.
    command.setCdbLength(6);
    command.getCdb()[0] = 0x12;
    EXPECT_EQ(command.getCmdCode(), 0x12);

    // Each status field gets a value other than its default, so that a field forgotten by
    // clearStatusData would show up below.
    command.setExecutionStatus(CMD_OK);
    command.setTargetStatus(2);
    command.setHostStatus(5);
    command.setTimeoutOccured(true);
    command.setAdditionalFailureCode(8);
    command.setTransferredLength(5);
    // Returns the command to the state of one that has not run, which allows the same object to be
    // executed again without old results showing through.
    command.clearStatusData();
    EXPECT_EQ(command.getExecutionStatus(), CMD_FAILED);
    EXPECT_EQ(command.getTargetStatus(), 0xFF);
    EXPECT_EQ(command.getHostStatus(), 0xFF);
    EXPECT_FALSE(command.getTimeoutOccured());
    EXPECT_EQ(command.getAdditionalFailureCode(), 0u);
    EXPECT_EQ(command.getTransferredLength(), 0u);
    // The pointer is merely stored and handed back here, so the address of any variable will do.
    int marker = 0;
    EXPECT_EQ(command.setCallBackFunction(&marker), CMD_OK);
    EXPECT_EQ(command.getCallBackFunction(), &marker);
}

// ---- decoders --------------------------------------------------------------------------

// A LOG SENSE object as if the drive had returned `page` (the rest of the buffer zero).
std::unique_ptr<ScsiCmdLogSense> logPage(const std::vector<std::uint8_t>& page,
                                         std::uint16_t allocation, ReturnCode status = CMD_OK)
{
    // The page must not be longer than `allocation`: the copy below does no check of its own and
    // would run past the buffer.
    auto command = std::make_unique<ScsiCmdLogSense>(1, 0x31, 0, allocation);
    std::copy(page.begin(), page.end(), command->getIoData());
    // The decoders look at the execution status and find nothing in a command that failed, so a
    // faked reply has to set it.
    command->setExecutionStatus(status);
    // The number of bytes that arrived, which limits how far the decoders read. It may be smaller
    // than the buffer; tests overwrite it to imitate a short or a padded reply.
    command->setTransferredLength(static_cast<std::uint32_t>(page.size()));
    return command;
}

// Parameters are found by walking the page: after a 4-byte page header comes one parameter after
// another, each with a 2-byte code, a control byte, a length byte and its value.
TEST(ScsiCommandTest, LogParameterSearch)
{
    // Page 0x31: four 4-byte parameters 1..4.
    auto capacity = bytesOf("31 00 00 20  00 01 60 04 00 05 CC 60  00 02 60 04 00 00 00 00"
                            "  00 03 60 04 00 06 1A 80  00 04 60 04 00 00 00 00");
    // The page length 0x20 is 32, four parameters of 4 + 4 bytes. The reply has 36 bytes in a
    // 48-byte buffer.
    auto command = logPage(capacity, 48);
    // Offsets count from the start of the page and point at the parameter's header. They step by 8
    // from the first at 4: 4, 12, 20, 28.
    EXPECT_EQ(command->getParameterOffset(1), 4);
    EXPECT_EQ(command->getParameterOffset(3), 20);
    EXPECT_EQ(command->getParameterOffset(4), 28);
    // 0 means not found. It cannot be confused with a real place, because the page header occupies
    // the first four bytes.
    EXPECT_EQ(command->getParameterOffset(5), 0);
    EXPECT_EQ(command->isAttributeSupported(3), CMD_OK);
    // Needed next to getAttributeValue, which gives 0 for a missing parameter and also for one
    // like parameter 2 whose value is 0.
    EXPECT_EQ(command->isAttributeSupported(9), CMD_NOT_SUPPORTED);
    // The four bytes after the parameter header, 00 05 CC 60, read with the highest byte first.
    EXPECT_EQ(command->getAttributeValue(1), 0x0005CC60u);
    EXPECT_EQ(command->getAttributeValue(3), 0x00061A80u);
    EXPECT_EQ(command->getAttributeValue(9), 0u);

    // The rows probe the limits of the walk. Page length 0x2D plus the 4-byte header is 49, more
    // than the 48 bytes returned, so nothing is found; 0x2C gives exactly 48 and is accepted. In
    // "value past the returned data" 0x0C + 4 = 16 exceeds 14. A parameter of length 0 takes up
    // just its header, so the search for code 2 moves from offset 4 to 8.
    struct Case
    {
        const char* what;
        std::string page;
        std::uint32_t returned; // bytes the drive returned
        ReturnCode status;
        std::uint16_t code;
        // Where the parameter should be found, or 0 if the search must fail.
        std::uint16_t offset;
        // 0 when nothing is found. A value longer than 8 bytes keeps its tail: of 01 to 0A the
        // first two are dropped.
        std::uint64_t value;
    } cases[] = {
        {"failed execution", "31 00 00 08 00 01 00 04 00 00 00 07", 12, CMD_FAILED, 1, 0, 0},
        {"page length past the data", "31 00 00 2D 00 01 00 04 00 00 00 07", 48, CMD_OK, 1, 0, 0},
        {"page length fits", "31 00 00 2C 00 01 00 04 00 00 00 07", 48, CMD_OK, 1, 4, 7},
        {"page longer than returned", "31 00 00 08 00 01 00 04 00 00 00 07", 10, CMD_OK, 1, 0, 0},
        {"page length 4", "31 00 00 04 00 01 00 00", 8, CMD_OK, 1, 0, 0},
        {"empty parameter stepped over", "31 00 00 0C 00 07 00 00 00 02 00 02 AB CD 00 00", 16,
         CMD_OK, 2, 8, 0xABCD},
        {"long value keeps the last 8 bytes",
         "31 00 00 10 00 01 00 0A 01 02 03 04 05 06 07 08 09 0A 00 00", 20, CMD_OK, 1, 4,
         0x030405060708090Aull},
        {"value past the returned data", "31 00 00 0C 00 01 00 08 11 22 33 44 55 66", 14, CMD_OK, 1,
         0, 0},
    };
    for (const Case& c : cases)
    {
        auto bytes = bytesOf(c.page);
        auto cmd = logPage(bytes, 48, c.status);
        // Replaces the length set by logPage, because several rows claim more or fewer bytes than
        // their text has. Bytes beyond the text are zero.
        cmd->setTransferredLength(c.returned);
        EXPECT_EQ(cmd->getParameterOffset(c.code), c.offset) << c.what;
        EXPECT_EQ(cmd->getAttributeValue(c.code), c.value) << c.what;
    }
}

TEST(ScsiCommandTest, ALogValueRunningPastTheDataGivesTheBytesThatAreThere)
{
    // The page says 20 bytes and they all arrived, but the parameter claims 200 bytes.
    auto bytes = bytesOf("31 00 00 10 00 01 00 C8 01 02 03 04 05 06 07 08 09 0A 0B 0C");
    // The buffer is exactly as long as the reply, so a decoder that believed the parameter's 0xC8
    // would read beyond the allocation.
    auto cmd = logPage(bytes, 20);
    // The page itself is complete, 0x10 + 4 = 20, so the parameter is still found.
    EXPECT_EQ(cmd->getParameterOffset(1), 4);
    // Twelve value bytes, 01 to 0C, lie between offset 8 and the end. The last eight of those that
    // are there, 05 to 0C, make up the result.
    EXPECT_EQ(cmd->getAttributeValue(1), 0x05060708090A0B0Cull);
}

TEST(ScsiCommandTest, ReportLunsDecoders)
{
    // Room for the 8-byte header and four entries of 8 bytes each.
    ScsiCmdReportLuns command(40);
    auto data = bytesOf("00 00 00 10 00 00 00 00  00 05 00 00 00 00 00 00  40 05 00 00 00 00 00 00"
                        "  41 05 00 00 00 00 00 00  BF 2A 00 00 00 00 00 00");
    std::copy(data.begin(), data.end(), command.getIoData());
    // The header says 0x10, and 16 / 8 = 2, although four entries were copied in. The accessors
    // below take an index without comparing it to this count, so a caller has to stay below the
    // count itself.
    EXPECT_EQ(command.getNumberOfAttachedLuns(), 2u); // the list length field counts 2
    // The whole entry as one number, highest byte first.
    EXPECT_EQ(command.getAttachedLun(0), 0x0005000000000000ull);
    // The method is the top two bits of the entry's first byte: 00 gives 0, 40 and 41 give 1, BF
    // gives 2 and C0 gives 3.
    EXPECT_EQ(command.getAddressMethod(0), 0);
    // With method 0 the lun is the second byte, 05.
    EXPECT_EQ(command.getLunViaAddressMethod(0), 5u);
    EXPECT_EQ(command.getAddressMethod(1), 1);
    EXPECT_EQ(command.getLunViaAddressMethod(1), 5u);
    // Method 1 uses the remaining six bits of the first byte as well: 41 05 is 1 * 256 + 5 =
    // 0x105.
    EXPECT_EQ(command.getLunViaAddressMethod(2), 0x105u);
    EXPECT_EQ(command.getAddressMethod(3), 2);
    // Method 2 keeps the low five bits of the second byte: 0x2A is 101010 in binary, and 01010 is
    // 0x0A.
    EXPECT_EQ(command.getLunViaAddressMethod(3), 0x0Au);
    // Overwrites the first byte of entry 3, at 8 + 24 = 32, to select method 3. The decoder has no
    // lun for that method and returns 0, which looks the same as lun 0; getAddressMethod tells
    // them apart.
    command.getIoData()[8 + 8 * 3] = 0xC0;
    EXPECT_EQ(command.getAddressMethod(3), 3);
    EXPECT_EQ(command.getLunViaAddressMethod(3), 0u);
}

TEST(ScsiCommandTest, BlockLimitsDecoder)
{
    TapeCmdReadBlockLimits limits;
    // The reply has six bytes: the maximum is in bytes 1 to 3, 80 00 00, and the minimum in bytes
    // 4 and 5, 00 01. Byte 0 belongs to neither.
    auto data = bytesOf("00 80 00 00 00 01");
    std::copy(data.begin(), data.end(), limits.getIoData());
    EXPECT_EQ(limits.getMaxBlockLength(), 0x800000u);
    EXPECT_EQ(limits.getMinBlockLength(), 1);
    // One byte short of a full reply: both decoders then return 0 instead of reading past the
    // buffer.
    limits.setIoDataLength(5);
    EXPECT_EQ(limits.getMaxBlockLength(), 0u);
    EXPECT_EQ(limits.getMinBlockLength(), 0);
}

// ---- execution: what reaches the driver ------------------------------------------------

class ScsiCommandDriverTest : public TapeTest::TapeTestBase
{
};

// A unit that accepts every command without data.
class Acceptor : public TapeSim::Device
{
public:
    // The command is not looked at, because the test reads it back from the bus log.
    TapeSim::Reply execute(const TapeSim::Command&) override { return TapeSim::good(); }
};

// Sends the table's commands through a real target object and compares the request the driver
// receives with the same expectations as for the object.
TEST_F(ScsiCommandDriverTest, TimeOutsReachTheDriverInMilliseconds)
{
    TapeSim::bus().addGeneric(0, {0, 0, 1, 0}, 1, std::make_shared<Acceptor>());
    ScsiTarget target;
    // The node is chosen by its path; the address given here differs from the one the unit was
    // placed at, id 1. Without an open device the loop would be meaningless, hence the assertion.
    ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
    for (const Construction& c : constructions)
    {
        if (c.ioLength > (1u << 20))
            continue;
        auto command = c.make();
        // Drops whatever was logged before, opening the device included, so that exactly one entry
        // can be expected afterwards.
        TapeSim::bus().clearCommands();
        EXPECT_EQ(target.scsiExecCDB(*command), CMD_OK) << c.name;
        auto log = TapeSim::bus().commands();
        // Stops the test if the count is off, since the checks below read log[0].
        ASSERT_EQ(log.size(), 1u) << c.name;
        // The longest time-out, 12240 seconds for an erase, becomes 12240000 and still fits in 32
        // bits.
        EXPECT_EQ(log[0].timeoutMs, c.timeOut * 1000) << c.name;
        EXPECT_EQ(hex(log[0].cdb), c.cdb) << c.name;
        // Translates the command's direction into the constants of the Linux sg interface, where
        // names are seen from the host: data coming in is "from device".
        int direction = c.direction == SCSI_DATA_IN    ? SG_DXFER_FROM_DEV
                        : c.direction == SCSI_DATA_OUT ? SG_DXFER_TO_DEV
                                                       : SG_DXFER_NONE;
        EXPECT_EQ(log[0].direction, direction) << c.name;
        EXPECT_EQ(log[0].length, c.direction == SCSI_DATA_NONE ? 0 : c.ioLength) << c.name;
        // The room offered for sense data equals the default sense length of a new command, 32
        // bytes.
        EXPECT_EQ(log[0].maxSense, 32) << c.name;
    }
    target.closeDevice();
}

} // namespace
