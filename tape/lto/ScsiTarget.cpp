/*
 * Finds, opens and identifies a SCSI device through the Linux generic (sg) driver and runs command
 * objects on it. Opening either uses a given node name or searches the sg nodes for a matching
 * address, then replaces the stored address with the one the driver reports and reads the inquiry
 * data. All commands pass through scsiExecCDB, which needs an open handle, turns the command into
 * an sg_io_hdr and writes status, time-out and transferred length back into the command object.
 * The handle is -1 whenever the device is closed, and a failed open leaves it so.
 */
#include "ScsiTarget.h"

#include "Logger.h"
#include "ScsiCommands.h"
#include "tapeplatform/BigEndian.h"
#include "tapeplatform/Os.h"

#include <cerrno>
#include <cstring>

namespace
{

// Message ids for the logger: 19 marks addressing and command transport, 5 the identification
// sequence.
constexpr std::uint16_t ID_TARGET = 19;
constexpr std::uint16_t ID_IDENTIFY = 5;
// The sg driver encodes its version as major * 10000 + minor * 100 + revision, so 30000 is 3.0.0,
// the first with the sg_io_hdr interface used here.
constexpr int SG_MINIMUM_VERSION = 30000;
constexpr int SEARCH_NODES = 255; // /dev/sg0 to /dev/sg254

constexpr unsigned char DID_TIME_OUT_VALUE = 0x03;
constexpr unsigned char DRIVER_TIMEOUT_VALUE = 0x06;

// The bytes of a fixed-width INQUIRY field up to its width or an earlier zero byte.
std::string fieldText(const unsigned char* data, std::size_t offset, std::size_t width)
{
    std::string text;
    // There is no check against the buffer's size, so the caller must make sure offset + width
    // lies inside it. Padding blanks are kept: "ABC" padded to eight characters stays eight long,
    // while a zero byte after the C ends it at three.
    for (std::size_t i = 0; i < width && data[offset + i] != 0; ++i)
        text += static_cast<char>(data[offset + i]);
    return text;
}

} // namespace

// Maps the Linux host byte to the program's own codes. Raw values 1 (no connection) and 4 (bad
// target) both become SCSI_HOST_STATUS_NO_TARGET, so a caller can't tell them apart afterwards.
std::uint8_t translateHostadapterStatus(unsigned char hostStatus)
{
    switch (hostStatus)
    {
    case 0:
        return SCSI_HOST_STATUS_OK;
    case 1:
        return SCSI_HOST_STATUS_NO_TARGET;
    case 2:
        return SCSI_HOST_STATUS_BUS_BUSY;
    case 3:
        return SCSI_HOST_STATUS_TIMEOUT;
    case 4:
        return SCSI_HOST_STATUS_NO_TARGET;
    case 5:
        return SCSI_HOST_STATUS_ABORTED;
    case 6:
        return SCSI_HOST_STATUS_PARITY_ERROR;
    case 7:
        logger->logWarning("SCSI", ID_TARGET,
                           "Translate Host Adapter Status:%d was mapped to SCSI_HOST_STATUS_DO_DU!",
                           hostStatus);
        return SCSI_HOST_STATUS_DO_DU;
    case 8:
        return SCSI_HOST_STATUS_BUS_RESET;
    // Values from 9 up land here and are logged, because the returned code no longer carries the
    // number.
    default:
        logger->logError("SCSI", ID_TARGET, "Translate Host Adapter Status: %d", hostStatus);
        return SCSI_HOST_STATUS_UNKNOWN;
    }
}

ScsiTarget::ScsiTarget() = default;
ScsiTarget::~ScsiTarget() = default;

ReturnCode ScsiTarget::setModelName(const char* text)
{
    // A null pointer is stored as an empty string, since a std::string can't be assigned from
    // null; the other text setters do the same.
    m_modelName = text ? text : "";
    return CMD_OK;
}
ReturnCode ScsiTarget::setVendorName(const char* text)
{
    m_vendorName = text ? text : "";
    return CMD_OK;
}
ReturnCode ScsiTarget::setFirmwareVersion(const char* text)
{
    m_firmwareVersion = text ? text : "";
    return CMD_OK;
}
// The name decides how openDevice() works: a non-empty one is opened directly, an empty one starts
// the search by address.
ReturnCode ScsiTarget::setDriverName(const char* text)
{
    m_driverName = text ? text : "";
    return CMD_OK;
}
ReturnCode ScsiTarget::setSerialNumber(const char* text)
{
    m_serialNumber = text ? text : "";
    return CMD_OK;
}
ReturnCode ScsiTarget::setDeviceSpecialFile(const char* text)
{
    m_deviceSpecialFile = text ? text : "";
    return CMD_OK;
}
ReturnCode ScsiTarget::setDeviceTyp(std::uint8_t type)
{
    m_deviceTyp = type;
    return CMD_OK;
}
// The address setters only prepare the next openDevice(); a successful open overwrites adapter,
// bus, target and LUN with the driver's values.
ReturnCode ScsiTarget::setHostAdapterId(std::uint8_t id)
{
    m_hostAdapterId = id;
    return CMD_OK;
}
ReturnCode ScsiTarget::setTargetId(unsigned long long id)
{
    m_targetId = id;
    return CMD_OK;
}
ReturnCode ScsiTarget::setLun(unsigned long long lun)
{
    m_lun = lun;
    return CMD_OK;
}
ReturnCode ScsiTarget::setBusNumber(std::uint8_t bus)
{
    m_busNumber = bus;
    return CMD_OK;
}
ReturnCode ScsiTarget::setBusyBit(std::uint8_t bit)
{
    m_busyBit = bit;
    return CMD_OK;
}
ReturnCode ScsiTarget::setLengthTargetId(std::uint8_t length)
{
    m_lengthTargetId = length;
    return CMD_OK;
}
ReturnCode ScsiTarget::setLengthLun(std::uint8_t length)
{
    m_lengthLun = length;
    return CMD_OK;
}

// Can be called repeatedly: the -1 left behind makes a second call do nothing, so a descriptor
// number reused elsewhere isn't closed by mistake.
void ScsiTarget::closeHandle()
{
    if (m_deviceHandle != -1)
        TapePlatform::os().close(m_deviceHandle);
    m_deviceHandle = -1;
}

// The address arguments matter only when nodeName is null or empty; with a name, that node is
// opened whatever its address is. No handle may be open on entry, because m_deviceHandle is
// overwritten; the overload without arguments checks this first.
ReturnCode ScsiTarget::openDevice(unsigned char hostAdapterId, unsigned long long targetId,
                                  unsigned char busNumber, unsigned long long lun,
                                  const char* nodeName)
{
    TapePlatform::Os& os = TapePlatform::os();
    m_driverName = nodeName ? nodeName : "";
    std::string given = m_driverName;
    if (m_driverName.empty())
    {
        // Only nodes that exist are tried; none is created for the search.
        logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::Request for %d-%d-%d-%d", hostAdapterId,
                         busNumber, static_cast<int>(targetId), static_cast<int>(lun));
        for (int n = 0; n < SEARCH_NODES; ++n)
        {
            std::string path = "/dev/sg" + std::to_string(n);
            int fd = os.open(path, TapePlatform::OpenMode::ReadWriteNonBlocking);
            if (fd < 0)
            {
                logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::Opened %s FAILED", path.c_str());
                // Node numbers can have gaps, so a failed open skips to the next number instead of
                // ending the search.
                continue;
            }
            logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::Opened %s passed", path.c_str());
            sg_scsi_id id{};
            int rc = os.sgGetScsiId(fd, &id);
            // Closed before the comparison, so the search holds no node open on any path; the
            // matching one is opened again below.
            os.close(fd);
            if (rc < 0)
                continue;
            logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::Opened %s %d-%d-%d-%d", path.c_str(),
                             id.host_no, id.channel, id.scsi_id, id.lun);
            // Target and LUN are compared in their low 32 bits because the stored values are
            // sign-extended to 64: a driver value of -1 is kept as 0xFFFFFFFFFFFFFFFF and still
            // matches here as 0xFFFFFFFF.
            bool match =
                id.host_no == hostAdapterId && id.channel == busNumber &&
                static_cast<std::uint32_t>(id.scsi_id) == static_cast<std::uint32_t>(targetId) &&
                static_cast<std::uint32_t>(id.lun) == static_cast<std::uint32_t>(lun);
            logger->logDebug("SCSI", ID_TARGET,
                             match
                                 ? "ScsiTarget::Opened %s (%d-%d) (%d-%d) (%d-%d) (%d-%d) got it"
                                 : "ScsiTarget::Opened %s (%d-%d) (%d-%d) (%d-%d) (%d-%d) mismatch",
                             path.c_str(), hostAdapterId, id.host_no, busNumber, id.channel,
                             static_cast<int>(targetId), id.scsi_id, static_cast<int>(lun), id.lun);
            if (match)
            {
                m_driverName = path;
                break;
            }
        }
    }

    // Still empty means that no name was given and no node matched.
    if (m_driverName.empty())
        return CMD_FAILED;
    m_deviceHandle = os.open(m_driverName, TapePlatform::OpenMode::ReadWriteNonBlocking);
    if (m_deviceHandle < 0)
    {
        // Reduces any negative result to -1, the one value the other methods test for.
        m_deviceHandle = -1;
        return CMD_FAILED;
    }
    logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::Opened %s ", given.c_str());
    sg_scsi_id id{};
    int rc = os.sgGetScsiId(m_deviceHandle, &id);
    if (rc < 0)
    {
        logger->logDebug("SCSI", ID_TARGET, "ScsiTarget::SG_GET_SCSI_ID failed ret: %d ", rc);
        closeHandle();
        return CMD_FAILED;
    }
    // From here on the object holds the address the driver reports, which may differ from the
    // arguments when a node name was given.
    m_hostAdapterId = static_cast<std::uint8_t>(id.host_no);
    m_busNumber = static_cast<std::uint8_t>(id.channel);
    m_targetId = static_cast<unsigned long long>(static_cast<long long>(id.scsi_id));
    m_lun = static_cast<unsigned long long>(static_cast<long long>(id.lun));
    return retrieveInitialInquiryData();
}

ReturnCode ScsiTarget::openDevice()
{
    // 0xFF stands for an address part that isn't set. This test comes before the one for an open
    // device, so an incomplete address is refused even then.
    if (m_hostAdapterId == 0xFF || m_targetId == 0xFF || m_lun == 0xFF || m_busNumber == 0xFF)
        return CMD_INVALID_ADDRESS;
    if (isOpened())
        return CMD_OK;
    // The callee assigns m_driverName from its argument, so it is given a copy rather than a
    // pointer into the string being overwritten.
    std::string name = m_driverName;
    return openDevice(m_hostAdapterId, m_targetId, m_busNumber, m_lun, name.c_str());
}

ReturnCode ScsiTarget::closeDevice()
{
    closeHandle();
    return CMD_OK;
}

ReturnCode ScsiTarget::retrieveInitialInquiryData()
{
    logger->logDebug("SCSI", ID_IDENTIFY, "retrieveInitialInquiryData() TUR");
    ScsiCmdTestUnitReady tur;
    // The result is only logged: a drive without a cartridge fails this command but can still be
    // identified. Sending it first also lets it take up a pending unit attention condition.
    ReturnCode turResult = scsiExecCDB(tur);
    logger->logDebug("SCSI", ID_IDENTIFY, "retrieveInitialInquiryData() after TUR %d", turResult);

    // Later opens of the same object keep the identity from the first successful read and send no
    // further INQUIRY.
    if (m_inquiryDataSet)
    {
        logger->logDebug("SCSI", ID_IDENTIFY,
                         "retrieveInitialInquiryData() Inquiry Data are already set");
    }
    else
    {
        // 36 bytes reach exactly to the end of the firmware field, which starts at 32 and is 4
        // wide.
        ScsiCmdInquiry inquiry(0, false, 36);
        if (scsiExecCDB(inquiry) != CMD_OK)
        {
            logger->logDebug("SCSI", ID_IDENTIFY, "ScsiTarget::open Inquiry cmd failed: (%d-%d-%d)",
                             m_hostAdapterId, static_cast<int>(m_targetId),
                             static_cast<int>(m_lun));
            // Without this a failed open would leave a handle behind, and the next openDevice()
            // would return CMD_OK for a device never identified.
            closeHandle();
            return CMD_FAILED;
        }
        logger->logDebug("SCSI", ID_IDENTIFY, "retrieveInitialInquiryData() Inquiry passed");
        const unsigned char* data = inquiry.getIoData();
        logger->logBinary("SCSI", ID_IDENTIFY, "Standard Inquiry Page 0x00", data, 36);
        m_deviceTyp = data[0];
        m_vendorName = fieldText(data, 8, 8);
        m_modelName = fieldText(data, 16, 16);
        m_firmwareVersion = fieldText(data, 32, 4);
        m_inquiryByte6 = data[6];
        m_inquiryByte7 = data[7];

        // Only tape drives (0x01) and medium changers (0x08) are asked for a serial number. The
        // whole byte is compared, so the qualifier in its top three bits must be zero as well.
        if (m_deviceTyp != 0x01 && m_deviceTyp != 0x08)
        {
            logger->logDebug("SCSI", ID_IDENTIFY, "ScsiTarget::skip Inquiry page 0x80");
            m_serialNumber.clear();
        }
        else
        {
            ScsiCmdInquiry serial(0x80, true, 30);
            if (scsiExecCDB(serial) != CMD_OK)
            {
                // A missing serial number isn't an error; the open still succeeds with an empty
                // one.
                m_serialNumber.clear();
                logger->logDebug("SCSI", ID_IDENTIFY, "ScsiTarget::Inquiry page 0x80 failed");
            }
            else
            {
                const unsigned char* page = serial.getIoData();
                std::uint32_t length = TapePlatform::be16(page + 2);
                // Keeps the text inside the 30-byte buffer, whose first 4 bytes are the page
                // header. A reported length of 10 gives 14 and is used as it is; 40 gives 44 and
                // is cut to 26.
                if (length + 4 >= serial.getIoDataLength())
                    length = 26;
                m_serialNumber = fieldText(page, 4, length);
                logger->logBinary("SCSI", ID_IDENTIFY, "Inquiry Data 0x80", page, 30);
            }
        }
        logger->logDebug("SCSI", ID_IDENTIFY, "ScsiTarget::open Inquiry cmd OK [%s-%s]",
                         m_vendorName.c_str(), m_modelName.c_str());
        // Set only after the standard data has arrived, so an open that failed earlier reads it
        // again next time.
        m_inquiryDataSet = true;
    }
    logger->logDebug("SCSI", ID_IDENTIFY, "retrieveInitialInquiryData() returned CMD_OK");
    return CMD_OK;
}

ReturnCode ScsiTarget::scsiExecCDB(ScsiCommand& command)
{
    // Command objects can be executed more than once; clearing first keeps an early return from
    // showing the sense and status of the previous run.
    command.clearSenseData();
    command.clearStatusData();
    if (m_deviceHandle == -1)
    {
        logger->logError("SCSI", ID_TARGET,
                         "ScsiTarget::scsiExecCDB, invalid device handle on cmd %2.2Xh",
                         command.getCmdCode());
        command.setExecutionStatus(CMD_INVALID_HANDLE);
        return CMD_INVALID_HANDLE;
    }
    TapePlatform::Os& os = TapePlatform::os();
    int version = 0;
    // Also catches nodes that don't belong to the sg driver, before a header they wouldn't
    // understand is sent to them.
    if (os.sgGetVersionNum(m_deviceHandle, &version) < 0 || version < SG_MINIMUM_VERSION)
    {
        logger->logError("SCSI", ID_TARGET,
                         "sg_turs: Device isn't a sg device (or the sg driver is old)");
        command.setExecutionStatus(CMD_NOT_SUPPORTED);
        return CMD_NOT_SUPPORTED;
    }

    sg_io_hdr hdr;
    // The fields not set below, such as flags and the scatter list count, must be zero for the
    // driver to treat this as a plain single-buffer request.
    std::memset(&hdr, 0, sizeof hdr);
    hdr.interface_id = 'S';
    switch (command.getDataDirection())
    {
    case SCSI_DATA_NONE:
        hdr.dxfer_direction = SG_DXFER_NONE;
        break;
    case SCSI_DATA_IN:
        hdr.dxfer_direction = SG_DXFER_FROM_DEV;
        hdr.dxfer_len = command.getIoDataLength();
        hdr.dxferp = command.getIoData();
        break;
    case SCSI_DATA_OUT:
        hdr.dxfer_direction = SG_DXFER_TO_DEV;
        hdr.dxfer_len = command.getIoDataLength();
        hdr.dxferp = command.getIoData();
        break;
    default:
        logger->logError("SCSI", ID_TARGET,
                         "ScsiTarget::scsiExecCDB illegal Data Direction on cmd %2.2Xh",
                         command.getCmdCode());
        break;
    }
    hdr.cmd_len = command.getCdbLength();
    hdr.cmdp = command.getCdb();
    hdr.mx_sb_len = static_cast<unsigned char>(command.getSenseDataLength());
    hdr.sbp = command.getSenseData();
    // A command time-out of 60 seconds becomes 60000.
    hdr.timeout = command.getTimeOut() * 1000u; // the driver counts milliseconds

    errno = 0;
    int rc = os.sgIo(m_deviceHandle, &hdr);
    // Saved at once, because the logging below may change errno before it is printed.
    int error = errno;
    // The ioctl can succeed although the command failed; SG_INFO_CHECK is set when the target,
    // host or driver status reports a problem, so a check condition also gives CMD_FAILED.
    ReturnCode result = (rc < 0 || (hdr.info & SG_INFO_CHECK)) ? CMD_FAILED : CMD_OK;
    if (result != CMD_OK)
    {
        logger->logWarning("SCSI", ID_TARGET,
                           "ioctl failed, cmd %2.2Xh, target  status: %2.2Xh, host status: %2.2Xh, "
                           "driver status: %2.2Xh, res: %d, errno: %d, errstr: %s",
                           command.getCmdCode(), hdr.status, hdr.host_status, hdr.driver_status, rc,
                           error, std::strerror(error));
    }
    command.setHostStatus(
        translateHostadapterStatus(static_cast<unsigned char>(hdr.host_status & 0xFF)));
    // Only the adapter's or the driver's time-out is a time-out; no-connect and bus-busy
    // keep their own codes.
    if (hdr.host_status == DID_TIME_OUT_VALUE || (hdr.driver_status & 0x0F) == DRIVER_TIMEOUT_VALUE)
    {
        // Needed for a time-out that only the driver reports: host status 0 was just translated to
        // OK. The mask drops the driver byte's high bits, so 0x26 counts as 0x06.
        command.setHostStatus(SCSI_HOST_STATUS_TIMEOUT);
        command.setTimeoutOccured(true);
    }
    command.setTargetStatus(hdr.status);
    command.setAdditionalFailureCode(hdr.driver_status);
    std::uint32_t moved = 0;
    if (rc >= 0 && hdr.dxfer_len > 0)
    {
        // resid is the part not transferred: 36 bytes requested with 6 left gives 30 moved. A
        // negative value counts as nothing left, and one as large as the request gives 0, which
        // keeps the unsigned subtraction from wrapping.
        long long left = hdr.resid < 0 ? 0 : hdr.resid;
        moved = left >= hdr.dxfer_len ? 0 : hdr.dxfer_len - static_cast<std::uint32_t>(left);
    }
    command.setTransferredLength(moved);
    command.setExecutionStatus(result);
    return result;
}

ReturnCode ScsiTarget::resetDevice()
{
    // A device reset through the generic driver.
    int what = SG_SCSI_RESET_DEVICE;
    // The handle stays open and the stored identity is unchanged, so no new open is needed
    // afterwards.
    return TapePlatform::os().sgScsiReset(m_deviceHandle, what) < 0 ? CMD_FAILED : CMD_OK;
}

bool ScsiTarget::operator==(const ScsiTarget& other) const
{
    // Compares identity and address together, but leaves out the busy bit and the open handle, so
    // an open and a closed object for the same device can be equal.
    return m_deviceTyp == other.m_deviceTyp && m_modelName == other.m_modelName &&
           m_vendorName == other.m_vendorName && m_firmwareVersion == other.m_firmwareVersion &&
           m_driverName == other.m_driverName && m_serialNumber == other.m_serialNumber &&
           m_deviceSpecialFile == other.m_deviceSpecialFile &&
           m_hostAdapterId == other.m_hostAdapterId && m_targetId == other.m_targetId &&
           m_lun == other.m_lun && m_busNumber == other.m_busNumber &&
           m_inquiryDataSet == other.m_inquiryDataSet &&
           m_lengthTargetId == other.m_lengthTargetId && m_lengthLun == other.m_lengthLun &&
           m_inquiryByte6 == other.m_inquiryByte6 && m_inquiryByte7 == other.m_inquiryByte7;
}

bool ScsiTarget::operator<(const ScsiTarget& other) const
{
    // Orders by address alone: adapter, then target, LUN and bus. Two objects with the same
    // address but different serial numbers are therefore unequal under ==, yet neither is less
    // than the other, and a std::set would keep only one of them.
    if (m_hostAdapterId != other.m_hostAdapterId)
        return m_hostAdapterId < other.m_hostAdapterId;
    if (m_targetId != other.m_targetId)
        return m_targetId < other.m_targetId;
    if (m_lun != other.m_lun)
        return m_lun < other.m_lun;
    return m_busNumber < other.m_busNumber;
}
