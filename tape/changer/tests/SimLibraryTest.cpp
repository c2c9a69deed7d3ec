// The simulated library answers as a medium changer does, byte for byte, and the bus hands
// its answers over as the kernel's generic driver would.
#include "tapesim/SimLibrary.h"
#include "tapesim/Bus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

using namespace TapeSim;

// Sends command blocks to a simulated library through the bus and compares status, residue, data
// and sense with the expected bytes. SetUp() puts one picker, three slots with a cartridge in the
// first, and one drive at 0x100 behind /dev/sg3. send() refills the members buffer and sense for
// each request, so a test has to read them before it sends the next one.
class SimLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus().reset();
        library = std::make_shared<SimLibrary>("SIMLIB 8000");
        Element picker;
        picker.kind = ElementKind::Picker;
        picker.address = 1;
        library->addElement(picker);
        library->addSlots(0x1000, 3, {"AB1"});
        Element drive;
        drive.kind = ElementKind::Drive;
        drive.address = 0x100;
        drive.target = 5;
        drive.lun = 1;
        drive.luValid = true;
        library->addElement(drive);
        this->drive = std::make_shared<SimLibraryDrive>();
        // Ties the element to the drive object, so that a move to 0x100 loads it and a move out of
        // it depends on whether it is unloaded.
        library->linkDrive(0x100, this->drive);
        bus().addGeneric(3, {0, 0, 4, 0}, 8, library);
        fd = bus().open("/dev/sg3", TapePlatform::OpenMode::ReadWrite);
        ASSERT_GE(fd, 0);
    }

    // One request with a 16276-byte buffer, as the module sends them.
    sg_io_hdr send(std::vector<uint8_t> cdb, int direction = SG_DXFER_FROM_DEV)
    {
        // The header points into the local cdb and the two members, so callers read only its
        // result fields.
        sg_io_hdr h{};
        h.interface_id = 'S';
        h.dxfer_direction = direction;
        h.cmd_len = static_cast<unsigned char>(cdb.size());
        h.cmdp = cdb.data();
        // 0xEE marks bytes the bus did not write; zeros could be mistaken for an answer.
        buffer.assign(16276, 0xEE);
        h.dxfer_len = static_cast<unsigned>(buffer.size());
        h.dxferp = buffer.data();
        sense.fill(0);
        h.mx_sb_len = sense.size();
        h.sbp = sense.data();
        h.timeout = 1000;
        EXPECT_EQ(0, bus().sgIo(fd, &h));
        return h;
    }

    std::shared_ptr<SimLibrary> library;
    std::shared_ptr<SimLibraryDrive> drive;
    int fd = -1;
    std::vector<uint8_t> buffer;
    std::array<uint8_t, 32> sense{};
};

TEST_F(SimLibraryTest, ReadElementStatusGoldenBytes)
{
    // Storage elements with volume tags from 0x1001, two asked, allocation 120.
    sg_io_hdr h = send({0xB8, 0x12, 0x10, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 120, 0, 0});
    EXPECT_EQ(0, h.masked_status);
    ASSERT_EQ(16276 - 120, h.resid);
    // Elements start at 0x1001 and number 2. The report counts 0x70 = 112 bytes, the 8-byte page
    // header plus 104; the page itself counts 0x68 = 104, two descriptors of 0x34 = 52.
    const std::vector<uint8_t> header = {0x10, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x70,
                                         0x02, 0x80, 0x00, 0x34, 0x00, 0x00, 0x00, 0x68};
    EXPECT_EQ(header, std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16));
    // Descriptor of 0x1001 (empty, accessible) and 0x1002.
    EXPECT_EQ(0x10, buffer[16]);
    EXPECT_EQ(0x01, buffer[17]);
    EXPECT_EQ(0x08, buffer[18]);
    EXPECT_EQ(0x10, buffer[16 + 52]);
    EXPECT_EQ(0x02, buffer[16 + 53]);
    EXPECT_EQ(0xEE, buffer[120]) << "nothing beyond the bytes that moved";
}

// The label sits 12 bytes into the descriptor, at 16 + 12 = 28, and is padded with blanks to 32
// bytes, so the last blank is at 59 and a zero follows.
TEST_F(SimLibraryTest, TagsAndDriveAddressBytes)
{
    sg_io_hdr h = send({0xB8, 0x10, 0x10, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 68, 0, 0});
    ASSERT_EQ(16276 - 68, h.resid);
    EXPECT_EQ(0x09, buffer[18]); // FULL, ACCESS
    EXPECT_EQ(0, std::memcmp(&buffer[28], "AB1 ", 4));
    EXPECT_EQ(' ', buffer[28 + 31]);
    EXPECT_EQ(0, buffer[28 + 32]);
    // 24 drives are asked for with room for 1264 bytes, but the library has one, so 16 + 52 = 68
    // bytes move.
    h = send({0xB8, 0x14, 0x01, 0x00, 0x00, 0x18, 0x00, 0x00, 0x04, 0xF0, 0, 0});
    EXPECT_EQ(16276 - 68, h.resid);
    EXPECT_EQ(4, buffer[8]);
    EXPECT_EQ(0x31, buffer[16 + 6]); // ID VALID, LU VALID, LUN 1
    EXPECT_EQ(5, buffer[16 + 7]);
}

// Each refused move ends in CHECK CONDITION with sense key 5, ILLEGAL REQUEST, and the additional
// code tells why. The label still in 0x1000 at the end shows that the refused moves changed
// nothing there.
TEST_F(SimLibraryTest, MoveMediumRulesAsSense)
{
    struct Row
    {
        int from;
        int to;
        int asc;
        int ascq;
    } rows[] = {
        {0x1001, 0x1002, 0x3B, 0x0E}, // source empty
        {0x1000, 0x1000, 0x3B, 0x0D}, // destination full
        {0x1000, 0x7777, 0x21, 0x01}, // no such element
    };
    for (const Row& row : rows)
    {
        sg_io_hdr h = send({0xA5, 0, 0, 0, static_cast<uint8_t>(row.from >> 8),
                            static_cast<uint8_t>(row.from), static_cast<uint8_t>(row.to >> 8),
                            static_cast<uint8_t>(row.to), 0, 0, 0, 0});
        EXPECT_EQ(1, h.masked_status);
        EXPECT_EQ(0x08, h.driver_status & 0x0F) << "DRIVER_SENSE";
        // The compares below read up to sense[13], so at least 14 bytes must have been written.
        ASSERT_GE(h.sb_len_wr, 14);
        EXPECT_EQ(5, sense[2] & 0x0F);
        EXPECT_EQ(row.asc, sense[12]);
        EXPECT_EQ(row.ascq, sense[13]);
    }
    EXPECT_EQ("AB1", library->element(0x1000).tag);
}

TEST_F(SimLibraryTest, ADriveGivesItsCartridgeOnlyWhenUnloaded)
{
    sg_io_hdr h = send({0xA5, 0, 0, 0, 0x10, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    ASSERT_EQ(0, h.masked_status);
    EXPECT_TRUE(drive->loaded());
    EXPECT_EQ(0x1000, library->element(0x100).source);
    h = send({0xA5, 0, 0, 0, 0x01, 0x00, 0x10, 0x02, 0, 0, 0, 0});
    EXPECT_EQ(1, h.masked_status) << "still threaded";
    // Given to the drive directly, as only the library has a node on this bus; the status is
    // therefore the raw 0x04, which a request header would show shifted as 2.
    Command unload;
    unload.cdb = {0x1B, 0, 0, 0, 0, 0};
    drive->setUnloadConditionMet(1);
    EXPECT_EQ(0x04, drive->execute(unload).status) << "CONDITION MET first";
    EXPECT_EQ(STATUS_GOOD, drive->execute(unload).status);
    h = send({0xA5, 0, 0, 0, 0x01, 0x00, 0x10, 0x02, 0, 0, 0, 0});
    EXPECT_EQ(0, h.masked_status);
    EXPECT_EQ("AB1", library->element(0x1002).tag);
}

TEST_F(SimLibraryTest, ReservationsAndTheirForms)
{
    // With the ten-byte form turned off, 0x56 fails with additional code 0x20, invalid opcode, the
    // answer on which Reserve_Release() changes to the other form.
    library->setReserveForms(true, false);
    sg_io_hdr h = send({0x56, 0, 0, 0, 0, 0, 0, 0, 0, 0}, SG_DXFER_NONE);
    EXPECT_EQ(1, h.masked_status);
    EXPECT_EQ(0x20, sense[12]);
    h = send({0x16, 0, 0, 0, 0, 0}, SG_DXFER_NONE);
    EXPECT_EQ(0, h.masked_status);
    EXPECT_TRUE(library->reserved());
    send({0x17, 0, 0, 0, 0, 0}, SG_DXFER_NONE);
    EXPECT_FALSE(library->reserved());
    // A conflict is status 0x18, seen as 12, and comes without sense data; it stops moves as well
    // as reservations.
    library->setReservedByOther(true);
    h = send({0x16, 0, 0, 0, 0, 0}, SG_DXFER_NONE);
    EXPECT_EQ(STATUS_RESERVATION_CONFLICT >> 1, h.masked_status);
    EXPECT_EQ(0, h.sb_len_wr);
    h = send({0xA5, 0, 0, 0, 0x10, 0x00, 0x10, 0x02, 0, 0, 0, 0});
    EXPECT_EQ(STATUS_RESERVATION_CONFLICT >> 1, h.masked_status);
}

TEST_F(SimLibraryTest, BufferReadAndWrite)
{
    std::vector<uint8_t> cdb = {0x3B, 0x02, 0x02, 0, 0, 0, 0, 0, 0x10, 0};
    // Built by hand because send() fills the buffer with 0xEE, while this request has to carry the
    // pattern out.
    sg_io_hdr h{};
    std::vector<uint8_t> out(16276, 0);
    for (int i = 0; i < 16; ++i)
    {
        out[i] = static_cast<uint8_t>(0xF0 + i);
    }
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_TO_DEV;
    h.cmd_len = 10;
    h.cmdp = cdb.data();
    h.dxfer_len = static_cast<unsigned>(out.size());
    h.dxferp = out.data();
    h.mx_sb_len = 32;
    h.sbp = sense.data();
    ASSERT_EQ(0, bus().sgIo(fd, &h));
    EXPECT_EQ(0, h.masked_status);
    EXPECT_EQ(16276 - 16, h.resid) << "the library took the sixteen bytes it was given";
    h = send({0x3C, 0x02, 0x02, 0, 0, 0, 0, 0, 0x10, 0});
    EXPECT_EQ(16276 - 16, h.resid);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16),
              std::vector<uint8_t>(buffer.begin(), buffer.begin() + 16));
}

} // namespace
