// The tape commands of the talker that the three tape tests use. Each takes the caller's
// message code and event type by reference, which it sets from the drive's sense data
// (SenseData.h) when the command fails, and returns 0 or the last status of the tape
// pass-through.
#ifndef SAS_TAPECOMMANDS_H
#define SAS_TAPECOMMANDS_H

#include <cstdint>
#include <string>

namespace Talker
{

class SASStoreLibTalker;

// TEST UNIT READY with the retry policy of SenseData.h: at most three attempts, or five
// after one restart; waits through the time seam.
int SendTURForTape(SASStoreLibTalker& talker, bool flag, int32_t& msgCode, int32_t& eventType);
int SendLoad(SASStoreLibTalker& talker, bool flag, int32_t& msgCode, int32_t& eventType);
int SendUnload(SASStoreLibTalker& talker, bool flag, int32_t& msgCode, int32_t& eventType);
int SendRewind(SASStoreLibTalker& talker, bool flag, int32_t& msgCode, int32_t& eventType);
// Prevent/allow medium removal with prevent 0.
int SendAllowMediumRemoval(SASStoreLibTalker& talker, bool flag, int32_t& msgCode,
                           int32_t& eventType);
// MODE SENSE(6); write-once media set worm, 657 and 1, and still return 0. A true flag
// first sets the talker's percentage to 0.
int SendModeSense(SASStoreLibTalker& talker, bool flag, bool& worm, int32_t& msgCode,
                  int32_t& eventType);
// SEND DIAGNOSTIC with PF and DevOffL and this parameter list.
int SendDiagnosticForTape(SASStoreLibTalker& talker, int unused, const uint8_t* parameterList,
                          uint16_t length, int32_t& msgCode, int32_t& eventType);
// INQUIRY: the product revision level (bytes 32-35, up to a NUL) appended to revision;
// 3 on failure.
int GetTapeFirmware(SASStoreLibTalker& talker, std::string& revision, bool flag);

// The medium type of write-once media in the mode parameter header.
constexpr uint8_t WORM_MEDIUM_TYPE = 0x3C;

} // namespace Talker

#endif
