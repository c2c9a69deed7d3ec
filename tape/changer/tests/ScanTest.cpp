// The device scan: which nodes get a record, which a number, and which model class.
#include "ChangerWorld.h"

namespace changertest
{
namespace
{

// Fills the bus with nodes, triggers the device scan through GetUniqueDeviceNum() and checks the
// numbers, records and addresses that come out of it. The scan runs when the device list is empty
// and tries /dev/sg0 to /dev/sg255 in order, so nodes have to be on the bus before the first
// query. Later queries read the same list until InitVornDiagDLL() empties it.
class ScanTest : public ChangerWorld
{
};

// Only changers, type 0x08, are numbered, from 1 in node order: sg1, sg2 and sg5 become 1, 2 and
// 3, and gaps between nodes do not count. The disk and the tape drive get a record too but stay at
// 0.
TEST_F(ScanTest, ModelClassesAndNumbersAsATable)
{
    struct Row
    {
        int sg;
        ScsiAddress address;
        uint8_t type;
        const char* product;
        int number;
        int modelClass;
    } rows[] = {
        {0, {0, 0, 0, 0}, 0x00, "DISK", 0, MODEL_CLASS_BASIC},
        {1, {1, 0, 2, 0}, 0x08, "Rondel j460", 1, MODEL_CLASS_J460},
        {2, {1, 0, 2, 1}, 0x08, "Rondel M60", 2, MODEL_CLASS_M60},
        {4, {1, 0, 3, 0}, 0x01, "ULTRIUM-TD5", 0, MODEL_CLASS_BASIC},
        {5, {1, 1, 3, 0}, 0x08, "Rondel j9300", 3, MODEL_CLASS_J9300},
        {7, {3, 0, 9, 2}, 0x08, "QX-418K", 4, MODEL_CLASS_M60},
        {9, {3, 0, 9, 3}, 0x08, "6102-RKQ", 5, MODEL_CLASS_J460},
        {12, {3, 0, 9, 4}, 0x08, "BRN7241-KM", 6, MODEL_CLASS_M60},
        {255, {4, 0, 1, 0}, 0x08, "ANY LIBRARY", 7, MODEL_CLASS_BASIC},
    };
    for (const Row& row : rows)
    {
        std::shared_ptr<Device> device;
        if (row.type == 0x08)
        {
            device = std::make_shared<SimLibrary>(row.product);
        }
        else
        {
            device = std::make_shared<SimLibraryDrive>(row.product);
        }
        auto typed = std::make_shared<Typed>(device, row.type);
        bus().addGeneric(row.sg, row.address, row.type, typed);
    }
    for (const Row& row : rows)
    {
        // The calls take channel before host, so the address is spelled out here field by field.
        int address[4] = {row.address.channel, row.address.host, row.address.id, row.address.lun};
        EXPECT_EQ(row.number, GetUniqueDeviceNum(address)) << row.product;
        if (row.number > 0)
        {
            const KELDDev_struct* dev = FindDev(row.number);
            ASSERT_NE(nullptr, dev) << row.product;
            EXPECT_EQ(row.modelClass, dev->modelClass) << row.product;
            EXPECT_EQ(row.sg, dev->sgIndex) << row.product;
            // Prefilled with a value no address in the table holds, so an element left unwritten
            // would show in the compare.
            int back[4] = {-1, -1, -1, -1};
            EXPECT_EQ(1, GetDeviceScsiAddress(row.number, back));
            EXPECT_EQ(std::vector<int>(address, address + 4), std::vector<int>(back, back + 4));
        }
    }
    // One scan for all of them; the list runs from the last node found to the first.
    std::vector<int> order;
    for (const KELDDev_struct* d = gpKELDDevFirst; d != nullptr; d = d->next)
    {
        order.push_back(d->sgIndex);
    }
    EXPECT_EQ((std::vector<int>{255, 12, 9, 7, 5, 4, 2, 1, 0}), order);
    int inquiries = 0;
    for (const LoggedCommand& c : bus().commands())
    {
        if (c.opcode() == 0x12)
        {
            ++inquiries;
            EXPECT_EQ((Bytes{0x12, 0, 0, 0, 0x60, 0}), c.cdb);
            EXPECT_EQ(16276u, c.length);
            EXPECT_EQ(20000u, c.timeoutMs);
            EXPECT_EQ(32, c.maxSense);
            EXPECT_EQ(SG_DXFER_FROM_DEV, c.direction);
        }
    }
    // One INQUIRY for each of the nine nodes, although GetUniqueDeviceNum() was called nine times:
    // the queries after the first did not scan again.
    EXPECT_EQ(9, inquiries);
    int unknown[4] = {0, 0, 0, 9};
    EXPECT_EQ(0, GetUniqueDeviceNum(unknown));
    // Neither 0, the answer for a device that is no changer, nor 8, one past the last of seven,
    // may match a record or touch the output.
    int out[4] = {7, 7, 7, 7};
    EXPECT_EQ(0, GetDeviceScsiAddress(0, out));
    EXPECT_EQ(0, GetDeviceScsiAddress(8, out));
    EXPECT_EQ(7, out[0]);
}

// A node that cannot be opened and a plain disk node use up no number, so sg2 and sg5 become 1 and
// 2. Asking for the second one first shows that numbers follow the scan and not the queries.
TEST_F(ScanTest, NodesThatDoNotAnswerAreSkipped)
{
    NodeSpec closed;
    closed.path = "/dev/sg0";
    closed.openErrno = EACCES;
    closed.scsiType = 0x08;
    closed.device = library;
    bus().addNode(closed);
    bus().addGeneric(2, {0, 0, 2, 0}, 0x08, std::make_shared<SimLibrary>());
    NodeSpec disk;
    disk.path = "/dev/sg3";
    disk.kind = NodeKind::Disk;
    disk.device = library;
    bus().addNode(disk);
    bus().addGeneric(5, {0, 0, 5, 0}, 0x08, std::make_shared<SimLibrary>());
    int second[4] = {0, 0, 5, 0};
    EXPECT_EQ(2, GetUniqueDeviceNum(second));
    int first[4] = {0, 0, 2, 0};
    EXPECT_EQ(1, GetUniqueDeviceNum(first));
    EXPECT_EQ(0, bus().openDescriptors()) << "every node the scan opened is closed";
}

// A request the driver refuses ends the scan at sg2 and makes that call return 0, even for sg1,
// whose record is already in the list. As the list is no longer empty, sg3 stays unknown.
TEST_F(ScanTest, ARejectedInquiryStopsTheScanKeepingEarlierDevices)
{
    bus().addGeneric(1, {0, 0, 1, 0}, 0x08, std::make_shared<SimLibrary>());
    bus().addGeneric(2, {0, 0, 2, 0}, 0x08, std::make_shared<SimLibrary>());
    bus().addGeneric(3, {0, 0, 3, 0}, 0x08, std::make_shared<SimLibrary>());
    Fault refused;
    refused.opcode = 0x12;
    refused.node = "/dev/sg2";
    refused.requestErrno = EIO;
    bus().addFault(refused);
    int first[4] = {0, 0, 1, 0};
    EXPECT_EQ(0, GetUniqueDeviceNum(first)) << "the scan stopped";
    EXPECT_EQ(1, GetUniqueDeviceNum(first)) << "the list is not empty, no new scan";
    int third[4] = {0, 0, 3, 0};
    EXPECT_EQ(0, GetUniqueDeviceNum(third));
    EXPECT_EQ(0, bus().openDescriptors());
}

// The product name would make this a j460, but a failed INQUIRY leaves its answer unused: type -1,
// basic class, no number.
TEST_F(ScanTest, ACheckConditionStillGivesARecordButNoNumber)
{
    bus().addGeneric(1, {0, 0, 1, 0}, 0x08, std::make_shared<SimLibrary>("Rondel j460"));
    Fault check;
    check.opcode = 0x12;
    check.sense = fixedSense(SK_NOT_READY, 0x04, 0x01);
    bus().addFault(check);
    int address[4] = {0, 0, 1, 0};
    EXPECT_EQ(0, GetUniqueDeviceNum(address));
    ASSERT_NE(nullptr, gpKELDDevFirst);
    EXPECT_EQ(-1, gpKELDDevFirst->peripheralType);
    EXPECT_EQ(MODEL_CLASS_BASIC, gpKELDDevFirst->modelClass);
}

TEST_F(ScanTest, AnEmptyBusScansAgainOnEveryCall)
{
    int address[4] = {0, 0, 1, 0};
    EXPECT_EQ(0, GetUniqueDeviceNum(address));
    bus().addGeneric(1, {0, 0, 1, 0}, 0x08, std::make_shared<SimLibrary>());
    EXPECT_EQ(1, GetUniqueDeviceNum(address));
    // InitVornDiagDLL empties the list: the next call scans again.
    bus().addGeneric(0, {0, 0, 0, 0}, 0x08, std::make_shared<SimLibrary>());
    // With the list emptied, the new scan meets sg0 first, so sg1 moves from number 1 to 2; a
    // number holds only until the next scan.
    ASSERT_EQ(1, InitVornDiagDLL());
    EXPECT_EQ(2, GetUniqueDeviceNum(address));
}

TEST_F(ScanTest, ScanOpensReadOnlyAndSubTestsReadWrite)
{
    build(4, 1, 1, 1, {true});
    attach();
    int device = deviceNumber();
    ASSERT_EQ(1, device);
    std::vector<LoggedOpen> scan = bus().opens();
    ASSERT_EQ(256u, scan.size()) << "every /dev/sgN from 0 to 255 is tried";
    EXPECT_EQ("/dev/sg0", scan.front().path);
    EXPECT_EQ("/dev/sg255", scan.back().path);
    for (const LoggedOpen& o : scan)
    {
        EXPECT_EQ(TapePlatform::OpenMode::ReadOnly, o.mode) << o.path;
    }
    int handle = 0;
    int parameter = 0x100;
    ASSERT_EQ(1, StartSubTest(12, device, &parameter, &handle));
    EXPECT_EQ(400, waitFor(handle).error);
    std::vector<LoggedOpen> all = bus().opens();
    // The log only grows, so the entries past the first 256 belong to the sub-test; without one
    // the loop below would check nothing.
    ASSERT_GT(all.size(), scan.size());
    for (size_t i = scan.size(); i < all.size(); ++i)
    {
        EXPECT_EQ(TapePlatform::OpenMode::ReadWrite, all[i].mode) << all[i].path;
        EXPECT_TRUE(all[i].path == LIBRARY_NODE || all[i].path == "/dev/sg5") << all[i].path;
    }
}

} // namespace
} // namespace changertest
