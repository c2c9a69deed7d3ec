// A simulated machine with tape libraries described as text, for whole-module runs.
//
// One statement per line; '#' starts a comment; values with blanks go in double quotes.
//   library sg=N host=H channel=C id=I lun=L [product="..."]   a library node; the lines
//                                    below until the next library describe it
//   picker ADDRESS
//   slots FIRST COUNT [TAG...]       COUNT slots from FIRST, the first ones holding TAGs
//   mailbox ADDRESS [TAG]
//   drive ADDRESS sg=N id=I [tag=TAG] [source=ADDRESS] [idvalid=0]
//                                    a drive element and its own node at the library's host
//                                    and channel, target I, LUN 0
//   disk sg=N host=H channel=C id=I lun=L      a node of peripheral type 0
//   beyond-last invalid|empty        how a window past the last element is answered
//   reserve-forms six|ten|both
//   reserved-by-other
//   phantom-moves N                  the next N moves answer GOOD and move nothing
//   fault opcode=X [node=PATH] [skip=N] [times=N] [status=X] [sense=KEY/ASC/ASCQ] [errno=N]
// Numbers may be decimal or 0x-hexadecimal.
#pragma once

#include <string>

namespace TapeSim
{

// Builds the machine on bus(); false with a message naming the line and the fault.
bool loadLibraryScenario(const std::string& text, std::string* error);

// Every library element holding a cartridge ("element ADDRESS TAG") and the count of each
// operation code sent to each node ("commands NODE OPCODE COUNT"), one per line.
std::string libraryScenarioReport();

} // namespace TapeSim
