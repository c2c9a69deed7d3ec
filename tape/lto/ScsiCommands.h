// The command classes: standard primary commands (ScsiCmd...), sequential-access commands
// (TapeCmd...) and the drive's vendor-specific diagnostics.  Each constructor fills the CDB,
// sizes the I/O buffer zero-filled and sets direction and time-out (seconds); the setters
// change CDB fields afterwards.  Fields wider than their CDB field are cut to its low bytes.
#pragma once

#include "ScsiCommand.h"

// With evpd false and page 0 the drive returns its standard data, which ScsiTarget reads as 36
// bytes; with evpd true the page code picks a vital product data page, such as 0x80 read as 30
// bytes. Page code and flag have to be changed together, since a page code means nothing without
// the flag.
class ScsiCmdInquiry : public ScsiCommand
{
public:
    ScsiCmdInquiry(std::uint8_t pageCode, bool evpd, std::uint8_t allocationLength);
    ReturnCode setPageCode(std::uint8_t page);
    ReturnCode setTransferLength(std::uint8_t length);
    ReturnCode setEnableVitalProductDataFlag(bool on);
};

// Moves no data, so the answer lies entirely in the return code, the status and the sense data.
class ScsiCmdTestUnitReady : public ScsiCommand
{
public:
    ScsiCmdTestUnitReady();
};

class ScsiCmdReadCapacity : public ScsiCommand
{
public:
    ScsiCmdReadCapacity();
};

// ScsiTarget::scsiExecCDB already gives the driver a sense buffer with each command; this one asks
// for sense data explicitly and receives it in the I/O buffer instead.
class ScsiCmdRequestSense : public ScsiCommand
{
public:
    explicit ScsiCmdRequestSense(std::uint8_t allocationLength);
    // The length in the CDB and the I/O length that scsiExecCDB passes to the driver are separate
    // values and have to agree, or the device and the driver expect different amounts.
    ReturnCode setTransferLength(std::uint8_t length);
};

// READ BUFFER and WRITE BUFFER share their CDB layout.
class ScsiCmdBufferBase : public ScsiCommand
{
public:
    ReturnCode setMode(std::uint8_t mode);
    ReturnCode setBufferId(std::uint8_t id);
    // The CDB holds 24 bits here, so 0x01000000 is cut to 0; the same limit applies to the length
    // below.
    ReturnCode setOffset(std::uint32_t offset);
    ReturnCode setParameterListLength(std::uint32_t length);

protected:
    // Protected, so that only the two derived commands supply opcode, direction and time-out;
    // their callers give just the mode, id, offset and length.
    ScsiCmdBufferBase(std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId,
                      std::uint32_t offset, std::uint32_t length, ScsiDataDirection direction,
                      std::uint32_t timeOut);
};

class ScsiCmdReadBuffer : public ScsiCmdBufferBase
{
public:
    ScsiCmdReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                      std::uint32_t length);
};

// The I/O buffer starts as zeros, so the payload has to be copied in before the command is
// executed, or zeros are sent.
class ScsiCmdWriteBuffer : public ScsiCmdBufferBase
{
public:
    ScsiCmdWriteBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                       std::uint32_t length);
};

class ScsiCmdSendDiagnostic : public ScsiCommand
{
public:
    ScsiCmdSendDiagnostic(bool pageFormat, bool selfTest, std::uint16_t parameterLength);
    ReturnCode setSelfTestFlag(bool on);
    ReturnCode setPageFlag(bool on);
    // Takes a single byte, so lengths above 255 can be given only through the constructor.
    ReturnCode setParameterLength(std::uint8_t length);
};

// Returns the results of an earlier SEND DIAGNOSTIC, so the order of the two commands matters.
class ScsiCmdReceiveDiagnostic : public ScsiCommand
{
public:
    explicit ScsiCmdReceiveDiagnostic(std::uint16_t allocationLength);
    ReturnCode setParameterLength(std::uint16_t length);
};

// Page control and page code share one CDB byte, control in the top two bits and code in the low
// six: control 1 with page 0x0F gives 0x4F.
class ScsiCmdModeSense6 : public ScsiCommand
{
public:
    ScsiCmdModeSense6(bool dbd, std::uint8_t pageControl, std::uint8_t pageCode,
                      std::uint8_t allocationLength);
    // With the flag on, the drive leaves out block descriptors and the first page follows the
    // 4-byte header; with one 8-byte descriptor it starts at byte 12, so code that parses the
    // reply depends on this flag.
    ReturnCode setDBDFlag(bool on);
    ReturnCode setPageControl(std::uint8_t pageControl);
    ReturnCode setPageCode(std::uint8_t pageCode);
    ReturnCode setTransferLength(std::uint8_t length);
};

class ScsiCmdModeSelect6 : public ScsiCommand
{
public:
    explicit ScsiCmdModeSelect6(std::uint8_t parameterListLength);
    ReturnCode setTransferLength(std::uint8_t length);
};

class ScsiCmdLogSense : public ScsiCommand
{
public:
    ScsiCmdLogSense(std::uint8_t pageControl, std::uint8_t pageCode, std::uint16_t parameterPointer,
                    std::uint16_t allocationLength);
    ReturnCode setPageControl(std::uint8_t pageControl);
    ReturnCode setPageCode(std::uint8_t pageCode);
    // The drive starts its reply at this parameter code, so lower codes are absent from the page.
    ReturnCode setParameterPointer(std::uint16_t pointer);
    ReturnCode setTransferLength(std::uint16_t length);

    // This and the two queries below read the returned log page, so they mean something only after
    // the command has been executed successfully.
    std::uint16_t getParameterOffset(std::uint16_t parameterCode) const;
    // Answers with a ReturnCode rather than a bool, so compare it with a code instead of testing
    // it for truth.
    ReturnCode isAttributeSupported(std::uint16_t parameterCode) const;
    std::uint64_t getAttributeValue(std::uint16_t parameterCode) const;
};

class ScsiCmdReportLuns : public ScsiCommand
{
public:
    // The reply is an 8-byte header followed by 8 bytes for each LUN, so room for two LUNs takes
    // 24 bytes.
    explicit ScsiCmdReportLuns(std::uint32_t allocationLength);
    ReturnCode setAllocationLength(std::uint32_t length);

    std::uint32_t getNumberOfAttachedLuns() const;
    std::uint64_t getAttachedLun(std::uint32_t index) const;
    std::uint8_t getAddressMethod(std::uint32_t index) const;
    std::uint64_t getLunViaAddressMethod(std::uint32_t index) const;
};

class TapeCmdSetCapacity : public ScsiCommand
{
public:
    // The proportion is a fraction of 65535: 0xFFFF keeps the full capacity and 0x8000 about half.
    // With immed on, status returns before the tape operation has finished, so success then means
    // only that it was accepted.
    TapeCmdSetCapacity(std::uint16_t proportion, bool immed);
    ReturnCode setImmedFlag(bool on);
    ReturnCode setProportionVal(std::uint16_t proportion);
};

class TapeCmdErase : public ScsiCommand
{
public:
    TapeCmdErase(bool longErase, bool immed);
    ReturnCode setLongFlag(bool on);
    ReturnCode setImmedFlag(bool on);
};

class TapeCmdLoad : public ScsiCommand
{
public:
    explicit TapeCmdLoad(bool immed);
    ReturnCode setImmedFlag(bool on);
};

class TapeCmdUnLoad : public ScsiCommand
{
public:
    TapeCmdUnLoad(bool retension, bool immed);
    ReturnCode setImmedFlag(bool on);
    ReturnCode setRetentionFlag(bool on);
};

class TapeCmdLocate : public ScsiCommand
{
public:
    TapeCmdLocate(bool immed, std::uint32_t blockAddress);
    ReturnCode setImmedFlag(bool on);
    ReturnCode setBlockAddr(std::uint32_t blockAddress);
};

// Unlike ScsiCmdModeSelect6, which takes only a list length, this one is given the values
// themselves; they travel in the parameter data, not in the CDB. Block length 0 selects
// variable-length blocks.
class TapeCmdModeSelect6 : public ScsiCommand
{
public:
    TapeCmdModeSelect6(std::uint8_t bufferedMode, std::uint32_t blockLength);
    ReturnCode setBufferedMode(std::uint8_t mode);
    ReturnCode setBlockLength(std::uint32_t length);
};

// A prevent stays in force after the command ends, so it needs a matching command with the flag
// off before the cartridge can be removed.
class TapeCmdPreventAllowMediumRemoval : public ScsiCommand
{
public:
    explicit TapeCmdPreventAllowMediumRemoval(bool prevent);
    ReturnCode setPreventFlag(bool on);
};

class TapeCmdRead6 : public ScsiCommand
{
public:
    // The transfer length counts blocks when fixed is on and bytes when it is off, while byteCount
    // is always the size in memory: ten fixed blocks of 512 bytes need 10 and 5120. Turning on
    // sili together with fixed is rejected by the drive.
    TapeCmdRead6(std::uint32_t transferLength, std::uint32_t byteCount, bool sili, bool fixed);
    ReturnCode setTransferLength(std::uint32_t length);
    // Goes together with setTransferLength; changing one alone leaves the CDB and the buffer
    // describing different amounts.
    ReturnCode setIoLength(std::uint32_t length);
    ReturnCode setSiliFlag(bool on);
    ReturnCode setFixedFlag(bool on);
};

class TapeCmdWrite6 : public ScsiCommand
{
public:
    TapeCmdWrite6(std::uint32_t transferLength, std::uint32_t byteCount, bool fixed);
    ReturnCode setTransferLength(std::uint32_t length);
    ReturnCode setIoLength(std::uint32_t length);
    ReturnCode setFixedFlag(bool on);
};

class TapeCmdReadBlockLimits : public ScsiCommand
{
public:
    TapeCmdReadBlockLimits();
    // Both limits come from the returned data, so the command has to be executed first.
    std::uint32_t getMaxBlockLength() const;
    std::uint16_t getMinBlockLength() const;
};

class TapeCmdReadPosition : public ScsiCommand
{
public:
    TapeCmdReadPosition();
};

class TapeCmdReleaseUnit10 : public ScsiCommand
{
public:
    TapeCmdReleaseUnit10();
};

class TapeCmdReportDensitySupport : public ScsiCommand
{
public:
    TapeCmdReportDensitySupport(bool media, std::uint16_t allocationLength);
    ReturnCode setAllocationLength(std::uint16_t length);
    ReturnCode setMediaFlag(bool on);
};

class TapeCmdReserveUnit10 : public ScsiCommand
{
public:
    TapeCmdReserveUnit10();
};

class TapeCmdSpace : public ScsiCommand
{
public:
    // The code chooses what is counted, for example 0 for blocks and 1 for filemarks. The count is
    // a signed 24-bit field, so a backward move is given in two's complement: -1 passed as
    // 0xFFFFFFFF is cut to 0xFFFFFF.
    TapeCmdSpace(std::uint8_t code, std::uint32_t count);
    ReturnCode setMode(std::uint8_t code);
    ReturnCode setCount(std::uint32_t count);
};

class TapeCmdVerify : public ScsiCommand
{
public:
    TapeCmdVerify(bool fixed, std::uint32_t verificationLength);
    ReturnCode setFixedFlag(bool on);
    ReturnCode setVerifyLength(std::uint32_t length);
};

class TapeCmdWriteFileMarks : public ScsiCommand
{
public:
    // A count of 0 writes no mark but still makes the drive flush its buffered data to tape,
    // provided immed is off.
    TapeCmdWriteFileMarks(bool immed, std::uint32_t count);
    ReturnCode setImmedFlag(bool on);
    ReturnCode setFileMarkCount(std::uint32_t count);
};

class TapeCmdReadAttribute : public ScsiCommand
{
public:
    TapeCmdReadAttribute(std::uint8_t serviceAction, std::uint8_t volumeNumber,
                         std::uint8_t partitionNumber, std::uint16_t firstAttribute,
                         std::uint32_t allocationLength);
    ReturnCode setAction(std::uint8_t action);
    ReturnCode setVolumeNumber(std::uint8_t volume);
    ReturnCode setPartNumber(std::uint8_t partition);
    ReturnCode setAllocLength(std::uint8_t length);
};

class TapeCmdWriteAttribute : public ScsiCommand
{
public:
    TapeCmdWriteAttribute(std::uint8_t volumeNumber, std::uint8_t partitionNumber,
                          std::uint32_t parameterListLength);
    ReturnCode setVolumeNumber(std::uint8_t volume);
    ReturnCode setPartNumber(std::uint8_t partition);
    ReturnCode setAllocLength(std::uint8_t length);
};

class TapeCmdLogSelect : public ScsiCommand
{
public:
    TapeCmdLogSelect(bool pcr, std::uint8_t pageControl, std::uint32_t parameterListLength);
    ReturnCode setPcrFlag(bool on);
    ReturnCode setPageControl(std::uint8_t pageControl);
    ReturnCode setAllocLength(std::uint8_t length);
};

class TapeCmdRewind : public ScsiCommand
{
public:
    explicit TapeCmdRewind(bool immed);
    ReturnCode setImmedFlag(bool on);
};

// The drive's vendor-specific diagnostics: SEND DIAGNOSTIC with page 0x80 and four
// function bytes.
class TapeCmdVendorDiagnostic : public ScsiCommand
{
protected:
    // Taking the array by reference makes any count other than four a compile error. The derived
    // classes have constructors without arguments, so each fixes its own bytes and time-out.
    TapeCmdVendorDiagnostic(std::uint8_t cdbByte1, const std::uint8_t (&functions)[4],
                            std::uint32_t timeOut);
};

class TapeCmdResetDevice : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdResetDevice();
};
class TapeCmdPostA : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdPostA();
};
class TapeCmdPostB : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdPostB();
};
class TapeCmdPostC : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdPostC();
};
class TapeCmdPostD : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdPostD();
};
class TapeCmdForceDump : public TapeCmdVendorDiagnostic
{
public:
    TapeCmdForceDump();
};
