// One SCSI command: its CDB, the data that goes to or comes from the device, the sense
// buffer, direction and time-out, and after execution its outcome.  A target executes it
// (ScsiTarget::scsiExecCDB); the caller reads the outcome and the data from the same object.
// All multi-byte CDB and data fields are big-endian.
#pragma once

#include <cstdint>
#include <memory>

enum CDBLength : std::uint8_t
{
    CDB_LENGTH_NONE = 0,
    CDB_LENGTH_6 = 6,
    CDB_LENGTH_10 = 10,
    CDB_LENGTH_12 = 12,
    CDB_LENGTH_16 = 16,
};

enum ScsiDataDirection : std::int32_t
{
    SCSI_DATA_NONE = 0,
    SCSI_DATA_IN = 1,  // device to host
    SCSI_DATA_OUT = 2, // host to device
};

enum ReturnCode : std::int32_t
{
    CMD_OK = 0,
    CMD_FAILED = 2,
    CMD_NO_MEMORY = 6,
    CMD_NOT_SUPPORTED = 8,
    CMD_INVALID_ADDRESS = 9,
    CMD_INVALID_HANDLE = 11,
};

class ScsiCommand
{
public:
    explicit ScsiCommand(CDBLength length);
    ~ScsiCommand();
    // Copying would share the arrays; TapeMetaCommands::takeoverCmdData moves outcomes.
    ScsiCommand(const ScsiCommand&) = delete;
    ScsiCommand& operator=(const ScsiCommand&) = delete;

    unsigned char* getIoData() { return m_ioData.get(); }
    const unsigned char* getIoData() const { return m_ioData.get(); }
    std::uint32_t getIoDataLength() const { return m_ioDataLength; }
    ReturnCode setIoDataLength(std::uint32_t length);

    unsigned char* getSenseData() { return m_senseData.get(); }
    const unsigned char* getSenseData() const { return m_senseData.get(); }
    unsigned getSenseDataLength() const { return m_senseDataLength; }
    ReturnCode setSenseDataLength(std::uint8_t length);

    unsigned char* getCdb() { return m_cdb.get(); }
    const unsigned char* getCdb() const { return m_cdb.get(); }
    std::uint8_t getCdbLength() const { return m_cdbLength; }
    ReturnCode setCdbLength(std::uint8_t length);

    std::uint32_t getTimeOut() const { return m_timeOut; }
    ReturnCode setTimeOut(std::uint32_t seconds);
    ScsiDataDirection getDataDirection() const { return m_dataDirection; }
    ReturnCode setDataDirection(ScsiDataDirection direction);
    ReturnCode setCallBackFunction(void* callback);
    void* getCallBackFunction() const { return m_callback; }

    ReturnCode getExecutionStatus() const { return m_executionStatus; }
    void setExecutionStatus(ReturnCode status) { m_executionStatus = status; }
    std::uint8_t getTargetStatus() const { return m_targetStatus; }
    void setTargetStatus(std::uint8_t status) { m_targetStatus = status; }
    std::uint8_t getHostStatus() const { return m_hostStatus; }
    void setHostStatus(std::uint8_t status) { m_hostStatus = status; }
    bool getTimeoutOccured() const { return m_timeoutOccured; }
    void setTimeoutOccured(bool occurred) { m_timeoutOccured = occurred; }
    std::uint32_t getAdditionalFailureCode() const { return m_additionalFailureCode; }
    void setAdditionalFailureCode(std::uint32_t code) { m_additionalFailureCode = code; }
    // The bytes the last execution actually moved: transfer length less the driver's resid.
    std::uint32_t getTransferredLength() const { return m_transferredLength; }
    void setTransferredLength(std::uint32_t length) { m_transferredLength = length; }

    bool isSenseDataValid() const;
    std::uint8_t getSenseKey() const;
    std::uint8_t getASC() const;
    std::uint8_t getASCQ() const;
    std::uint8_t getCmdCode() const;
    void clearSenseData();
    void clearStatusData();

protected:
    // CDB helpers for the command classes.
    void putCdb(unsigned offset, std::uint64_t value, unsigned width);
    void setCdbBit(unsigned offset, std::uint8_t mask, bool on);
    void putIo(unsigned offset, std::uint64_t value, unsigned width);
    std::uint64_t getIo(unsigned offset, unsigned width) const;

private:
    std::unique_ptr<unsigned char[]> m_ioData;
    std::uint32_t m_ioDataLength = 0;
    std::unique_ptr<unsigned char[]> m_senseData;
    unsigned m_senseDataLength = 0;
    std::unique_ptr<unsigned char[]> m_cdb;
    std::uint8_t m_cdbLength = 0;
    std::uint32_t m_timeOut = 30;
    ScsiDataDirection m_dataDirection = SCSI_DATA_NONE;
    void* m_callback = nullptr;
    ReturnCode m_executionStatus = CMD_FAILED;
    std::uint8_t m_targetStatus = 0xFF;
    std::uint8_t m_hostStatus = 0xFF;
    bool m_timeoutOccured = false;
    std::uint32_t m_additionalFailureCode = 0;
    std::uint32_t m_transferredLength = 0;
};
