/*
 * Builds the replies and sense data that simulated SCSI devices return, and packs big-endian
 * numbers and text into byte buffers. The error shortcuts fill fixed-format sense through
 * fixedSense and wrap it in a CHECK CONDITION reply. The writers grow a buffer that is too short.
 */
#include "tapesim/Device.h"

namespace TapeSim
{

Bytes fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t flags,
                 std::optional<std::int32_t> information)
{
    Bytes sense(18, 0);
    sense[0] = 0x70;
    // The top three bits of flags share this byte with the four-bit sense key; other bits of
    // either are dropped.
    sense[2] = static_cast<std::uint8_t>((flags & 0xE0) | (key & 0x0F));
    if (information)
    {
        // The top bit marks bytes 3-6 as valid; -1 is stored there as FF FF FF FF.
        sense[0] |= 0x80;
        putBe(sense, 3, static_cast<std::uint32_t>(*information), 4);
    }
    sense[7] = 10; // additional sense length: bytes 8-17
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

Reply good(Bytes data)
{
    Reply reply;
    reply.dataIn = std::move(data);
    return reply;
}

Reply checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    return checkCondition(fixedSense(key, asc, ascq));
}

Reply checkCondition(Bytes sense)
{
    Reply reply;
    reply.status = STATUS_CHECK_CONDITION;
    reply.sense = std::move(sense);
    return reply;
}

Reply invalidOpcode()
{
    return checkCondition(SK_ILLEGAL_REQUEST, 0x20, 0x00);
}

Reply invalidCdbField()
{
    return checkCondition(SK_ILLEGAL_REQUEST, 0x24, 0x00);
}

void putBe(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width, 0);
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + width - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t getBe(const Bytes& bytes, std::size_t offset, std::size_t width)
{
    std::uint64_t value = 0;
    // Bytes past the end count as zero, so width 2 over a lone 0x12 gives 0x1200.
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | (offset + i < bytes.size() ? bytes[offset + i] : 0);
    return value;
}

void putText(Bytes& bytes, std::size_t offset, const std::string& text, std::size_t width)
{
    if (bytes.size() < offset + width)
        bytes.resize(offset + width, 0);
    // Longer text is cut at width and shorter text is padded with spaces.
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

} // namespace TapeSim
