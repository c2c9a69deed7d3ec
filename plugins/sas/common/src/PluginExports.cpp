// The two raw exports, compiled into every plug-in.
#include "sas/PluginInterface.h"
#include "sas/SASStoreLibTalker.h"
#include <common/CBoundary.h>

extern "C"
{

    int doProcessLibCommand(uint8_t cmdType, uint8_t cmd, uint32_t ctrlId, uint32_t deviceWord,
                            void* data, uint32_t dataSize, uint8_t parameter)
    {
        return VornDiags::Common::guardedCall(
            static_cast<int>(SL_ERR_LIB_NOT_BOUND),
            [&]
            {
                // Splits the word lowest byte first, whatever the host's byte order: 0x00020011
                // becomes 11 00 02 00. The last four bytes stay 0.
                uint8_t reference[8] = {};
                reference[0] = deviceWord & 0xFF;
                reference[1] = (deviceWord >> 8) & 0xFF;
                reference[2] = (deviceWord >> 16) & 0xFF;
                reference[3] = (deviceWord >> 24) & 0xFF;
                // NO_PARAMETER is replaced by 0 because ProcessLibCommand copies the parameter
                // unchanged into the request when a controller parameter is set; the marker itself
                // would otherwise be sent.
                return Talker::SASStoreLibTalker::ProcessLibCommand(
                    cmdType, cmd, ctrlId, reference, data, dataSize,
                    parameter == Talker::NO_PARAMETER ? 0 : parameter);
            });
    }

    int doSCSIPassThrough(uint32_t ctrlId, uint32_t deviceId, uint8_t* cdb, uint8_t cdbLength,
                          uint8_t* data, uint32_t dataLength, uint8_t direction)
    {
        return VornDiags::Common::guardedCall(Talker::PASSTHRU_FAILED,
                                              [&]
                                              {
                                                  // The target id is the low 16 bits, so 0x0002000A
                                                  // addresses target 0x000A. This route returns no
                                                  // sense data to the caller; a nonzero result is
                                                  // PASSTHRU_FAILED or the device's SCSI status.
                                                  return Talker::SASStoreLibTalker::SCSIPassThrough(
                                                      ctrlId,
                                                      static_cast<uint16_t>(deviceId & 0xFFFF), cdb,
                                                      cdbLength, data, dataLength, direction);
                                              });
    }
}
