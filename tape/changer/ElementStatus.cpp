/*
 * Turns raw READ ELEMENT STATUS bytes into descriptor structs, keeping no state between calls.
 * Parsing walks the pages, and within each page the descriptors, until the header's element count
 * is reached or the usable bytes run out. Truncated data therefore yields fewer descriptors than
 * reportedElementCount announces.
 */
#include "ElementStatus.h"

#include "tapeplatform/BigEndian.h"

#include <algorithm>

namespace changer
{
namespace
{

using TapePlatform::be16;
using TapePlatform::be24;

constexpr size_t HEADER = 8;
constexpr size_t PAGE_HEADER = 8;
constexpr uint8_t PVOLTAG = 0x80;

} // namespace

int32_t reportedElementCount(const uint8_t* data, size_t transferred)
{
    return transferred < HEADER ? 0 : static_cast<int32_t>(be16(data + 2));
}

std::vector<ElementDescriptor> parseElementStatus(const uint8_t* data, size_t transferred)
{
    std::vector<ElementDescriptor> out;
    if (transferred < HEADER)
    {
        return out;
    }
    size_t wanted = be16(data + 2);
    // The smaller of received and reported size wins: 100 bytes transferred with 200 reported
    // gives min(100, 208) = 100.
    size_t end = std::min(transferred, HEADER + size_t{be24(data + 5)});
    size_t page = HEADER;
    while (out.size() < wanted && page + PAGE_HEADER <= end)
    {
        const uint8_t* ph = data + page;
        size_t descLen = be16(ph + 2);
        size_t pageEnd = std::min(end, page + PAGE_HEADER + size_t{be24(ph + 5)});
        // Fields up to p[11] are read below, and a length of 0 would never advance d.
        if (descLen < 12)
        {
            break; // no descriptor can be read from a page this short
        }
        // The tag occupies bytes 12 to 47, so a flagged page with shorter descriptors leaves
        // volumeTag zeroed.
        bool hasTag = (ph[1] & PVOLTAG) != 0 && descLen >= 12 + 36;
        for (size_t d = page + PAGE_HEADER; d + descLen <= pageEnd && out.size() < wanted;
             d += descLen)
        {
            const uint8_t* p = data + d;
            ElementDescriptor e;
            e.address = static_cast<int32_t>(be16(p));
            e.typeCode = ph[0] & 0x0F;
            e.full = (p[2] & 0x01) != 0;
            e.access = (p[2] & 0x08) != 0;
            e.idValid = (p[6] & 0x20) != 0;
            e.luValid = (p[6] & 0x10) != 0;
            e.lun = p[6] & 0x07;
            e.target = p[7];
            e.sourceValid = (p[9] & 0x80) != 0;
            e.source = static_cast<int32_t>(be16(p + 10));
            if (hasTag)
            {
                std::copy(p + 12, p + 48, e.volumeTag.begin());
            }
            out.push_back(e);
        }
        page += PAGE_HEADER + be24(ph + 5);
    }
    return out;
}

} // namespace changer
