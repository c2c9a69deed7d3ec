// The plug-ins' only road to the hardware: the storage-controller vendor library, bound on
// first use, and the SCSI pass-through to a device behind a controller.
//
// Binding: the library is loaded from the absolute package directory (g_packageDirPath)
// when the file and its directory are owned by root and writable by nobody else, otherwise
// from the trusted library directories (LibraryDirs.h) under the same rule; it is never
// unloaded. The bound entry points are process-wide and unguarded: one test at a time
// per process, all requests from the host's thread.
#ifndef SAS_SASSTORELIBTALKER_H
#define SAS_SASSTORELIBTALKER_H

#include "sas/SASTypes.h"
#include "sas/StoreLib.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace SASTest
{
class Log2DebugFile;
}

extern "C"
{
    // Process-wide texts of PATH_MAX bytes. The package directory the library is bound
    // from is set by every test constructor, or by the host before a raw export.
    extern char g_packageDirPath[];
    extern char g_configFileName[];
    extern char g_logDirPath[];
}

namespace Talker
{

// The talker's own statuses.
constexpr int PASSTHRU_FAILED = 3;
// The longest library path that is loaded (longer ones are refused, not cut).
constexpr size_t MAX_LIBRARY_PATH = 511;
// Parameter byte that stands for "no parameter" in the raw command export.
constexpr uint8_t NO_PARAMETER = 0xFF;
constexpr uint16_t PASSTHRU_TIMEOUT = 300;

// Stores dir as the package directory (the empty text for null or one too long to hold).
void setPackageDirPath(const char* dir);

class SASStoreLibTalker
{
public:
    SASStoreLibTalker(GenericSASDevice device, SASTest::Log2DebugFile* log);
    virtual ~SASStoreLibTalker() = default;

    // One library request: the record filled from these, sent through the entry point of
    // the library the controller id selects. deviceRef names 8 bytes (null: zeros).
    static int ProcessLibCommand(uint8_t cmdType, uint8_t cmd, uint32_t ctrlId,
                                 const uint8_t* deviceRef, void* data, uint32_t dataSize,
                                 uint8_t param);
    // 0/0 into list through the current entry point.
    static int InitializeLibrary(SL_CTRL_LIST_T* list);
    // A SCSI command as 6/0 with the 300-second time-out: 0, 3 or the SCSI status.
    static int SCSIPassThrough(uint32_t ctrlId, uint16_t deviceId, const uint8_t* cdb,
                               uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                               uint8_t direction);
    // The same with the tape time-out of the operation code; the 32 sense bytes copied out.
    int SCSIPassThroughForTape(uint32_t ctrlId, uint16_t deviceId, const uint8_t* cdb,
                               uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                               uint8_t* sense, uint8_t direction);
    // SCSIPassThroughForTape to this talker's device, up to three attempts.
    int ScsiCommandForTape(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data,
                           uint32_t dataLength, uint8_t* sense, uint8_t direction);

    // The time-out in seconds of a tape command with this operation code.
    static uint16_t tapeTimeout(uint8_t operationCode);

    void setPercentComplete(int32_t percent) { m_percentComplete = percent; }
    int32_t getPercentComplete() const { return m_percentComplete; }
    void setTestPointer(void* test) { m_device.testObject = test; }
    const GenericSASDevice& device() const { return m_device; }
    SASTest::Log2DebugFile* debugLog() const { return m_log; }

    // Bound entry points (null until bound), and the one the current request uses.
    static PFN_ProcessLibCommand pProcessLibCommandSL;
    static PFN_ProcessLibCommandIR pProcessLibCommandSLIR;
    static PFN_ProcessLibCommand pProcessLibCommand;

private:
    static int sendPassThrough(uint32_t ctrlId, uint16_t deviceId, const uint8_t* cdb,
                               uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                               uint8_t* sense, uint8_t direction, uint16_t timeout);

    GenericSASDevice m_device;
    std::atomic<int32_t> m_percentComplete{0};
    SASTest::Log2DebugFile* m_log; // the owning test's, not owned
};

} // namespace Talker

#endif
