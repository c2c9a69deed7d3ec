// The simulated LTO drive answers as a sequential-access device does.
#include "tapesim/LtoDrive.h"
#include "tapesim/Bus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TapeSim
{
namespace
{

using TapePlatform::OpenMode;

// Sends raw SCSI commands to a simulated tape drive through SG_IO on the bus, and checks status,
// sense, data and the drive's own state. The fixture puts a new drive at /dev/sg0, and its helpers
// build CDBs that run() turns into a request and an Outcome. Tests change the drive between
// commands through its setters. Inserting a cartridge raises a unit attention, which a test must
// collect with one command before it can expect normal answers.
struct Outcome
{
    int rc = 0;
    std::uint8_t status = 0;
    Bytes sense;
    Bytes data;
    int resid = 0;
    // The mask removes the flag bits that share byte 2 with the key: 0x80 filemark, 0x40 end of
    // medium, 0x20 incorrect length. Sense that is too short gives 0, the same as SK_NO_SENSE.
    std::uint8_t key() const { return sense.size() > 2 ? sense[2] & 0x0F : 0; }
    std::uint8_t asc() const { return sense.size() > 12 ? sense[12] : 0; }
    std::uint8_t ascq() const { return sense.size() > 13 ? sense[13] : 0; }
};

class LtoDriveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus().reset();
        drive = std::make_shared<LtoDrive>();
        bus().addGeneric(0, {0, 0, 4, 0}, 1, drive);
        fd = bus().open("/dev/sg0", OpenMode::ReadWriteNonBlocking);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override { bus().close(fd); }

    // Issues one command and copies the result out of the local buffers. If the ioctl itself
    // fails, the header stays zeroed and `status` reads as GOOD, so `rc` is what tells the two
    // apart.
    Outcome run(Bytes cdb, int direction = SG_DXFER_NONE, std::uint32_t length = 0, Bytes out = {})
    {
        Outcome o;
        Bytes buffer = out;
        // Makes the buffer match the declared length: short output is padded with zeros, longer
        // output is cut.
        buffer.resize(length, 0);
        std::uint8_t sense[32] = {};
        sg_io_hdr h{};
        h.interface_id = 'S';
        h.dxfer_direction = direction;
        h.cmd_len = static_cast<unsigned char>(cdb.size());
        h.cmdp = cdb.data();
        h.dxfer_len = length;
        h.dxferp = length ? buffer.data() : nullptr;
        h.mx_sb_len = sizeof sense;
        h.sbp = sense;
        h.timeout = 60000;
        o.rc = bus().sgIo(fd, &h);
        o.status = h.status;
        o.sense.assign(sense, sense + h.sb_len_wr);
        o.resid = h.resid;
        // Keeps only the bytes that moved, so data.size() is the transferred length. This needs
        // resid to lie between 0 and length.
        o.data.assign(buffer.begin(), buffer.begin() + (length - h.resid));
        return o;
    }
    Outcome tur() { return run({0x00, 0, 0, 0, 0, 0}); }
    // Writes one variable-length record: the fixed bit is clear, so bytes 2 to 4 hold a byte
    // count, high byte first. A length of 100 becomes 00 00 64.
    Outcome write(std::uint32_t n, std::uint8_t fill)
    {
        Bytes data(n, fill);
        return run({0x0A, 0x00, static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                   SG_DXFER_TO_DEV, n, data);
    }
    Outcome read(std::uint32_t n)
    {
        return run({0x08, 0x00, static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0},
                   SG_DXFER_FROM_DEV, n);
    }
    Outcome rewind() { return run({0x01, 0, 0, 0, 0, 0}); }

    std::shared_ptr<LtoDrive> drive;
    int fd = -1;
};

TEST_F(LtoDriveTest, ReadyStates)
{
    Outcome o = tur();
    EXPECT_EQ(o.status, STATUS_CHECK_CONDITION);
    EXPECT_EQ(o.key(), SK_NOT_READY);
    EXPECT_EQ(o.asc(), 0x3A);

    // With the second argument false the cartridge is in but not loaded, so the drive stays not
    // ready until the LOAD below.
    drive->insertCartridge(false, false);
    o = tur();
    // The unit attention is given once. The next command sees the state behind it.
    EXPECT_EQ(o.key(), SK_UNIT_ATTENTION); // the cartridge arrived
    EXPECT_EQ(o.asc(), 0x28);
    o = tur();
    EXPECT_EQ(o.key(), SK_NOT_READY);
    EXPECT_EQ(o.asc(), 0x04);
    EXPECT_EQ(o.ascq(), 0x02);                                    // initializing command required
    EXPECT_EQ(run({0x1B, 0, 0, 0, 0x01, 0}).status, STATUS_GOOD); // LOAD
    EXPECT_EQ(tur().status, STATUS_GOOD);

    // The next two commands answer "becoming ready" (04/01), and the third succeeds.
    drive->becomeReadyAfter(2);
    EXPECT_EQ(tur().ascq(), 0x01);
    EXPECT_EQ(tur().ascq(), 0x01);
    EXPECT_EQ(tur().status, STATUS_GOOD);

    EXPECT_EQ(run({0x1B, 0, 0, 0, 0x00, 0}).status, STATUS_GOOD); // UNLOAD
    // After UNLOAD the cartridge is still in the drive, hence 04/02 and not the 0x3A of an empty
    // one.
    EXPECT_EQ(tur().ascq(), 0x02);
    // INQUIRY answers in every state.
    EXPECT_EQ(run({0x12, 0, 0, 0, 36, 0}, SG_DXFER_FROM_DEV, 36).status, STATUS_GOOD);
}

TEST_F(LtoDriveTest, RecordsFilemarksAndEndOfData)
{
    drive->insertCartridge();
    // Without this the first write would get the unit attention instead of storing a record.
    tur(); // the unit attention
    ASSERT_EQ(write(100, 0xA1).status, STATUS_GOOD);
    ASSERT_EQ(write(50, 0xB2).status, STATUS_GOOD);
    ASSERT_EQ(run({0x10, 0, 0, 0, 2, 0}).status, STATUS_GOOD); // two filemarks
    ASSERT_EQ(rewind().status, STATUS_GOOD);

    Outcome o = read(100);
    EXPECT_EQ(o.status, STATUS_GOOD);
    EXPECT_EQ(o.data, Bytes(100, 0xA1));
    o = read(80); // the record is 50 bytes: incorrect length, residue 30
    EXPECT_EQ(o.status, STATUS_CHECK_CONDITION);
    EXPECT_EQ(o.sense[2] & 0x20, 0x20);
    // The information field holds requested minus actual length, 80 - 50 = 30. The 50 bytes are
    // delivered despite the CHECK CONDITION.
    EXPECT_EQ(getBe(o.sense, 3, 4), 30u);
    EXPECT_EQ(o.data.size(), 50u);
    o = read(100);
    EXPECT_EQ(o.key(), SK_NO_SENSE);
    EXPECT_EQ(o.sense[2] & 0x80, 0x80); // filemark
    EXPECT_EQ(o.ascq(), 0x01);
    // Passes the second filemark, so the next read meets the end of data.
    read(100);
    o = read(100);
    EXPECT_EQ(o.key(), SK_BLANK_CHECK);
    EXPECT_EQ(o.asc(), 0x00);
    EXPECT_EQ(o.ascq(), 0x05); // end of data
    // Two records and two filemarks; a filemark counts as an element of its own.
    EXPECT_EQ(drive->tape().size(), 4u);

    // Writing in the middle ends the data there; ERASE drops the rest.
    rewind();
    // Leaves the position after the first record. The write there replaces the 50-byte record and
    // both filemarks, so two elements remain.
    read(100);
    write(10, 0xC3);
    EXPECT_EQ(drive->tape().size(), 2u);
    rewind();
    EXPECT_EQ(run({0x19, 0, 0, 0, 0, 0}).status, STATUS_GOOD);
    EXPECT_TRUE(drive->tape().empty());
    EXPECT_EQ(read(32768).key(), SK_BLANK_CHECK);
}

TEST_F(LtoDriveTest, WriteProtectAndEndOfMedium)
{
    drive->insertCartridge(true);
    tur();
    Outcome o = write(10, 1);
    EXPECT_EQ(o.key(), SK_DATA_PROTECT);
    EXPECT_EQ(o.asc(), 0x27);
    // MODE SENSE for page 0x0F without block descriptor. Bit 0x80 of header byte 2 is the
    // write-protect flag.
    Outcome m = run({0x1A, 0x08, 0x0F, 0, 255, 0}, SG_DXFER_FROM_DEV, 255);
    EXPECT_EQ(m.data[2] & 0x80, 0x80);

    drive->setWriteProtected(false);
    // An empty tape with room for 25 bytes: the first 20 fit, but another 20 would make 40, so the
    // second write overflows with the end-of-medium bit set.
    drive->setTape({}, 25);
    EXPECT_EQ(write(20, 1).status, STATUS_GOOD);
    o = write(20, 1);
    EXPECT_EQ(o.key(), SK_VOLUME_OVERFLOW);
    EXPECT_EQ(o.sense[2] & 0x40, 0x40);
}

TEST_F(LtoDriveTest, ModeSenseWithAndWithoutDescriptor)
{
    drive->setBlockLength(0x8000);
    Outcome dbd = run({0x1A, 0x08, 0x0F, 0, 255, 0}, SG_DXFER_FROM_DEV, 255);
    // 4 header bytes and a 16-byte page. Byte 0 says 19 because the length does not count itself.
    ASSERT_EQ(dbd.data.size(), 20u);
    EXPECT_EQ(dbd.data[0], 19);
    EXPECT_EQ(dbd.data[2], 0x10); // buffered mode 1
    EXPECT_EQ(dbd.data[3], 0);
    // Page code 0x0F with the savable bit 0x80, which MODE SELECT must not send back.
    EXPECT_EQ(dbd.data[4], 0x8F);
    EXPECT_EQ(dbd.data[5], 0x0E);
    EXPECT_EQ(dbd.data[6], 0xC0);
    Outcome full = run({0x1A, 0x00, 0x0F, 0, 255, 0}, SG_DXFER_FROM_DEV, 255);
    // The 8-byte descriptor makes 28 bytes and moves the page from offset 4 to 12. Its last three
    // bytes, at offset 9, hold the block length.
    ASSERT_EQ(full.data.size(), 28u);
    EXPECT_EQ(full.data[3], 8);
    EXPECT_EQ(getBe(full.data, 9, 3), 0x8000u);
    EXPECT_EQ(full.data[12], 0x8F);
    drive->setIgnoresDbd(true);
    EXPECT_EQ(run({0x1A, 0x08, 0x0F, 0, 255, 0}, SG_DXFER_FROM_DEV, 255).data.size(), 28u);
    EXPECT_EQ(run({0x1A, 0x08, 0x10, 0, 255, 0}, SG_DXFER_FROM_DEV, 255).key(), SK_ILLEGAL_REQUEST);
}

TEST_F(LtoDriveTest, ModeSelectChecksWhatItIsSent)
{
    // A zeroed header followed by the page. Byte 6 is 0x40, capable of compression but not
    // enabled, and header byte 2 asks for buffered mode 0.
    Bytes page = {0x00, 0x00, 0x00, 0x00, 0x0F, 0x0E, 0x40, 0x80, 0, 0,
                  0,    1,    0,    0,    0,    1,    0,    0,    0, 0};
    auto select = [&](Bytes list)
    {
        // The list length has a single byte in this CDB, so a list must stay below 256 bytes.
        return run({0x15, 0x10, 0, 0, static_cast<std::uint8_t>(list.size()), 0}, SG_DXFER_TO_DEV,
                   static_cast<std::uint32_t>(list.size()), list);
    };
    EXPECT_EQ(select(page).status, STATUS_GOOD);
    EXPECT_FALSE(drive->compression());
    EXPECT_EQ(drive->bufferedMode(), 0);
    Bytes savable = page;
    savable[4] = 0x8F; // parameters savable may not be set in a MODE SELECT
    EXPECT_EQ(select(savable).asc(), 0x26);
    Bytes other = page;
    other[4] = 0x10;
    EXPECT_EQ(select(other).asc(), 0x26);
    // Header byte 2 asks for buffered mode 1, byte 3 announces an 8-byte descriptor, and its last
    // three bytes 00 02 00 set a block length of 512.
    Bytes withDescriptor = {0, 0, 0x10, 8, 0x44, 0, 0, 0, 0, 0, 0x02, 0x00};
    withDescriptor.insert(withDescriptor.end(), page.begin() + 4, page.end());
    EXPECT_EQ(select(withDescriptor).status, STATUS_GOOD);
    EXPECT_EQ(drive->blockLength(), 0x200u);
    EXPECT_EQ(drive->bufferedMode(), 1);
    drive->setCompression(false, false);
    Bytes enable = page;
    enable[6] = 0xC0;
    EXPECT_EQ(select(enable).asc(), 0x26); // not capable of compression
    // Five lists were sent, but the three rejected ones are not counted.
    EXPECT_EQ(drive->modeSelects(), 2);
}

TEST_F(LtoDriveTest, CapacityLogPage)
{
    drive->insertCartridge();
    drive->setCapacityLog(1234, 100000);
    EXPECT_EQ(tur().key(), SK_UNIT_ATTENTION); // reported by any command but INQUIRY
    // 0x71 is page 0x31 with page control 1, for cumulative values.
    Outcome o = run({0x4D, 0, 0x71, 0, 0, 0, 0, 0, 48, 0}, SG_DXFER_FROM_DEV, 48);
    ASSERT_EQ(o.status, STATUS_GOOD);
    // A 4-byte header and four parameters of 8 bytes each, 4 of them value. The first value is
    // therefore at 4 + 4 = 8 and the third at 4 + 16 + 4 = 24.
    ASSERT_EQ(o.data.size(), 36u);
    EXPECT_EQ(o.resid, 12);
    EXPECT_EQ(o.data[0], 0x31);
    EXPECT_EQ(getBe(o.data, 2, 2), 32u);
    EXPECT_EQ(getBe(o.data, 8, 4), 1234u);
    EXPECT_EQ(getBe(o.data, 24, 4), 100000u); // maximum capacity of partition 0
    drive->removeCartridge();
    EXPECT_EQ(run({0x4D, 0, 0x71, 0, 0, 0, 0, 0, 48, 0}, SG_DXFER_FROM_DEV, 48).key(),
              SK_NOT_READY);
}

TEST_F(LtoDriveTest, BuffersIdentityAndLuns)
{
    drive->setBuffer(2, {Bytes(300, 0), true});
    Outcome d = run({0x3C, 0x03, 0x02, 0, 0, 0, 0, 0, 4, 0}, SG_DXFER_FROM_DEV, 4);
    EXPECT_EQ(getBe(d.data, 1, 3), 300u);
    Bytes pattern(300);
    for (int i = 0; i < 300; ++i)
        pattern[i] = static_cast<std::uint8_t>(i & 0x7F);
    // 0x01 0x2C is 300, the full size of the buffer. The READ BUFFER after it must return the same
    // pattern.
    EXPECT_EQ(
        run({0x3B, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x2C, 0}, SG_DXFER_TO_DEV, 300, pattern).status,
        STATUS_GOOD);
    EXPECT_EQ(run({0x3C, 0x02, 0x02, 0, 0, 0, 0, 0x01, 0x2C, 0}, SG_DXFER_FROM_DEV, 300).data,
              pattern);
    drive->setBuffer(3, {Bytes(8, 0), false});
    // With the flag false the drive answers as if it did not know the command.
    EXPECT_EQ(run({0x3C, 0x03, 0x03, 0, 0, 0, 0, 0, 4, 0}, SG_DXFER_FROM_DEV, 4).asc(), 0x20);

    LtoDrive::Identity id;
    id.product = "ULTRIUM-TD2";
    id.makerMark = "VORN";
    id.byte41 = 0x5A;
    drive->setIdentity(id);
    Outcome inq = run({0x12, 0, 0, 0, 42, 0}, SG_DXFER_FROM_DEV, 42);
    // The product field is 16 bytes wide, so the 11 characters are padded with five spaces.
    EXPECT_EQ(std::string(inq.data.begin() + 16, inq.data.begin() + 32), "ULTRIUM-TD2     ");
    EXPECT_EQ(inq.data[41], 0x5A);
    Outcome dc = run({0x12, 0x01, 0xDC, 0, 40, 0}, SG_DXFER_FROM_DEV, 40);
    EXPECT_EQ(std::string(dc.data.begin() + 8, dc.data.begin() + 12), "VORN");
    EXPECT_EQ(run({0x12, 0x01, 0xC0, 0, 40, 0}, SG_DXFER_FROM_DEV, 40).asc(), 0x24);

    drive->setLuns({0, 1, 0x105});
    Outcome luns = run({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0}, SG_DXFER_FROM_DEV, 24);
    // Three LUNs of 8 bytes make 24, not counting the 8-byte header. The full answer takes 32
    // bytes, which is why the second call asks for that many.
    EXPECT_EQ(getBe(luns.data, 0, 4), 24u); // the whole list, though only two entries fit
    EXPECT_EQ(luns.data.size(), 24u);
    EXPECT_EQ(luns.data[17], 1);
    Outcome all = run({0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, SG_DXFER_FROM_DEV, 32);
    // LUN 0x105 does not fit in one byte, so it uses flat addressing: 0x40 is combined with the
    // high bits 0x01 to give 0x41, and 0x05 follows.
    EXPECT_EQ(all.data[24], 0x41);
    EXPECT_EQ(all.data[25], 0x05);
}

TEST_F(LtoDriveTest, DiagnosticsAndSense)
{
    drive->setSelfTestFails(true);
    // Bit 0x04 of byte 1 requests the self-test. The page sent further down leaves it clear and so
    // succeeds although the self-test is still set to fail.
    Outcome self = run({0x1D, 0x14, 0, 0, 0, 0});
    EXPECT_EQ(self.key(), SK_HARDWARE_ERROR);
    Outcome sense = run({0x03, 0, 0, 0, 18, 0}, SG_DXFER_FROM_DEV, 18);
    EXPECT_EQ(sense.status, STATUS_GOOD);
    EXPECT_EQ(sense.data[2] & 0x0F, SK_HARDWARE_ERROR); // REQUEST SENSE returns the last sense
    // Bytes 2 and 3 give the length after the 4-byte page header: 4 + 4 = 8, the length in the
    // CDB.
    Bytes page = {0x80, 0, 0, 4, 0x20, 0x02, 0, 0};
    EXPECT_EQ(run({0x1D, 0x12, 0, 0, 8, 0}, SG_DXFER_TO_DEV, 8, page).status, STATUS_GOOD);
    ASSERT_EQ(drive->diagnosticPages().size(), 1u);
    EXPECT_EQ(drive->diagnosticPages()[0], page);
    Bytes bad = {0x81, 0, 0, 4, 0, 0, 0, 0};
    EXPECT_EQ(run({0x1D, 0x12, 0, 0, 8, 0}, SG_DXFER_TO_DEV, 8, bad).asc(), 0x26);
    // READ CAPACITY belongs to disks, so the drive rejects the opcode itself.
    EXPECT_EQ(run({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_FROM_DEV, 8).asc(), 0x20);
}

} // namespace
} // namespace TapeSim
