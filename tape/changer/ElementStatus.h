// READ ELEMENT STATUS data as a library returns it: an 8-byte header, then pages of an 8-byte
// page header and descriptors of the page's own length.
#ifndef TAPE_CHANGER_ELEMENTSTATUS_H
#define TAPE_CHANGER_ELEMENTSTATUS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace changer
{

struct ElementDescriptor
{
    int32_t address = 0;
    int32_t typeCode = 0; // the page's element type code
    bool full = false;
    bool access = false;
    bool idValid = false; // drives: byte 6 bit 5
    bool luValid = false; // drives: byte 6 bit 4
    int32_t lun = 0;      // drives: byte 6 bits 0-2
    int32_t target = 0;   // drives: byte 7
    bool sourceValid = false;
    int32_t source = 0;
    std::array<uint8_t, 36> volumeTag{}; // zeros when the page carries no primary tag
};

// Descriptors of the first `transferred` bytes of data: no more than the header's number of
// elements, and only those lying wholly within the transferred bytes and the reported counts.
std::vector<ElementDescriptor> parseElementStatus(const uint8_t* data, size_t transferred);

// The header's number of elements (bytes 2 to 3), 0 when fewer than 8 bytes were transferred.
int32_t reportedElementCount(const uint8_t* data, size_t transferred);

} // namespace changer

#endif
