// The list of SCSI devices found through the generic driver, and the bus scan.
#pragma once

#include "ScsiTarget.h"

#include <string>
#include <vector>

// Owns the list of targets and closes their handles on destruction. Copying the controller is
// disabled, so two controllers cannot come to manage the same list by accident.
class DeviceController
{
public:
    DeviceController();
    virtual ~DeviceController();
    DeviceController(const DeviceController&) = delete;
    DeviceController& operator=(const DeviceController&) = delete;

    int getDeviceCount() const;
    ScsiTarget* getDevice(int index);
    // The number counted by the last scan; adding or removing single devices does not change it.
    int getHostAdapterCount() const { return m_hostAdapterCount; }
    int clearDeviceList();
    void closeHandleOfAllDevices();
    int rediscoverSCSIBus();
    int rescanSCSIBus();
    // Both public scan variants end here; `rescan` chooses whether the adapters look for devices
    // again. Returns the device count.
    int scanSCSIBus(bool rescan);
    int addDevice(unsigned char hostAdapter, unsigned long long targetId, unsigned char channel,
                  unsigned long long lun, const char* path);
    // Accepts a newly opened device only if it reports `peripheralType`; otherwise returns 2, as
    // for a failed open.
    int addDevice(unsigned char hostAdapter, unsigned long long targetId, unsigned char channel,
                  unsigned long long lun, const char* path, unsigned char peripheralType);
    int removeDevice(unsigned char hostAdapter, unsigned long long targetId, unsigned char channel,
                     unsigned long long lun, const char* path);
    void convertToList(std::vector<ScsiTarget>& list) const;
    bool operator==(const DeviceController& other) const;

private:
    int findDevice(unsigned char hostAdapter, unsigned long long targetId, unsigned char channel,
                   unsigned long long lun) const;
    void countSysfsHostAdapters(bool rescan, bool writable);
    void countProcHostAdapters(bool rescan, bool writable);

    std::vector<ScsiTarget> m_devices;
    // Raised by the counting methods and set back to 0 by clearDeviceList().
    int m_hostAdapterCount = 0;
};

// True when the process may read and write /sys/class/scsi_device, or else /proc/scsi/scsi.
bool isScsiFileWritable();
