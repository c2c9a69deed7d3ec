/*
 * Builds the CDBs of the SCSI and tape commands and decodes some of their answers. Each
 * constructor fills in the opcode, the fields and the time-out, and where data moves also the
 * buffer and its direction; the setters then change the same bytes in place. A setter that resizes
 * the buffer discards its contents, so lengths come first, data after them, then execution, and
 * the decoding methods last. Those methods read the object's own buffer, so they mean something
 * only after the target has executed the command.
 */
#include "ScsiCommands.h"

#include "tapeplatform/BigEndian.h"

#include <cstring>

namespace
{
constexpr std::uint8_t PAGE_FORMAT = 0x10;
}

// ---- INQUIRY ---------------------------------------------------------------------------

ScsiCmdInquiry::ScsiCmdInquiry(std::uint8_t pageCode, bool evpd, std::uint8_t allocationLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x12;
    // A page other than 0 is valid only with the vital product data bit, so it sets the bit by
    // itself. Page 0 needs evpd, as without the bit the same CDB asks for standard inquiry data.
    if (pageCode != 0 || evpd)
    {
        getCdb()[1] = 0x01;
        getCdb()[2] = pageCode;
    }
    getCdb()[4] = allocationLength;
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(300);
}

ReturnCode ScsiCmdInquiry::setPageCode(std::uint8_t page)
{
    getCdb()[2] = page;
    // Page 0 clears the bit. To ask for vital product data page 0, call
    // setEnableVitalProductDataFlag(true) after this method, not before it.
    getCdb()[1] = page != 0 ? 0x01 : 0x00;
    return CMD_OK;
}

ReturnCode ScsiCmdInquiry::setTransferLength(std::uint8_t length)
{
    getCdb()[4] = length;
    // The CDB field and the buffer change together, so that the device is not told of more room
    // than there is.
    return setIoDataLength(length);
}

ReturnCode ScsiCmdInquiry::setEnableVitalProductDataFlag(bool on)
{
    // Leaves the page code in byte 2 as it is.
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

// ---- simple primary commands -----------------------------------------------------------

ScsiCmdTestUnitReady::ScsiCmdTestUnitReady() : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x00;
    // No data moves, so the buffer stays empty and the direction keeps its default of none.
    setTimeOut(30);
}

ScsiCmdReadCapacity::ScsiCmdReadCapacity() : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x25;
    setIoDataLength(128);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ScsiCmdRequestSense::ScsiCmdRequestSense(std::uint8_t allocationLength) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x03;
    getCdb()[4] = allocationLength;
    // The answer arrives in the data buffer like that of any other read command. getSenseKey,
    // getASC and getASCQ look at the sense buffer instead and do not see it.
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode ScsiCmdRequestSense::setTransferLength(std::uint8_t length)
{
    getCdb()[4] = length;
    return setIoDataLength(length);
}

// ---- READ BUFFER / WRITE BUFFER --------------------------------------------------------

ScsiCmdBufferBase::ScsiCmdBufferBase(std::uint8_t opcode, std::uint8_t mode, std::uint8_t bufferId,
                                     std::uint32_t offset, std::uint32_t length,
                                     ScsiDataDirection direction, std::uint32_t timeOut)
    : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = opcode;
    // The mode field is three bits wide here; higher bits of the argument are dropped.
    getCdb()[1] = mode & 0x07;
    getCdb()[2] = bufferId;
    // Offset and length are 24-bit fields, so values must stay at or below 0xFFFFFF. A length of
    // 0x010000 is stored as 01 00 00 in bytes 6 to 8.
    putCdb(3, offset, 3);
    putCdb(6, length, 3);
    setIoDataLength(length);
    setDataDirection(direction);
    setTimeOut(timeOut);
}

ReturnCode ScsiCmdBufferBase::setMode(std::uint8_t mode)
{
    getCdb()[1] = mode & 0x07;
    return CMD_OK;
}

ReturnCode ScsiCmdBufferBase::setBufferId(std::uint8_t id)
{
    getCdb()[2] = id;
    return CMD_OK;
}

ReturnCode ScsiCmdBufferBase::setOffset(std::uint32_t offset)
{
    putCdb(3, offset, 3);
    return CMD_OK;
}

ReturnCode ScsiCmdBufferBase::setParameterListLength(std::uint32_t length)
{
    // Byte 6 onwards holds the length for both directions: the allocation length of READ BUFFER
    // and the parameter list length of WRITE BUFFER.
    putCdb(6, length, 3);
    return setIoDataLength(length);
}

ScsiCmdReadBuffer::ScsiCmdReadBuffer(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t offset,
                                     std::uint32_t length)
    : ScsiCmdBufferBase(0x3C, mode, bufferId, offset, length, SCSI_DATA_IN, 30)
{
}

ScsiCmdWriteBuffer::ScsiCmdWriteBuffer(std::uint8_t mode, std::uint8_t bufferId,
                                       std::uint32_t offset, std::uint32_t length)
    : ScsiCmdBufferBase(0x3B, mode, bufferId, offset, length, SCSI_DATA_OUT, 300)
{
}

// ---- SEND / RECEIVE DIAGNOSTIC ---------------------------------------------------------

ScsiCmdSendDiagnostic::ScsiCmdSendDiagnostic(bool pageFormat, bool selfTest,
                                             std::uint16_t parameterLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1D;
    // Both flags share byte 1, so they are set bit by bit and either can change later without
    // touching the other.
    setCdbBit(1, 0x10, pageFormat);
    setCdbBit(1, 0x04, selfTest);
    putCdb(3, parameterLength, 2);
    setIoDataLength(parameterLength);
    // Without a parameter list, as for a plain self-test, the command has no data phase.
    setDataDirection(parameterLength != 0 ? SCSI_DATA_OUT : SCSI_DATA_NONE);
    setTimeOut(30);
}

ReturnCode ScsiCmdSendDiagnostic::setSelfTestFlag(bool on)
{
    setCdbBit(1, 0x04, on);
    return CMD_OK;
}

ReturnCode ScsiCmdSendDiagnostic::setPageFlag(bool on)
{
    setCdbBit(1, 0x10, on);
    return CMD_OK;
}

ReturnCode ScsiCmdSendDiagnostic::setParameterLength(std::uint8_t length)
{
    // The argument is a single byte, so the high byte of the 16-bit length field must be cleared,
    // or an earlier longer length would remain in part.
    getCdb()[3] = 0;
    getCdb()[4] = length;
    setDataDirection(length != 0 ? SCSI_DATA_OUT : SCSI_DATA_NONE);
    return CMD_OK;
}

ScsiCmdReceiveDiagnostic::ScsiCmdReceiveDiagnostic(std::uint16_t allocationLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1C;
    putCdb(3, allocationLength, 2);
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode ScsiCmdReceiveDiagnostic::setParameterLength(std::uint16_t length)
{
    // Bytes 3 and 4 take the high and the low byte: 0x0120 is stored as 01 20.
    putCdb(3, length, 2);
    return setIoDataLength(length);
}

// ---- MODE SENSE(6) / MODE SELECT(6) ----------------------------------------------------

ScsiCmdModeSense6::ScsiCmdModeSense6(bool dbd, std::uint8_t pageControl, std::uint8_t pageCode,
                                     std::uint8_t allocationLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1A;
    getCdb()[1] = dbd ? 0x08 : 0x00;
    // Page control occupies the top two bits and the page code the lower six: control 2 with page
    // 0x0F gives 0x8F. The page code is not masked here, so it must not exceed 0x3F.
    getCdb()[2] = static_cast<std::uint8_t>(pageCode | (pageControl << 6));
    // A length of 0 means the largest the one-byte field can express. The buffer is sized from the
    // CDB byte, not from the argument, so that both get the 255.
    getCdb()[4] = allocationLength ? allocationLength : 255;
    setIoDataLength(getCdb()[4]);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode ScsiCmdModeSense6::setDBDFlag(bool on)
{
    getCdb()[1] = on ? 0x08 : 0x00;
    return CMD_OK;
}

ReturnCode ScsiCmdModeSense6::setPageControl(std::uint8_t pageControl)
{
    // Keeps the page code. The cast drops all but the low two bits of pageControl.
    getCdb()[2] = static_cast<std::uint8_t>((getCdb()[2] & 0x3F) | (pageControl << 6));
    return CMD_OK;
}

ReturnCode ScsiCmdModeSense6::setPageCode(std::uint8_t pageCode)
{
    // Keeps the page control bits and, unlike the constructor, masks the page code.
    getCdb()[2] = static_cast<std::uint8_t>((getCdb()[2] & 0xC0) | (pageCode & 0x3F));
    return CMD_OK;
}

ReturnCode ScsiCmdModeSense6::setTransferLength(std::uint8_t length)
{
    getCdb()[4] = length ? length : 255;
    return setIoDataLength(getCdb()[4]);
}

ScsiCmdModeSelect6::ScsiCmdModeSelect6(std::uint8_t parameterListLength) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x15;
    // Marks the parameter data as following the page format of the standard.
    getCdb()[1] = PAGE_FORMAT;
    getCdb()[4] = parameterListLength ? parameterListLength : 255;
    // The caller fills this buffer with the mode parameter list before the command is executed.
    setIoDataLength(getCdb()[4]);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(30);
}

ReturnCode ScsiCmdModeSelect6::setTransferLength(std::uint8_t length)
{
    getCdb()[4] = length ? length : 255;
    return setIoDataLength(getCdb()[4]);
}

// ---- LOG SENSE -------------------------------------------------------------------------

ScsiCmdLogSense::ScsiCmdLogSense(std::uint8_t pageControl, std::uint8_t pageCode,
                                 std::uint16_t parameterPointer, std::uint16_t allocationLength)
    : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x4D;
    // Same layout as in MODE SENSE: control 1 with page 0x2E gives 0x6E.
    getCdb()[2] = static_cast<std::uint8_t>(pageCode | (pageControl << 6));
    putCdb(5, parameterPointer, 2);
    putCdb(7, allocationLength, 2);
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode ScsiCmdLogSense::setPageControl(std::uint8_t pageControl)
{
    getCdb()[2] = static_cast<std::uint8_t>((getCdb()[2] & 0x3F) | (pageControl << 6));
    return CMD_OK;
}

ReturnCode ScsiCmdLogSense::setPageCode(std::uint8_t pageCode)
{
    // The page control bits survive, so one object can read several pages with the same kind of
    // values.
    getCdb()[2] = static_cast<std::uint8_t>((getCdb()[2] & 0xC0) | (pageCode & 0x3F));
    return CMD_OK;
}

ReturnCode ScsiCmdLogSense::setParameterPointer(std::uint16_t pointer)
{
    putCdb(5, pointer, 2);
    return CMD_OK;
}

ReturnCode ScsiCmdLogSense::setTransferLength(std::uint16_t length)
{
    putCdb(7, length, 2);
    return setIoDataLength(length);
}

// The page is a 4-byte header (page length L in bytes 2-3) and parameters of a 4-byte
// header (code in bytes 0-1, value length in byte 3) and the value.  Only the bytes that
// the drive returned are searched; a parameter with an empty value is stepped over.
std::uint16_t ScsiCmdLogSense::getParameterOffset(std::uint16_t parameterCode) const
{
    // The status starts as failed, so a page that was never read, or whose read went wrong, yields
    // no parameters.
    if (getExecutionStatus() != CMD_OK)
        return 0;
    std::uint32_t returned = getTransferredLength();
    // The transferred length is set from outside this class; the buffer length caps it so that the
    // search stays inside the array.
    if (returned > getIoDataLength())
        returned = getIoDataLength();
    std::uint32_t pageLength = static_cast<std::uint32_t>(getIo(2, 2));
    // An incomplete page is rejected as a whole: with L = 28 at least 32 bytes must have come
    // back. The test also covers an empty buffer, where L reads as 0 and 4 is more than the 0
    // bytes returned.
    if (4 + pageLength > returned)
        return 0;
    const unsigned char* data = getIoData();
    for (std::uint32_t offset = 4; offset < pageLength;)
    {
        std::uint16_t code = static_cast<std::uint16_t>(TapePlatform::be16(data + offset));
        // The offset points at the parameter's header, not its value. Offset 0 can mean "not
        // found" because the page header occupies bytes 0 to 3.
        if (code == parameterCode)
            return static_cast<std::uint16_t>(offset);
        offset += 4u + data[offset + 3];
    }
    return 0;
}

// Needs an executed LOG SENSE of the right page. Any failure to read that page gives the same
// answer as a missing parameter.
ReturnCode ScsiCmdLogSense::isAttributeSupported(std::uint16_t parameterCode) const
{
    return getParameterOffset(parameterCode) != 0 ? CMD_OK : CMD_NOT_SUPPORTED;
}

// Joins the value bytes, high byte first: length 2 with bytes 01 2C gives 300. The result is 0 for
// a missing parameter as well, so isAttributeSupported must be asked where the difference matters.
// Of a value longer than 8 bytes the last 8 remain.
std::uint64_t ScsiCmdLogSense::getAttributeValue(std::uint16_t parameterCode) const
{
    std::uint16_t offset = getParameterOffset(parameterCode);
    if (offset == 0)
        return 0;
    std::uint32_t returned = getTransferredLength();
    if (returned > getIoDataLength())
        returned = getIoDataLength();
    const unsigned char* data = getIoData();
    std::uint32_t count = data[offset + 3];
    std::uint64_t value = 0;
    // A value said to run past the returned data gives the bytes that are there.
    for (std::uint32_t i = 0; i < count && offset + 4u + i < returned; ++i)
        value = (value << 8) | data[offset + 4 + i];
    return value;
}

// ---- REPORT LUNS -----------------------------------------------------------------------

ScsiCmdReportLuns::ScsiCmdReportLuns(std::uint32_t allocationLength) : ScsiCommand(CDB_LENGTH_12)
{
    getCdb()[0] = 0xA0;
    putCdb(6, allocationLength, 4);
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode ScsiCmdReportLuns::setAllocationLength(std::uint32_t length)
{
    // Resizing the buffer wipes the answer. A caller that first asks only for the count must save
    // it before it enlarges the buffer and executes the command again.
    putCdb(6, length, 4);
    return setIoDataLength(length);
}

std::uint32_t ScsiCmdReportLuns::getNumberOfAttachedLuns() const
{
    // The first four bytes give the length of the list in bytes, without the 8-byte header. A
    // length of 40 means five units, even when the buffer was too small to receive them all.
    return static_cast<std::uint32_t>(getIo(0, 4) / 8);
}

std::uint64_t ScsiCmdReportLuns::getAttachedLun(std::uint32_t index) const
{
    // Entries follow the 8-byte header, so entry 3 starts at byte 32. An index past the buffer
    // reads as 0, which looks like LUN 0; the caller has to limit the index.
    return getIo(8 + 8 * index, 8);
}

std::uint8_t ScsiCmdReportLuns::getAddressMethod(std::uint32_t index) const
{
    // The top two bits of an entry's first byte tell how the rest of it is coded.
    return static_cast<std::uint8_t>(getIo(8 + 8 * index, 1) >> 6);
}

// Reads the first level of the entry by its address method. Method 0 takes the second byte alone.
// Method 1 forms a 14-bit number, so bytes 0x41 0x02 give 256 + 2 = 258. Method 2 takes the low
// five bits of the second byte. The remaining method gives 0, which cannot be told from a real LUN
// 0.
std::uint64_t ScsiCmdReportLuns::getLunViaAddressMethod(std::uint32_t index) const
{
    std::uint64_t byte0 = getIo(8 + 8 * index, 1);
    std::uint64_t byte1 = getIo(9 + 8 * index, 1);
    switch (getAddressMethod(index))
    {
    case 0:
        return byte1;
    case 1:
        return ((byte0 & 0x3F) << 8) + byte1;
    case 2:
        return byte1 & 0x1F;
    default:
        return 0;
    }
}

// ---- sequential-access commands --------------------------------------------------------

TapeCmdSetCapacity::TapeCmdSetCapacity(std::uint16_t proportion, bool immed)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x0B;
    if (immed)
        getCdb()[1] = 0x01;
    // The proportion is a fraction of 65535: 0xFFFF stands for the full capacity and 0x8000 for
    // about half.
    putCdb(3, proportion, 2);
    setTimeOut(300);
}

ReturnCode TapeCmdSetCapacity::setImmedFlag(bool on)
{
    setCdbBit(1, 0x01, on);
    return CMD_OK;
}

ReturnCode TapeCmdSetCapacity::setProportionVal(std::uint16_t proportion)
{
    putCdb(3, proportion, 2);
    return CMD_OK;
}

TapeCmdErase::TapeCmdErase(bool longErase, bool immed) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x19;
    // The long and the immediate flag are neighbours in byte 1, so both go through setCdbBit and
    // the setters can be called in either order.
    setCdbBit(1, 0x01, longErase);
    setCdbBit(1, 0x02, immed);
    // The longest time-out among these commands, 12240 seconds or 3 hours 24 minutes, since a long
    // erase runs over the tape.
    setTimeOut(12240);
}

ReturnCode TapeCmdErase::setLongFlag(bool on)
{
    setCdbBit(1, 0x01, on);
    return CMD_OK;
}

ReturnCode TapeCmdErase::setImmedFlag(bool on)
{
    setCdbBit(1, 0x02, on);
    return CMD_OK;
}

TapeCmdLoad::TapeCmdLoad(bool immed) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1B;
    if (immed)
        getCdb()[1] = 0x01;
    // Load and unload share opcode 0x1B. This bit makes the command a load; TapeCmdUnLoad leaves
    // it clear.
    getCdb()[4] = 0x01;
    setTimeOut(300);
}

ReturnCode TapeCmdLoad::setImmedFlag(bool on)
{
    // Writes the whole byte, which works because this class uses no other flag in byte 1.
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

TapeCmdUnLoad::TapeCmdUnLoad(bool retension, bool immed) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1B;
    setCdbBit(1, 0x01, immed);
    // Retension is in byte 4, beside the load bit, while the immediate flag is in byte 1.
    setCdbBit(4, 0x02, retension);
    setTimeOut(300);
}

ReturnCode TapeCmdUnLoad::setImmedFlag(bool on)
{
    setCdbBit(1, 0x01, on);
    return CMD_OK;
}

ReturnCode TapeCmdUnLoad::setRetentionFlag(bool on)
{
    setCdbBit(4, 0x02, on);
    return CMD_OK;
}

TapeCmdLocate::TapeCmdLocate(bool immed, std::uint32_t blockAddress) : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x2B;
    if (immed)
        getCdb()[1] = 0x01;
    // The block address is a full 32-bit field in bytes 3 to 6, high byte first.
    putCdb(3, blockAddress, 4);
    setTimeOut(120);
}

ReturnCode TapeCmdLocate::setImmedFlag(bool on)
{
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

ReturnCode TapeCmdLocate::setBlockAddr(std::uint32_t blockAddress)
{
    putCdb(3, blockAddress, 4);
    return CMD_OK;
}

TapeCmdModeSelect6::TapeCmdModeSelect6(std::uint8_t bufferedMode, std::uint32_t blockLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x15;
    getCdb()[1] = PAGE_FORMAT;
    // The parameter list is a 4-byte mode header and one 8-byte block descriptor, without any mode
    // page.
    getCdb()[4] = 12;
    setIoDataLength(12);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(30);
    // The buffer must already have its 12 bytes at this point, because putIo drops writes beyond
    // the length. The two setters below depend on the same order.
    putIo(3, 8, 1); // block descriptor length
    setBufferedMode(bufferedMode);
    setBlockLength(blockLength);
}

ReturnCode TapeCmdModeSelect6::setBufferedMode(std::uint8_t mode)
{
    // Only the lowest bit of mode is used, so 1 gives 0x10 and 2 gives 0. The whole header byte is
    // rewritten.
    putIo(2, static_cast<std::uint8_t>((mode & 1) << 4), 1);
    return CMD_OK;
}

ReturnCode TapeCmdModeSelect6::setBlockLength(std::uint32_t length)
{
    // The last three bytes of the descriptor. A block length of 65536 is stored as 01 00 00, and 0
    // selects variable-length blocks.
    putIo(9, length, 3);
    return CMD_OK;
}

TapeCmdPreventAllowMediumRemoval::TapeCmdPreventAllowMediumRemoval(bool prevent)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x1E;
    if (prevent)
        getCdb()[4] = 0x01;
    setTimeOut(30);
}

ReturnCode TapeCmdPreventAllowMediumRemoval::setPreventFlag(bool on)
{
    getCdb()[4] = on ? 0x01 : 0x00;
    return CMD_OK;
}

TapeCmdRead6::TapeCmdRead6(std::uint32_t transferLength, std::uint32_t byteCount, bool sili,
                           bool fixed)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x08;
    getCdb()[1] = static_cast<std::uint8_t>((sili ? 0x02 : 0) | (fixed ? 0x01 : 0));
    putCdb(2, transferLength, 3);
    // With the fixed flag transferLength counts blocks, so the buffer size has to come from
    // byteCount. Ten blocks of 512 bytes need transferLength 10 and byteCount 5120. In variable
    // mode the length is in bytes already and byteCount is ignored.
    setIoDataLength(fixed ? byteCount : transferLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(600);
}

ReturnCode TapeCmdRead6::setTransferLength(std::uint32_t length)
{
    // Changes the CDB only. The unit depends on the fixed flag, so the buffer has to be matched
    // through setIoLength.
    putCdb(2, length, 3);
    return CMD_OK;
}

ReturnCode TapeCmdRead6::setIoLength(std::uint32_t length)
{
    return setIoDataLength(length);
}

ReturnCode TapeCmdRead6::setSiliFlag(bool on)
{
    setCdbBit(1, 0x02, on);
    return CMD_OK;
}

ReturnCode TapeCmdRead6::setFixedFlag(bool on)
{
    // Switching the flag changes the unit of the transfer length already in the CDB from bytes to
    // blocks or back, without converting the number.
    setCdbBit(1, 0x01, on);
    return CMD_OK;
}

TapeCmdWrite6::TapeCmdWrite6(std::uint32_t transferLength, std::uint32_t byteCount, bool fixed)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x0A;
    if (fixed)
        getCdb()[1] = 0x01;
    putCdb(2, transferLength, 3);
    // Follows the same rule as TapeCmdRead6: byteCount sizes the buffer in fixed mode,
    // transferLength otherwise. The caller then puts the data to be written into it.
    setIoDataLength(fixed ? byteCount : transferLength);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(600);
}

ReturnCode TapeCmdWrite6::setTransferLength(std::uint32_t length)
{
    putCdb(2, length, 3);
    return CMD_OK;
}

ReturnCode TapeCmdWrite6::setIoLength(std::uint32_t length)
{
    return setIoDataLength(length);
}

ReturnCode TapeCmdWrite6::setFixedFlag(bool on)
{
    setCdbBit(1, 0x01, on);
    return CMD_OK;
}

TapeCmdReadBlockLimits::TapeCmdReadBlockLimits() : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x05;
    setIoDataLength(6);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

std::uint32_t TapeCmdReadBlockLimits::getMaxBlockLength() const
{
    // The answer is 6 bytes, with the maximum in bytes 1 to 3 and the minimum in bytes 4 and 5. A
    // shorter buffer gives 0 instead of a number made from part of a field.
    return getIoDataLength() < 6 ? 0 : static_cast<std::uint32_t>(getIo(1, 3));
}

std::uint16_t TapeCmdReadBlockLimits::getMinBlockLength() const
{
    return getIoDataLength() < 6 ? 0 : static_cast<std::uint16_t>(getIo(4, 2));
}

TapeCmdReadPosition::TapeCmdReadPosition() : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x34;
    // There is no decoding method for the position; the caller takes it from the data buffer.
    setIoDataLength(20);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

TapeCmdReleaseUnit10::TapeCmdReleaseUnit10() : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x57;
    setTimeOut(30);
}

TapeCmdReportDensitySupport::TapeCmdReportDensitySupport(bool media, std::uint16_t allocationLength)
    : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x44;
    // With the flag the drive reports on the loaded medium, without it on all densities it
    // supports.
    if (media)
        getCdb()[1] = 0x01;
    putCdb(7, allocationLength, 2);
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode TapeCmdReportDensitySupport::setAllocationLength(std::uint16_t length)
{
    putCdb(7, length, 2);
    return setIoDataLength(length);
}

ReturnCode TapeCmdReportDensitySupport::setMediaFlag(bool on)
{
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

TapeCmdReserveUnit10::TapeCmdReserveUnit10() : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x56;
    setTimeOut(30);
}

TapeCmdSpace::TapeCmdSpace(std::uint8_t code, std::uint32_t count) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x11;
    getCdb()[1] = code & 0x07;
    // The count is a signed 24-bit field. A caller moves backwards by passing the two's
    // complement: 0xFFFFFFFF for -1 is stored as FF FF FF.
    putCdb(2, count, 3);
    setTimeOut(960);
}

ReturnCode TapeCmdSpace::setMode(std::uint8_t code)
{
    getCdb()[1] = code & 0x07;
    return CMD_OK;
}

ReturnCode TapeCmdSpace::setCount(std::uint32_t count)
{
    putCdb(2, count, 3);
    return CMD_OK;
}

TapeCmdVerify::TapeCmdVerify(bool fixed, std::uint32_t verificationLength)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x13;
    if (fixed)
        getCdb()[1] = 0x01;
    // Counts blocks with the fixed flag and bytes without it. The drive checks the tape by itself,
    // so no buffer or direction is set.
    putCdb(2, verificationLength, 3);
    setTimeOut(480);
}

ReturnCode TapeCmdVerify::setFixedFlag(bool on)
{
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

ReturnCode TapeCmdVerify::setVerifyLength(std::uint32_t length)
{
    putCdb(2, length, 3);
    return CMD_OK;
}

TapeCmdWriteFileMarks::TapeCmdWriteFileMarks(bool immed, std::uint32_t count)
    : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x10;
    if (immed)
        getCdb()[1] = 0x01;
    // A 24-bit count; 0 writes no mark but makes the drive put its buffered data on the tape.
    putCdb(2, count, 3);
    setTimeOut(900);
}

ReturnCode TapeCmdWriteFileMarks::setImmedFlag(bool on)
{
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

ReturnCode TapeCmdWriteFileMarks::setFileMarkCount(std::uint32_t count)
{
    putCdb(2, count, 3);
    return CMD_OK;
}

TapeCmdReadAttribute::TapeCmdReadAttribute(std::uint8_t serviceAction, std::uint8_t volumeNumber,
                                           std::uint8_t partitionNumber,
                                           std::uint16_t firstAttribute,
                                           std::uint32_t allocationLength)
    : ScsiCommand(CDB_LENGTH_16)
{
    getCdb()[0] = 0x8C;
    // The service action is five bits wide; the other bits of the byte stay 0.
    getCdb()[1] = serviceAction & 0x1F;
    getCdb()[5] = volumeNumber;
    getCdb()[7] = partitionNumber;
    // The first attribute goes to bytes 8 and 9, and the four-byte allocation length follows at
    // once in bytes 10 to 13.
    putCdb(8, firstAttribute, 2);
    putCdb(10, allocationLength, 4);
    setIoDataLength(allocationLength);
    setDataDirection(SCSI_DATA_IN);
    setTimeOut(30);
}

ReturnCode TapeCmdReadAttribute::setAction(std::uint8_t action)
{
    getCdb()[1] = action & 0x1F;
    return CMD_OK;
}

ReturnCode TapeCmdReadAttribute::setVolumeNumber(std::uint8_t volume)
{
    getCdb()[5] = volume;
    return CMD_OK;
}

ReturnCode TapeCmdReadAttribute::setPartNumber(std::uint8_t partition)
{
    getCdb()[7] = partition;
    return CMD_OK;
}

ReturnCode TapeCmdReadAttribute::setAllocLength(std::uint8_t length)
{
    // Writes all four bytes, so a larger length given to the constructor is fully replaced. The
    // argument's type limits the new one to 255.
    putCdb(10, length, 4);
    return setIoDataLength(length);
}

TapeCmdWriteAttribute::TapeCmdWriteAttribute(std::uint8_t volumeNumber,
                                             std::uint8_t partitionNumber,
                                             std::uint32_t parameterListLength)
    : ScsiCommand(CDB_LENGTH_16)
{
    getCdb()[0] = 0x8D;
    getCdb()[5] = volumeNumber;
    getCdb()[7] = partitionNumber;
    putCdb(10, parameterListLength, 4);
    // The attribute list has to be put into the buffer after this, and again after each
    // setAllocLength, which replaces the buffer by a zero-filled one.
    setIoDataLength(parameterListLength);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(30);
}

ReturnCode TapeCmdWriteAttribute::setVolumeNumber(std::uint8_t volume)
{
    getCdb()[5] = volume;
    return CMD_OK;
}

ReturnCode TapeCmdWriteAttribute::setPartNumber(std::uint8_t partition)
{
    getCdb()[7] = partition;
    return CMD_OK;
}

ReturnCode TapeCmdWriteAttribute::setAllocLength(std::uint8_t length)
{
    putCdb(10, length, 4);
    return setIoDataLength(length);
}

TapeCmdLogSelect::TapeCmdLogSelect(bool pcr, std::uint8_t pageControl,
                                   std::uint32_t parameterListLength)
    : ScsiCommand(CDB_LENGTH_10)
{
    getCdb()[0] = 0x4C;
    if (pcr)
        getCdb()[1] = 0x02;
    // The cast keeps the low two bits of pageControl, the same result as the mask in
    // setPageControl.
    getCdb()[2] = static_cast<std::uint8_t>(pageControl << 6);
    putCdb(7, parameterListLength, 2);
    setIoDataLength(parameterListLength);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(30);
}

ReturnCode TapeCmdLogSelect::setPcrFlag(bool on)
{
    getCdb()[1] = on ? 0x02 : 0x00;
    return CMD_OK;
}

ReturnCode TapeCmdLogSelect::setPageControl(std::uint8_t pageControl)
{
    getCdb()[2] = static_cast<std::uint8_t>((pageControl & 3) << 6);
    return CMD_OK;
}

ReturnCode TapeCmdLogSelect::setAllocLength(std::uint8_t length)
{
    putCdb(7, length, 2);
    return setIoDataLength(length);
}

TapeCmdRewind::TapeCmdRewind(bool immed) : ScsiCommand(CDB_LENGTH_6)
{
    getCdb()[0] = 0x01;
    if (immed)
        getCdb()[1] = 0x01;
    // The same limit applies with and without the immediate flag.
    setTimeOut(480);
}

ReturnCode TapeCmdRewind::setImmedFlag(bool on)
{
    getCdb()[1] = on ? 0x01 : 0x00;
    return CMD_OK;
}

// ---- vendor-specific diagnostics -------------------------------------------------------

TapeCmdVendorDiagnostic::TapeCmdVendorDiagnostic(std::uint8_t cdbByte1,
                                                 const std::uint8_t (&functions)[4],
                                                 std::uint32_t timeOut)
    : ScsiCommand(CDB_LENGTH_6)
{
    // This is SEND DIAGNOSTIC with a fixed 8-byte parameter list: a 4-byte page header followed by
    // the four function bytes. The length in CDB byte 4 and the page length of 4 both follow from
    // that layout.
    getCdb()[0] = 0x1D;
    getCdb()[1] = cdbByte1;
    getCdb()[4] = 8;
    // Must come before the putIo calls, which write nothing into an empty buffer.
    setIoDataLength(8);
    putIo(0, 0x80, 1); // the drive's diagnostic page
    putIo(2, 4, 2);    // page length
    for (unsigned i = 0; i < 4; ++i)
        putIo(4 + i, functions[i], 1);
    setDataDirection(SCSI_DATA_OUT);
    setTimeOut(timeOut);
}

// These classes supply only CDB byte 1, the function bytes and the time-out; the objects are ready
// to execute as constructed. In byte 1, 0x10 is the page format flag, and 0x02 and 0x01 are the
// standard's device and unit offline flags.
TapeCmdResetDevice::TapeCmdResetDevice() : TapeCmdVendorDiagnostic(0x12, {0x20, 0x02, 0, 0}, 180) {}
TapeCmdPostA::TapeCmdPostA() : TapeCmdVendorDiagnostic(0x12, {0x01, 0x00, 0, 0}, 900) {}
// The only one of these commands that sets both offline flags.
TapeCmdPostB::TapeCmdPostB() : TapeCmdVendorDiagnostic(0x13, {0x01, 0x01, 0x01, 0}, 3600) {}
TapeCmdPostC::TapeCmdPostC() : TapeCmdVendorDiagnostic(0x12, {0x01, 0x02, 0x01, 0}, 3600) {}
TapeCmdPostD::TapeCmdPostD() : TapeCmdVendorDiagnostic(0x12, {0x01, 0x03, 0x01, 0}, 2700) {}
// Sets neither offline flag, only the page format.
TapeCmdForceDump::TapeCmdForceDump() : TapeCmdVendorDiagnostic(0x10, {0x01, 0x60, 0, 0}, 300) {}
