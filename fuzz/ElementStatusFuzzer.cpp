// READ ELEMENT STATUS data from a library: whatever the bytes, the descriptors read are no
// more than the header reports, each needs at least twelve transferred bytes of its own,
// and fewer transferred bytes give a leading part of the same descriptors, never others.
// Input: the bytes that arrived.
#include "FuzzSupport.h"

#include "ElementStatus.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using changer::ElementDescriptor;

namespace
{

bool same(const ElementDescriptor& a, const ElementDescriptor& b)
{
    return a.address == b.address && a.typeCode == b.typeCode && a.full == b.full &&
           a.access == b.access && a.idValid == b.idValid && a.luValid == b.luValid &&
           a.lun == b.lun && a.target == b.target && a.sourceValid == b.sourceValid &&
           a.source == b.source && a.volumeTag == b.volumeTag;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ElementDescriptor> all = changer::parseElementStatus(data, size);
    std::size_t reported = static_cast<std::size_t>(changer::reportedElementCount(data, size));
    expect(all.size() <= reported, "more descriptors than the header reports",
           {std::to_string(all.size()), std::to_string(reported)});
    expect(size < 16 || all.size() <= (size - 16) / 12, "descriptors without bytes of their own",
           {std::to_string(all.size()), std::to_string(size)});
    for (std::size_t cut : {size / 2, size > 0 ? size - 1 : 0})
    {
        std::vector<ElementDescriptor> part = changer::parseElementStatus(data, cut);
        expect(part.size() <= all.size(), "fewer bytes gave more descriptors",
               {std::to_string(cut), std::to_string(part.size()), std::to_string(all.size())});
        for (std::size_t i = 0; i < part.size(); ++i)
        {
            expect(same(part[i], all[i]), "fewer bytes gave another descriptor",
                   {std::to_string(cut), std::to_string(i)});
        }
    }
    return 0;
}
