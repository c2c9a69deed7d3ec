/*
 * Sends requests to the two storage libraries, which are loaded and initialised on first use. A
 * controller id selects the library, and its entry point and initialisation state then serve the
 * whole process. SCSI commands are packed with their data into one buffer, go through the same
 * request path, and come back as a SCSI status or PASSTHRU_FAILED. Tape commands add sense data, a
 * timeout chosen by operation code and up to three attempts.
 */
#include "sas/SASStoreLibTalker.h"

#include <common/LibraryLoader.h>

#include "sas/LibraryDirs.h"
#include "sas/Log2DebugFile.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

extern "C"
{
    __attribute__((visibility("default"))) char g_configFileName[PATH_MAX] = "";
    // The default is relative, so loadLibrary passes over it until an absolute directory is set.
    __attribute__((visibility("default"))) char g_packageDirPath[PATH_MAX] = ".";
    __attribute__((visibility("default"))) char g_logDirPath[PATH_MAX] = ".";
}

namespace Talker
{

PFN_ProcessLibCommand SASStoreLibTalker::pProcessLibCommandSL = nullptr;
PFN_ProcessLibCommandIR SASStoreLibTalker::pProcessLibCommandSLIR = nullptr;
// The entry point of the library chosen for the current request. ProcessLibCommand must set it
// before InitializeLibrary runs, which calls through it.
PFN_ProcessLibCommand SASStoreLibTalker::pProcessLibCommand = nullptr;

namespace
{

// A request whose own fields cannot be sent (no data buffer where one is read).
constexpr int INVALID_REQUEST = 3;

// One of the two libraries and what the process holds of it.
struct Binding
{
    const char* file;
    const char* symbol;
    PFN_ProcessLibCommand* entry;
    // Kept apart from the entry point because a library can be loaded while its initialisation
    // still fails.
    bool initialised;
    SL_CTRL_LIST_T list; // the answer of its 0/0 at binding
};

Binding s_storelib = {
    "libstorelib.so", "ProcessLibCommand", &SASStoreLibTalker::pProcessLibCommandSL, false, {}};
Binding s_storelibIR = {"libstorelibir.so",
                        "ProcessLibCommandIR",
                        &SASStoreLibTalker::pProcessLibCommandSLIR,
                        false,
                        {}};

// Owned by root and writable by nobody else; a library of the running user is refused
// too, whoever runs the host.
bool isLocked(const std::string& path, const struct stat& st, const char* what)
{
    return VornDiags::Common::trustProblem(path, st, what, false).empty();
}

// dlopen of an absolute path, when the file and its directory are locked.
void* loadChecked(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A bare file name would make dlopen search the loader's own directories, and a relative path
    // would depend on the working directory.
    if (path.empty() || path[0] != '/' || slash == std::string::npos)
        return nullptr;
    // For a file directly under the root the slash is at 0 and substr would give an empty name,
    // hence "/".
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    struct stat file, directory;
    if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || !isLocked(path, file, "file"))
        return nullptr;
    if (::stat(dir.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode) ||
        !isLocked(dir, directory, "directory"))
        return nullptr;
    // RTLD_NOW makes missing symbols fail here rather than at a later call; RTLD_LOCAL keeps one
    // library's symbols from resolving those of the other.
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Tries the package directory first, then the fixed list up to its null end. The first copy that
// loads wins, and a refused one just moves the search on.
void* loadLibrary(const char* file)
{
    // The package directory only when absolute and the whole path short enough.
    const std::string packageDir = g_packageDirPath;
    if (!packageDir.empty() && packageDir[0] == '/')
    {
        const std::string path = packageDir + "/" + file;
        if (path.size() <= MAX_LIBRARY_PATH)
        {
            if (void* handle = loadChecked(path))
                return handle;
        }
    }
    for (const char* const* dir = trustedLibraryDirs(); *dir != nullptr; ++dir)
    {
        if (void* handle = loadChecked(std::string(*dir) + "/" + file))
            return handle;
    }
    return nullptr;
}

} // namespace

void setPackageDirPath(const char* dir)
{
    // An unusable directory leaves an empty path, which loadLibrary skips. A change has no effect
    // on a library whose entry point is already bound.
    if (dir == nullptr || std::strlen(dir) >= PATH_MAX)
        g_packageDirPath[0] = '\0';
    else
        std::strcpy(g_packageDirPath, dir);
}

SASStoreLibTalker::SASStoreLibTalker(GenericSASDevice device, SASTest::Log2DebugFile* log)
    : m_device(device), m_log(log)
{
}

int SASStoreLibTalker::InitializeLibrary(SL_CTRL_LIST_T* list)
{
    // Cleared before anything can fail, so the caller finds an empty list and not stale memory
    // after an error.
    std::memset(list, 0, sizeof *list);
    if (pProcessLibCommand == nullptr)
        return SL_ERR_LIB_NOT_BOUND;
    SL_LIB_CMD_PARAM_T record;
    std::memset(&record, 0, sizeof record);
    record.cmdType = SL_CMD_TYPE_SYSTEM;
    record.cmd = SL_INIT_LIB;
    record.dataSize = sizeof *list;
    record.pData = list;
    return pProcessLibCommand(&record);
}

int SASStoreLibTalker::ProcessLibCommand(uint8_t cmdType, uint8_t cmd, uint32_t ctrlId,
                                         const uint8_t* deviceRef, void* data, uint32_t dataSize,
                                         uint8_t param)
{
    // The bits of SL_IR_CTRL_MASK in the controller id select the second library; the id itself is
    // passed on unchanged.
    Binding& binding = (ctrlId & SL_IR_CTRL_MASK) != 0 ? s_storelibIR : s_storelib;
    // Set again for each request, since the previous one may have gone to the other library. A
    // null entry means not bound yet, and a failed load is retried by the next request.
    pProcessLibCommand = *binding.entry;
    if (pProcessLibCommand == nullptr)
    {
        void* handle = loadLibrary(binding.file);
        if (handle == nullptr)
            return SL_ERR_LIB_NOT_BOUND;
        void* symbol = ::dlsym(handle, binding.symbol);
        if (symbol == nullptr)
            return SL_ERR_LIB_NOT_BOUND;
        *binding.entry = reinterpret_cast<PFN_ProcessLibCommand>(symbol);
        pProcessLibCommand = *binding.entry;
    }
    if (!binding.initialised)
    {
        // Until a 0/0 succeeds, every request tries it again first.
        SL_CTRL_LIST_T list;
        const int status = InitializeLibrary(&list);
        if (status != SL_SUCCESS)
            return status;
        binding.initialised = true;
        binding.list = list;
        // The request that caused the initialisation may itself be a 0/0. It is answered from the
        // saved list, cut to the caller's size, instead of initialising twice.
        if (cmdType == SL_CMD_TYPE_SYSTEM && cmd == SL_INIT_LIB)
        {
            if (data != nullptr)
                std::memcpy(data, &binding.list,
                            dataSize < sizeof binding.list ? dataSize : sizeof binding.list);
            return SL_SUCCESS;
        }
    }

    SL_LIB_CMD_PARAM_T record;
    std::memset(&record, 0, sizeof record);
    record.cmdType = cmdType;
    record.cmd = cmd;
    record.ctrlId = ctrlId;
    // A null reference leaves these bytes 0; otherwise the caller's array must be at least as long
    // as the record's field.
    if (deviceRef != nullptr)
        std::memcpy(record.deviceRef, deviceRef, sizeof record.deviceRef);
    // The parameter is used for this command alone, so the NO_PARAMETER that sendPassThrough hands
    // over never reaches the library.
    if (cmdType == SL_CMD_TYPE_CTRL && cmd == SL_SET_CTRL_PARAM)
        record.cmdParam[0] = param;
    if (cmdType == SL_CMD_TYPE_CTRL && cmd == SL_RUN_CTRL_DIAGNOSTIC)
    {
        const uint32_t word = SL_CTRL_DIAGNOSTIC_PARAM;
        std::memcpy(record.cmdParam, &word, sizeof word);
    }
    if (cmdType == SL_CMD_TYPE_PD && (cmd == SL_PD_LOCATE_START || cmd == SL_PD_LOCATE_STOP))
    {
        // The disk's sequence number from its information, bytes 2 and 3.
        if (data == nullptr || dataSize < sizeof(MR_PD_INFO))
            return INVALID_REQUEST;
        // The caller must have filled data with the disk's information beforehand. These two bytes
        // replace whatever deviceRef supplied there, and are copied raw, without changing their
        // byte order.
        std::memcpy(record.deviceRef + 2, static_cast<const uint8_t*>(data) + 2, 2);
    }
    record.dataSize = dataSize;
    record.pData = data;
    return pProcessLibCommand(&record);
}

// Tape movement and self tests take far longer than other commands: operation code 0x1D gets 1800,
// while 0x00, TEST UNIT READY, falls to the default of 180.
uint16_t SASStoreLibTalker::tapeTimeout(uint8_t operationCode)
{
    switch (operationCode)
    {
    case 0x01: // rewind
    case 0x11: // space
    case 0x1B: // load/unload
        return 600;
    case 0x19: // erase
        return 3600;
    case 0x1D: // send diagnostic
        return 1800;
    default:
        return 180;
    }
}

int SASStoreLibTalker::sendPassThrough(uint32_t ctrlId, uint16_t deviceId, const uint8_t* cdb,
                                       uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                                       uint8_t* sense, uint8_t direction, uint16_t timeout)
{
    // Null data is accepted only with length 0. The last test keeps header plus data within 32
    // bits, because the total is cast to uint32_t for the request.
    if (cdb == nullptr || cdbLength == 0 || cdbLength > SL_MAX_CDB_LENGTH ||
        direction > SASTest::DIR_BOTH || (data == nullptr && dataLength != 0) ||
        dataLength > UINT32_MAX - SL_SCSI_PASSTHRU_SIZE(0))
        return PASSTHRU_FAILED;
    const size_t size = SL_SCSI_PASSTHRU_SIZE(dataLength);
    // Zeroed, so bytes that a short answer does not fill reach the caller as 0 instead of old heap
    // contents.
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(1, size));
    if (buffer == nullptr)
        return PASSTHRU_FAILED;
    SL_SCSI_PASSTHRU_T header;
    std::memset(&header, 0, sizeof header);
    header.targetId = deviceId;
    header.lun1 = 1;
    header.lun0 = 0;
    header.direction = direction;
    header.timeout = timeout;
    header.cdbLength = cdbLength;
    std::memcpy(header.cdb, cdb, cdbLength);
    header.dataLength = dataLength;
    std::memcpy(buffer, &header, sizeof header);
    uint8_t* area = buffer + sizeof header;
    if ((direction == SASTest::DIR_TO_DEVICE || direction == SASTest::DIR_BOTH) && dataLength)
        std::memcpy(area, data, dataLength);

    // Low byte first: deviceId 0x0123 gives 23 01, and the other six bytes are 0.
    const uint8_t reference[8] = {static_cast<uint8_t>(deviceId & 0xFF),
                                  static_cast<uint8_t>(deviceId >> 8)};
    const int status = ProcessLibCommand(SL_CMD_TYPE_PASSTHRU, SL_SCSI_PASSTHRU, ctrlId, reference,
                                         buffer, static_cast<uint32_t>(size), NO_PARAMETER);
    // Copied back for each direction and also after a failure, so data must be writable even when
    // it is only sent.
    if (dataLength != 0)
        std::memcpy(data, area, dataLength);
    // The library answers inside the buffer, so the header is read again for the sense data and
    // SCSI status; the local copy still holds the request.
    std::memcpy(&header, buffer, sizeof header);
    if (sense != nullptr)
        std::memcpy(sense, header.sense, SL_SENSE_SIZE);
    std::free(buffer);
    // A library error hides the SCSI status. Otherwise the device's own status is returned, such
    // as 0 for good or 2 for check condition.
    return status != SL_SUCCESS ? PASSTHRU_FAILED : header.scsiStatus;
}

int SASStoreLibTalker::SCSIPassThrough(uint32_t ctrlId, uint16_t deviceId, const uint8_t* cdb,
                                       uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                                       uint8_t direction)
{
    return sendPassThrough(ctrlId, deviceId, cdb, cdbLength, data, dataLength, nullptr, direction,
                           PASSTHRU_TIMEOUT);
}

int SASStoreLibTalker::SCSIPassThroughForTape(uint32_t ctrlId, uint16_t deviceId,
                                              const uint8_t* cdb, uint8_t cdbLength, uint8_t* data,
                                              uint32_t dataLength, uint8_t* sense,
                                              uint8_t direction)
{
    // tapeTimeout reads cdb[0] before sendPassThrough could refuse a null pointer.
    if (cdb == nullptr)
        return PASSTHRU_FAILED;
    return sendPassThrough(ctrlId, deviceId, cdb, cdbLength, data, dataLength, sense, direction,
                           tapeTimeout(cdb[0]));
}

int SASStoreLibTalker::ScsiCommandForTape(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data,
                                          uint32_t dataLength, uint8_t* sense, uint8_t direction)
{
    if (sense == nullptr)
        return PASSTHRU_FAILED;
    // A request refused before sending does not touch sense, so without this the caller could read
    // the data of an earlier command.
    std::memset(sense, 0, SL_SENSE_SIZE);
    if (cdb == nullptr)
    {
        if (m_log != nullptr)
            m_log->log2DebugFile("SASStoreLibTalker::ScsiCommandForTape: CDB buff is null ptr",
                                 SASTest::LOG_DETAIL);
        return PASSTHRU_FAILED;
    }
    int status = PASSTHRU_FAILED;
    // Any nonzero status is tried again at once, without a pause. Each attempt that is sent
    // replaces the sense data, so after three failures the caller gets the status and sense of the
    // last.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        status = SCSIPassThroughForTape(m_device.ctrlId,
                                        static_cast<uint16_t>(m_device.deviceId & 0xFFFF), cdb,
                                        cdbLength, data, dataLength, sense, direction);
        if (status == 0)
            return 0;
        if (m_log != nullptr)
            m_log->log2DebugFile(
                "SASStoreLibTalker::ScsiCommandForTape: %d Failed for CtrlId:DeviceId = %d:%d",
                SASTest::LOG_FAILURE, cdb[0], static_cast<int>(m_device.ctrlId),
                static_cast<int>(m_device.deviceId));
    }
    return status;
}

} // namespace Talker
