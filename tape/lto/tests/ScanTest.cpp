// The device controller's scan: host adapters counted in sysfs or /proc, only existing
// nodes opened, the list and its operations.
#include "TapeMachine.h"

namespace
{

using TapeSim::bus;
using TapeTest::vornDrive;

class ScanTest : public TapeTest::TapeMachineTest
{
protected:
    // Paths in order of opening; a node opened twice appears twice.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> paths;
        for (const auto& o : bus().opens())
            paths.push_back(o.path);
        return paths;
    }
};

// Of the five entries only host0 and host3 count, a link to a directory and a directory. The plain
// file, the dangling link and the name without "host" are passed over.
TEST_F(ScanTest, SysfsCountsDirectoriesAndLinksToDirectories)
{
    addHost(0);                                       // a link, as current kernels list it
    bus().addDirectory("/sys/class/scsi_host/host3"); // a directory, as older ones do
    bus().addFile("/sys/class/scsi_host/host7");      // neither
    bus().addSymlink("/sys/class/scsi_host/host8", "/nowhere");
    bus().addDirectory("/sys/class/scsi_host/adapter9"); // no "host" in the name
    // Nodes 2 and 9 leave gaps in the numbering, which must not end the search early.
    addDrive(2, {0, 0, 1, 0}, vornDrive("A"));
    addDrive(9, {3, 0, 4, 0}, vornDrive("B"));
    DeviceController controller;
    EXPECT_EQ(controller.rediscoverSCSIBus(), 2);
    EXPECT_EQ(controller.getHostAdapterCount(), 2);
    // List positions follow the order of the nodes and are not node numbers: sg2 is at 0 and sg9
    // at 1.
    EXPECT_STREQ(controller.getDevice(0)->getDriverName(), "/dev/sg2");
    EXPECT_STREQ(controller.getDevice(1)->getDriverName(), "/dev/sg9");
    // An index past the end or below zero gives a null pointer, so callers can step through the
    // list until they get one.
    EXPECT_EQ(controller.getDevice(2), nullptr);
    EXPECT_EQ(controller.getDevice(-1), nullptr);
    EXPECT_TRUE(controller.getDevice(0)->isOpened());
    EXPECT_TRUE(logHas("SCSI0005D scanning on Kernel 2.6 ff"));
    EXPECT_TRUE(logHas("SCSI0005D Detected Hostadapter host0  "));
    EXPECT_TRUE(logHas("SCSI0005D Detected Hostadapter host3  "));
    EXPECT_TRUE(logHas("SCSI0005D scanSCSIBus detected 2 Hostadapters"));
    // Vendor and model keep their padding to 8 and 16 characters, as in the inquiry data.
    EXPECT_TRUE(logHas("SCSI0005D Target added: /dev/sg2 [VORN    ]-[ULTRIUM-TD3     ][A]"));
    EXPECT_TRUE(logHas("SCSI0005I Write access on sys/class/scsi_device"));
    // Only the nodes that exist were opened, and none was created.
    for (const std::string& path : opened())
    {
        EXPECT_TRUE(path == "/dev/sg2" || path == "/dev/sg9") << path;
    }
    EXPECT_FALSE(bus().exists("/dev/sg0"));
    // The list keeps its devices open; clearing it is what closes their descriptors.
    controller.clearDeviceList();
    EXPECT_EQ(bus().openDescriptors(), 0);
}

// A drive is present at sg0, but the only host entry is a dangling link. With no adapter counted,
// the scan ends before any node is opened.
TEST_F(ScanTest, WithoutHostAdaptersNoNodeIsProbed)
{
    bus().addDirectory("/sys/class/scsi_device");
    bus().addSymlink("/sys/class/scsi_host/host0", "/nowhere");
    addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    DeviceController controller;
    EXPECT_EQ(controller.rediscoverSCSIBus(), 0);
    EXPECT_TRUE(bus().opens().empty());
    EXPECT_TRUE(logHas("SCSI0005D scanSCSIBus detected 0 Hostadapters"));
}

TEST_F(ScanTest, TheProcMethodWhenSysfsIsNotWritable)
{
    bus().addDirectory("/sys/class/scsi_device");
    bus().setAccess("/sys/class/scsi_device", true, false);
    bus().addFile("/proc/scsi/scsi", "Attached devices:\n");
    // Directories whose names the count leaves out. Each holds a file 0 that would raise the count
    // if its name were accepted.
    for (const char* name : {"sg", "scsi", "ide-scsi", "usb-storage-0", "my-usb-storage"})
        bus().addFile(std::string("/proc/scsi/") + name + "/0");
    bus().addFile("/proc/scsi/sg/1");
    bus().addFile("/proc/scsi/aic7xxx/0");
    bus().addFile("/proc/scsi/aic7xxx/2");
    bus().addDirectory("/proc/scsi/aic7xxx/sub"); // not a host adapter file
    bus().addFile("/proc/scsi/scsi2/1");          // "scsi2" is not skipped by the name rules
    bus().addFile("/proc/scsi/notadir");
    bus().addFile("/proc/scsi/" + std::string(70, 'x') + "/0"); // its path is too long
    addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    DeviceController controller;
    EXPECT_EQ(controller.rediscoverSCSIBus(), 1);
    // Files 0 and 2 of aic7xxx and file 1 of scsi2: the file name is the host number, and one
    // directory can stand for several adapters.
    EXPECT_EQ(controller.getHostAdapterCount(), 3);
    EXPECT_TRUE(logHas("SCSI0005D Detected Hostadapter aic7xxx as Host ID 0"));
    EXPECT_TRUE(logHas("SCSI0005D Detected Hostadapter aic7xxx as Host ID 2"));
    EXPECT_TRUE(logHas("SCSI0005D Detected Hostadapter scsi2 as Host ID 1"));
    EXPECT_TRUE(logHas("SCSI0005I Write access on /proc/scsi/scsi"));
    EXPECT_FALSE(logHas("SCSI0005D scanning on Kernel 2.6 ff"));
}

TEST_F(ScanTest, NoWriteAccessAnywhere)
{
    bus().addDirectory("/sys/class/scsi_device");
    bus().setAccess("/sys/class/scsi_device", true, false);
    // sysfs refuses writing and /proc/scsi/scsi does not exist, so neither way of requesting a
    // rescan is left.
    EXPECT_FALSE(isScsiFileWritable());
    EXPECT_TRUE(
        logHas("SCSI0005E No write access on sys/class/scsi_device and on /proc/scsi/scsi"));
}

// A second scan replaces the list instead of adding to it. The descriptor count stays at 2, one
// for each drive, and would reach 4 if the old records stayed open.
TEST_F(ScanTest, TwoScansGiveTheSameListAndCloseTheFirst)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    addDrive(1, {0, 0, 2, 0}, vornDrive("")); // no serial number
    DeviceController first;
    first.rediscoverSCSIBus();
    EXPECT_EQ(bus().openDescriptors(), 2);
    std::vector<ScsiTarget> before;
    first.convertToList(before);
    first.rediscoverSCSIBus();
    EXPECT_EQ(bus().openDescriptors(), 2); // the first scan's records were closed
    std::vector<ScsiTarget> after;
    first.convertToList(after);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(before[0] == after[0]);
    EXPECT_TRUE(before[1] == after[1]);
    // A drive without a serial number gives an empty string, not a null pointer.
    EXPECT_STREQ(after[1].getSerialNumber(), "");
}

TEST_F(ScanTest, AddRemoveAndCompare)
{
    addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    addDrive(1, {0, 0, 2, 0}, vornDrive("B"));
    DeviceController controller;
    EXPECT_EQ(controller.addDevice(0, 1, 0, 0, "/dev/sg0"), 0);
    // Remembered so that the repeated add can be shown to leave the bus alone.
    auto opens = bus().opens().size();
    EXPECT_EQ(controller.addDevice(0, 1, 0, 0, "/dev/sg0"), 0); // listed: not opened again
    EXPECT_EQ(bus().opens().size(), opens);
    // There is no node sg7, so nothing can be opened and the result is 2.
    EXPECT_EQ(controller.addDevice(0, 9, 0, 0, "/dev/sg7"), 2);
    // The last argument is the device type wanted. The drive is of type 1, so asking for 8 gives
    // 2; the checks below show that it was neither listed nor left open.
    EXPECT_EQ(controller.addDevice(0, 2, 0, 0, "/dev/sg1", 8), 2); // a drive, not a changer
    EXPECT_EQ(controller.getDeviceCount(), 1);
    EXPECT_EQ(bus().openDescriptors(), 1);
    EXPECT_EQ(controller.addDevice(0, 2, 0, 0, "/dev/sg1", 1), 0);
    EXPECT_EQ(controller.getDeviceCount(), 2);

    DeviceController reversed;
    reversed.addDevice(0, 2, 0, 0, "/dev/sg1");
    reversed.addDevice(0, 1, 0, 0, "/dev/sg0");
    // Comparison goes by position: the same two drives in the other order make an unequal list.
    EXPECT_FALSE(controller == reversed);
    DeviceController same;
    same.addDevice(0, 1, 0, 0, "/dev/sg0");
    same.addDevice(0, 2, 0, 0, "/dev/sg1");
    EXPECT_TRUE(controller == same);

    EXPECT_EQ(controller.removeDevice(0, 1, 0, 0, ""), 0);
    // The address has just been removed, so the second call finds nothing and returns 2.
    EXPECT_EQ(controller.removeDevice(0, 1, 0, 0, ""), 2);
    EXPECT_EQ(controller.getDeviceCount(), 1);
    // Drive B moves up to index 0 once the first entry is gone, so indexes held across a removal
    // go stale.
    EXPECT_STREQ(controller.getDevice(0)->getSerialNumber(), "B");
    EXPECT_EQ(controller.removeDevice(0, 2, 0, 0, ""), 0);
    EXPECT_EQ(controller.getDeviceCount(), 0);
    // These two controllers opened the same nodes for themselves, so their descriptors remain
    // after `controller` has removed its devices.
    reversed.clearDeviceList();
    same.clearDeviceList();
    EXPECT_EQ(bus().openDescriptors(), 0);
}

} // namespace
