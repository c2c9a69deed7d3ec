// The rescan requests against a simulated kernel that interprets them: /proc/scsi/scsi lists
// the devices it knows, sysfs and /proc request files add and remove them.
#include "Rescan.h"
#include "TapeMachine.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <tuple>

namespace
{

using TapeSim::bus;
using TapeTest::vornDrive;
using Address = std::tuple<unsigned, unsigned, unsigned, unsigned>;

// The kernel's view: devices it knows (listed) among those that answer on the bus.
class SimKernel
{
public:
    // Addresses where a device answers. add() lists an address only if it is in here, and remove()
    // leaves this set alone, so a removed device can be found again by a later add request.
    std::set<Address> attached;
    // What the kernel currently reports. procText() prints this set in address order, because the
    // tuples sort by host, channel, id and lun.
    std::set<Address> listed;

    // Fill `listed` before calling this with sysfs on: the delete files are published here once
    // for the addresses listed at that moment, and later ones only through add(). `attached` may
    // change afterwards, as the handlers read it when a request arrives. They hold a pointer to
    // this object, so it must outlive their use.
    void install(bool sysfs)
    {
        bus().setFileGenerator("/proc/scsi/scsi", [this] { return procText(); });
        // The handler's result is an errno value, 0 for success, which the bus passes on as the
        // outcome of the write.
        bus().setRequestHandler("/proc/scsi/scsi",
                                [this](const std::string& text)
                                {
                                    std::istringstream in(text);
                                    std::string scsi, verb;
                                    unsigned h, c, i, l;
                                    // A request needs the word scsi, a verb and four numbers.
                                    // "scsi add-single-device 0 0 4 0\n" gives the address
                                    // 0:0:4:0; with one number fewer the extraction fails and the
                                    // write ends in EINVAL.
                                    if (!(in >> scsi >> verb >> h >> c >> i >> l) || scsi != "scsi")
                                        return EINVAL;
                                    if (verb == "add-single-device")
                                        return add({h, c, i, l});
                                    if (verb == "remove-single-device")
                                        return remove({h, c, i, l});
                                    return EINVAL;
                                });
        if (!sysfs)
        {
            // The directory exists but refuses writing, which is what makes the code under test
            // fall back to /proc/scsi/scsi. It also keeps add() from publishing delete files.
            bus().addDirectory("/sys/class/scsi_device");
            bus().setAccess("/sys/class/scsi_device", true, false);
            return;
        }
        bus().addDirectory("/sys/class/scsi_device");
        for (const Address& a : listed)
            publish(a);
    }
    // Gives the adapter a scan file and, unless the name is empty, a proc_name file. An empty name
    // therefore stands for an adapter whose driver cannot be read.
    void addHost(unsigned host, const std::string& procName)
    {
        std::string dir = "/sys/class/scsi_host/host" + std::to_string(host);
        bus().addDirectory(dir);
        if (!procName.empty())
            bus().addFile(dir + "/proc_name", procName + "\n");
        // The text holds channel, id and lun; the host comes from the directory the file is in,
        // hence the captured number.
        bus().setRequestHandler(dir + "/scan",
                                [this, host](const std::string& text)
                                {
                                    std::istringstream in(text);
                                    unsigned c, i, l;
                                    if (!(in >> c >> i >> l))
                                        return EINVAL;
                                    // Recorded before add() looks at the address, so a probe of an
                                    // address where nothing answers is counted too. Malformed text
                                    // has already been refused and is not recorded.
                                    scans.push_back(text);
                                    return add({host, c, i, l});
                                });
    }
    // The accepted scan texts in order of arrival, with their newline, such as "0 5 1\n" for
    // channel 0, id 5, lun 1. Tests clear it between steps.
    std::vector<std::string> scans;

private:
    // Builds the sysfs form of an address: {0, 3, 2, 0} becomes "0:3:2:0".
    static std::string name(const Address& a)
    {
        return std::to_string(std::get<0>(a)) + ":" + std::to_string(std::get<1>(a)) + ":" +
               std::to_string(std::get<2>(a)) + ":" + std::to_string(std::get<3>(a));
    }
    void publish(const Address& a)
    {
        std::string dir = "/sys/class/scsi_device/" + name(a) + "/device";
        // The address is captured by value because remove() erases the entry from `listed` and
        // still needs the address afterwards to build the path. A reference to the set's element
        // would be dead by then. Text other than "1\n" is refused.
        bus().setRequestHandler(dir + "/delete", [this, a](const std::string& text)
                                { return text == "1\n" ? remove(a) : EINVAL; });
    }
    // Returns 0 in every case: asking for an address where nothing answers, or for one already
    // listed, succeeds without changing anything. Tests can thus probe empty addresses and still
    // expect success.
    int add(const Address& a)
    {
        if (attached.count(a) && !listed.count(a))
        {
            listed.insert(a);
            // Without a writable sysfs there is no delete file to offer, and removal goes through
            // /proc/scsi/scsi instead.
            if (bus().exists("/sys/class/scsi_device") &&
                bus().access("/sys/class/scsi_device", W_OK))
                publish(a);
        }
        return 0;
    }
    int remove(const Address& a)
    {
        // erase() gives the number of elements removed, so 0 means the address was not listed and
        // the request fails with ENXIO.
        if (!listed.erase(a))
            return ENXIO;
        // The delete file disappears along with the device; add() publishes it anew when the
        // device comes back.
        bus().removePath("/sys/class/scsi_device/" + name(a) + "/device/delete");
        return 0;
    }
    // With nothing listed the text is the header line alone.
    std::string procText() const
    {
        std::string text = "Attached devices:\n";
        char line[200];
        for (const Address& a : listed)
        {
            // Three lines a device. {0, 3, 2, 0} starts with "Host: scsi0 Channel: 03 Id: 02 Lun:
            // 00", the form that DeviceLinesParse feeds to extractDataFromString. Vendor and model
            // are the same for each device, so tests must tell them apart by address.
            std::snprintf(
                line, sizeof line,
                "Host: scsi%u Channel: %02u Id: %02u Lun: %02u\n  Vendor: VORN     Model: "
                "ULTRIUM-TD3      Rev: 73P5\n  Type:   Sequential-Access                ANSI  "
                "SCSI revision: 03\n",
                std::get<0>(a), std::get<1>(a), std::get<2>(a), std::get<3>(a));
            text += line;
        }
        return text;
    }
};

class RescanTest : public TapeTest::TapeMachineTest
{
protected:
    SimKernel kernel;
    // The texts written to exactly this path, in the order the bus recorded them.
    std::vector<std::string> requestTexts(const std::string& path) const
    {
        std::vector<std::string> texts;
        for (const auto& r : bus().requests())
            if (r.path == path)
                texts.push_back(r.text);
        return texts;
    }
    // A disk at the address whose partition 1 is /dev/sd<letter>1.
    void addDisk(const std::string& disk, unsigned major, unsigned minor, Address a)
    {
        // For sda at {0, 0, 3, 0} this gives /sys/class/scsi_device/0:0:3:0/device/block/sda,
        // below the same device directory that publish() uses for the delete file.
        std::string base = "/sys/class/scsi_device/" + std::to_string(std::get<0>(a)) + ":" +
                           std::to_string(std::get<1>(a)) + ":" + std::to_string(std::get<2>(a)) +
                           ":" + std::to_string(std::get<3>(a)) + "/device/block/" + disk;
        bus().addFile(base + "/dev", std::to_string(major) + ":" + std::to_string(minor) + "\n");
        // The partition's number is the disk's minor plus one: a disk 8:16 gets a partition 8:17.
        // Mount tables refer to these numbers, so the rows of the tests must match them.
        bus().addFile(base + "/" + disk + "1/dev",
                      std::to_string(major) + ":" + std::to_string(minor + 1) + "\n");
        // Empty directories mean that nothing holds the disk or its partition; a test adds an
        // entry to make it held.
        bus().addDirectory(base + "/holders");
        bus().addDirectory(base + "/" + disk + "1/holders");
    }
};

TEST_F(RescanTest, DeviceLinesParse)
{
    struct Case
    {
        const char* line;
        bool ok;
        int host, channel, id, lun;
    } cases[] = {
        {"Host: scsi2 Channel: 00 Id: 05 Lun: 01", true, 2, 0, 5, 1},
        {"Host: scsi12 Channel: 03 Id: 15 Lun: 07  ", true, 12, 3, 15, 7},
        {"Host: scsi2 Channel: 00 Id: 05", false, 9, 9, 9, 9},
        {"Host: scs2 Channel: 00 Id: 05 Lun: 01", false, 9, 9, 9, 9},
        {"Channel: 00 Id: 05 Lun: 01", false, 9, 9, 9, 9},
    };
    for (const Case& c : cases)
    {
        sg_scsi_id id{};
        // Preset to 9 so that the failing rows, which expect 9 throughout, prove that a refused
        // line leaves the caller's address untouched.
        id.host_no = id.channel = id.scsi_id = id.lun = 9;
        EXPECT_EQ(extractDataFromString(c.line, &id), c.ok) << c.line;
        EXPECT_EQ(id.host_no, c.host) << c.line;
        EXPECT_EQ(id.channel, c.channel) << c.line;
        EXPECT_EQ(id.scsi_id, c.id) << c.line;
        EXPECT_EQ(id.lun, c.lun) << c.line;
    }
}

// A whole rescan: listed devices are removed, the bus is probed, and reported luns are added,
// while the disk carrying the root file system stays listed throughout.
TEST_F(RescanTest, ARescanRemovesProbesAndAddsLunsButNeverTouchesAMountedDisk)
{
    // Five units answer but three are listed, so 0:0:5:0 and 0:0:5:1 have to be discovered.
    kernel.attached = {{0, 0, 1, 0}, {0, 0, 3, 0}, {0, 0, 5, 0}, {0, 0, 5, 1}, {0, 3, 2, 0}};
    kernel.listed = {{0, 0, 1, 0}, {0, 0, 3, 0}, {0, 3, 2, 0}};
    kernel.install(true);
    kernel.addHost(0, "ahci");
    addDisk("sda", 8, 0, {0, 0, 3, 0});
    // The root entry names its source by UUID, so the disk can be recognised only through the
    // number 8:1, which addDisk gave to sda1.
    bus().addFile("/proc/self/mountinfo",
                  "22 1 8:1 / / rw,relatime shared:1 - ext4 UUID=1234-abcd rw\n"
                  "23 22 0:21 / /proc rw - proc proc rw\n");
    addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    auto luns = addDrive(1, {0, 0, 5, 0}, vornDrive("B"));
    luns->setLuns({0, 1});
    addDrive(2, {0, 3, 2, 0}, vornDrive("C"));

    DeviceController controller;
    logger->setLogLevel(LOG_LEVEL_INFORMATION); // the rescan writes thousands of debug lines
    controller.rescanSCSIBus();
    logger->setLogLevel(LOG_LEVEL_DEBUG);

    // Removal requests for every listed device but the mounted disk.
    EXPECT_EQ(requestTexts("/sys/class/scsi_device/0:0:1:0/device/delete"),
              (std::vector<std::string>{"1\n"}));
    EXPECT_TRUE(requestTexts("/sys/class/scsi_device/0:0:3:0/device/delete").empty());
    EXPECT_EQ(requestTexts("/sys/class/scsi_device/0:3:2:0/device/delete"),
              (std::vector<std::string>{"1\n"}));
    EXPECT_TRUE(
        logHas("SCSI0005W scanSCSIBus/rescanBus - mounted device /dev/sda1 can not be rescanned"));
    // Channels 0 to 3 were probed (the highest listed channel was 3), target 16 skipped.
    auto scans = kernel.scans;
    // The last id of the highest channel was probed, and the next check shows that channel 4 was
    // left alone.
    EXPECT_NE(std::find(scans.begin(), scans.end(), "3 255 0\n"), scans.end());
    EXPECT_EQ(std::find(scans.begin(), scans.end(), "4 0 0\n"), scans.end());
    EXPECT_EQ(std::find(scans.begin(), scans.end(), "0 16 0\n"), scans.end());
    EXPECT_EQ(std::find(scans.begin(), scans.end(), "0 3 0\n"), scans.end()); // mounted
    EXPECT_NE(std::find(scans.begin(), scans.end(), "0 5 1\n"), scans.end()); // REPORT LUNS
    // The drives were removed and came back because they still answer, the two units at id 5 are
    // new, and the disk stayed where it was.
    EXPECT_EQ(
        kernel.listed,
        (std::set<Address>{{0, 0, 1, 0}, {0, 0, 3, 0}, {0, 0, 5, 0}, {0, 0, 5, 1}, {0, 3, 2, 0}}));
    EXPECT_TRUE(logHas("SCSI0005I Rescan will skip Scsi Target ID 16"));
    EXPECT_EQ(controller.getHostAdapterCount(), 1);
    // Three, although five addresses are listed: only the three drives have a generic node.
    EXPECT_EQ(controller.getDeviceCount(), 3);
    controller.clearDeviceList();
}

// Each row describes one way of using disk 8:16 or its partition 8:17. The first row mounts 8:33,
// another disk, and the swap file row shows that a swap entry of type file does not count as use
// of this disk.
TEST_F(RescanTest, InUseByMountSwapOrHolders)
{
    struct Case
    {
        const char* what;
        std::string mountinfo, swaps;
        bool holder;
        bool inUse;
    } cases[] = {
        {"nothing", "22 1 8:33 / / rw - ext4 /dev/sdc1 rw\n", "", false, false},
        {"partition mounted", "22 1 8:17 / /data rw - xfs LABEL=data rw\n", "", false, true},
        {"whole disk mounted", "30 1 8:16 / /raw rw - ext2 /dev/sdb rw\n", "", false, true},
        {"swap partition", "", "Filename Type Size Used Priority\n/dev/sdb1 partition 1 0 -2\n",
         false, true},
        {"swap file", "", "Filename Type Size Used Priority\n/swapfile file 1 0 -2\n", false,
         false},
        {"held by a raid set", "", "", true, true},
    };
    for (const Case& c : cases)
    {
        // Rows must not inherit mounts, swaps or holders from the one before, so the bus is built
        // anew.
        bus().reset();
        addDisk("sdb", 8, 16, {1, 0, 2, 0});
        bus().addFile("/proc/self/mountinfo", c.mountinfo);
        bus().addFile("/proc/swaps", c.swaps);
        // /proc/swaps names a path and no device number; this node ties /dev/sdb1 to 8:17 and to
        // the disk's address.
        TapeSim::NodeSpec part;
        part.path = "/dev/sdb1";
        part.kind = TapeSim::NodeKind::Disk;
        part.major = 8;
        part.minor = 17;
        part.address = {1, 0, 2, 0};
        bus().addNode(part);
        bus().addFile("/swapfile");
        if (c.holder)
            bus().addFile("/sys/class/scsi_device/1:0:2:0/device/block/sdb/sdb1/holders/md0");
        EXPECT_EQ(isDeviceMounted(1, 0, 2, 0), c.inUse) << c.what;
        // No disk sits at id 3, so use of sdb must not be reported for its neighbour.
        EXPECT_EQ(isDeviceMounted(1, 0, 3, 0), false) << c.what;
    }
}

// No block directories exist here, so the address of the mounted /dev/sda1 can come only from the
// node itself.
TEST_F(RescanTest, WithoutSysfsTheDiskIsAskedForItsAddress)
{
    bus().addFile("/proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
    TapeSim::NodeSpec disk;
    disk.path = "/dev/sda1";
    disk.kind = TapeSim::NodeKind::Disk;
    disk.address = {0, 0, 0, 0};
    bus().addNode(disk);
    kernel.install(false);
    EXPECT_FALSE(linuxRemoveSingleDevice(0, 0, 0, 0));
    EXPECT_FALSE(linuxAddSingleDevice(0, 0, 0, 0));
    // Both calls refuse before writing anything, so the kernel sees no request for the mounted
    // disk.
    EXPECT_TRUE(bus().requests().empty());
    EXPECT_TRUE(
        logHas("SCSI0005W scanSCSIBus/rescanBus - mounted device 0-0-0-0  can not be rescanned"));
    EXPECT_TRUE(
        logHas("SCSI0005W scanSCSIBus/rescanBus - mounted device 0-0-0-0  can not be added"));
    EXPECT_TRUE(
        logHas("SCSI0005W scanSCSIBus/rescanBus - mounted device /dev/sda1 can not be rescanned"));

    // Another address goes to /proc/scsi/scsi.
    kernel.attached = {{0, 0, 4, 0}};
    // The add has to come first: remove() answers ENXIO for an address that is not listed.
    EXPECT_TRUE(linuxAddSingleDevice(0, 0, 4, 0));
    EXPECT_TRUE(linuxRemoveSingleDevice(0, 0, 4, 0));
    EXPECT_EQ(requestTexts("/proc/scsi/scsi"),
              (std::vector<std::string>{"scsi add-single-device 0 0 4 0\n",
                                        "scsi remove-single-device 0 0 4 0\n"}));
    EXPECT_TRUE(logHas("SCSI0005D echo \"scsi add-single-device 0 0 4 0\" > /proc/scsi/scsi"));
    EXPECT_TRUE(isDevicePresentInProcScsi(0, 0, 0, 0) == false);
}

// Id 16 is requested or skipped depending on proc_name. A skipped request still returns true, so
// the number of recorded scans is what tells the two apart.
TEST_F(RescanTest, TargetSixteenDependsOnTheAdaptersDriver)
{
    kernel.install(true);
    struct Case
    {
        unsigned host;
        const char* procName;
        bool requested;
    } cases[] = {{0, "qla2xxx", true},
                 {1, "lpfc", true},
                 {2, "ahci", false},
                 {3, "", false},
                 {4, "<NULL>", true}};
    for (const Case& c : cases)
    {
        kernel.addHost(c.host, c.procName);
        kernel.scans.clear();
        // Nothing is attached in this test; add() returns 0 all the same, so the requested rows
        // succeed as well.
        EXPECT_TRUE(linuxAddSingleDevice(c.host, 0, 16, 0)) << c.procName;
        EXPECT_EQ(kernel.scans.size(), c.requested ? 1u : 0u) << c.procName;
    }
    // A host adapter without a scan file: the request cannot be issued.
    EXPECT_FALSE(linuxAddSingleDevice(9, 0, 1, 0));
    EXPECT_TRUE(logHas("SCSI0005E scanSCSIBus/rescanBus - error issueing rescan"));
}

TEST_F(RescanTest, ReportLunsAddsEveryReportedUnit)
{
    kernel.install(true);
    kernel.addHost(0, "qla2xxx");
    auto drive = addDrive(0, {0, 0, 1, 0}, vornDrive("A"));
    // Lun 0x102 comes out as 2 in the scan requests below, its low byte.
    drive->setLuns({0, 0x102, 3, 4, 5});
    // Only two units answer, yet all five reported luns are requested: the scan file records
    // requests, not finds.
    kernel.attached = {{0, 0, 1, 2}, {0, 0, 1, 3}};
    updateScsiProcOfAttachedLunsForOneDevice(0, 0, 1, 0);
    auto reports = bus().commandsTo("/dev/sg0");
    std::vector<std::uint32_t> lengths;
    for (const auto& c : reports)
        if (c.opcode() == 0xA0)
            lengths.push_back(c.length);
    // The first command has room for the 8-byte header and two entries, 8 + 2 * 8 = 24. Five units
    // need 8 + 5 * 8 = 48, so a second command fetches the full list.
    EXPECT_EQ(lengths, (std::vector<std::uint32_t>{24, 48}));
    EXPECT_EQ(kernel.scans,
              (std::vector<std::string>{"0 1 0\n", "0 1 2\n", "0 1 3\n", "0 1 4\n", "0 1 5\n"}));
    EXPECT_TRUE(logHas("SCSI0005D Number of LUNs: 5"));
    EXPECT_TRUE(logHas("SCSI0005D Check Luns End"));

    // The second REPORT LUNS fails: no unit is added.
    kernel.scans.clear();
    TapeSim::Fault f;
    f.opcode = 0xA0;
    // Lets the first REPORT LUNS through and fails the second, which is still needed because the
    // drive goes on reporting five units.
    f.skip = 1;
    f.sense = TapeSim::fixedSense(TapeSim::SK_ILLEGAL_REQUEST, 0x24, 0x00);
    bus().addFault(f);
    updateScsiProcOfAttachedLunsForOneDevice(0, 0, 1, 0);
    EXPECT_TRUE(kernel.scans.empty());
    EXPECT_TRUE(logHas("SCSI0005D SCSI - Second REPORT LUNs failed, SK=5, ASC=24, ASCQ=0"));

    // One unit: no second command, one add request for its lun.
    kernel.scans.clear();
    drive->setLuns({0});
    // Drops the commands of the earlier steps, which would otherwise be counted below. One unit
    // needs 8 + 8 = 16 bytes and fits into the first 24.
    bus().clearCommands();
    updateScsiProcOfAttachedLunsForOneDevice(0, 0, 1, 0);
    int reportsSent = 0;
    for (const auto& c : bus().commandsTo("/dev/sg0"))
        reportsSent += c.opcode() == 0xA0;
    EXPECT_EQ(reportsSent, 1);
    EXPECT_EQ(kernel.scans, (std::vector<std::string>{"0 1 0\n"}));
}

TEST_F(RescanTest, AllDevicesUpdateTakesTheFirst256Lines)
{
    kernel.install(true);
    // 300 distinct addresses on hosts 0 to 2 with ids 0 to 99. They are inserted after install()
    // and still show, since the text is generated on reading.
    for (unsigned i = 0; i < 300; ++i)
        kernel.listed.insert({i / 100, 0, i % 100, 0});
    logger->setLogLevel(LOG_LEVEL_ERROR);
    updateScsiProcOfAttachedLunsForAllDevices();
    // No node answers any of them: each address is searched for once over 255 nodes.
    EXPECT_EQ(bus().opens().size(), 256u * 255u);
}

} // namespace
