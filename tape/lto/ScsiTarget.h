// One SCSI logical unit reached through a generic-driver node (/dev/sgN): its address, the
// identification read when it is opened, and the node's descriptor.  Commands are executed
// with SG_IO through the platform seam.
#pragma once

#include "ScsiCommand.h"

#include <cstdint>
#include <string>

// These numbers differ from the kernel's DID_* numbers: DID_TIME_OUT is 3 there, while the timeout
// here is 5. A raw host status therefore has to pass through translateHostadapterStatus before it
// is compared with one of these.
enum ScsiHostStatus : std::uint8_t
{
    SCSI_HOST_STATUS_OK = 0,
    SCSI_HOST_STATUS_NO_TARGET = 1,
    SCSI_HOST_STATUS_DO_DU = 2,
    SCSI_HOST_STATUS_TIMEOUT = 5,
    SCSI_HOST_STATUS_BUS_RESET = 7,
    SCSI_HOST_STATUS_PARITY_ERROR = 8,
    SCSI_HOST_STATUS_BUS_BUSY = 10,
    SCSI_HOST_STATUS_ABORTED = 11,
    SCSI_HOST_STATUS_UNKNOWN = 12,
};

// The driver's host status (DID_*) as a host-status code.
std::uint8_t translateHostadapterStatus(unsigned char hostStatus);

// Objects can be copied freely because the destructor leaves the descriptor alone: a temporary
// copy that goes out of scope does not close the node under the others. The price is that the node
// has to be closed explicitly with closeDevice().
class ScsiTarget
{
public:
    ScsiTarget();
    ScsiTarget(const ScsiTarget&) = default; // shares the descriptor; one copy closes it
    ScsiTarget& operator=(const ScsiTarget&) = default;
    virtual ~ScsiTarget(); // releases the texts only; does not close the node

    virtual ReturnCode scsiExecCDB(ScsiCommand& command);
    virtual ReturnCode openDevice(unsigned char hostAdapterId, unsigned long long targetId,
                                  unsigned char busNumber, unsigned long long lun,
                                  const char* nodeName);
    virtual ReturnCode openDevice();
    virtual ReturnCode closeDevice();

    // Looks at this object's own number only. Closing through one copy does not change the handle
    // held by another, so that other copy still answers true.
    bool isOpened() const { return m_deviceHandle != -1; }
    ReturnCode retrieveInitialInquiryData();
    ReturnCode resetDevice();

    bool operator==(const ScsiTarget& other) const;
    bool operator<(const ScsiTarget& other) const;

    // The pointer leads into the member string and holds only until that text is set again or the
    // object is assigned to or destroyed. Copy the text to keep it longer; the other text getters
    // work the same way.
    const char* getModelName() const { return m_modelName.c_str(); }
    ReturnCode setModelName(const char* text);
    const char* getVendorName() const { return m_vendorName.c_str(); }
    ReturnCode setVendorName(const char* text);
    const char* getFirmwareVersion() const { return m_firmwareVersion.c_str(); }
    ReturnCode setFirmwareVersion(const char* text);
    const char* getDriverName() const { return m_driverName.c_str(); }
    ReturnCode setDriverName(const char* text);
    const char* getSerialNumber() const { return m_serialNumber.c_str(); }
    ReturnCode setSerialNumber(const char* text);
    const char* getDeviceSpecialFile() const { return m_deviceSpecialFile.c_str(); }
    ReturnCode setDeviceSpecialFile(const char* text);

    std::uint8_t getDeviceTyp() const { return m_deviceTyp; }
    ReturnCode setDeviceTyp(std::uint8_t type);
    std::uint8_t getHostAdapterId() const { return m_hostAdapterId; }
    ReturnCode setHostAdapterId(std::uint8_t id);
    unsigned long long getTargetId() const { return m_targetId; }
    ReturnCode setTargetId(unsigned long long id);
    unsigned long long getLun() const { return m_lun; }
    ReturnCode setLun(unsigned long long lun);
    std::uint8_t getBusNumber() const { return m_busNumber; }
    ReturnCode setBusNumber(std::uint8_t bus);
    std::uint8_t getBusyBit() const { return m_busyBit; }
    ReturnCode setBusyBit(std::uint8_t bit);
    std::uint8_t getLengthTargetId() const { return m_lengthTargetId; }
    ReturnCode setLengthTargetId(std::uint8_t length);
    std::uint8_t getLengthLun() const { return m_lengthLun; }
    ReturnCode setLengthLun(std::uint8_t length);
    std::uint8_t getInquiryByte6() const { return m_inquiryByte6; }
    std::uint8_t getInquiryByte7() const { return m_inquiryByte7; }
    int getDeviceHandle() const { return m_deviceHandle; }
    // Stores the number and nothing else: no node is opened, and a descriptor held before is not
    // closed here.
    void setDeviceHandle(int handle) { m_deviceHandle = handle; }
    bool isInquiryDataSet() const { return m_inquiryDataSet; }

private:
    void closeHandle();

    std::string m_modelName;
    std::string m_vendorName;
    std::string m_firmwareVersion;
    std::string m_driverName;
    std::string m_serialNumber;
    std::string m_deviceSpecialFile;
    // The type and address fields start at 0xFF and not at 0, because 0 is itself a valid device
    // type, adapter, bus, target and unit number.
    std::uint8_t m_deviceTyp = 0xFF;
    std::uint8_t m_hostAdapterId = 0xFF;
    unsigned long long m_targetId = 0xFF;
    unsigned long long m_lun = 0xFF;
    std::uint8_t m_busNumber = 0xFF;
    std::uint8_t m_busyBit = 1;
    std::uint8_t m_lengthTargetId = 1;
    std::uint8_t m_lengthLun = 1;
    std::uint8_t m_inquiryByte6 = 0;
    std::uint8_t m_inquiryByte7 = 0;
    // -1 is the value isOpened() tests for. 0 would not do, since it is a valid descriptor.
    int m_deviceHandle = -1;
    bool m_inquiryDataSet = false;
};
