// The simulated bus answers SG_IO field for field as the kernel's sg driver does.
#include "tapesim/Bus.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace TapeSim
{
namespace
{

using TapePlatform::EntryType;
using TapePlatform::OpenMode;

// Answers every command with the reply the test sets, and keeps what it received.
class ScriptedDevice : public Device
{
public:
    // Stays in place after a command, so one setting serves several commands until the test
    // replaces it.
    Reply next;
    // Commands that a fault answers or the bus refuses are absent here, so its size shows what got
    // through to the device.
    std::vector<Command> received;
    int resets = 0;
    Reply execute(const Command& command) override
    {
        received.push_back(command);
        return next;
    }
    void reset() override { ++resets; }
};

// Bundles an SG_IO header with the buffers it points to. The pointers refer to this object's own
// arrays, so a copy would still point into the original. The zeroed CDB is a TEST UNIT READY until
// a test sets an opcode.
struct Header
{
    sg_io_hdr hdr{};
    std::uint8_t cdb[16] = {};
    std::uint8_t data[64];
    std::uint8_t sense[128];
    Header(int direction, unsigned length, unsigned char cdbLength = 6, unsigned char maxSense = 32)
    {
        // The 0xEE fill lets a test see which bytes were never written.
        std::memset(data, 0xEE, sizeof data);
        std::memset(sense, 0xEE, sizeof sense);
        hdr.interface_id = 'S';
        hdr.dxfer_direction = direction;
        hdr.cmd_len = cdbLength;
        hdr.cmdp = cdb;
        hdr.dxfer_len = length;
        hdr.dxferp = length ? data : nullptr;
        // May exceed the 128 bytes of `sense`, as the case with 255 does. That works because at
        // most 96 bytes are written.
        hdr.mx_sb_len = maxSense;
        hdr.sbp = sense;
        hdr.timeout = 30000;
    }
};

// Gives each test a freshly reset bus with one scripted device at /dev/sg2 (host 1, channel 0, id
// 5, LUN 0, type 1) and an open descriptor. The test shares ownership of the device, so it can
// script replies and inspect commands after the bus has taken it.
class BusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // bus() hands out the same bus to successive tests, so nodes, faults and logs of an
        // earlier one must go first.
        bus().reset();
        device = std::make_shared<ScriptedDevice>();
        bus().addGeneric(2, {1, 0, 5, 0}, 0x01, device);
        fd = bus().open("/dev/sg2", OpenMode::ReadWriteNonBlocking);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        // TearDown runs even when the assertion in SetUp failed, and then there is no descriptor
        // to close.
        if (fd >= 0)
            bus().close(fd);
        // A test that opens further descriptors must close them itself, or it fails here.
        EXPECT_EQ(bus().openDescriptors(), 0);
    }
    std::shared_ptr<ScriptedDevice> device;
    int fd = -1;
};

// The device has 5 of the 36 bytes asked for, so resid is 36 - 5 = 31. A short read alone is no
// error, hence info stays 0.
TEST_F(BusTest, GoodReadMovesWhatTheDeviceHasAndReportsTheRest)
{
    device->next = good({1, 2, 3, 4, 5});
    Header h(SG_DXFER_FROM_DEV, 36);
    h.cdb[0] = 0x12;
    h.cdb[4] = 36;
    ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
    EXPECT_EQ(h.hdr.status, 0);
    EXPECT_EQ(h.hdr.masked_status, 0);
    EXPECT_EQ(h.hdr.host_status, 0);
    EXPECT_EQ(h.hdr.driver_status, 0);
    EXPECT_EQ(h.hdr.info, 0u);
    EXPECT_EQ(h.hdr.sb_len_wr, 0);
    EXPECT_EQ(h.hdr.resid, 31);
    EXPECT_EQ(h.data[4], 5);
    EXPECT_EQ(h.data[5], 0xEE); // beyond what moved: untouched
    EXPECT_EQ(h.sense[0], 0xEE);
    ASSERT_EQ(device->received.size(), 1u);
    EXPECT_EQ(device->received[0].length, 36u);
}

// The surplus of 90 bytes is dropped without a trace in the header: resid is 0, not negative, and
// byte 10 keeps its fill.
TEST_F(BusTest, DataBeyondTheBufferIsCut)
{
    device->next = good(Bytes(100, 0x41));
    Header h(SG_DXFER_FROM_DEV, 10);
    ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
    EXPECT_EQ(h.hdr.resid, 0);
    EXPECT_EQ(h.data[9], 0x41);
    EXPECT_EQ(h.data[10], 0xEE);
}

TEST_F(BusTest, CheckConditionWritesSenseAsTheDriverDoes)
{
    // The count written is the smallest of 8 + additional, maxSense and 96. So 8 + 10 gives 18, 8
    // + 30 = 38 is cut to 32, and 8 + 200 = 208 is cut to 96.
    struct Case
    {
        unsigned char maxSense;
        std::uint8_t additional; // sense byte 7
        int written;
    } cases[] = {{32, 10, 18}, {8, 10, 8}, {32, 30, 32},
                 {0, 10, 0},   {32, 0, 8}, {255, 200, 96}}; // the driver keeps at most 96
    for (const Case& c : cases)
    {
        Bytes sense = fixedSense(SK_NOT_READY, 0x3A, 0x00);
        // Patching byte 7 changes the length the sense data claims for itself, and the count
        // follows that claim rather than the size of the vector.
        sense[7] = c.additional;
        device->next = checkCondition(sense);
        Header h(SG_DXFER_NONE, 0, 6, c.maxSense);
        ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
        EXPECT_EQ(h.hdr.status, 0x02);
        // masked_status is the status shifted right by one bit: 0x02 becomes 0x01 here, and 0x18
        // becomes 0x0C in the next test.
        EXPECT_EQ(h.hdr.masked_status, 0x01);
        // 0x08 is DRIVER_SENSE, which says that sense data came with the status.
        EXPECT_EQ(h.hdr.driver_status, 0x08);
        EXPECT_EQ(h.hdr.host_status, 0);
        EXPECT_EQ(h.hdr.info & SG_INFO_CHECK, SG_INFO_CHECK);
        EXPECT_EQ(h.hdr.sb_len_wr, c.written) << int(c.maxSense) << "/" << int(c.additional);
        // The sense key sits in byte 2, so at least three bytes must have been written to see it.
        if (c.written > 2)
        {
            EXPECT_EQ(h.sense[2], SK_NOT_READY);
        }
        if (c.written < static_cast<int>(sizeof h.sense))
        {
            EXPECT_EQ(h.sense[c.written], 0xEE);
        }
    }
}

// A reservation conflict is a non-zero status, which is enough to set SG_INFO_CHECK. Sense data
// and DRIVER_SENSE belong to CHECK CONDITION alone, so the sense in this reply is ignored.
TEST_F(BusTest, OtherStatusesSetInfoWithoutSense)
{
    device->next.status = STATUS_RESERVATION_CONFLICT;
    device->next.sense = fixedSense(SK_ILLEGAL_REQUEST, 0x20, 0); // not written without CHECK
    Header h(SG_DXFER_NONE, 0);
    ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
    EXPECT_EQ(h.hdr.status, 0x18);
    EXPECT_EQ(h.hdr.masked_status, 0x0C);
    EXPECT_EQ(h.hdr.driver_status, 0);
    EXPECT_EQ(h.hdr.sb_len_wr, 0);
    EXPECT_EQ(h.hdr.info, static_cast<unsigned>(SG_INFO_CHECK));
}

TEST_F(BusTest, FaultsReplaceTheOutcomeOfMatchingCommandsOnly)
{
    device->next = good({9, 9});
    Fault f;
    f.opcode = 0x12;
    // `skip` counts matching commands only. Of the opcodes 00, 12, 12, 12, 12 the first does not
    // match, the second is skipped, the next two are faulted and the last gets through, which
    // gives 0, 0, 1, 1, 0.
    f.skip = 1;
    f.times = 2;
    f.hostStatus = 0x01; // DID_NO_CONNECT
    bus().addFault(f);
    std::vector<int> hostStatuses;
    for (std::uint8_t op : {0x00, 0x12, 0x12, 0x12, 0x12})
    {
        Header h(SG_DXFER_FROM_DEV, 8);
        h.cdb[0] = op;
        ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
        hostStatuses.push_back(h.hdr.host_status);
        if (h.hdr.host_status)
        {
            EXPECT_EQ(h.hdr.info, static_cast<unsigned>(SG_INFO_CHECK));
            EXPECT_EQ(h.hdr.resid, 8); // nothing moved
        }
    }
    EXPECT_EQ(hostStatuses, (std::vector<int>{0, 0, 1, 1, 0}));
    EXPECT_EQ(device->received.size(), 3u); // the faulted two never reached the device
    // The log covers faulted commands too, so it has five entries where the device saw three.
    // Entry 1 is the skipped match and entry 2 the first faulted one.
    auto log = bus().commands();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_FALSE(log[1].faulted);
    EXPECT_TRUE(log[2].faulted);
}

// Neither fault names an opcode, so both match any command. They are used up in the order added,
// one command each.
TEST_F(BusTest, SenseFaultAndDriverStatus)
{
    Fault f;
    f.sense = fixedSense(SK_MEDIUM_ERROR, 0x11, 0x00);
    bus().addFault(f);
    Fault d;
    d.driverStatus = 0x06; // DRIVER_TIMEOUT
    bus().addFault(d);
    Header h1(SG_DXFER_NONE, 0);
    ASSERT_EQ(bus().sgIo(fd, &h1.hdr), 0);
    // A fault that carries sense data implies CHECK CONDITION, though no status was set in it.
    EXPECT_EQ(h1.hdr.status, 0x02);
    EXPECT_EQ(h1.hdr.sb_len_wr, 18);
    EXPECT_EQ(h1.sense[12], 0x11);
    Header h2(SG_DXFER_NONE, 0);
    ASSERT_EQ(bus().sgIo(fd, &h2.hdr), 0);
    // The SCSI status stays 0 here, so code that looks at `status` alone would take this command
    // for a success. Only driver_status and info tell.
    EXPECT_EQ(h2.hdr.status, 0);
    EXPECT_EQ(h2.hdr.driver_status, 0x06);
    EXPECT_EQ(h2.hdr.info, static_cast<unsigned>(SG_INFO_CHECK));
    EXPECT_TRUE(device->received.empty());
}

TEST_F(BusTest, FailedRequestLeavesTheHeaderAlone)
{
    Fault f;
    f.requestErrno = EIO;
    bus().addFault(f);
    Header h(SG_DXFER_FROM_DEV, 8);
    // Marker values: a request that fails with -1 writes nothing back, so a caller must not read
    // status or resid after it.
    h.hdr.status = 0x77;
    h.hdr.resid = 1234;
    errno = 0;
    EXPECT_EQ(bus().sgIo(fd, &h.hdr), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(h.hdr.status, 0x77);
    EXPECT_EQ(h.hdr.resid, 1234);
    // The failed request is still logged, with its return value and errno.
    auto log = bus().commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].result, -1);
    EXPECT_EQ(log[0].error, EIO);
}

TEST_F(BusTest, ShortTransferAndDelayBeyondTheTimeOut)
{
    device->next = good(Bytes(64, 7));
    Fault shortRead;
    // Limits the move to 20 of 64 bytes, so resid is 44. Status and info stay clean, and the
    // residue is the one sign of the shortfall.
    shortRead.transfer = 20;
    bus().addFault(shortRead);
    Header h1(SG_DXFER_FROM_DEV, 64);
    ASSERT_EQ(bus().sgIo(fd, &h1.hdr), 0);
    EXPECT_EQ(h1.hdr.resid, 44);
    EXPECT_EQ(h1.hdr.info, 0u);

    Fault slow;
    // Equal to the timeout that Header sets, which shows that reaching the limit already counts as
    // a time-out.
    slow.delay = std::chrono::milliseconds(30000);
    bus().addFault(slow);
    Header h2(SG_DXFER_FROM_DEV, 64);
    auto before = bus().elapsed();
    ASSERT_EQ(bus().sgIo(fd, &h2.hdr), 0);
    EXPECT_EQ(h2.hdr.host_status, 0x03); // DID_TIME_OUT
    EXPECT_EQ(h2.hdr.duration, 30000u);
    EXPECT_EQ(h2.hdr.resid, 64);
    EXPECT_EQ(h2.hdr.info, static_cast<unsigned>(SG_INFO_CHECK));
    // The delay is charged to the bus's own clock, so the difference is exact.
    EXPECT_EQ(bus().elapsed() - before, std::chrono::milliseconds(30000));
}

TEST_F(BusTest, WritesHandTheDataOutAndLogTheRequest)
{
    device->next = good();
    // The CDB length of 10 matters below: the log keeps 10 bytes, not the 16 of the array.
    Header h(SG_DXFER_TO_DEV, 12, 10, 24);
    h.cdb[0] = 0x3B;
    for (int i = 0; i < 12; ++i)
        h.data[i] = static_cast<std::uint8_t>(i);
    h.hdr.timeout = 300000;
    ASSERT_EQ(bus().sgIo(fd, &h.hdr), 0);
    EXPECT_EQ(h.hdr.resid, 0);
    ASSERT_EQ(device->received.size(), 1u);
    EXPECT_EQ(device->received[0].dataOut, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    auto log = bus().commands();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].node, "/dev/sg2");
    EXPECT_EQ(log[0].cdb.size(), 10u);
    EXPECT_EQ(log[0].opcode(), 0x3B);
    EXPECT_EQ(log[0].direction, SG_DXFER_TO_DEV);
    EXPECT_EQ(log[0].length, 12u);
    EXPECT_EQ(log[0].maxSense, 24);
    EXPECT_EQ(log[0].timeoutMs, 300000u);
}

TEST_F(BusTest, RequestsTheDriverRefuses)
{
    // Each case breaks one field of an otherwise valid 8-byte read. The lambdas capture nothing
    // and so convert to plain function pointers. CDB lengths 5 and 17 lie just outside the
    // accepted 6 to 16.
    struct Case
    {
        const char* what;
        void (*spoil)(Header&);
        int error;
    } cases[] = {
        {"interface id", [](Header& h) { h.hdr.interface_id = 'Q'; }, ENOSYS},
        {"long CDB", [](Header& h) { h.hdr.cmd_len = 17; }, EMSGSIZE},
        {"short CDB", [](Header& h) { h.hdr.cmd_len = 5; }, EMSGSIZE},
        {"no buffer", [](Header& h) { h.hdr.dxferp = nullptr; }, EFAULT},
        {"direction 0 with data", [](Header& h) { h.hdr.dxfer_direction = 0; }, EINVAL},
    };
    for (const Case& c : cases)
    {
        Header h(SG_DXFER_FROM_DEV, 8);
        c.spoil(h);
        // Cleared so that the errno of the previous case cannot satisfy the check.
        errno = 0;
        EXPECT_EQ(bus().sgIo(fd, &h.hdr), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    EXPECT_TRUE(device->received.empty());
    // A direction of 0 without data is no data phase at all.
    Header h(SG_DXFER_NONE, 0);
    h.hdr.dxfer_direction = 0;
    EXPECT_EQ(bus().sgIo(fd, &h.hdr), 0);
}

TEST_F(BusTest, IdentityIoctls)
{
    int version = 0;
    EXPECT_EQ(bus().sgGetVersionNum(fd, &version), 0);
    // The sg version is packed as major * 10000 + minor * 100 + revision, so 30536 stands for
    // 3.5.36.
    EXPECT_EQ(version, 30536);
    sg_scsi_id id{};
    EXPECT_EQ(bus().sgGetScsiId(fd, &id), 0);
    EXPECT_EQ(id.host_no, 1);
    EXPECT_EQ(id.channel, 0);
    EXPECT_EQ(id.scsi_id, 5);
    EXPECT_EQ(id.lun, 0);
    EXPECT_EQ(id.scsi_type, 1);
    TapePlatform::IdLun idlun;
    EXPECT_EQ(bus().scsiGetIdLun(fd, &idlun), 0);
    // Packed from the top byte down as host, channel, LUN and id: 1, 0, 0, 5.
    EXPECT_EQ(idlun.word[0], 0x01000005u);
    EXPECT_EQ(bus().sgScsiReset(fd, SG_SCSI_RESET_DEVICE), 0);
    EXPECT_EQ(device->resets, 1);
    EXPECT_EQ(bus().resets(), (std::vector<int>{SG_SCSI_RESET_DEVICE}));
}

TEST_F(BusTest, DescriptorsAndNodes)
{
    errno = 0;
    EXPECT_EQ(bus().open("/dev/sg7", OpenMode::ReadWriteNonBlocking), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(bus().exists("/dev/sg7")); // a failed open creates nothing
    bus().addFile("/dev/sg3");              // a plain file where a node should be
    int plain = bus().open("/dev/sg3", OpenMode::ReadWriteNonBlocking);
    ASSERT_GE(plain, 0);
    int version = 0;
    EXPECT_EQ(bus().sgGetVersionNum(plain, &version), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(bus().close(plain), 0);
    EXPECT_EQ(bus().close(plain), -1);
    EXPECT_EQ(errno, EBADF);
    sg_io_hdr h{};
    // The zeroed header would be refused with ENOSYS for its interface id. EBADF shows that the
    // descriptor is checked first.
    EXPECT_EQ(bus().sgIo(plain, &h), -1);
    EXPECT_EQ(errno, EBADF);

    NodeSpec busy;
    busy.path = "/dev/sg4";
    // The node exists but refuses to open, unlike /dev/sg7, which is missing.
    busy.openErrno = EBUSY;
    bus().addNode(busy);
    EXPECT_EQ(bus().open("/dev/sg4", OpenMode::ReadOnly), -1);
    EXPECT_EQ(errno, EBUSY);
    TapePlatform::FileStatus st;
    ASSERT_TRUE(bus().stat("/dev/sg2", &st));
    EXPECT_EQ(st.type, EntryType::CharDevice);
    // 21 is the Linux major number of the SCSI generic driver, and the minor is the number in the
    // node's name.
    EXPECT_EQ(st.rawDevice, makedev(21, 2));
    // Failed opens are logged as well: sg2 from SetUp, then sg7, sg3 and sg4.
    auto opens = bus().opens();
    ASSERT_EQ(opens.size(), 4u);
    EXPECT_EQ(opens[3].path, "/dev/sg4");
    EXPECT_EQ(opens[3].mode, OpenMode::ReadOnly);
    EXPECT_EQ(opens[3].error, EBUSY);
}

TEST_F(BusTest, FileTreeListingsLinksAndRequests)
{
    bus().addDirectory("/sys/devices/pci0/host0/scsi_host/host0");
    // The relative target is resolved from the directory of the link, so the two steps up lead
    // from /sys/class/scsi_host to /sys.
    bus().addSymlink("/sys/class/scsi_host/host0", "../../devices/pci0/host0/scsi_host/host0");
    bus().addDirectory("/sys/class/scsi_host/host1");
    bus().addFile("/sys/class/scsi_host/host9");
    bus().addSymlink("/sys/class/scsi_host/dangling", "/nowhere");
    std::vector<TapePlatform::DirEntry> entries;
    ASSERT_TRUE(bus().listDirectory("/sys/class/scsi_host", &entries));
    // Four entries were added. The other two come first, as "." and ".." do in a directory, and
    // the rest keep the order of adding: "dangling" is last.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[2].name, "host0");
    EXPECT_EQ(entries[2].type, EntryType::Symlink);
    EXPECT_TRUE(entries[2].linkToDirectory);
    EXPECT_EQ(entries[3].type, EntryType::Directory);
    EXPECT_EQ(entries[4].type, EntryType::Regular);
    // The link itself is listed, but its target does not exist.
    EXPECT_FALSE(entries[5].linkToDirectory);

    std::vector<std::string> scans;
    // Registered under the real path, yet reached below through the link. The handler returns 0 to
    // accept, or the errno the writer gets.
    bus().setRequestHandler("/sys/devices/pci0/host0/scsi_host/host0/scan",
                            [&](const std::string& text)
                            {
                                scans.push_back(text);
                                return text == "bad" ? EINVAL : 0;
                            });
    EXPECT_TRUE(bus().writeRequest("/sys/class/scsi_host/host0/scan", "0 1 0"));
    EXPECT_FALSE(bus().writeRequest("/sys/class/scsi_host/host0/scan", "bad"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(bus().writeRequest("/sys/class/scsi_host/host1/scan", "0 1 0"));
    EXPECT_EQ(errno, ENOENT); // requests never create files
    EXPECT_FALSE(bus().exists("/sys/class/scsi_host/host1/scan"));
    // The refused text did reach the handler, while the write to host1 had none to reach. The
    // request log holds all three.
    EXPECT_EQ(scans, (std::vector<std::string>{"0 1 0", "bad"}));
    auto requests = bus().requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].accepted);
    EXPECT_FALSE(requests[1].accepted);

    bus().setAccess("/sys/class/scsi_device", true, false);
    EXPECT_TRUE(bus().access("/sys/class/scsi_device", R_OK));
    // Asking for both rights fails when one is missing.
    EXPECT_FALSE(bus().access("/sys/class/scsi_device", R_OK | W_OK));
    EXPECT_FALSE(bus().access("/proc/scsi/scsi", R_OK));
    int generated = 0;
    bus().setFileGenerator("/proc/scsi/scsi",
                           [&] { return "Attached devices: " + std::to_string(++generated); });
    std::string text;
    ASSERT_TRUE(bus().readFile("/proc/scsi/scsi", &text));
    EXPECT_EQ(text, "Attached devices: 1");
    // The third argument caps the text at 8 bytes.
    ASSERT_TRUE(bus().readFile("/proc/scsi/scsi", &text, 8));
    EXPECT_EQ(text, "Attached");
}

TEST_F(BusTest, TimeIsVirtual)
{
    // With a scale of 0 both clocks advance by exactly the time slept, so the test can compare for
    // equality.
    bus().setTimeScale(0);
    auto start = bus().steadyNow();
    std::time_t wall = bus().wallClock();
    bus().sleepFor(std::chrono::seconds(150));
    EXPECT_EQ(bus().steadyNow() - start, std::chrono::seconds(150));
    EXPECT_EQ(bus().wallClock() - wall, 150);
    EXPECT_EQ(bus().sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::seconds(150)}));
}

} // namespace
} // namespace TapeSim
