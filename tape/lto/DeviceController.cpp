/*
 * Keeps a list of opened SCSI targets and rebuilds it by scanning the system. A scan empties the
 * list, counts the host adapters through sysfs or else /proc/scsi, and then tries the /dev/sg
 * nodes, but only if an adapter was counted. A rescan also has each adapter's bus scanned again
 * before the nodes are tried. Devices can also be added and removed by address, with a linear
 * search as the guard against duplicates. Pointers handed out refer to the list's own storage, so
 * a scan, an addition or a removal can make them stale.
 */
#include "DeviceController.h"

#include "Logger.h"
#include "Rescan.h"
#include "tapeplatform/Os.h"

#include <unistd.h>

#include <cstdlib>

namespace
{

constexpr std::uint16_t ID_SCAN = 5;
constexpr int SCAN_NODES = 255; // /dev/sg0 to /dev/sg254
// Applies to the whole path: "/proc/scsi/" takes 11 characters, which leaves 64 for the driver
// name.
constexpr std::size_t PROC_DRIVER_PATH_LIMIT = 75;

bool isDirectoryEntry(const TapePlatform::DirEntry& entry)
{
    return entry.type == TapePlatform::EntryType::Directory;
}

// The decimal number at the start of `text`; 0 when there is none.
int leadingNumber(const char* text)
{
    return std::atoi(text);
}

} // namespace

// The /proc file is tested only when the sysfs directory fails. In a scan the result decides only
// whether adapters are rescanned: after a failure is logged, counting and probing still go on.
bool isScsiFileWritable()
{
    TapePlatform::Os& os = TapePlatform::os();
    if (os.access("/sys/class/scsi_device", R_OK | W_OK))
    {
        logger->logInfo("SCSI", ID_SCAN, "Write access on sys/class/scsi_device");
        return true;
    }
    if (os.access("/proc/scsi/scsi", R_OK | W_OK))
    {
        logger->logInfo("SCSI", ID_SCAN, "Write access on /proc/scsi/scsi");
        return true;
    }
    logger->logError("SCSI", ID_SCAN,
                     "No write access on sys/class/scsi_device and on /proc/scsi/scsi");
    return false;
}

DeviceController::DeviceController() = default;

DeviceController::~DeviceController()
{
    clearDeviceList();
}

int DeviceController::getDeviceCount() const
{
    return static_cast<int>(m_devices.size());
}

// Indexes start at 0, and an index outside the list gives null. The pointer stays owned by the
// list, so callers must fetch it again after the list changes.
ScsiTarget* DeviceController::getDevice(int index)
{
    if (index < 0 || index >= getDeviceCount())
        return nullptr;
    return &m_devices[static_cast<std::size_t>(index)];
}

int DeviceController::clearDeviceList()
{
    // Handles are closed while the entries still exist. The adapter count is reset as well,
    // because the counting methods add to it instead of setting it.
    closeHandleOfAllDevices();
    m_devices.clear();
    m_hostAdapterCount = 0;
    return 0;
}

// The entries stay in the list, so the device count and the indexes do not change.
void DeviceController::closeHandleOfAllDevices()
{
    for (ScsiTarget& device : m_devices)
        device.closeDevice();
}

// Rebuilds the list from the nodes that already exist, without asking the adapters to look for new
// devices.
int DeviceController::rediscoverSCSIBus()
{
    return scanSCSIBus(false);
}

int DeviceController::rescanSCSIBus()
{
    return scanSCSIBus(true);
}

// Adds to m_hostAdapterCount, so the caller must have cleared it. If the directory cannot be
// listed, the count stays 0 and the scan ends without probing a node.
void DeviceController::countSysfsHostAdapters(bool rescan, bool writable)
{
    logger->logDebug("SCSI", ID_SCAN, "scanning on Kernel 2.6 ff");
    std::vector<TapePlatform::DirEntry> entries;
    if (!TapePlatform::os().listDirectory("/sys/class/scsi_host", &entries))
        return;
    for (const TapePlatform::DirEntry& entry : entries)
    {
        if (entry.name == "." || entry.name == "..")
            continue;
        // Current kernels list the host adapters as links to their directories.
        bool directory = isDirectoryEntry(entry) ||
                         (entry.type == TapePlatform::EntryType::Symlink && entry.linkToDirectory);
        if (!directory)
            continue;
        if (entry.name.find("host") == std::string::npos)
            continue;
        logger->logDebug("SCSI", ID_SCAN, "Detected Hostadapter %s  ", entry.name.c_str());
        ++m_hostAdapterCount;
        // A plain rediscovery only counts. The bus is touched only when a rescan was asked for and
        // the write check succeeded.
        if (rescan && writable)
        {
            // Skips the four letters of "host": "host12" gives 12, while a bare "host" gives 0.
            int host = entry.name.size() > 4 ? leadingNumber(entry.name.c_str() + 4) : 0;
            logger->logDebug("SCSI", ID_SCAN, "Detected Hostadapter is %d  ", host);
            unsigned highestChannel = 0;
            // Removal comes before the rescan, and both calls are handed the same channel
            // variable, which starts at 0 for each adapter.
            removeDevicesFromProcScsi(static_cast<unsigned>(host), highestChannel);
            rescanBus(static_cast<unsigned>(host), highestChannel);
        }
    }
}

// Used when the sysfs directory is not accessible. Each driver has a directory here with one
// regular file per host, so the files are counted, not the drivers: a driver with files "0" and
// "1" adds two adapters.
void DeviceController::countProcHostAdapters(bool rescan, bool writable)
{
    TapePlatform::Os& os = TapePlatform::os();
    std::vector<TapePlatform::DirEntry> drivers;
    if (!os.listDirectory("/proc/scsi", &drivers))
        return;
    for (const TapePlatform::DirEntry& driver : drivers)
    {
        const std::string& name = driver.name;
        // These names are not treated as adapter drivers, so they add nothing to the count and are
        // not rescanned.
        if (name == "." || name == ".." || name == "sg" || name == "scsi" || name == "ide-scsi")
            continue;
        if (name.find("usb-storage") != std::string::npos)
            continue;
        if (!isDirectoryEntry(driver))
            continue;
        std::string path = "/proc/scsi/" + name;
        // A path that is too long is left out whole, not shortened, since a shortened one would
        // name another directory.
        if (path.size() > PROC_DRIVER_PATH_LIMIT)
            continue;
        std::vector<TapePlatform::DirEntry> hosts;
        if (!os.listDirectory(path, &hosts))
            continue;
        for (const TapePlatform::DirEntry& host : hosts)
        {
            if (host.name == "." || host.name == "..")
                continue;
            if (host.type != TapePlatform::EntryType::Regular)
                continue;
            logger->logDebug("SCSI", ID_SCAN, "Detected Hostadapter %s as Host ID %s", name.c_str(),
                             host.name.c_str());
            ++m_hostAdapterCount;
            if (rescan && writable)
            {
                // The file name itself is the host number, so "2" gives 2; a name that does not
                // start with a number gives 0.
                int number = leadingNumber(host.name.c_str());
                unsigned highestChannel = 0;
                removeDevicesFromProcScsi(static_cast<unsigned>(number), highestChannel);
                rescanBus(static_cast<unsigned>(number), highestChannel);
            }
        }
    }
}

// Returns the number of devices opened, not the number of adapters. Earlier entries are closed and
// dropped first, even if the new scan then finds nothing.
int DeviceController::scanSCSIBus(bool rescan)
{
    logger->logDebug("SCSI", ID_SCAN, "scanSCSIBus launched");
    clearDeviceList();
    bool writable = isScsiFileWritable();
    // Without access to sysfs the /proc count runs even when nothing is writable; `writable` is
    // then false, so adapters are counted but not rescanned.
    if (TapePlatform::os().access("/sys/class/scsi_device", R_OK | W_OK))
        countSysfsHostAdapters(rescan, writable);
    else
        countProcHostAdapters(rescan, writable);
    logger->logDebug("SCSI", ID_SCAN, "scanSCSIBus detected %d Hostadapters", m_hostAdapterCount);
    if (m_hostAdapterCount == 0)
        return 0;

    TapePlatform::Os& os = TapePlatform::os();
    // Node numbers may have gaps, so a missing node skips to the next number instead of ending the
    // loop.
    for (int index = 0; index < SCAN_NODES; ++index)
    {
        std::string path = "/dev/sg" + std::to_string(index);
        TapePlatform::FileStatus status;
        if (!os.stat(path, &status))
            continue; // only nodes that exist are opened
        ScsiTarget target;
        // The address arguments are 0 for every node, so only the path tells the nodes apart in
        // this call. A node that does not open is left out and the scan continues.
        if (target.openDevice(0, 0, 0, 0, path.c_str()) != CMD_OK)
            continue;
        m_devices.push_back(target);
        logger->logDebug("SCSI", ID_SCAN, "Target added: %s [%s]-[%s][%s]", path.c_str(),
                         target.getVendorName(), target.getModelName(), target.getSerialNumber());
    }
    return getDeviceCount();
}

// All four parts of the address must match. Gives the index of the first match, or -1; note that
// the target comes before the channel in the arguments.
int DeviceController::findDevice(unsigned char hostAdapter, unsigned long long targetId,
                                 unsigned char channel, unsigned long long lun) const
{
    for (std::size_t i = 0; i < m_devices.size(); ++i)
    {
        const ScsiTarget& d = m_devices[i];
        if (d.getHostAdapterId() == hostAdapter && d.getBusNumber() == channel &&
            d.getTargetId() == targetId && d.getLun() == lun)
            return static_cast<int>(i);
    }
    return -1;
}

// Returns 0 when the device is in the list afterwards and 2 when it could not be opened. An
// address already listed counts as success: nothing is opened and `path` is not looked at.
int DeviceController::addDevice(unsigned char hostAdapter, unsigned long long targetId,
                                unsigned char channel, unsigned long long lun, const char* path)
{
    if (findDevice(hostAdapter, targetId, channel, lun) >= 0)
        return 0;
    ScsiTarget target;
    if (target.openDevice(hostAdapter, targetId, channel, lun, path) != CMD_OK)
        return 2;
    m_devices.push_back(target);
    return 0;
}

int DeviceController::addDevice(unsigned char hostAdapter, unsigned long long targetId,
                                unsigned char channel, unsigned long long lun, const char* path,
                                unsigned char peripheralType)
{
    // A listed address returns 0 before the type is compared, so success here does not prove that
    // the listed device has the wanted peripheral type.
    if (findDevice(hostAdapter, targetId, channel, lun) >= 0)
        return 0;
    ScsiTarget target;
    if (target.openDevice(hostAdapter, targetId, channel, lun, path) != CMD_OK)
        return 2;
    // The type is compared only after the open has succeeded. On a mismatch the target is closed
    // again and never enters the list.
    if (target.getDeviceTyp() != peripheralType)
    {
        target.closeDevice();
        return 2;
    }
    m_devices.push_back(target);
    return 0;
}

// The device is found by address alone; the path is ignored. Returns 2 when the address is not
// listed.
int DeviceController::removeDevice(unsigned char hostAdapter, unsigned long long targetId,
                                   unsigned char channel, unsigned long long lun, const char*)
{
    int index = findDevice(hostAdapter, targetId, channel, lun);
    if (index < 0)
        return 2;
    m_devices[static_cast<std::size_t>(index)].closeDevice();
    // Later entries move down by one: after index 1 of three is removed, the former index 2 is
    // found at 1.
    m_devices.erase(m_devices.begin() + index);
    return 0;
}

// Replaces whatever the caller's list held. Later additions and removals here do not change the
// caller's list.
void DeviceController::convertToList(std::vector<ScsiTarget>& list) const
{
    list = m_devices;
}

// The order of the devices counts too: the same devices listed in another order compare as
// different.
bool DeviceController::operator==(const DeviceController& other) const
{
    return m_devices == other.m_devices && m_hostAdapterCount == other.m_hostAdapterCount;
}
