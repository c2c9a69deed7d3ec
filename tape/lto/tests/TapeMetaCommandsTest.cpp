// Compression, write cache and block length through MODE SENSE and MODE SELECT, with and
// without a block descriptor in the drive's answer.
#include "TapeMetaCommands.h"
#include "ScsiCommands.h"
#include "ScsiTarget.h"
#include "TapeTestSupport.h"
#include "tapesim/LtoDrive.h"

namespace
{

using TapeSim::bus;
using TapeTest::bytesOf;
using TapeTest::hex;

// Answers MODE SENSE with fixed mode data and keeps every MODE SELECT parameter list.
class ModeDevice : public TapeSim::Device
{
public:
    TapeSim::Bytes modeData;
    std::vector<TapeSim::Bytes> selects;
    TapeSim::Reply execute(const TapeSim::Command& c) override
    {
        if (c.opcode() == 0x1A)
        {
            TapeSim::Bytes data = modeData;
            if (data.size() > c.cdb[4])
                data.resize(c.cdb[4]);
            return TapeSim::good(data);
        }
        if (c.opcode() == 0x15)
        {
            selects.push_back(TapeSim::Bytes(c.dataOut.begin(), c.dataOut.begin() + c.cdb[4]));
            return TapeSim::good();
        }
        return TapeSim::good(TapeSim::Bytes(36, 0));
    }
};

// 20 bytes: header without block descriptor, page 0x0F with DCE and DCC set.
const char* WITHOUT_DESCRIPTOR = "13 00 10 00 8F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00";
// 28 bytes: the same with an 8-byte block descriptor (block length 0x008000).
const char* WITH_DESCRIPTOR =
    "1B 00 10 08 44 00 00 00 00 00 80 00 8F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00";

class TapeMetaCommandsTest : public TapeTest::TapeTestBase
{
protected:
    void SetUp() override
    {
        TapeTestBase::SetUp();
        device = std::make_shared<ModeDevice>();
        bus().addGeneric(0, {0, 0, 1, 0}, 1, device);
        ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
        bus().clearCommands();
    }
    void TearDown() override
    {
        target.closeDevice();
        TapeTestBase::TearDown();
    }
    std::vector<std::string> cdbs() const
    {
        std::vector<std::string> result;
        for (const auto& c : bus().commands())
            result.push_back(hex(c.cdb));
        return result;
    }
    std::shared_ptr<ModeDevice> device;
    ScsiTarget target;
};

TEST_F(TapeMetaCommandsTest, GetCompressionAndWriteCacheReadTheirBits)
{
    struct Case
    {
        std::uint8_t byte2, byte6;
        bool compression, cache;
    } cases[] = {{0x10, 0xC0, true, true},
                 {0x20, 0x40, false, true},
                 {0x80, 0x80, true, false},
                 {0x00, 0x00, false, false},
                 {0x7F, 0x7F, false, true}};
    for (const Case& c : cases)
    {
        device->modeData = bytesOf(WITHOUT_DESCRIPTOR);
        device->modeData[2] = c.byte2;
        device->modeData[6] = c.byte6;
        TapeMetaCommands meta(&target);
        bool compression = !c.compression, cache = !c.cache;
        EXPECT_EQ(meta.getCompression(&compression), CMD_OK);
        EXPECT_EQ(meta.getWriteCache(&cache), CMD_OK);
        EXPECT_EQ(compression, c.compression) << int(c.byte6);
        EXPECT_EQ(cache, c.cache) << int(c.byte2);
        EXPECT_EQ(meta.getExecutionStatus(), CMD_OK);
        EXPECT_EQ(TapeTest::cdbOf(meta), "1A 08 0F 00 FF 00"); // the MODE SENSE's CDB
    }
    EXPECT_TRUE(logHas("TSTS0000D getCompression, compression on? 1 "));
    EXPECT_TRUE(logHas("TSTS0000D getWriteCache: WriteCache is: 0"));
    EXPECT_TRUE(logHas("TSTS0000B getCompression ModeSense Data (255 bytes):"));
    EXPECT_TRUE(device->selects.empty());
}

TEST_F(TapeMetaCommandsTest, SetCompressionOffSendsThePageBack)
{
    device->modeData = bytesOf(WITHOUT_DESCRIPTOR);
    TapeMetaCommands meta(&target);
    EXPECT_EQ(meta.setCompression(false), CMD_OK);
    ASSERT_EQ(device->selects.size(), 1u);
    EXPECT_EQ(hex(device->selects[0]),
              "00 00 10 00 0F 0E 40 80 00 00 00 01 00 00 00 01 00 00 00 00");
    EXPECT_EQ(cdbs(), (std::vector<std::string>{"1A 08 0F 00 FF 00", "15 10 00 00 14 00"}));
    EXPECT_EQ(TapeTest::cdbOf(meta), "15 10 00 00 14 00");
    EXPECT_TRUE(logHas("TSTS0000B setCompression ModeSense Data (255 bytes):"));

    EXPECT_EQ(meta.setCompression(true), CMD_OK);
    EXPECT_EQ(hex(device->selects[1]),
              "00 00 10 00 0F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00");
}

TEST_F(TapeMetaCommandsTest, SetWriteCacheWritesTheWholeDeviceSpecificByte)
{
    device->modeData = bytesOf(WITHOUT_DESCRIPTOR);
    device->modeData[2] = 0x93; // write protect, buffered mode 1, speed 3
    TapeMetaCommands meta(&target);
    EXPECT_EQ(meta.setWriteCache(true), CMD_OK);
    EXPECT_EQ(meta.setWriteCache(false), CMD_OK);
    ASSERT_EQ(device->selects.size(), 2u);
    EXPECT_EQ(hex(device->selects[0]),
              "00 00 10 00 0F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00");
    EXPECT_EQ(device->selects[1][2], 0x00);
    EXPECT_TRUE(logHas("TSTS0000B setTapeWriteImmediately ModeSense Data (255 bytes):"));
}

TEST_F(TapeMetaCommandsTest, ABlockDescriptorTheDriveSentAnywayGoesBackUnchanged)
{
    device->modeData = bytesOf(WITH_DESCRIPTOR);
    TapeMetaCommands meta(&target);
    bool compression = false;
    EXPECT_EQ(meta.getCompression(&compression), CMD_OK);
    EXPECT_TRUE(compression); // DCE of the page, not a byte of the descriptor
    EXPECT_EQ(meta.setCompression(false), CMD_OK);
    ASSERT_EQ(device->selects.size(), 1u);
    EXPECT_EQ(
        hex(device->selects[0]),
        "00 00 10 08 44 00 00 00 00 00 80 00 0F 0E 40 80 00 00 00 01 00 00 00 01 00 00 00 00");
    EXPECT_EQ(meta.setWriteCache(false), CMD_OK);
    EXPECT_EQ(
        hex(device->selects[1]),
        "00 00 00 08 44 00 00 00 00 00 80 00 0F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00");
}

TEST_F(TapeMetaCommandsTest, AnUnexpectedPageIsNotSentBack)
{
    struct Case
    {
        const char* what;
        const char* data;
    } cases[] = {
        {"another page", "13 00 10 00 90 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00"},
        {"page longer than the data", "0B 00 10 00 8F 0E C0 80 00 00 00 01"},
        {"header only", "03 00 10 00"},
        {"descriptor running past the data", "07 00 10 08 44 00 00 00"},
    };
    for (const Case& c : cases)
    {
        device->modeData = bytesOf(c.data);
        device->selects.clear();
        TapeMetaCommands meta(&target);
        bool flag = true;
        EXPECT_EQ(meta.setCompression(false), CMD_FAILED) << c.what;
        EXPECT_EQ(meta.getExecutionStatus(), CMD_FAILED) << c.what;
        EXPECT_EQ(meta.getCompression(&flag), CMD_FAILED) << c.what;
        EXPECT_TRUE(flag) << c.what;
        EXPECT_EQ(meta.setWriteCache(true), CMD_FAILED) << c.what;
        EXPECT_TRUE(device->selects.empty()) << c.what;
    }
}

TEST_F(TapeMetaCommandsTest, ModeSenseFailureIsCarriedOver)
{
    TapeSim::Fault f;
    f.opcode = 0x1A;
    f.times = -1;
    f.sense = TapeSim::fixedSense(TapeSim::SK_ILLEGAL_REQUEST, 0x24, 0x00);
    bus().addFault(f);
    TapeMetaCommands meta(&target);
    bool flag = true;
    EXPECT_EQ(meta.getCompression(&flag), CMD_FAILED);
    EXPECT_TRUE(flag);
    EXPECT_EQ(meta.getTargetStatus(), 0x02);
    EXPECT_EQ(meta.getSenseKey(), 0x05);
    EXPECT_EQ(meta.getASC(), 0x24);
    EXPECT_EQ(meta.setCompression(false), CMD_FAILED);
    EXPECT_TRUE(logHas("TSTS0000B SetCOff ModeSense Data Failed (32 bytes):"));
    EXPECT_EQ(meta.setWriteCache(true), CMD_FAILED);
    EXPECT_TRUE(logHas("TSTS0000B setTapeWriteImmediately ModeSense Data Failed (32 bytes):"));
    unsigned long length = 77;
    EXPECT_EQ(meta.getBlockLength(length), CMD_FAILED);
    EXPECT_EQ(length, 77u);
    EXPECT_TRUE(logHas("TSTS0000E getBlockLength(), ModeSense page 0Fh failed, (05h-24h-00h)"));
    unsigned long previous = 5;
    EXPECT_EQ(meta.setBlockLength(512, &previous), CMD_FAILED);
    EXPECT_EQ(previous, 5u);
    EXPECT_TRUE(logHas("TSTS0000E setBlockLength(), ModeSense page 0Fh failed, (05h-24h-00h)"));
    EXPECT_TRUE(device->selects.empty());
}

TEST_F(TapeMetaCommandsTest, ModeSelectFailureIsCarriedOver)
{
    device->modeData = bytesOf(WITH_DESCRIPTOR);
    TapeSim::Fault f;
    f.opcode = 0x15;
    f.times = -1;
    f.sense = TapeSim::fixedSense(TapeSim::SK_ILLEGAL_REQUEST, 0x26, 0x00);
    bus().addFault(f);
    TapeMetaCommands meta(&target);
    EXPECT_EQ(meta.setCompression(false), CMD_FAILED);
    EXPECT_EQ(meta.getASC(), 0x26);
    EXPECT_EQ(TapeTest::cdbOf(meta), "15 10 00 00 1C 00");
    EXPECT_TRUE(logHas("TSTS0000B setCompression ModeSelect Data Failed (32 bytes):"));
    EXPECT_EQ(meta.setWriteCache(true), CMD_FAILED);
    EXPECT_TRUE(logHas("TSTS0000B setTapeWriteImmediately ModeSelect Data Failed (32 bytes):"));
    unsigned long previous = 0;
    EXPECT_EQ(meta.setBlockLength(1024, &previous), CMD_FAILED);
    EXPECT_EQ(previous, 0x8000u);
    EXPECT_TRUE(
        logHas("TSTS0008E setBlockLength(), Mode Select failed (05h-26h-00h), trying to set "
               "block length 1024"));
}

TEST_F(TapeMetaCommandsTest, BlockLength)
{
    device->modeData = bytesOf(WITH_DESCRIPTOR);
    TapeMetaCommands meta(&target);
    unsigned long length = 0;
    EXPECT_EQ(meta.getBlockLength(length), CMD_OK);
    EXPECT_EQ(length, 0x8000u);
    EXPECT_EQ(TapeTest::cdbOf(meta), "00 00 00 00 00 00"); // success leaves the object alone
    EXPECT_TRUE(logHas("TSTS0000D getBlockLength(), Block length 32768"));
    EXPECT_TRUE(logHas("TSTS0000B getBlockLength(), ModeSense page Data (27 bytes):"));

    unsigned long previous = 0;
    EXPECT_EQ(meta.setBlockLength(0x8000, &previous), CMD_OK);
    EXPECT_EQ(previous, 0x8000u);
    EXPECT_TRUE(device->selects.empty());
    EXPECT_EQ(meta.setBlockLength(0x8000, nullptr), CMD_OK);

    EXPECT_EQ(meta.setBlockLength(0x123456, &previous), CMD_OK);
    ASSERT_EQ(device->selects.size(), 1u);
    EXPECT_EQ(
        hex(device->selects[0]),
        "00 00 10 08 44 00 00 00 00 12 34 56 0F 0E C0 80 00 00 00 01 00 00 00 01 00 00 00 00");
    EXPECT_EQ(TapeTest::cdbOf(meta), "15 10 00 00 1C 00");
    EXPECT_TRUE(
        logHas("TSTS0000D setBlockLength(), current Block length 32768, target length 1193046"));
    EXPECT_TRUE(
        logHas("TSTS0008D setBlockLength(), Mode Select succeeded, setting block length 1193046"));
    for (const auto& c : bus().commands())
    {
        if (c.opcode() == 0x1A)
        {
            EXPECT_EQ(c.cdb[1], 0x00); // block lengths ask for the descriptor
        }
    }

    // A page the drive did not send whole: the length is read, but not sent back.
    device->modeData = bytesOf(WITH_DESCRIPTOR);
    device->modeData.resize(20);
    device->selects.clear();
    EXPECT_EQ(meta.setBlockLength(0x8000, &previous), CMD_OK);
    EXPECT_EQ(meta.setBlockLength(512, &previous), CMD_FAILED);
    EXPECT_TRUE(device->selects.empty());

    // A drive that sent no block descriptor has no block length to give or change.
    device->modeData = bytesOf(WITHOUT_DESCRIPTOR);
    device->selects.clear();
    EXPECT_EQ(meta.getBlockLength(length), CMD_FAILED);
    EXPECT_EQ(meta.setBlockLength(512, &previous), CMD_FAILED);
    EXPECT_TRUE(device->selects.empty());
}

TEST_F(TapeMetaCommandsTest, TakeoverCopiesTheOutcomeOnly)
{
    ScsiCmdLogSense other(1, 0x31, 0, 48);
    other.getSenseData()[12] = 0x3A;
    other.setExecutionStatus(CMD_NOT_SUPPORTED);
    other.setTargetStatus(2);
    other.setHostStatus(5);
    other.setTimeoutOccured(true);
    other.setAdditionalFailureCode(6);
    TapeMetaCommands meta(&target);
    meta.setTimeOut(99);
    meta.takeoverCmdData(other);
    EXPECT_EQ(TapeTest::cdbOf(meta), "4D 00 71 00 00 00 00 00 30 00");
    EXPECT_EQ(meta.getASC(), 0x3A);
    EXPECT_EQ(meta.getExecutionStatus(), CMD_NOT_SUPPORTED);
    EXPECT_EQ(meta.getTargetStatus(), 2);
    EXPECT_EQ(meta.getHostStatus(), 5);
    EXPECT_TRUE(meta.getTimeoutOccured());
    EXPECT_EQ(meta.getAdditionalFailureCode(), 6u);
    EXPECT_EQ(meta.getTimeOut(), 99u);
    EXPECT_EQ(meta.getIoDataLength(), 0u);
    EXPECT_EQ(meta.getDataDirection(), SCSI_DATA_NONE);
}

// The same operations against the simulated drive, which applies what it is sent.
class TapeMetaOnDriveTest : public TapeTest::TapeTestBase
{
};

TEST_F(TapeMetaOnDriveTest, SettingsRoundTrip)
{
    for (bool ignoresDbd : {false, true})
    {
        bus().reset();
        auto drive = std::make_shared<TapeSim::LtoDrive>();
        drive->setIgnoresDbd(ignoresDbd);
        drive->setBlockLength(0);
        bus().addGeneric(0, {0, 0, 1, 0}, 1, drive);
        ScsiTarget target;
        ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
        TapeMetaCommands meta(&target);
        EXPECT_EQ(meta.setCompression(false), CMD_OK) << ignoresDbd;
        EXPECT_FALSE(drive->compression());
        bool on = true;
        EXPECT_EQ(meta.getCompression(&on), CMD_OK);
        EXPECT_FALSE(on);
        EXPECT_EQ(meta.setWriteCache(false), CMD_OK);
        EXPECT_EQ(drive->bufferedMode(), 0);
        EXPECT_EQ(meta.setWriteCache(true), CMD_OK);
        EXPECT_EQ(drive->bufferedMode(), 1);
        EXPECT_EQ(drive->blockLength(), 0u) << "a block descriptor was rewritten";
        unsigned long previous = 1;
        EXPECT_EQ(meta.setBlockLength(512, &previous), CMD_OK);
        EXPECT_EQ(previous, 0u);
        unsigned long length = 0;
        EXPECT_EQ(meta.getBlockLength(length), CMD_OK);
        EXPECT_EQ(length, 512u);
        EXPECT_FALSE(drive->compression());
        EXPECT_EQ(drive->modeSelects(), 4);
        target.closeDevice();
    }
}

} // namespace
