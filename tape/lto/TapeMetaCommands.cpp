/*
 * Reads and changes three settings of a tape drive, compression, buffered mode and block length,
 * through its mode data. An operation starts with a MODE SENSE(6). The setters copy the returned
 * bytes, alter the few that matter and send the copy back with a MODE SELECT(6), so the rest of
 * the page keeps what the drive reported. Mode data are checked for length and layout before a
 * byte at a computed offset is used. When a command fails, its CDB, sense data and statuses are
 * copied into this object, where the caller inspects them.
 */
#include "TapeMetaCommands.h"

#include "Logger.h"
#include "ScsiCommands.h"
#include "ScsiTarget.h"
#include "tapeplatform/BigEndian.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr std::uint8_t COMPRESSION_PAGE = 0x0F;
constexpr std::uint16_t ID_META = 0;
constexpr std::uint16_t ID_BLOCK_SELECT = 8;
// Also the upper bound of a mode select list: its length passes through a std::uint8_t, so 256
// bytes would turn into 0.
constexpr unsigned MODE_SENSE_LENGTH = 255;

// With dbd true the drive is asked to leave out the block descriptor. The block length operations
// pass false, because the length is in that descriptor.
std::unique_ptr<ScsiCmdModeSense6> modeSense(bool dbd)
{
    return std::make_unique<ScsiCmdModeSense6>(dbd, 0, COMPRESSION_PAGE, MODE_SENSE_LENGTH);
}

// The bytes the drive returned, never more than the buffer holds.
unsigned returned(const ScsiCommand& command)
{
    return std::min(command.getTransferredLength(), command.getIoDataLength());
}

// The header takes 4 bytes, and the descriptor's density code, block count and a reserved byte
// another 5, so the length is in bytes 9 to 11. The caller must have made sure of 12 bytes.
std::uint32_t blockLengthOf(const unsigned char* data)
{
    return TapePlatform::be24(data + 9);
}

} // namespace

TapeMetaCommands::TapeMetaCommands(ScsiTarget* target)
    : ScsiCommand(CDB_LENGTH_6), m_target(*target)
{
}

// The data buffer is not taken over, only the transferred length. Mode data must therefore still
// be read from the command that fetched them.
void TapeMetaCommands::takeoverCmdData(ScsiCommand& other)
{
    setCdbLength(other.getCdbLength());
    if (other.getCdbLength())
        std::memcpy(getCdb(), other.getCdb(), other.getCdbLength());
    setSenseDataLength(static_cast<std::uint8_t>(other.getSenseDataLength()));
    if (other.getSenseDataLength())
        std::memcpy(getSenseData(), other.getSenseData(), other.getSenseDataLength());
    setExecutionStatus(other.getExecutionStatus());
    setTargetStatus(other.getTargetStatus());
    setHostStatus(other.getHostStatus());
    setTimeoutOccured(other.getTimeoutOccured());
    setAdditionalFailureCode(other.getAdditionalFailureCode());
    setTransferredLength(other.getTransferredLength());
}

// With 8 in header byte 3 the page starts at 4 + 8 = 12; a page length of 14 then gives an end of
// 12 + 2 + 14 = 28, and 28 bytes must have come. As a page cannot start before byte 4, 0 is free
// to mean none. *pageEnd is written only on success.
unsigned TapeMetaCommands::locatePage(const ScsiCommand& sense, unsigned* pageEnd)
{
    const unsigned char* data = sense.getIoData();
    unsigned length = returned(sense);
    if (length < 4)
        return 0;
    unsigned page = 4u + data[3];
    if (page + 3 > length)
        return 0; // page code, page length and the DCE byte at least
    // The mask drops the two flag bits above the page code, so a first byte of 8Fh still counts as
    // page 0Fh.
    if ((data[page] & 0x3F) != COMPRESSION_PAGE || data[page + 1] < 2)
        return 0;
    // The page length does not count the page code and the length byte itself, hence the 2.
    unsigned end = page + 2u + data[page + 1];
    if (end > length)
        return 0;
    *pageEnd = end;
    return page;
}

// Used when the command went well but its data cannot be used. It must run after takeoverCmdData,
// which would otherwise put the command's own status over the failure set here.
ReturnCode TapeMetaCommands::refuseLayout(const char* operation, const ScsiCommand& sense)
{
    const unsigned char* data = sense.getIoData();
    unsigned length = returned(sense);
    unsigned page = length >= 4 ? 4u + data[3] : 0;
    // A page byte of FFh in the log stands for a page start that could not be computed or lies
    // beyond the returned bytes.
    logger->logError("TSTS", ID_META, "%s, unexpected mode data (%u bytes, page %2.2Xh at %u)",
                     operation, length, page && page < length ? data[page] : 0xFFu, page);
    setExecutionStatus(CMD_FAILED);
    return CMD_FAILED;
}

// Compression is bit 7 of the third byte of the page. *enabled is left alone unless the whole page
// was found.
ReturnCode TapeMetaCommands::getCompression(bool* enabled)
{
    auto sense = modeSense(true);
    ReturnCode result = m_target.scsiExecCDB(*sense);
    takeoverCmdData(*sense);
    if (result != CMD_OK)
        return result;
    const unsigned char* data = sense->getIoData();
    logger->logBinary("TSTS", ID_META, "getCompression ModeSense Data", data,
                      sense->getIoDataLength());
    unsigned end = 0;
    unsigned page = locatePage(*sense, &end);
    if (!page)
        return refuseLayout("getCompression", *sense);
    *enabled = (data[page + 2] & 0x80) != 0;
    logger->logDebug("TSTS", ID_META, "getCompression, compression on? %d ", *enabled ? 1 : 0);
    return result;
}

// Buffered mode is in bits 4 to 6 of header byte 2, and a mode other than 0 counts as on: 10h and
// 20h give true, 80h gives false. Only the 4 header bytes are needed, so the page is not located.
ReturnCode TapeMetaCommands::getWriteCache(bool* enabled)
{
    auto sense = modeSense(true);
    ReturnCode result = m_target.scsiExecCDB(*sense);
    takeoverCmdData(*sense);
    if (result != CMD_OK)
        return result;
    const unsigned char* data = sense->getIoData();
    logger->logBinary("TSTS", ID_META, "getWriteCache ModeSense Data", data,
                      sense->getIoDataLength());
    if (returned(*sense) < 4)
        return refuseLayout("getWriteCache", *sense);
    *enabled = (data[2] & 0x70) != 0;
    logger->logDebug("TSTS", ID_META, "getWriteCache: WriteCache is: %d", *enabled ? 1 : 0);
    return result;
}

ReturnCode TapeMetaCommands::setCompression(bool enable)
{
    return changeSetting(Change::Compression, enable);
}

ReturnCode TapeMetaCommands::setWriteCache(bool enable)
{
    return changeSetting(Change::WriteCache, enable);
}

// Both settings share this read, edit and write back; they differ in the byte they change and in
// the log texts.
ReturnCode TapeMetaCommands::changeSetting(Change change, bool enable)
{
    bool compression = change == Change::Compression;
    const char* senseFailed = compression ? "SetCOff ModeSense Data Failed"
                                          : "setTapeWriteImmediately ModeSense Data Failed";
    const char* dataTitle =
        compression ? "setCompression ModeSense Data" : "setTapeWriteImmediately ModeSense Data";
    const char* selectFailed = compression ? "setCompression ModeSelect Data Failed"
                                           : "setTapeWriteImmediately ModeSelect Data Failed";

    auto sense = modeSense(true);
    ReturnCode result = m_target.scsiExecCDB(*sense);
    if (result != CMD_OK)
    {
        takeoverCmdData(*sense);
        logger->logBinary("TSTS", ID_META, senseFailed, sense->getSenseData(),
                          sense->getSenseDataLength());
        return result;
    }
    ScsiCmdModeSelect6 select(0);
    const unsigned char* data = sense->getIoData();
    logger->logBinary("TSTS", ID_META, dataTitle, data, sense->getIoDataLength());

    // The parameter list is the mode data as returned: header, the block descriptor when
    // the drive sent one, and the whole page.
    unsigned end = 0;
    unsigned page = locatePage(*sense, &end);
    // The second condition keeps the length within the eight bits that setTransferLength is given
    // below.
    if (!page || end > MODE_SENSE_LENGTH)
    {
        takeoverCmdData(*sense);
        return refuseLayout(compression ? "setCompression" : "setTapeWriteImmediately", *sense);
    }
    select.setTransferLength(static_cast<std::uint8_t>(end));
    unsigned char* list = select.getIoData();
    std::memcpy(list, data, end);
    // The mode data length is reserved in a MODE SELECT and has to be 0.
    list[0] = 0;
    // The top bit, which a drive may set in a MODE SENSE, is reserved on the way back.
    list[page] &= 0x3F;
    if (compression)
    {
        // Only the top bit changes: C0h becomes 40h when switched off and C0h again when switched
        // on.
        if (enable)
            list[page + 2] |= 0x80;
        else
            list[page + 2] &= 0x7F;
    }
    else
    {
        // The whole byte is replaced, not just the mode bits: buffered mode 1 or 0, with the speed
        // field at 0, the drive's default.
        list[2] = enable ? 0x10 : 0x00;
    }
    result = m_target.scsiExecCDB(select);
    // Taken over before the result is looked at, so that success and failure both show on this
    // object.
    takeoverCmdData(select);
    if (result != CMD_OK)
        logger->logBinary("TSTS", ID_META, selectFailed, select.getSenseData(),
                          select.getSenseDataLength());
    return result;
}

// The command passed in must be a MODE SENSE that asks for the block descriptor. The length is
// written only on success.
ReturnCode TapeMetaCommands::readBlockLength(const char* operation, ScsiCommand& sense,
                                             unsigned long& length)
{
    ReturnCode result = m_target.scsiExecCDB(sense);
    if (result != CMD_OK)
    {
        takeoverCmdData(sense);
        logger->logError("TSTS", ID_META,
                         "%s, ModeSense page %2.2Xh failed, (%2.2Xh-%2.2Xh-%2.2Xh)", operation,
                         COMPRESSION_PAGE, sense.getSenseKey(), sense.getASC(), sense.getASCQ());
        return result;
    }
    const unsigned char* data = sense.getIoData();
    unsigned dumped = std::min<unsigned>(data[0], sense.getIoDataLength());
    logger->logBinary("TSTS", ID_META, std::string(operation) + ", ModeSense page Data", data,
                      dumped);
    // The 4 header bytes and a descriptor of 8 make 12, which covers the length in bytes 9 to 11.
    if (data[3] < 8 || returned(sense) < 12)
    {
        takeoverCmdData(sense);
        return refuseLayout(operation, sense);
    }
    length = blockLengthOf(data);
    return CMD_OK;
}

ReturnCode TapeMetaCommands::getBlockLength(unsigned long& length)
{
    auto sense = modeSense(false);
    ReturnCode result = readBlockLength("getBlockLength()", *sense, length);
    if (result != CMD_OK)
        return result;
    logger->logDebug("TSTS", ID_META, "getBlockLength(), Block length %ld",
                     static_cast<long>(length));
    return CMD_OK;
}

// The old length goes to *previous, which may be null, before anything is changed. The caller thus
// has it even if no change is needed or the mode select fails.
ReturnCode TapeMetaCommands::setBlockLength(unsigned long length, unsigned long* previous)
{
    auto sense = modeSense(false);
    unsigned long current = 0;
    ReturnCode result = readBlockLength("setBlockLength()", *sense, current);
    if (result != CMD_OK)
        return result;
    const unsigned char* data = sense->getIoData();
    logger->logDebug("TSTS", ID_META,
                     "setBlockLength(), current Block length %ld, target length %ld",
                     static_cast<long>(current), static_cast<long>(length));
    if (previous)
        *previous = current;
    // No MODE SELECT is sent when the drive already has this length.
    if (current == length)
        return CMD_OK;

    // Only a whole page after the descriptor goes back.
    unsigned end = 0;
    unsigned page = locatePage(*sense, &end);
    if (!page || end > MODE_SENSE_LENGTH)
    {
        takeoverCmdData(*sense);
        return refuseLayout("setBlockLength()", *sense);
    }
    ScsiCmdModeSelect6 select(0);
    select.setTransferLength(static_cast<std::uint8_t>(end));
    unsigned char* list = select.getIoData();
    std::memcpy(list, data, end);
    list[0] = 0;
    list[page] &= 0x3F;
    // The field is 24 bits, high byte first: 65536 (010000h) is stored as 01 00 00, and 0 selects
    // variable-length blocks. readBlockLength has made sure of a descriptor of at least 8 bytes,
    // so the page starts at byte 12 or later and is not touched here.
    list[9] = static_cast<unsigned char>(length >> 16);
    list[10] = static_cast<unsigned char>(length >> 8);
    list[11] = static_cast<unsigned char>(length);
    result = m_target.scsiExecCDB(select);
    takeoverCmdData(select);
    if (result != CMD_OK)
    {
        logger->logError(
            "TSTS", ID_BLOCK_SELECT,
            "setBlockLength(), Mode Select failed (%2.2Xh-%2.2Xh-%2.2Xh), trying to set "
            "block length %ld",
            select.getSenseKey(), select.getASC(), select.getASCQ(), static_cast<long>(length));
    }
    else
    {
        logger->logDebug("TSTS", ID_BLOCK_SELECT,
                         "setBlockLength(), Mode Select succeeded, setting block length %ld",
                         static_cast<long>(length));
    }
    return result;
}
