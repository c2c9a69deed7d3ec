// Each changer command's block, buffer, time-out and tries, as the bus received them.
#include "Rondel.h"
#include "ChangerWorld.h"

#include <cstdlib>
#include <cstring>

namespace TapeSim
{
// Test names: how the library answers a window past its last element.
void PrintTo(BeyondLast answer, std::ostream* os)
{
    *os << (answer == BeyondLast::InvalidAddress ? "invalid address" : "no elements");
}
} // namespace TapeSim

namespace changertest
{
namespace
{

using changer::OpenPort;

// Runs a Rondel object against a simulated library and checks the commands that reached the bus,
// the results, and the element lists and counts left in the test record. A test first shapes the
// library with build() or by adding elements, then calls open(), which attaches it, looks up the
// device record, opens the changer's node and empties the command log. Bus faults are added after
// that, so that they strike the call under test and not the device scan.
class RondelTest : public ChangerWorld
{
protected:
    void open(int lun = 0)
    {
        attach(nullptr, lun);
        // Asking for the number is what runs the device scan, so the node has to be attached
        // before this line and FindDev() has to come after it.
        int number = deviceNumber(lun);
        ASSERT_GT(number, 0);
        dev = FindDev(number);
        ASSERT_NE(nullptr, dev);
        fd = OpenPort(LIBRARY_SG);
        ASSERT_GE(fd, 0);
        test = static_cast<KELDTest_struct*>(std::calloc(1, sizeof(KELDTest_struct)));
        test->testId = 9;
        // The scan has already sent INQUIRY commands; dropping them lets a test expect exact
        // counts, such as the single command of WriteRAM().
        bus().clearCommands();
    }
    // open() can return early from an ASSERT with fd still -1 or test still null, so each is
    // released only if it was set. Tests that release them in their own body put these values
    // back, or they would be released twice.
    void TearDown() override
    {
        if (fd >= 0)
        {
            bus().close(fd);
        }
        if (test != nullptr)
        {
            FreeTestRecord(test);
        }
        ChangerWorld::TearDown();
    }
    std::vector<Bytes> cdbs(const std::string& node = LIBRARY_NODE) const
    {
        std::vector<Bytes> out;
        for (const LoggedCommand& c : bus().commandsTo(node))
        {
            out.push_back(c.cdb);
        }
        return out;
    }

    Rondel rondel;
    // Looked up by number and not freed here. InitVornDiagDLL() empties the device list, so a test
    // that calls it has to run open() again before it uses dev.
    const KELDDev_struct* dev = nullptr;
    int fd = -1;
    KELDTest_struct* test = nullptr;
};

const Bytes TUR = {0, 0, 0, 0, 0, 0};

// The expected blocks carry allocation lengths made of a 16-byte header and 52 bytes for each
// element asked for: 2 pickers give 16 + 104 = 120, 24 drives give 1264 or 0x04F0, and 256 slots
// or mailboxes give 13328 or 0x3410. The buffer offered to the driver stays at 16276 bytes
// whichever of these is asked.
TEST_F(RondelTest, EveryCommandsBlockBufferAndTimeout)
{
    build(10, 3, 2, 2, {true, false});
    open();
    uint8_t ram[16] = {};
    const uint8_t data[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    KELDElement_struct slot{};
    slot.address = 0x1000;
    slot.type = KELD_ELEMENT_SLOT;
    KELDElement_struct mailbox{};
    mailbox.address = 0x10;
    mailbox.type = KELD_ELEMENT_MAILBOX;
    const KELDDev_struct* drive = nullptr;
    for (const KELDDev_struct* d = gpKELDDevFirst; d != nullptr; d = d->next)
    {
        if (d->sgIndex == 5)
        {
            drive = d;
        }
    }
    ASSERT_NE(nullptr, drive);
    // The rows share one library and run from top to bottom, so their order counts: Release undoes
    // Reserve, and MoveMedia empties slot 0x1000 only after the inventory rows have run.
    struct Row
    {
        const char* name;
        std::function<int()> call;
        std::string node;
        Bytes cdb; // the last command the call sent
        int direction;
        uint32_t length;
        uint32_t timeout;
        // Includes the TEST UNIT READY commands ahead of the real one: two before ReadRAM's read
        // and three before InitInventory's 0x07.
        size_t commands;
    } rows[] = {
        {"TestUnitReady", [&] { return rondel.TestUnitReady(fd, dev); }, LIBRARY_NODE, TUR,
         SG_DXFER_FROM_DEV, 16276, 140000, 1},
        {"Reserve",
         [&] { return rondel.Reserve_Release(fd, dev, true); },
         LIBRARY_NODE,
         {0x16, 0, 0, 0, 0, 0},
         SG_DXFER_TO_DEV,
         0,
         140000,
         1},
        {"Release",
         [&] { return rondel.Reserve_Release(fd, dev, false); },
         LIBRARY_NODE,
         {0x17, 0, 0, 0, 0, 0},
         SG_DXFER_TO_DEV,
         0,
         140000,
         1},
        {"ReadRAM",
         [&] { return rondel.ReadRAM(fd, dev, ram); },
         LIBRARY_NODE,
         {0x3C, 2, 2, 0, 0, 0, 0, 0, 0x10, 0},
         SG_DXFER_FROM_DEV,
         16276,
         140000,
         3},
        {"WriteRAM",
         [&] { return rondel.WriteRAM(fd, dev, data); },
         LIBRARY_NODE,
         {0x3B, 2, 2, 0, 0, 0, 0, 0, 0x10, 0},
         SG_DXFER_TO_DEV,
         16276,
         140000,
         1},
        {"InitInventory",
         [&] { return rondel.InitInventory(fd, dev); },
         LIBRARY_NODE,
         {0x07, 0, 0, 0, 0, 0x80},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         4},
        {"FindInvenPickers",
         [&] { return rondel.FindInvenPickers(fd, dev, test); },
         LIBRARY_NODE,
         {0xB8, 0x11, 0, 1, 0, 2, 0, 0, 0, 120, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
        {"FindInvenSlots",
         [&] { return rondel.FindInvenSlots(fd, dev, test, 0x1000, 256); },
         LIBRARY_NODE,
         {0xB8, 0x12, 0x10, 0, 1, 0, 0, 0, 0x34, 0x10, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
        {"FindInvenDrives",
         [&] { return rondel.FindInvenDrives(fd, dev, test); },
         LIBRARY_NODE,
         {0xB8, 0x14, 1, 0, 0, 24, 0, 0, 0x04, 0xF0, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
        {"FindInvenMailboxes",
         [&] { return rondel.FindInvenMailboxes(fd, dev, test); },
         LIBRARY_NODE,
         {0xB8, 0x13, 0, 0, 1, 0, 0, 0, 0x34, 0x10, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
        {"CheckALocation",
         [&] { return rondel.CheckALocation(fd, dev, 0x1003, nullptr) ? 0 : 1; },
         LIBRARY_NODE,
         {0xB8, 0x10, 0x10, 0x03, 0, 1, 0, 0, 0, 68, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         140000,
         1},
        {"MoveMedia",
         [&] { return rondel.MoveMedia(fd, dev, &slot, &mailbox); },
         LIBRARY_NODE,
         {0xA5, 0, 0, 0, 0x10, 0x00, 0x00, 0x10, 0, 0, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
        {"AllowMediumRemovalFromDrive",
         [&] { return rondel.AllowMediumRemovalFromDrive(drive); },
         "/dev/sg5",
         {0x1E, 0, 0, 0, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         140000,
         1},
        {"UnloadTapeFromDrive",
         [&] { return rondel.UnloadTapeFromDrive(drive); },
         "/dev/sg5",
         {0x1B, 0, 0, 0, 0, 0},
         SG_DXFER_FROM_DEV,
         16276,
         420000,
         1},
    };
    for (const Row& row : rows)
    {
        bus().clearCommands();
        EXPECT_EQ(0, row.call()) << row.name;
        std::vector<LoggedCommand> log = bus().commandsTo(row.node);
        ASSERT_EQ(row.commands, log.size()) << row.name;
        const LoggedCommand& c = log.back();
        EXPECT_EQ(row.cdb, c.cdb) << row.name;
        EXPECT_EQ(row.direction, c.direction) << row.name;
        EXPECT_EQ(row.length, c.length) << row.name;
        EXPECT_EQ(row.timeout, c.timeoutMs) << row.name;
        EXPECT_EQ(32, c.maxSense) << row.name;
        for (size_t i = 0; i + 1 < log.size(); ++i)
        {
            EXPECT_EQ(TUR, log[i].cdb) << row.name << " leads with TEST UNIT READY";
        }
    }
    // Left by the WriteRAM row: 16276 bytes were offered, but the block's length field of 0x10
    // makes the library keep sixteen.
    EXPECT_EQ(Bytes(data, data + 16), library->buffer());
    EXPECT_EQ("VOL100L6", library->element(0x10).tag);
}

// The whole buffer goes to the bus, so the 16276 - 16 = 16260 bytes behind the pattern must be
// zeros and not leftovers of another command.
TEST_F(RondelTest, WriteBufferCarriesThePatternFirst)
{
    build(4, 1);
    open();
    const uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(0, rondel.WriteRAM(fd, dev, data));
    std::vector<LoggedCommand> log = bus().commands();
    ASSERT_EQ(1u, log.size());
    ASSERT_EQ(16276u, log[0].dataOut.size());
    EXPECT_EQ(Bytes(data, data + 16), Bytes(log[0].dataOut.begin(), log[0].dataOut.begin() + 16));
    EXPECT_EQ(Bytes(16260, 0), Bytes(log[0].dataOut.begin() + 16, log[0].dataOut.end()));
}

// A command that keeps failing is sent four times and the call returns the last result. A device
// status comes back shifted right by one, so CHECK CONDITION 0x02 gives 1 and BUSY 0x08 gives 4,
// while a request that the driver refuses or the host times out gives 407. A single failure costs
// one extra command and returns 0.
TEST_F(RondelTest, FourTriesThenTheLastResult)
{
    build(4, 1, 1, 1);
    open();
    KELDElement_struct slot{};
    slot.address = 0x1000;
    KELDElement_struct other{};
    other.address = 0x1003;
    struct Row
    {
        const char* name;
        int opcode;
        Fault fault;
        std::function<int()> call;
        int result;
        size_t sent;
    };
    Fault check;
    // -1 keeps the fault in force for every try; a counted fault runs out and lets a later try
    // succeed, as the "TUR once" row shows.
    check.times = -1;
    check.sense = fixedSense(SK_HARDWARE_ERROR, 0x40, 0x00);
    Fault busy;
    busy.times = -1;
    busy.status = STATUS_BUSY;
    Fault refused;
    refused.times = -1;
    refused.requestErrno = EIO;
    // The status byte alone looks like success here, so 407 can come only from a look at the host
    // status.
    Fault timedOut;
    timedOut.times = -1;
    timedOut.hostStatus = 0x03; // DID_TIME_OUT with a GOOD status byte
    Fault once = check;
    once.times = 1;
    std::vector<Row> rows = {
        {"TUR check", 0x00, check, [&] { return rondel.TestUnitReady(fd, dev); }, 1, 4},
        {"TUR busy", 0x00, busy, [&] { return rondel.TestUnitReady(fd, dev); }, 4, 4},
        {"TUR refused", 0x00, refused, [&] { return rondel.TestUnitReady(fd, dev); }, 407, 4},
        {"TUR timed out", 0x00, timedOut, [&] { return rondel.TestUnitReady(fd, dev); }, 407, 4},
        {"TUR once", 0x00, once, [&] { return rondel.TestUnitReady(fd, dev); }, 0, 2},
        {"move check", 0xA5, check, [&] { return rondel.MoveMedia(fd, dev, &slot, &other); }, 1, 4},
        {"slots refused", 0xB8, refused,
         [&] { return rondel.FindInvenSlots(fd, dev, test, 0x1000, 256); }, 407, 4},
        {"init check", 0x07, check, [&] { return rondel.InitInventory(fd, dev); }, 1, 4},
        {"reserve busy", 0x16, busy, [&] { return rondel.Reserve_Release(fd, dev, true); }, 4, 4},
    };
    for (Row& row : rows)
    {
        bus().clearFaults();
        bus().clearCommands();
        // The rows hold copies of shared faults, so the opcode is set on the copy. Limiting the
        // fault to one opcode lets the three TEST UNIT READY commands ahead of 0x07 pass.
        row.fault.opcode = row.opcode;
        bus().addFault(row.fault);
        EXPECT_EQ(row.result, row.call()) << row.name;
        EXPECT_EQ(row.sent, libraryCommands(row.opcode).size()) << row.name;
    }
    EXPECT_EQ(nullptr, test->emptyList) << "failed inventory requests add nothing";
}

// LUN 1 starts with the ten-byte RESERVE 0x56 and LUN 0 with the six-byte 0x16. When the library
// rejects the opcode, the other form follows at once and the first is not repeated. In the last
// row 0x16 goes once, then 0x56 four times, and CHECK CONDITION comes back as 1.
TEST_F(RondelTest, ReserveFormSwitchOnInvalidOpcode)
{
    build(4, 1);
    struct Row
    {
        int lun;
        bool six;
        bool ten;
        std::vector<int> opcodes;
        int result;
    } rows[] = {
        {1, true, true, {0x56}, 0},
        {0, true, true, {0x16}, 0},
        {1, true, false, {0x56, 0x16}, 0},
        {0, false, true, {0x16, 0x56}, 0},
        // Switched once only: the second form is tried four times and its status kept.
        {0, false, false, {0x16, 0x56, 0x56, 0x56, 0x56}, 1},
    };
    for (const Row& row : rows)
    {
        // The LUN changes between rows, so the old node has to go and the device list has to be
        // emptied, or no new scan would find the new address.
        bus().reset();
        InitVornDiagDLL();
        library->setReserveForms(row.six, row.ten);
        open(row.lun);
        EXPECT_EQ(row.result, rondel.Reserve_Release(fd, dev, true)) << "lun " << row.lun;
        std::vector<int> sent;
        for (const LoggedCommand& c : bus().commands())
        {
            sent.push_back(c.opcode());
        }
        EXPECT_EQ(row.opcodes, sent) << "lun " << row.lun;
        // Released by hand because the next round opens again; -1 and null tell TearDown() that
        // nothing is left to release.
        bus().close(fd);
        fd = -1;
        FreeTestRecord(test);
        test = nullptr;
    }
}

// Status 0x18 comes back as 12. It carries no sense data that could name an invalid opcode, so the
// six-byte form is tried four times and the ten-byte form is never sent.
TEST_F(RondelTest, ReservationConflictIsNotAFormProblem)
{
    build(4, 1);
    library->setReservedByOther(true);
    open();
    EXPECT_EQ(STATUS_RESERVATION_CONFLICT >> 1, rondel.Reserve_Release(fd, dev, true));
    EXPECT_EQ(4u, libraryCommands(0x16).size());
    EXPECT_TRUE(libraryCommands(0x56).empty());
}

// CONDITION MET, status 0x04, comes back as 2 and makes UnloadTapeFromDrive() start over, at most
// five times. Each round has its own four tries, so a drive that keeps answering this way sees 6 *
// 4 = 24 commands.
TEST_F(RondelTest, UnloadRepeatsOnConditionMet)
{
    build(4, 1, 1, 1, {true});
    open();
    const KELDDev_struct* drive = nullptr;
    for (const KELDDev_struct* d = gpKELDDevFirst; d != nullptr; d = d->next)
    {
        drive = d->sgIndex == 5 ? d : drive;
    }
    ASSERT_NE(nullptr, drive);
    driveDevices[0]->setUnloadConditionMet(1000);
    EXPECT_EQ(2, rondel.UnloadTapeFromDrive(drive));
    EXPECT_EQ(24u, bus().commandsTo("/dev/sg5").size()); // the call and five repeats
    EXPECT_EQ(0, rondel.repeatDepth());
    EXPECT_EQ(0, bus().openDescriptors() - 1) << "only the changer's node stays open";

    bus().clearCommands();
    // Four answers use up the first round; the fifth falls in the first repeat, whose second try
    // succeeds, hence six commands.
    driveDevices[0]->setUnloadConditionMet(5);
    EXPECT_EQ(0, rondel.UnloadTapeFromDrive(drive));
    EXPECT_EQ(6u, bus().commandsTo("/dev/sg5").size());
    EXPECT_FALSE(driveDevices[0]->loaded());
    EXPECT_EQ(0, rondel.repeatDepth());
}

// The bus has no node /dev/sg77, so there is nothing to send a command to. The result is the same
// 407 as for a refused request.
TEST_F(RondelTest, DriveCommandsOnAMissingNodeGive407)
{
    build(4, 1);
    open();
    KELDDev_struct ghost{};
    ghost.sgIndex = 77;
    EXPECT_EQ(407, rondel.UnloadTapeFromDrive(&ghost));
    EXPECT_EQ(407, rondel.AllowMediumRemovalFromDrive(&ghost));
}

// The library refuses to take a cartridge from a drive that is still threaded, so the move can
// succeed only if the unload reaches /dev/sg5 first.
TEST_F(RondelTest, MovingFromADriveUnloadsItFirst)
{
    build(4, 1, 1, 1, {true});
    open();
    test->testId = 9;
    ASSERT_EQ(0, rondel.FindInvenDrives(fd, dev, test));
    ASSERT_NE(nullptr, test->driveList);
    KELDElement_struct slot{};
    slot.address = 0x1003;
    slot.type = KELD_ELEMENT_SLOT;
    EXPECT_EQ(0, rondel.MoveMedia(fd, dev, test->driveList, &slot));
    ASSERT_EQ(1u, bus().commandsTo("/dev/sg5").size());
    EXPECT_EQ(0x1B, bus().commandsTo("/dev/sg5")[0].opcode());
    EXPECT_EQ("DRV0L6", library->element(0x1003).tag);
}

// Drives are looked for from 0x0100 and, when that brings none, from 0x0200. Exactly two requests
// are expected, so the first start is not tried four times as other failing commands are.
TEST_F(RondelTest, DrivesAt0200AreFoundWithinOneCall)
{
    Element picker;
    picker.kind = ElementKind::Picker;
    picker.address = 1;
    library->addElement(picker);
    library->addSlots(0x1000, 4, {"A"});
    for (int i = 0; i < 3; ++i)
    {
        Element d;
        d.kind = ElementKind::Drive;
        d.address = 0x200 + i;
        d.target = i == 2 ? 255 : 5 + i;
        d.lun = 1;
        d.luValid = i == 1;
        d.idValid = i != 0;
        library->addElement(d);
    }
    library->setStrictStart(true);
    open();
    EXPECT_EQ(0, rondel.FindInvenDrives(fd, dev, test));
    std::vector<LoggedCommand> log = libraryCommands(0xB8);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(0x01, log[0].cdb[2]);
    EXPECT_EQ(0x02, log[1].cdb[2]);
    EXPECT_EQ(0x00, log[1].cdb[3]);
    // Target 255 is dropped; the list runs newest first.
    ASSERT_EQ(2u, ElementListLength(test->driveList));
    const KELDElement_struct* second = test->driveList;
    const KELDElement_struct* first = second->next;
    EXPECT_EQ(0x200, first->address);
    EXPECT_EQ(5, first->driveTarget);
    // Kept although its ID bit is clear, while the third was dropped with its bit set: the target
    // value of 255 decides, not the bit.
    EXPECT_EQ(0, first->driveIdValid);
    EXPECT_EQ(0x201, second->address);
    EXPECT_EQ(1, second->driveIdValid);
    EXPECT_EQ(1, second->driveLun);
}

// Only the count in the header is raised; the descriptors behind it stay as they were. 600
// descriptors of 52 bytes would take 31200 bytes, more than the 16276-byte buffer holds. The calls
// give 4 and add nothing to their lists.
TEST_F(RondelTest, TooManyReportedElementsGive4)
{
    build(4, 1);
    // A library that claims 600 drives in its header.
    struct Liar : Device
    {
        std::shared_ptr<Device> inner;
        Reply execute(const Command& c) override
        {
            Reply r = inner->execute(c);
            if (c.opcode() == 0xB8 && r.dataIn.size() >= 8)
            {
                putBe(r.dataIn, 2, 600, 2);
            }
            return r;
        }
    };
    auto device = std::make_shared<Liar>();
    device->inner = library;
    attach(device);
    dev = FindDev(deviceNumber());
    ASSERT_NE(nullptr, dev);
    fd = OpenPort(LIBRARY_SG);
    test = static_cast<KELDTest_struct*>(std::calloc(1, sizeof(KELDTest_struct)));
    EXPECT_EQ(4, rondel.FindInvenDrives(fd, dev, test));
    EXPECT_EQ(4, rondel.FindInvenPickers(fd, dev, test));
    EXPECT_EQ(nullptr, test->driveList);
    EXPECT_EQ(nullptr, test->pickerList);
}

// A null tag asks whether the location is empty, any other tag whether it is full with exactly
// this label. A request that fails gives false too, as 0x7777 shows, and is not taken for an empty
// location.
TEST_F(RondelTest, CheckALocationWantsTheStateAsked)
{
    build(4, 2);
    open();
    uint8_t tag[36] = {};
    std::string t = tagOf(0);
    std::memcpy(tag, t.data(), t.size());
    std::memset(tag + t.size(), ' ', 32 - t.size());
    EXPECT_TRUE(rondel.CheckALocation(fd, dev, 0x1000, tag));
    EXPECT_FALSE(rondel.CheckALocation(fd, dev, 0x1000, nullptr)) << "full, not empty";
    EXPECT_FALSE(rondel.CheckALocation(fd, dev, 0x1001, tag)) << "another label";
    // Flips the lowest bit of the fourth character, which turns the 1 of VOL100L6 into a 0.
    tag[3] ^= 1;
    EXPECT_FALSE(rondel.CheckALocation(fd, dev, 0x1000, tag)) << "one byte differs";
    EXPECT_TRUE(rondel.CheckALocation(fd, dev, 0x1003, nullptr));
    EXPECT_FALSE(rondel.CheckALocation(fd, dev, 0x1003, tag)) << "empty fails the label check";
    EXPECT_FALSE(rondel.CheckALocation(fd, dev, 0x7777, nullptr)) << "unknown element";
}

// InitInventory() still succeeds for a j460 and still sends its three TEST UNIT READY commands,
// but 0x07 is left out.
TEST_F(RondelTest, InitInventorySkipsTheCommandForJClasses)
{
    library = std::make_shared<SimLibrary>("Rondel j460");
    build(4, 1);
    open();
    EXPECT_EQ(MODEL_CLASS_J460, dev->modelClass);
    EXPECT_EQ(0, rondel.InitInventory(fd, dev));
    EXPECT_EQ((std::vector<Bytes>{TUR, TUR, TUR}), cdbs());
}

TEST_F(RondelTest, InitInventoryControlByteByClass)
{
    library = std::make_shared<SimLibrary>("Rondel M60");
    build(4, 1);
    open();
    EXPECT_EQ(0, rondel.InitInventory(fd, dev));
    std::vector<LoggedCommand> init = libraryCommands(0x07);
    ASSERT_EQ(1u, init.size());
    EXPECT_EQ(0x00, init[0].cdb[5]);
}

// GoogleTest takes only letters, digits and underscores in a parameter's test name, so the printed
// form with its space cannot serve here.
std::string nameOf(BeyondLast answer)
{
    return answer == BeyondLast::InvalidAddress ? "InvalidAddress" : "NoElements";
}

class SlotWindows : public RondelTest, public ::testing::WithParamInterface<BeyondLast>
{
};

// 300 slots need windows of 256 at 0x1000 and 0x1100, which bring 256 and 44. The counts must be
// the same for both answers; what differs is how the search ends. An error after slots have been
// found ends it, while an empty answer does not.
TEST_P(SlotWindows, ThreeHundredSlotsEitherAnswer)
{
    build(300, 250, 2, 2);
    library->setBeyondLast(GetParam());
    open();
    ASSERT_TRUE(rondel.LoadElementGlobals(fd, dev, test));
    EXPECT_EQ(300, test->slots);
    EXPECT_EQ(250, test->fullSlots);
    EXPECT_EQ(2, test->mailboxes);
    EXPECT_EQ(2, test->drives);
    EXPECT_EQ(1, test->pickers);
    EXPECT_EQ(256, library->largestReport());
    std::vector<LoggedCommand> slots;
    for (const LoggedCommand& c : libraryCommands(0xB8))
    {
        if ((c.cdb[1] & 0x0F) == 2)
        {
            slots.push_back(c);
            unsigned start = (unsigned{c.cdb[2]} << 8) | c.cdb[3];
            EXPECT_EQ(0u, start % 256);
            EXPECT_GE(start, 0x1000u);
        }
    }
    if (GetParam() == BeyondLast::InvalidAddress)
    {
        ASSERT_EQ(6u, slots.size()); // two windows, then four tries of the third
        EXPECT_EQ(0x12, slots[5].cdb[2]);
    }
    else
    {
        // Every window up to the last 16-bit start address.
        ASSERT_EQ(240u, slots.size());
        // Start addresses 0x1000 to 0xFF00 in steps of 0x100 make 0xFF - 0x10 + 1 = 240 windows;
        // one more step would not fit in 16 bits.
        EXPECT_EQ(0xFF, slots.back().cdb[2]);
    }
    // Only the transferred bytes counted: the library cut its answers to the allocation.
    EXPECT_EQ(16276 - (16 + 52 * 256), slots[0].resid);
    EXPECT_EQ(16276 - (16 + 52 * 44), slots[1].resid);
}

INSTANTIATE_TEST_SUITE_P(BeyondTheLastSlot, SlotWindows,
                         ::testing::Values(BeyondLast::InvalidAddress, BeyondLast::NoElements),
                         [](const ::testing::TestParamInfo<BeyondLast>& info)
                         { return nameOf(info.param); });

// The header promises ten elements, but 16 + 156 + 30 = 202 bytes arrive. The three whole
// descriptors count and the 30 bytes of the fourth are dropped. All slots are full, so an entry in
// the empty list could not be a real one.
TEST_F(RondelTest, OnlyTheBytesThatArrivedAreRead)
{
    build(10, 10);
    open();
    // The library answers ten descriptors, but only three and a part reach the host.
    Fault shortTransfer;
    shortTransfer.opcode = 0xB8;
    shortTransfer.transfer = 16 + 52 * 3 + 30;
    shortTransfer.deviceExecutes = true;
    bus().addFault(shortTransfer);
    ASSERT_EQ(0, rondel.FindInvenSlots(fd, dev, test, 0x1000, 256));
    std::vector<LoggedCommand> log = libraryCommands(0xB8);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(16276 - (16 + 52 * 3 + 30), log[0].resid);
    EXPECT_EQ(3u, ElementListLength(test->fullList));
    EXPECT_EQ(nullptr, test->emptyList);
}

TEST_F(RondelTest, AFailedTryLeavesNothingBehind)
{
    build(10, 10);
    open();
    // The first try delivers all ten descriptors but ends with a CHECK CONDITION; the second
    // delivers only the header and two of them. The ten of the first try must not show.
    Fault first;
    first.opcode = 0xB8;
    first.sense = fixedSense(SK_UNIT_ATTENTION, 0x28, 0x00);
    first.deviceExecutes = true;
    Fault second;
    second.opcode = 0xB8;
    second.transfer = 16 + 52 * 2;
    second.deviceExecutes = true;
    bus().addFault(first);
    bus().addFault(second);
    ASSERT_EQ(0, rondel.FindInvenSlots(fd, dev, test, 0x1000, 256));
    std::vector<LoggedCommand> log = libraryCommands(0xB8);
    ASSERT_EQ(2u, log.size());
    // Ten would mean that bytes of the first try were read again, and twelve that its elements had
    // been added before the retry.
    EXPECT_EQ(2u, ElementListLength(test->fullList));
}

// A failing window ends the search only once slots have been found; here the windows below 0x2000
// bring none and the search goes on. Having no mailboxes does not make the inventory fail, unlike
// having no drives.
TEST_F(RondelTest, SlotsAt2000AfterTheFirstWindowFails)
{
    Element picker;
    picker.kind = ElementKind::Picker;
    picker.address = 1;
    library->addElement(picker);
    library->addSlots(0x2000, 5, {"A", "B"});
    Element d;
    d.kind = ElementKind::Drive;
    d.address = 0x100;
    d.target = 5;
    library->addElement(d);
    library->setStrictStart(true);
    open();
    ASSERT_TRUE(rondel.LoadElementGlobals(fd, dev, test));
    EXPECT_EQ(5, test->slots);
    EXPECT_EQ(2, test->fullSlots);
    EXPECT_EQ(0, test->mailboxes);
}

// An inventory without drives is started over, each pass with its own 0x07, and gives false after
// the third. The counts must not add up over the passes, so ten slots stay 10 and do not become
// 30.
TEST_F(RondelTest, NoDrivesMeansThreePassesAndFalse)
{
    build(10, 3, 2, 0);
    open();
    EXPECT_FALSE(rondel.LoadElementGlobals(fd, dev, test));
    EXPECT_EQ(3u, libraryCommands(0x07).size());
    EXPECT_EQ(10, test->slots) << "the last pass is published, once";
    EXPECT_EQ(0, test->drives);
}

// Test id 8 puts slots, mailboxes and drives together in inventoryList, 6 + 2 + 2 = 10 entries,
// and leaves the separate lists null. Pickers are neither listed nor counted.
TEST_F(RondelTest, InventorySubTestKeepsOneListWithoutPickers)
{
    build(6, 2, 2, 2, {true});
    open();
    test->testId = 8;
    ASSERT_TRUE(rondel.LoadElementGlobals(fd, dev, test));
    EXPECT_EQ(10u, ElementListLength(test->inventoryList));
    EXPECT_EQ(nullptr, test->pickerList);
    EXPECT_EQ(nullptr, test->driveList);
    EXPECT_EQ(nullptr, test->fullList);
    EXPECT_EQ(0, test->pickers);
    EXPECT_EQ(1, test->fullDrives);
}

// Requests that the inventory depends on are made to fail in turn, and each has to turn the result
// to false. They are sent in the order drives, pickers, slots, mailboxes.
TEST_F(RondelTest, AFailingRequestEndsTheInventory)
{
    build(6, 2);
    open();
    struct Row
    {
        int opcode;
        int typeCode;
    } rows[] = {{0x07, -1}, {0xB8, 4}, {0xB8, 1}, {0xB8, 3}};
    for (const Row& row : rows)
    {
        // The fault of the row before never runs out, so it has to be removed or it would hit this
        // row's earlier requests.
        bus().clearFaults();
        Fault f;
        f.opcode = row.opcode;
        f.times = -1;
        f.sense = fixedSense(SK_HARDWARE_ERROR, 0x40, 0);
        if (row.typeCode >= 0)
        {
            // Skip the requests before the one of this element type.
            int before = row.typeCode == 4 ? 0 : row.typeCode == 1 ? 1 : 2;
            f.skip = before;
            if (row.typeCode == 3)
            {
                // Drives, pickers and the first slot window pass; the second window fails,
                // which only ends the windows; then the mailboxes fail.
                f.skip = 3;
            }
        }
        bus().addFault(f);
        EXPECT_FALSE(rondel.LoadElementGlobals(fd, dev, test)) << row.opcode << "/" << row.typeCode;
    }
}

} // namespace
} // namespace changertest
