// A LOG SENSE page from a drive: whatever the bytes, a found parameter lies within the bytes
// that arrived and carries the code asked for, the search agrees with a plain walk of the
// parameters, and a value is made only of bytes that arrived.
// Input: the parameter code (2 bytes), the bytes that arrived (2 bytes), then the page.
#include "FuzzSupport.h"

#include "ScsiCommands.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace ZorbixFuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    std::uint16_t code = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    std::size_t pageBytes = std::min<std::size_t>(size - 4, 4096);
    std::uint32_t arrived =
        std::min<std::uint32_t>(static_cast<std::uint32_t>((data[2] << 8) | data[3]),
                                static_cast<std::uint32_t>(pageBytes));
    ScsiCmdLogSense command(1, 0x31, 0, static_cast<std::uint16_t>(pageBytes));
    if (pageBytes)
        std::memcpy(command.getIoData(), data + 4, pageBytes);
    command.setExecutionStatus(CMD_OK);
    command.setTransferredLength(arrived);
    const std::uint8_t* page = data + 4;

    // The plain walk: parameters from offset 4 while below the page length.
    std::uint32_t length =
        pageBytes >= 4 ? static_cast<std::uint32_t>((page[2] << 8) | page[3]) : 0;
    std::uint16_t expected = 0;
    if (pageBytes >= 4 && 4 + length <= arrived)
    {
        for (std::uint32_t at = 4; at < length; at += 4u + page[at + 3])
        {
            if (static_cast<std::uint16_t>((page[at] << 8) | page[at + 1]) == code)
            {
                expected = static_cast<std::uint16_t>(at);
                break;
            }
        }
    }
    std::uint16_t offset = command.getParameterOffset(code);
    expect(offset == expected, "the search differs from the walk",
           {std::to_string(offset), std::to_string(expected)});
    expect(offset == 0 || offset + 4u <= arrived, "a parameter header beyond the data",
           {std::to_string(offset), std::to_string(arrived)});
    expect((command.isAttributeSupported(code) == CMD_OK) == (offset != 0),
           "support and offset disagree");
    std::uint64_t value = command.getAttributeValue(code);
    if (offset != 0)
    {
        std::uint64_t reference = 0;
        for (std::uint32_t i = 0; i < page[offset + 3] && offset + 4u + i < arrived; ++i)
            reference = (reference << 8) | page[offset + 4 + i];
        expect(value == reference, "a value from bytes that did not arrive");
    }
    else
    {
        expect(value == 0, "a value without a parameter");
    }
    command.setExecutionStatus(CMD_FAILED);
    expect(command.getParameterOffset(code) == 0, "a parameter of a failed command");
    return 0;
}
