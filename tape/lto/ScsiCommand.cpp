/*
 * Owns the three buffers of a SCSI command, gives access to single fields in them, and holds the
 * outcome of its execution. The length setters replace a buffer by a zero-filled one, so they must
 * run before the buffer is filled. The field helpers check the current length: writes outside a
 * buffer are dropped and reads outside it give 0, which also covers a buffer that could not be
 * allocated.
 */
#include "ScsiCommand.h"

#include <cstring>
#include <new>

namespace
{

// A zero-filled array of `length` bytes, or none when 0 or when memory cannot be had.
std::unique_ptr<unsigned char[]> zeroed(std::size_t length, bool* failed)
{
    *failed = false;
    if (length == 0)
        return nullptr;
    unsigned char* p = new (std::nothrow) unsigned char[length];
    if (!p)
    {
        *failed = true;
        return nullptr;
    }
    std::memset(p, 0, length);
    return std::unique_ptr<unsigned char[]>(p);
}

} // namespace

ScsiCommand::ScsiCommand(CDBLength length)
{
    setCdbLength(length);
    setSenseDataLength(32);
}

ScsiCommand::~ScsiCommand() = default;

ReturnCode ScsiCommand::setIoDataLength(std::uint32_t length)
{
    bool failed;
    // The old array is freed before the new one is requested, so the two never exist together. Its
    // contents are lost even when the length stays the same.
    m_ioData.reset();
    m_ioData = zeroed(length, &failed);
    // A failed allocation leaves length 0 with the null pointer, the state that the bounds checks
    // rely on.
    m_ioDataLength = failed ? 0 : length;
    return failed ? CMD_NO_MEMORY : CMD_OK;
}

ReturnCode ScsiCommand::setSenseDataLength(std::uint8_t length)
{
    bool failed;
    m_senseData.reset();
    m_senseData = zeroed(length, &failed);
    m_senseDataLength = failed ? 0 : length;
    return failed ? CMD_NO_MEMORY : CMD_OK;
}

ReturnCode ScsiCommand::setCdbLength(std::uint8_t length)
{
    bool failed;
    m_cdb.reset();
    m_cdb = zeroed(length, &failed);
    m_cdbLength = failed ? 0 : length;
    return failed ? CMD_NO_MEMORY : CMD_OK;
}

ReturnCode ScsiCommand::setTimeOut(std::uint32_t seconds)
{
    m_timeOut = seconds;
    return CMD_OK;
}

ReturnCode ScsiCommand::setDataDirection(ScsiDataDirection direction)
{
    m_dataDirection = direction;
    return CMD_OK;
}

ReturnCode ScsiCommand::setCallBackFunction(void* callback)
{
    m_callback = callback;
    return CMD_OK;
}

bool ScsiCommand::isSenseDataValid() const
{
    // The top bit of byte 0 is masked off because it is not part of the response code. A cleared
    // buffer has code 0 and so counts as invalid.
    return m_senseDataLength != 0 && (m_senseData[0] & 0x7F) != 0;
}

// The sense readers look at the fixed-format positions without checking validity; a
// sense buffer too short for the position reads as 0.
std::uint8_t ScsiCommand::getSenseKey() const
{
    return m_senseDataLength > 2 ? m_senseData[2] & 0x0F : 0;
}
std::uint8_t ScsiCommand::getASC() const
{
    return m_senseDataLength > 12 ? m_senseData[12] : 0;
}
std::uint8_t ScsiCommand::getASCQ() const
{
    return m_senseDataLength > 13 ? m_senseData[13] : 0;
}

std::uint8_t ScsiCommand::getCmdCode() const
{
    // 0xFF stands for a command without a CDB.
    return (m_cdb && m_cdbLength) ? m_cdb[0] : 0xFF;
}

void ScsiCommand::clearSenseData()
{
    if (m_senseDataLength)
        std::memset(m_senseData.get(), 0, m_senseDataLength);
}

// Restores the values a new object starts with. A command that never reaches the device therefore
// reads as failed, with no bytes transferred. The sense buffer is cleared separately.
void ScsiCommand::clearStatusData()
{
    m_timeoutOccured = false;
    m_hostStatus = 0xFF;
    m_targetStatus = 0xFF;
    m_executionStatus = CMD_FAILED;
    m_additionalFailureCode = 0;
    m_transferredLength = 0;
}

void ScsiCommand::putCdb(unsigned offset, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
    {
        // Works from the last byte backwards: putCdb(3, 0x0102, 2) stores 0x02 in byte 4 and 0x01
        // in byte 3. Higher bytes of a value too large for the width are dropped.
        unsigned at = offset + width - 1 - i;
        if (at < m_cdbLength)
            m_cdb[at] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void ScsiCommand::setCdbBit(unsigned offset, std::uint8_t mask, bool on)
{
    if (offset >= m_cdbLength)
        return;
    if (on)
        m_cdb[offset] |= mask;
    else
        m_cdb[offset] &= static_cast<unsigned char>(~mask);
}

void ScsiCommand::putIo(unsigned offset, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
    {
        unsigned at = offset + width - 1 - i;
        if (at < m_ioDataLength)
            m_ioData[at] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint64_t ScsiCommand::getIo(unsigned offset, unsigned width) const
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | (offset + i < m_ioDataLength ? m_ioData[offset + i] : 0);
    return value;
}
