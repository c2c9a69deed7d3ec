// ScsiTarget over the simulated bus: open by name and by search, identification, and the
// mapping of the driver's answers onto command outcomes.
#include "ScsiTarget.h"
#include "ScsiCommands.h"
#include "TapeTestSupport.h"
#include "tapesim/LtoDrive.h"

#include <cerrno>

namespace
{

using TapeSim::bus;
using TapeSim::LtoDrive;

// The fixture keeps no state of its own. Drives are placed on the bus that bus() returns, and the
// tests judge a ScsiTarget by what it returns, by the opens and commands that bus recorded, and by
// the log lines.
class ScsiTargetTest : public TapeTest::TapeTestBase
{
protected:
    // Puts a drive behind /dev/sg<index>. The address is host, bus, target, LUN in that order, so
    // {2, 0, 5, 1} is host 2, bus 0, target 5, LUN 1. The drive is returned so that a test can
    // change it while a target has it open.
    std::shared_ptr<LtoDrive> addDrive(int index, TapeSim::ScsiAddress address,
                                       LtoDrive::Identity identity = {})
    {
        auto drive = std::make_shared<LtoDrive>(identity);
        // Inserting the cartridge leaves a unit attention pending, which the first TEST UNIT READY
        // collects.
        drive->insertCartridge();
        // The low five bits of the peripheral byte are the device type and the upper three the
        // qualifier, so 0x21 is registered as type 1 while the INQUIRY data keeps the whole byte.
        bus().addGeneric(index, address, identity.peripheral & 0x1F, drive);
        return drive;
    }
    // Gives the paths in the order they were opened. Failed attempts and repeated opens of one
    // node are included, which lets the search test check the exact sequence of probes.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> paths;
        for (const auto& o : bus().opens())
            paths.push_back(o.path);
        return paths;
    }
};

// With a node name given, the four numbers passed to openDevice do not select anything: they are
// all 0 here, yet the target ends up with the address 2-0-5-1 that belongs to the node.
TEST_F(ScsiTargetTest, OpenByNameReadsTheIdentification)
{
    LtoDrive::Identity id;
    id.vendor = "VORN";
    id.product = "ULTRIUM-HH2";
    id.revision = "A1B2";
    id.serial = "SN0042";
    id.byte6 = 0x31;
    id.byte7 = 0x22;
    addDrive(4, {2, 0, 5, 1}, id);
    ScsiTarget target;
    ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg4"), CMD_OK);
    EXPECT_TRUE(target.isOpened());
    EXPECT_STREQ(target.getDriverName(), "/dev/sg4");
    EXPECT_EQ(target.getHostAdapterId(), 2);
    EXPECT_EQ(target.getBusNumber(), 0);
    EXPECT_EQ(target.getTargetId(), 5u);
    EXPECT_EQ(target.getLun(), 1u);
    EXPECT_EQ(target.getDeviceTyp(), 0x01);
    EXPECT_STREQ(target.getVendorName(), "VORN    "); // the field's trailing blanks stay
    EXPECT_STREQ(target.getModelName(), "ULTRIUM-HH2     ");
    EXPECT_STREQ(target.getFirmwareVersion(), "A1B2");
    EXPECT_STREQ(target.getSerialNumber(), "SN0042");
    EXPECT_EQ(target.getInquiryByte6(), 0x31);
    EXPECT_EQ(target.getInquiryByte7(), 0x22);
    EXPECT_TRUE(target.isInquiryDataSet());

    // The allocation length is the fifth byte of each INQUIRY: 0x24 asks for the 36 standard
    // bytes, and 0x1E asks for 30 bytes of page 0x80, a 4-byte header plus up to 26 serial number
    // characters.
    std::vector<std::string> ops;
    for (const auto& c : bus().commands())
        ops.push_back(TapeTest::hex(c.cdb));
    // The cartridge's unit attention answers the TEST UNIT READY; it decides nothing.
    EXPECT_EQ(ops, (std::vector<std::string>{"00 00 00 00 00 00", "12 00 00 00 24 00",
                                             "12 01 80 00 1E 00"}));
    auto messages = logMessages();
    std::vector<std::string> expected = {
        "SCSI0019D ScsiTarget::Opened /dev/sg4 ",
        "SCSI0005D retrieveInitialInquiryData() TUR",
    };
    // The first two messages and the last one are tied to their positions; those in between are
    // looked up by content, so their order is left open.
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ(messages[0], expected[0]);
    EXPECT_EQ(messages[1], expected[1]);
    EXPECT_TRUE(logHas("SCSI0005D retrieveInitialInquiryData() after TUR 2"));
    EXPECT_TRUE(logHas("SCSI0005D retrieveInitialInquiryData() Inquiry passed"));
    EXPECT_TRUE(logHas("SCSI0005B Standard Inquiry Page 0x00 (36 bytes):"));
    EXPECT_TRUE(logHas("SCSI0005B Inquiry Data 0x80 (30 bytes):"));
    EXPECT_TRUE(logHas("SCSI0005D ScsiTarget::open Inquiry cmd OK [VORN    -ULTRIUM-HH2     ]"));
    EXPECT_EQ(messages.back(), "SCSI0005D retrieveInitialInquiryData() returned CMD_OK");
    target.closeDevice();
    EXPECT_FALSE(target.isOpened());
    EXPECT_EQ(bus().openDescriptors(), 0);
}

// Without arguments openDevice relies on what the object already knows. A fresh target has neither
// name nor address and is refused before any node is touched, while one that was opened earlier
// can find its node again.
TEST_F(ScsiTargetTest, OpenWithoutAddressOrTwice)
{
    addDrive(0, {0, 0, 3, 0});
    ScsiTarget fresh;
    EXPECT_EQ(fresh.openDevice(), CMD_INVALID_ADDRESS);
    EXPECT_TRUE(bus().opens().empty());

    ScsiTarget target;
    ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
    // Comparing against the count after the first open keeps the check independent of how many
    // opens that first call needed.
    auto before = bus().opens().size();
    EXPECT_EQ(target.openDevice(), CMD_OK); // already open: not opened again
    EXPECT_EQ(bus().opens().size(), before);

    // Reopened after a close: the identification is read once, only the TEST UNIT READY
    // is repeated.
    target.closeDevice();
    // Drops the commands of the first identification so that what is counted below belongs to the
    // reopening alone.
    bus().clearCommands();
    EXPECT_EQ(target.openDevice(), CMD_OK);
    auto commands = bus().commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].opcode(), 0x00);
    EXPECT_TRUE(logHas("SCSI0005D retrieveInitialInquiryData() Inquiry Data are already set"));
    target.closeDevice();
}

// An empty name makes openDevice search by address. Its arguments run host, target, bus, LUN,
// unlike the drive's address, so (1, 6, 2, 0) looks for the drive at {1, 2, 6, 0}. Nodes 3 and 5
// both have that address, and the lower one wins.
TEST_F(ScsiTargetTest, SearchOpensOnlyExistingNodesAndStopsAtTheMatch)
{
    addDrive(0, {0, 0, 1, 0});
    addDrive(3, {1, 2, 6, 0});
    addDrive(5, {1, 2, 6, 0});
    ScsiTarget target;
    ASSERT_EQ(target.openDevice(1, 6, 2, 0, ""), CMD_OK);
    EXPECT_STREQ(target.getDriverName(), "/dev/sg3");
    auto paths = opened();
    // The matching node appears twice: once when the search probes it, and once more when it is
    // opened for use. Nodes 1 and 2 do not exist but are listed because the attempts are recorded
    // too.
    std::vector<std::string> expected = {"/dev/sg0", "/dev/sg1", "/dev/sg2", "/dev/sg3",
                                         "/dev/sg3"};
    EXPECT_EQ(paths, expected);
    EXPECT_FALSE(bus().exists("/dev/sg1")); // nothing was created on the way
    auto messages = logMessages();
    ASSERT_GE(messages.size(), 8u);
    EXPECT_EQ(messages[0], "SCSI0019D ScsiTarget::Request for 1-2-6-0");
    EXPECT_EQ(messages[1], "SCSI0019D ScsiTarget::Opened /dev/sg0 passed");
    EXPECT_EQ(messages[2], "SCSI0019D ScsiTarget::Opened /dev/sg0 0-0-1-0");
    // Each pair is the requested value followed by the one found, in the order host, bus, target,
    // LUN: host 1 was wanted and 0 found, bus 2 and 0, target 6 and 1, LUN 0 and 0.
    EXPECT_EQ(messages[3],
              "SCSI0019D ScsiTarget::Opened /dev/sg0 (1-0) (2-0) (6-1) (0-0) mismatch");
    EXPECT_EQ(messages[4], "SCSI0019D ScsiTarget::Opened /dev/sg1 FAILED");
    EXPECT_EQ(messages[5], "SCSI0019D ScsiTarget::Opened /dev/sg2 FAILED");
    EXPECT_EQ(messages[6], "SCSI0019D ScsiTarget::Opened /dev/sg3 passed");
    EXPECT_EQ(messages[7], "SCSI0019D ScsiTarget::Opened /dev/sg3 1-2-6-0");
    EXPECT_EQ(messages[8], "SCSI0019D ScsiTarget::Opened /dev/sg3 (1-1) (2-2) (6-6) (0-0) got it");
    EXPECT_EQ(messages[9], "SCSI0019D ScsiTarget::Opened  "); // the name the caller gave
    target.closeDevice();
    EXPECT_EQ(bus().openDescriptors(), 0);
}

// The search tries /dev/sg0 to /dev/sg254, 255 nodes in all. The drive on node 255 has the wanted
// address but is not reached, so the call fails, and the handle and driver name stay as in a
// target that has no device.
TEST_F(ScsiTargetTest, SearchWithoutAMatchFailsAndLeavesNothingOpen)
{
    addDrive(0, {0, 0, 1, 0});
    addDrive(255, {0, 0, 9, 0}); // beyond the search
    ScsiTarget target;
    EXPECT_EQ(target.openDevice(0, 9, 0, 0, ""), CMD_FAILED);
    EXPECT_FALSE(target.isOpened());
    EXPECT_EQ(target.getDeviceHandle(), -1);
    EXPECT_STREQ(target.getDriverName(), "");
    EXPECT_EQ(bus().openDescriptors(), 0);
    auto paths = opened();
    ASSERT_EQ(paths.size(), 255u);
    EXPECT_EQ(paths.back(), "/dev/sg254");
    EXPECT_FALSE(bus().exists("/dev/sg7"));
}

// Three stages at which an open can fail: opening the node, asking the driver for the address, and
// the INQUIRY. Each gives CMD_FAILED, and by the end no descriptor may be left over from the later
// two, where the node had already been opened.
TEST_F(ScsiTargetTest, OpenFailures)
{
    // A node that does not open.
    ScsiTarget missing;
    EXPECT_EQ(missing.openDevice(0, 0, 0, 0, "/dev/sg9"), CMD_FAILED);
    EXPECT_EQ(missing.getDeviceHandle(), -1);

    // A node that opens but is no generic-driver node.
    TapeSim::NodeSpec disk;
    disk.path = "/dev/sda";
    disk.kind = TapeSim::NodeKind::Disk;
    bus().addNode(disk);
    ScsiTarget notSg;
    EXPECT_EQ(notSg.openDevice(0, 0, 0, 0, "/dev/sda"), CMD_FAILED);
    EXPECT_FALSE(notSg.isOpened());
    EXPECT_TRUE(logHas("SCSI0019D ScsiTarget::SG_GET_SCSI_ID failed ret: -1 "));

    // INQUIRY fails: the node is closed again.
    addDrive(1, {0, 0, 2, 0});
    TapeSim::Fault f;
    // Limiting the fault to opcode 0x12 lets the TEST UNIT READY that precedes the INQUIRY take
    // its normal course.
    f.opcode = 0x12;
    f.sense = TapeSim::fixedSense(TapeSim::SK_HARDWARE_ERROR, 0x44, 0);
    bus().addFault(f);
    ScsiTarget mute;
    EXPECT_EQ(mute.openDevice(0, 0, 0, 0, "/dev/sg1"), CMD_FAILED);
    EXPECT_FALSE(mute.isOpened());
    EXPECT_FALSE(mute.isInquiryDataSet());
    EXPECT_TRUE(logHas("SCSI0005D ScsiTarget::open Inquiry cmd failed: (0-2-0)"));
    EXPECT_EQ(bus().openDescriptors(), 0);
}

// Page 0x80 is requested for peripheral bytes 0x01 and 0x08 but not for 0x05 or 0x21. Failing to
// get a serial number does not fail the open; the serial number is then an empty string.
TEST_F(ScsiTargetTest, SerialNumberLengths)
{
    struct Case
    {
        // The 40-character serial comes back as 26, since the 30 bytes requested include the
        // 4-byte page header. Blanks around a shorter one are kept.
        std::string serial;
        bool page80;
        std::uint8_t peripheral;
        std::string expected;
        // Whether page 0x80 is expected to be requested at all. This separates a drive that was
        // asked and has no such page from one that was never asked, as both end with an empty
        // serial number.
        bool asked;
    } cases[] = {
        {std::string(40, 'S'), true, 0x01, std::string(26, 'S'), true},
        {"0123456789", true, 0x01, "0123456789", true},
        {"  PADDED  ", true, 0x08, "  PADDED  ", true},
        {"ABC", false, 0x01, "", true},
        {"ABC", true, 0x05, "", false},
        {"ABC", true, 0x21, "", false}, // the whole byte counts: qualifier 1, type 1
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // Clears the previous round's drive and command log; otherwise an earlier request for page
        // 0x80 would count as one made in this round.
        bus().reset();
        LtoDrive::Identity id;
        id.serial = c.serial;
        id.page80 = c.page80;
        id.peripheral = c.peripheral;
        addDrive(index, {0, 0, index, 0}, id);
        ScsiTarget target;
        std::string path = "/dev/sg" + std::to_string(index);
        ASSERT_EQ(target.openDevice(0, 0, 0, 0, path.c_str()), CMD_OK) << c.serial;
        EXPECT_EQ(target.getSerialNumber(), c.expected) << c.serial;
        EXPECT_EQ(target.getDeviceTyp(), c.peripheral);
        bool asked = false;
        for (const auto& cmd : bus().commands())
            asked = asked || (cmd.opcode() == 0x12 && cmd.cdb[2] == 0x80);
        EXPECT_EQ(asked, c.asked) << c.serial;
        target.closeDevice();
        ++index;
    }
}

// The outcome is both returned and stored in the command object, and the command is stopped before
// it reaches the bus.
TEST_F(ScsiTargetTest, ExecutionOnAClosedTarget)
{
    ScsiTarget target;
    ScsiCmdTestUnitReady tur;
    EXPECT_EQ(target.scsiExecCDB(tur), CMD_INVALID_HANDLE);
    EXPECT_EQ(tur.getExecutionStatus(), CMD_INVALID_HANDLE);
    EXPECT_TRUE(bus().commands().empty());
    EXPECT_TRUE(logHas("SCSI0019E ScsiTarget::scsiExecCDB, invalid device handle on cmd 00h"));
}

// Version 3 of the sg interface starts at driver number 30000, so 29999 is the highest number that
// must be refused. A drive is attached to the node, so the empty command log shows that the
// refusal comes before anything is sent to it.
TEST_F(ScsiTargetTest, OldOrMissingDriver)
{
    TapeSim::NodeSpec old;
    old.path = "/dev/sg0";
    old.sgVersion = 29999;
    old.device = std::make_shared<LtoDrive>();
    bus().addNode(old);
    ScsiTarget target;
    target.openDevice(0, 0, 0, 0, "/dev/sg0"); // identification fails the same way
    EXPECT_FALSE(target.isOpened());
    EXPECT_TRUE(logHas("SCSI0019E sg_turs: Device isn't a sg device (or the sg driver is old)"));
    EXPECT_TRUE(bus().commands().empty());
    EXPECT_EQ(bus().openDescriptors(), 0);
}

// Starts each test with an open target whose identification is over. The TEST UNIT READY sent
// during the open has already collected the cartridge's unit attention, so a later one succeeds
// unless the test provokes something else.
class StatusMappingTest : public ScsiTargetTest
{
protected:
    void SetUp() override
    {
        ScsiTargetTest::SetUp();
        drive = addDrive(0, {0, 0, 1, 0});
        // A fatal failure here makes GoogleTest skip the test body, so the tests may rely on the
        // target being open.
        ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
        // Removes the identification commands, so the first entry a test finds in the command log
        // is its own.
        bus().clearCommands();
    }
    void TearDown() override
    {
        // The target is closed before the base class tears down what lies beneath it.
        target.closeDevice();
        ScsiTargetTest::TearDown();
    }
    std::shared_ptr<LtoDrive> drive;
    ScsiTarget target;
};

// Sends one TEST UNIT READY per injected fault and checks how the SCSI status, host status and
// driver status are translated into the result and the fields of the command object.
TEST_F(StatusMappingTest, InjectedStatusesTable)
{
    struct Case
    {
        const char* what;
        TapeSim::Fault fault;
        ReturnCode result;
        // Expected values after translation. The target column is the SCSI status byte, passed on
        // unchanged; the host column is ScsiTarget's own numbering, not the injected number.
        std::uint8_t target, host;
        bool timeout;
        // Compared with getAdditionalFailureCode(), which carries the driver status on unchanged,
        // for example 6 for a driver time-out.
        std::uint32_t driver;
        const char* extraLog; // a translation line, or null
    };
    auto host = [](std::uint8_t h)
    {
        TapeSim::Fault f;
        f.hostStatus = h;
        return f;
    };
    auto driverStatus = [](std::uint8_t d)
    {
        TapeSim::Fault f;
        f.driverStatus = d;
        return f;
    };
    TapeSim::Fault busy;
    busy.status = TapeSim::STATUS_BUSY;
    TapeSim::Fault check;
    check.sense = TapeSim::fixedSense(TapeSim::SK_MEDIUM_ERROR, 0x11, 0x00);
    TapeSim::Fault timedOut;
    // The delay equals the limit exactly, and reaching the limit already counts as a time-out.
    timedOut.delay = std::chrono::milliseconds(30000); // TEST UNIT READY allows 30 s
    // Different causes can share a host code: 1 and 4 both become 1, and 9 and 14 both become 12
    // with an error line. A time-out sets host code 5 and the time-out flag whether it was
    // reported as host status 3, as driver status 6 or by the command running too long. The check
    // condition row expects driver status 8, with which Linux marks that sense data is present.
    const Case cases[] = {
        {"good", host(0), CMD_OK, 0, 0, false, 0, nullptr},
        {"no connect", host(1), CMD_FAILED, 0, 1, false, 0, nullptr},
        {"bus busy", host(2), CMD_FAILED, 0, 10, false, 0, nullptr},
        {"host time-out", host(3), CMD_FAILED, 0, 5, true, 0, nullptr},
        {"bad target", host(4), CMD_FAILED, 0, 1, false, 0, nullptr},
        {"abort", host(5), CMD_FAILED, 0, 11, false, 0, nullptr},
        {"parity", host(6), CMD_FAILED, 0, 8, false, 0, nullptr},
        {"error", host(7), CMD_FAILED, 0, 2, false, 0,
         "SCSI0019W Translate Host Adapter Status:7 was mapped to SCSI_HOST_STATUS_DO_DU!"},
        {"reset", host(8), CMD_FAILED, 0, 7, false, 0, nullptr},
        {"unknown 9", host(9), CMD_FAILED, 0, 12, false, 0,
         "SCSI0019E Translate Host Adapter Status: 9"},
        {"unknown 14", host(14), CMD_FAILED, 0, 12, false, 0,
         "SCSI0019E Translate Host Adapter Status: 14"},
        {"driver time-out", driverStatus(6), CMD_FAILED, 0, 5, true, 6, nullptr},
        {"driver error", driverStatus(4), CMD_FAILED, 0, 0, false, 4, nullptr},
        {"busy", busy, CMD_FAILED, 8, 0, false, 0, nullptr},
        {"check condition", check, CMD_FAILED, 2, 0, false, 8, nullptr},
        {"command time-out", timedOut, CMD_FAILED, 0, 5, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // Faults and the log file are cleared in each round, so neither a leftover fault nor an
        // earlier warning can affect the row being checked.
        bus().clearFaults();
        bus().addFault(c.fault);
        ::unlink(m_dir.file("module.log").c_str());
        ScsiCmdTestUnitReady tur;
        EXPECT_EQ(target.scsiExecCDB(tur), c.result) << c.what;
        EXPECT_EQ(tur.getExecutionStatus(), c.result) << c.what;
        EXPECT_EQ(tur.getTargetStatus(), c.target) << c.what;
        EXPECT_EQ(tur.getHostStatus(), c.host) << c.what;
        EXPECT_EQ(tur.getTimeoutOccured(), c.timeout) << c.what;
        EXPECT_EQ(tur.getAdditionalFailureCode(), c.driver) << c.what;
        if (c.extraLog)
        {
            EXPECT_TRUE(logHas(c.extraLog)) << c.what;
        }
        bool warned = false;
        // rfind with position 0 matches only at the start of the message, so this is a prefix
        // test.
        for (const auto& m : logMessages())
            warned = warned || m.rfind("SCSI0019W ioctl failed", 0) == 0;
        // The warning must appear for each failing row and must be absent from the good one.
        EXPECT_EQ(warned, c.result != CMD_OK) << c.what;
    }
}

// An empty drive answers with sense 02/3A/00, not ready because no medium is present. The logged
// res and errno are both 0 because the request itself went through; the failure shows in the
// target and driver status.
TEST_F(StatusMappingTest, CheckConditionCarriesTheSenseAndAWarning)
{
    drive->removeCartridge();
    ScsiCmdTestUnitReady tur;
    EXPECT_EQ(target.scsiExecCDB(tur), CMD_FAILED);
    EXPECT_EQ(tur.getTargetStatus(), 0x02);
    EXPECT_TRUE(tur.isSenseDataValid());
    EXPECT_EQ(tur.getSenseKey(), 0x02);
    EXPECT_EQ(tur.getASC(), 0x3A);
    EXPECT_EQ(tur.getASCQ(), 0x00);
    EXPECT_TRUE(logHas("SCSI0019W ioctl failed, cmd 00h, target  status: 02h, host status: 00h, "
                       "driver status: 08h, res: 0, errno: 0, errstr: Success"));
    // The next command starts from cleared sense and status.
    drive->insertCartridge();
    // The injected good answer takes the place of the unit attention that the newly inserted
    // cartridge would otherwise raise. The same command object is sent again, so leftover sense
    // data or status would show up below.
    bus().addFault(
        []
        {
            TapeSim::Fault f;
            f.hostStatus = 0;
            return f;
        }());
    EXPECT_EQ(target.scsiExecCDB(tur), CMD_OK);
    EXPECT_FALSE(tur.isSenseDataValid());
    EXPECT_EQ(tur.getTargetStatus(), 0);
}

// Here the request to the driver fails, unlike a check condition: res is -1, errno is EIO (5), and
// the status bytes stay 0. The statuses alone would look good, so the failure has to come from the
// request's return value.
TEST_F(StatusMappingTest, AFailedRequestLogsItsErrno)
{
    TapeSim::Fault f;
    f.requestErrno = EIO;
    bus().addFault(f);
    ScsiCmdInquiry inquiry(0, false, 36);
    EXPECT_EQ(target.scsiExecCDB(inquiry), CMD_FAILED);
    EXPECT_EQ(inquiry.getTransferredLength(), 0u);
    EXPECT_EQ(inquiry.getHostStatus(), 0);
    EXPECT_TRUE(logHas("SCSI0019W ioctl failed, cmd 12h, target  status: 00h, host status: 00h, "
                       "driver status: 00h, res: -1, errno: 5, errstr: Input/output error"));
}

// The driver reports as resid how many requested bytes were not transferred. For page 0x80, 255
// bytes are requested and 14 arrive, leaving a resid of 241 and a transferred length of 14.
TEST_F(StatusMappingTest, TransferredBytesAreTheLengthLessResid)
{
    ScsiCmdInquiry inquiry(0, false, 96);
    ASSERT_EQ(target.scsiExecCDB(inquiry), CMD_OK);
    EXPECT_EQ(inquiry.getTransferredLength(), 96u);
    ScsiCmdInquiry serial(0x80, true, 255);
    ASSERT_EQ(target.scsiExecCDB(serial), CMD_OK);
    EXPECT_EQ(serial.getTransferredLength(), 4u + 10u); // header and the 10-byte serial
    TapeSim::Fault shortRead;
    // The second run of the same 96-byte INQUIRY delivers 7 bytes, so the earlier count of 96 has
    // to be replaced.
    shortRead.transfer = 7;
    bus().addFault(shortRead);
    ASSERT_EQ(target.scsiExecCDB(inquiry), CMD_OK);
    EXPECT_EQ(inquiry.getTransferredLength(), 7u);
    ScsiCmdTestUnitReady tur;
    ASSERT_EQ(target.scsiExecCDB(tur), CMD_OK);
    EXPECT_EQ(tur.getTransferredLength(), 0u);
}

// The cast produces a direction outside the known values. The command is still sent, but without a
// buffer: the bus sees direction 0 and length 0 although the INQUIRY asks for 36 bytes.
TEST_F(StatusMappingTest, AnIllegalDirectionSendsNoBuffer)
{
    ScsiCmdInquiry inquiry(0, false, 36);
    inquiry.setDataDirection(static_cast<ScsiDataDirection>(7));
    target.scsiExecCDB(inquiry);
    auto log = bus().commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].direction, 0);
    EXPECT_EQ(log[0].length, 0u);
    EXPECT_TRUE(logHas("SCSI0019E ScsiTarget::scsiExecCDB illegal Data Direction on cmd 12h"));
}

// The reset is a request to the driver, recorded in the bus's list of resets. Its effect on the
// drive shows in the next command, which fails with unit attention 06/29. A target that is not
// open has no descriptor to send the request through and reports failure.
TEST_F(StatusMappingTest, ResetDeviceGoesThroughTheDriver)
{
    EXPECT_EQ(target.resetDevice(), CMD_OK);
    EXPECT_EQ(bus().resets(), (std::vector<int>{SG_SCSI_RESET_DEVICE}));
    ScsiCmdTestUnitReady tur;
    EXPECT_EQ(target.scsiExecCDB(tur), CMD_FAILED); // the drive reports the reset
    EXPECT_EQ(tur.getSenseKey(), 0x06);
    EXPECT_EQ(tur.getASC(), 0x29);
    ScsiTarget closed;
    EXPECT_EQ(closed.resetDevice(), CMD_FAILED);
}

// Copying takes over the descriptor number without duplicating it, so closing the copy also closes
// the original's device, and the original is not told.
TEST_F(StatusMappingTest, CopiesShareTheDescriptor)
{
    ScsiTarget copy(target);
    EXPECT_EQ(copy.getDeviceHandle(), target.getDeviceHandle());
    ScsiCmdTestUnitReady tur;
    EXPECT_EQ(copy.scsiExecCDB(tur), CMD_OK);
    copy.closeDevice();
    EXPECT_EQ(bus().openDescriptors(), 0);
    // The original still holds the old number. Setting it to -1 keeps closeDevice in TearDown from
    // working on a descriptor that is already closed.
    target.setDeviceHandle(-1); // closed through the copy
}

// Needs no bus, since the objects are filled through their setters and never opened. The
// descriptor does not take part in equality, but the serial number, LUN length and device special
// file do.
TEST(ScsiTargetCompareTest, EqualityAndOrder)
{
    ScsiTarget a, b;
    a.setHostAdapterId(0);
    a.setTargetId(5);
    a.setModelName("ULTRIUM-TD3");
    b = a;
    b.setBusyBit(0);
    b.setDeviceHandle(42);
    EXPECT_TRUE(a == b);
    b.setSerialNumber("X");
    EXPECT_FALSE(a == b);
    // Copying a again before each change leaves a single field different, so each inequality has
    // one cause.
    b = a;
    b.setLengthLun(2);
    EXPECT_FALSE(a == b);
    b = a;
    b.setDeviceSpecialFile("/dev/nst0");
    EXPECT_FALSE(a == b);

    // The host adapter outranks the target id: host 0 with target 5 sorts before host 1 with
    // target 0.
    ScsiTarget low, high;
    low.setHostAdapterId(0);
    low.setTargetId(5);
    high.setHostAdapterId(1);
    high.setTargetId(0);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    ScsiTarget lun0 = low, lun1 = low;
    lun0.setLun(0);
    lun1.setLun(1);
    // The bus numbers are set against the LUN order, 3 for LUN 0 and 0 for LUN 1, so comparing the
    // bus first would reverse the result.
    lun1.setBusNumber(0);
    lun0.setBusNumber(3);
    EXPECT_TRUE(lun0 < lun1); // the LUN comes before the bus
    // A target must not be less than itself; sorting and ordered containers depend on this strict
    // ordering.
    EXPECT_FALSE(low < low);
}

} // namespace
