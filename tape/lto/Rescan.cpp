/*
 * Makes the Linux kernel drop and re-probe SCSI devices, and reads /proc/scsi/scsi to see the
 * outcome. removeDevicesFromProcScsi requests the removal of a host's devices and reports the
 * highest channel it saw, the figure rescanBus takes to decide how many channels to probe. A
 * target found at LUN 0 is then opened and asked for its logical units, which are added one by
 * one. Add and remove requests are written by issue, and only after isDeviceMounted has found no
 * use of the device. Nothing is kept between calls: the mount tables and the device list are read
 * anew each time.
 */
#include "Rescan.h"

#include "Logger.h"
#include "ScsiCommands.h"
#include "ScsiTarget.h"
#include "tapeplatform/Os.h"

#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

namespace
{

constexpr std::uint16_t ID_SCAN = 5;
constexpr std::size_t LINE_LIMIT = 99;
// Upper bound on the addresses that updateScsiProcOfAttachedLunsForAllDevices takes from the
// kernel's list.
constexpr std::size_t ALL_DEVICES_LIMIT = 256;

std::string lower(std::string text)
{
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The lines of /proc/scsi/scsi that name a host, each cut at 99 characters; false when the
// list cannot be read.
bool kernelDeviceList(std::vector<std::string>* lines)
{
    std::string text;
    if (!TapePlatform::os().readFile("/proc/scsi/scsi", &text))
        return false;
    // Cleared only after a successful read, so the caller's vector keeps its contents when the
    // function returns false.
    lines->clear();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        auto end = line.find_first_of("\r\n");
        if (end != std::string::npos)
            line.erase(end);
        if (line.size() > LINE_LIMIT)
            line.erase(LINE_LIMIT);
        // Lower case serves the comparison only. The line is stored with its own capitals, because
        // extractDataFromString searches for "Channel: ", "Id: " and "Lun: " exactly as written.
        if (lower(line).find("host") != std::string::npos)
            lines->push_back(line);
    }
    return true;
}

// The decimal number after `key` in `line`.
bool numberAfter(const std::string& line, const std::string& key, int* value)
{
    // atoi reads leading zeros as decimal and stops at the first non-digit, so "Channel: 01 Id:
    // 05" gives 1 for "Channel: ". A key followed by no digits gives 0 and still counts as found.
    auto at = line.find(key);
    if (at == std::string::npos)
        return false;
    *value = std::atoi(line.c_str() + at + key.size());
    return true;
}

// Decides which interface a request uses: the sysfs files when this directory can be read and
// written, otherwise the text commands of /proc/scsi/scsi.
bool sysfsWritable()
{
    return TapePlatform::os().access("/sys/class/scsi_device", R_OK | W_OK);
}

// Sysfs directory names need ':' between the numbers and the /proc commands need a blank, hence
// the separator argument. Host 2, channel 0, id 5, lun 1 gives "2:0:5:1" or "2 0 5 1".
std::string address(unsigned host, unsigned channel, unsigned id, unsigned lun, char separator)
{
    // Four 32-bit numbers of at most 10 digits, three separators and the terminator need 44 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%u%c%u%c%u%c%u", host, separator, channel, separator, id,
                  separator, lun);
    return text;
}

// "8:0" as a device number; false when the text is no such pair.
bool deviceNumberOf(const std::string& text, dev_t* number)
{
    // Text after the second number is ignored, so the line end of a sysfs "dev" file does no harm.
    // On failure *number stays unset and must not be used.
    unsigned major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    *number = makedev(major, minor);
    return true;
}

// One snapshot of what the system is using, in two forms: the numbers are compared with the "dev"
// files in sysfs, the names are opened and asked for their SCSI address.
struct InUseTables
{
    std::set<dev_t> mounted;            // file systems and swap areas, by device number
    std::vector<std::string> diskNames; // /dev/sd* and /dev/scd* names from the tables
};

// Collects both forms in one pass over each table. A table that cannot be read adds nothing and is
// not reported.
InUseTables readTables()
{
    InUseTables tables;
    TapePlatform::Os& os = TapePlatform::os();
    std::string text;
    if (os.readFile("/proc/self/mountinfo", &text))
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string mountId, parentId, number;
            // The third field of a mountinfo line is the device number: "36 35 8:1 / /mnt rw -
            // ext4 /dev/sda1 rw" yields 8:1.
            fields >> mountId >> parentId >> number;
            dev_t device;
            if (deviceNumberOf(number, &device))
                tables.mounted.insert(device);
            // A varying number of optional fields stands before the " - " mark, so the source
            // cannot be found by counting fields from the left. After the mark come the type and
            // then the source.
            auto dash = line.find(" - ");
            if (dash != std::string::npos)
            {
                std::istringstream tail(line.substr(dash + 3));
                std::string type, source;
                tail >> type >> source;
                if (source.find("/dev/sd") != std::string::npos ||
                    source.find("/dev/scd") != std::string::npos)
                    tables.diskNames.push_back(source);
            }
        }
    }
    if (os.readFile("/proc/swaps", &text))
    {
        std::istringstream in(text);
        std::string line;
        std::getline(in, line); // the heading
        while (std::getline(in, line))
        {
            std::istringstream fields(line);
            std::string path;
            fields >> path;
            if (path.empty())
                continue;
            // A swap file is no block device and adds no number here; the file system it lies on
            // is already in the set through mountinfo.
            TapePlatform::FileStatus status;
            if (os.stat(path, &status) && status.type == TapePlatform::EntryType::BlockDevice)
                tables.mounted.insert(static_cast<dev_t>(status.rawDevice));
            if (path.find("/dev/sd") != std::string::npos ||
                path.find("/dev/scd") != std::string::npos)
                tables.diskNames.push_back(path);
        }
    }
    return tables;
}

// An entry in "holders" names a device built on top of this one. This catches disks that the mount
// table shows only under the name of the upper device, such as a device mapper volume. A directory
// that cannot be listed counts as having no holders.
bool hasHolders(const std::string& directory)
{
    std::vector<TapePlatform::DirEntry> holders;
    if (!TapePlatform::os().listDirectory(directory + "/holders", &holders))
        return false;
    for (const auto& h : holders)
        if (h.name != "." && h.name != "..")
            return true;
    return false;
}

// The device's disks and their partitions in sysfs: mounted, used as swap or held by another
// device (a RAID set, a device mapper volume).
bool inUseBySysfs(const std::string& base, const InUseTables& tables)
{
    TapePlatform::Os& os = TapePlatform::os();
    std::vector<TapePlatform::DirEntry> disks;
    // Only disk-like devices have a "block" directory. A tape drive has none and leaves here as
    // not in use.
    if (!os.listDirectory(base + "/block", &disks))
        return false;
    for (const auto& disk : disks)
    {
        if (disk.name == "." || disk.name == "..")
            continue;
        std::string diskDir = base + "/block/" + disk.name;
        // The disk itself is tested along with its partitions, since a file system can lie on
        // either.
        std::vector<std::string> dirs{diskDir};
        std::vector<TapePlatform::DirEntry> children;
        if (os.listDirectory(diskDir, &children))
        {
            // Partition directories start with the disk's name: under sda, "sda1" is taken while
            // "queue" and "holders" are passed over.
            for (const auto& child : children)
                if (child.name.rfind(disk.name, 0) == 0 && child.name != disk.name)
                    dirs.push_back(diskDir + "/" + child.name);
        }
        for (const std::string& dir : dirs)
        {
            std::string name = dir.substr(dir.rfind('/') + 1);
            std::string number;
            dev_t device;
            // The order matters: device has a value only once deviceNumberOf has succeeded, so the
            // lookup in the set must come last.
            bool mounted = os.readFile(dir + "/dev", &number, 64) &&
                           deviceNumberOf(number, &device) && tables.mounted.count(device);
            if (mounted || hasHolders(dir))
            {
                logger->logWarning("SCSI", ID_SCAN,
                                   "scanSCSIBus/rescanBus - mounted device %s can not be rescanned",
                                   ("/dev/" + name).c_str());
                return true;
            }
        }
    }
    return false;
}

// The disks named in the tables, asked for their SCSI address.
bool inUseByAddress(unsigned host, unsigned channel, unsigned id, unsigned lun,
                    const InUseTables& tables)
{
    TapePlatform::Os& os = TapePlatform::os();
    for (const std::string& name : tables.diskNames)
    {
        int fd = os.open(name, TapePlatform::OpenMode::ReadWriteNonBlocking);
        if (fd < 0)
        {
            // A name that cannot be opened is logged and passed over. It does not make the device
            // count as in use.
            logger->logWarning("SCSI", ID_SCAN, "scanSCSIBus/rescanBus - open %s fails",
                               name.c_str());
            continue;
        }
        TapePlatform::IdLun idlun;
        if (os.scsiGetIdLun(fd, &idlun) < 0)
        {
            logger->logWarning("SCSI", ID_SCAN,
                               "scanSCSIBus/rescanBus - SCSI_IOCTL_GET_IDLUN %s fails",
                               name.c_str());
            os.close(fd);
            continue;
        }
        // The address is already in idlun, so the descriptor can be closed before the comparison
        // and no return below has to do it.
        os.close(fd);
        // The first word packs the address one byte each: id in the lowest, then lun, channel and
        // host. Host 2, channel 0, id 5, lun 1 reads as 0x02000105.
        std::uint32_t word = idlun.word[0];
        if ((word & 0xFF) == id && ((word >> 8) & 0xFF) == lun &&
            ((word >> 16) & 0xFF) == channel && ((word >> 24) & 0xFF) == host)
        {
            logger->logWarning("SCSI", ID_SCAN,
                               "scanSCSIBus/rescanBus - mounted device %s can not be rescanned",
                               name.c_str());
            return true;
        }
    }
    return false;
}

// A request file that could not be opened, as opposed to a request the kernel refused.
bool requestNotIssued(int error)
{
    return error == ENOENT || error == EACCES || error == EPERM || error == EROFS ||
           error == ENOTDIR || error == EISDIR || error == ELOOP;
}

// Writes one request, ended by a newline. True means that the request was handed to the kernel,
// not that the device was added or removed. commandLine is only logged, as the shell command with
// the same effect.
bool issue(const std::string& path, const std::string& text, const std::string& commandLine,
           const char* failure)
{
    logger->logDebug("SCSI", ID_SCAN, "%s", commandLine.c_str());
    if (TapePlatform::os().writeRequest(path, text + "\n"))
        return true;
    // errno still belongs to writeRequest here; a call placed between the two could overwrite it.
    if (requestNotIssued(errno))
    {
        logger->logError("SCSI", ID_SCAN, "%s", failure);
        return false;
    }
    return true; // the kernel's answer shows in the next presence test
}

} // namespace

// Parses "Host: scsi2 Channel: 00 Id: 05 Lun: 01" into host 2, channel 0, id 5, lun 1. *id is
// written only after all four parts were found, so a false return leaves it as it was.
bool extractDataFromString(const std::string& line, sg_scsi_id* id)
{
    auto scsi = line.find("scsi");
    if (scsi == std::string::npos)
        return false;
    int host = 0, channel = 0, target = 0, lun = 0;
    if (!numberAfter(line, "Channel: ", &channel) || !numberAfter(line, "Id: ", &target) ||
        !numberAfter(line, "Lun: ", &lun))
        return false;
    // The 4 steps over the word "scsi" to the host number that is joined to it.
    host = std::atoi(line.c_str() + scsi + 4);
    id->host_no = host;
    id->channel = channel;
    id->scsi_id = target;
    id->lun = lun;
    return true;
}

// Reads the list again on each call, which lets rescanBus see the effect of the request it has
// just written. An unreadable list gives the same false as an absent device.
bool isDevicePresentInProcScsi(unsigned host, unsigned channel, unsigned id, unsigned lun)
{
    std::vector<std::string> lines;
    if (!kernelDeviceList(&lines))
        return false;
    for (const std::string& line : lines)
    {
        sg_scsi_id found{};
        if (extractDataFromString(line, &found) && static_cast<unsigned>(found.host_no) == host &&
            static_cast<unsigned>(found.channel) == channel &&
            static_cast<unsigned>(found.scsi_id) == id && static_cast<unsigned>(found.lun) == lun)
            return true;
    }
    return false;
}

void removeDevicesFromProcScsi(unsigned host, unsigned& highestChannel)
{
    std::vector<std::string> lines;
    if (!kernelDeviceList(&lines))
        return;
    // Reset only once the list has been read; when that fails the caller's value stays unchanged.
    highestChannel = 0;
    for (const std::string& line : lines)
    {
        sg_scsi_id found{};
        if (!extractDataFromString(line, &found) || static_cast<unsigned>(found.host_no) != host)
            continue;
        // Counted before the removal and whatever its result, so a channel whose devices are in
        // use or already gone is still probed by the rescan.
        highestChannel = std::max(highestChannel, static_cast<unsigned>(found.channel));
        linuxRemoveSingleDevice(host, static_cast<unsigned>(found.channel),
                                static_cast<unsigned>(found.scsi_id),
                                static_cast<unsigned>(found.lun));
    }
}

bool rescanBus(unsigned host, unsigned highestChannel)
{
    logger->logDebug("SCSI", ID_SCAN, "rescanBus called for controller %d", host);
    // At least channels 0 and 1 are probed. With highestChannel 0 that makes 2 x 256 = 512 add
    // requests, each with its own in-use check, so a rescan can take long.
    unsigned lastChannel = std::max(highestChannel, 1u);
    for (unsigned channel = 0; channel <= lastChannel; ++channel)
    {
        for (unsigned id = 0; id <= 255; ++id)
        {
            linuxAddSingleDevice(host, channel, id, 0);
            // The result of the add request is not used, because a request the kernel refused also
            // returns true. The list decides, and it also shows devices that were there before.
            if (isDevicePresentInProcScsi(host, channel, id, 0))
            {
                logger->logDebug("SCSI", ID_SCAN, "Device is present %d %d %d %d", host, channel,
                                 id, 0);
                // Only LUN 0 is probed above; the target's other logical units are found through
                // REPORT LUNS.
                updateScsiProcOfAttachedLunsForOneDevice(host, channel, id, 0);
            }
        }
    }
    return true;
}

bool isDeviceMounted(unsigned host, unsigned channel, unsigned id, unsigned lun)
{
    InUseTables tables = readTables();
    std::string base = "/sys/class/scsi_device/" + address(host, channel, id, lun, ':') + "/device";
    // The disks named in the tables are opened only when sysfs shows no use of the device.
    return inUseBySysfs(base, tables) || inUseByAddress(host, channel, id, lun, tables);
}

bool linuxRemoveSingleDevice(unsigned host, unsigned channel, unsigned id, unsigned lun)
{
    if (isDeviceMounted(host, channel, id, lun))
    {
        logger->logWarning(
            "SCSI", ID_SCAN,
            "scanSCSIBus/rescanBus - mounted device %d-%d-%d-%d  can not be rescanned\n", host,
            channel, id, lun);
        return false;
    }
    std::string path, text;
    if (sysfsWritable())
    {
        path = "/sys/class/scsi_device/" + address(host, channel, id, lun, ':') + "/device/delete";
        text = "1";
    }
    else
    {
        path = "/proc/scsi/scsi";
        text = "scsi remove-single-device " + address(host, channel, id, lun, ' ');
    }
    return issue(path, text, "echo \"" + text + "\" > " + path,
                 "scanSCSIBus/rescanBus - error removing device");
}

// Asks the kernel to probe one address. With sysfs, host 2, channel 0, id 5, lun 1 becomes "0 5 1"
// written to /sys/class/scsi_host/host2/scan. The check for target id 16 applies to this route
// only, since the /proc route returns before it.
bool linuxAddSingleDevice(unsigned host, unsigned channel, unsigned id, unsigned lun)
{
    if (isDeviceMounted(host, channel, id, lun))
    {
        logger->logWarning("SCSI", ID_SCAN,
                           "scanSCSIBus/rescanBus - mounted device %d-%d-%d-%d  can not be added\n",
                           host, channel, id, lun);
        return false;
    }
    const char* failure = "scanSCSIBus/rescanBus - error issueing rescan";
    if (!sysfsWritable())
    {
        std::string text = "scsi add-single-device " + address(host, channel, id, lun, ' ');
        return issue("/proc/scsi/scsi", text, "echo \"" + text + "\" > /proc/scsi/scsi", failure);
    }
    std::string hostDir = "/sys/class/scsi_host/host" + std::to_string(host);
    if (id == 16)
    {
        // Only some adapters' drivers use target id 16 for a device.
        std::string name;
        // When the driver's name cannot be read or is empty, id 16 is left out. A skipped id
        // returns true, as it is no error.
        if (!TapePlatform::os().readFile(hostDir + "/proc_name", &name, 4096))
            return true;
        name = name.substr(0, name.find('\n')).substr(0, LINE_LIMIT);
        if (name.empty())
            return true;
        if (name.find("lpfc") == std::string::npos && name.find("qla") == std::string::npos &&
            name.find("isp2") == std::string::npos && name.find("<NULL>") == std::string::npos)
        {
            logger->logInfo("SCSI", ID_SCAN, "Rescan will skip Scsi Target ID 16");
            return true;
        }
    }
    std::string text =
        std::to_string(channel) + " " + std::to_string(id) + " " + std::to_string(lun);
    std::string path = hostDir + "/scan";
    return issue(path, text, "echo \"" + text + "\" > " + path + " 2>/dev/null", failure);
}

namespace
{

// Steps 2 to 6 of the logical-unit update of one target.
void addReportedLuns(unsigned host, unsigned channel, unsigned id, unsigned lun)
{
    ScsiTarget target;
    if (target.openDevice(static_cast<unsigned char>(host), id, static_cast<unsigned char>(channel),
                          lun, "") != CMD_OK)
        return;
    // 24 bytes hold the 8-byte header and two 8-byte entries. That is enough to learn the count,
    // and from two units on the command is repeated with a buffer of matching size.
    ScsiCmdReportLuns report(24);
    logger->logDebug("SCSI", ID_SCAN, "Report Lun's");
    if (target.scsiExecCDB(report) == CMD_OK)
    {
        std::uint32_t count = report.getNumberOfAttachedLuns();
        bool ok = true;
        if (count >= 2)
        {
            // Computed in 64 bits because the sum can pass 32: a count of 0x1FFFFFFF gives
            // 0x100000000, which the next test rejects. Five units need 8 x 5 + 8 = 48 bytes.
            std::uint64_t length = 8ull * count + 8;
            ok = length <= 0xFFFFFFFFull &&
                 report.setAllocationLength(static_cast<std::uint32_t>(length)) == CMD_OK &&
                 target.scsiExecCDB(report) == CMD_OK;
            if (!ok)
            {
                if (report.isSenseDataValid())
                    logger->logDebug("SCSI", ID_SCAN,
                                     "SCSI - Second REPORT LUNs failed, SK=%X, ASC=%X, ASCQ=%X",
                                     report.getSenseKey(), report.getASC(), report.getASCQ());
                else
                    logger->logDebug("SCSI", ID_SCAN,
                                     "SCSI - Second REPORT LUNs failed, sense data invalid");
            }
        }
        // Growing the buffer discarded the first answer, so after a failed second command there
        // are no entries to read.
        if (ok)
        {
            logger->logDebug("SCSI", ID_SCAN, "Number of LUNs: %d", count);
            // Only entries that the device returned are read.
            std::uint32_t returned = report.getTransferredLength();
            // The test for 8 keeps the unsigned subtraction from wrapping when even the header is
            // incomplete. 24 returned bytes give two entries.
            std::uint32_t present = returned >= 8 ? (returned - 8) / 8 : 0;
            for (std::uint32_t k = 0; k < count && k < present; ++k)
            {
                unsigned found = static_cast<unsigned>(report.getLunViaAddressMethod(k) & 0xFF);
                linuxAddSingleDevice(host, channel, id, found);
            }
        }
    }
    target.closeDevice();
}

} // namespace

void updateScsiProcOfAttachedLunsForOneDevice(unsigned host, unsigned channel, unsigned id,
                                              unsigned lun)
{
    logger->logDebug("SCSI", ID_SCAN, "Check Luns %d-%d-%d-%d", host, channel, id, lun);
    addReportedLuns(host, channel, id, lun);
    logger->logDebug("SCSI", ID_SCAN, "Check Luns End");
}

void updateScsiProcOfAttachedLunsForAllDevices()
{
    std::vector<std::string> lines;
    if (!kernelDeviceList(&lines))
        return;
    // The addresses are gathered before any target is contacted, because addReportedLuns can
    // itself change the kernel's list.
    std::vector<sg_scsi_id> addresses;
    for (const std::string& line : lines)
    {
        sg_scsi_id found{};
        if (extractDataFromString(line, &found))
            addresses.push_back(found);
        if (addresses.size() == ALL_DEVICES_LIMIT)
            break;
    }
    for (const sg_scsi_id& a : addresses)
        addReportedLuns(static_cast<unsigned>(a.host_no), static_cast<unsigned>(a.channel),
                        static_cast<unsigned>(a.scsi_id), static_cast<unsigned>(a.lun));
}
