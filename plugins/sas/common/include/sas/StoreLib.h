/* The storage-controller vendor library as the plug-ins see it: one entry point per
 * library (ProcessLibCommand in libstorelib.so, ProcessLibCommandIR in libstorelibir.so)
 * taking one command record, and the data buffers of the commands the plug-ins send.
 *
 * Ownership: the caller owns the record and every buffer it names; the library reads and
 * writes them only during the call and keeps no pointer. Words are little-endian.
 *
 * The host's process is 32-bit: the layouts below are asserted for that build byte for
 * byte. A native 64-bit build keeps the same field order with natural 8-byte pointers;
 * only the two records that hold a pointer differ there (SL_LIB_CMD_PARAM_T: 40 bytes,
 * SL_DCMD_FRAME_T: 40 bytes, its pointer at 32). Every other record has no padding.
 */
#ifndef SAS_STORELIB_H
#define SAS_STORELIB_H

#include <cstddef>
#include <cstdint>

// Command types (first number of a command pair).
enum : uint8_t
{
    SL_CMD_TYPE_SYSTEM = 0,
    SL_CMD_TYPE_CTRL = 1,
    SL_CMD_TYPE_PD = 2,
    SL_CMD_TYPE_BBU = 5,
    SL_CMD_TYPE_PASSTHRU = 6,
    SL_CMD_TYPE_EVENT = 7,
};

// Commands (second number of a pair), by command type.
enum : uint8_t
{
    SL_INIT_LIB = 0, // 0/0: the controller list

    SL_GET_CTRL_INFO = 0,        // 1/0
    SL_GET_CTRL_PROPERTIES = 1,  // 1/1
    SL_SET_CTRL_PARAM = 3,       // 1/3: the parameter byte goes into record byte 16
    SL_GET_CTRL_HEALTH = 20,     // 1/20
    SL_RUN_CTRL_DIAGNOSTIC = 22, // 1/22: parameter word SL_CTRL_DIAGNOSTIC_PARAM

    SL_GET_PD_INFO = 0,     // 2/0
    SL_PD_LOCATE_START = 8, // 2/8
    SL_PD_LOCATE_STOP = 9,  // 2/9

    SL_GET_BBU_CAPACITY_INFO = 1, // 5/1

    SL_SCSI_PASSTHRU = 0, // 6/0
    SL_DCMD_PASSTHRU = 3, // 6/3

    SL_GET_EVENT_SEQUENCE_INFO = 0, // 7/0
    SL_GET_EVENTS = 1,              // 7/1
};

// The parameter word of 1/22, whatever the caller asked for.
constexpr uint32_t SL_CTRL_DIAGNOSTIC_PARAM = 20;

// Statuses: of the library, of the controller diagnostic (1/22), and the talker's own.
enum : int
{
    SL_SUCCESS = 0,
    SL_DIAG_INVALID_PARAMETER = 3,
    SL_DIAG_TEST_FAILED = 57,
    SL_ERR_LIB_NOT_BOUND = 0x8002,
    SL_ERR_INVALID_CTRL = 0x800A,
};

// A controller id with any of these bits set is an integrated controller (libstorelibir.so).
constexpr uint32_t SL_IR_CTRL_MASK = 0xFF000000u;

// The command record. The device reference (bytes 8-15) holds the test's deviceId and
// debugLevel words, or for 6/0 the 16-bit pass-through target and zeros; for 2/8 and 2/9
// its bytes 2-3 carry the disk's sequence number.
struct SL_LIB_CMD_PARAM_T
{
    uint8_t cmdType;
    uint8_t cmd;
    uint8_t reserved0[2];
    uint32_t ctrlId;
    uint8_t deviceRef[8];
    uint8_t cmdParam[4];
    uint8_t reserved1[8];
    uint32_t dataSize;
    void* pData;
};

// 0/0: the controllers the library knows.
struct SL_CTRL_LIST_T
{
    uint32_t count;
    uint32_t ctrlId[16];
};

// 1/0: controller information.
struct MR_CTRL_INFO
{
    uint16_t pciVendorId;
    uint16_t pciDeviceId;
    uint16_t pciSubVendorId;
    uint16_t pciSubDeviceId; // 1F01h, 1F02h, 1F03h: controllers with a battery to check
    uint8_t reserved0[1448];
    uint8_t hwPresent; // bit 0: a battery backup unit is fitted
    uint8_t reserved1[591];
};
constexpr uint8_t MR_HW_BBU_PRESENT = 0x01;

// 1/1: controller properties.
struct MR_CTRL_PROP
{
    uint8_t reserved0[20];
    uint8_t bbuAbsent; // 0: a battery is fitted (read for subsystem id 1F02h)
    uint8_t reserved1[43];
};

// 1/20: controller health.
struct MR_CTRL_HEALTH
{
    uint8_t reserved0[2066];
    uint8_t bbuState; // MR_BBU_VOLTAGE_LOW, MR_BBU_TEMPERATURE_HIGH
    uint8_t reserved1[3];
};
constexpr uint8_t MR_BBU_VOLTAGE_LOW = 0x02;
constexpr uint8_t MR_BBU_TEMPERATURE_HIGH = 0x04;

// 5/1: battery capacity information.
struct MR_BBU_CAPACITY_INFO
{
    uint16_t relativeStateOfCharge;
    uint16_t absoluteStateOfCharge;
    uint16_t remainingCapacity;
    uint16_t fullChargeCapacity; // mAh
    uint8_t reserved[40];
};

// 2/0, 2/8, 2/9: physical-disk information.
struct MR_PD_INFO
{
    uint16_t deviceId;
    uint16_t seqNum; // carried into the device reference of 2/8 and 2/9
    uint8_t reserved[508];
};

// 7/0: event-log information.
struct MR_EVT_LOG_INFO
{
    uint32_t newestSeqNum;
    uint32_t oldestSeqNum;
    uint32_t clearSeqNum;
    uint32_t shutdownSeqNum;
    uint32_t bootSeqNum;
};

// 7/1: one event of the list.
struct MR_EVT_DETAIL
{
    uint32_t seqNum;
    uint32_t timeStamp;
    uint32_t code;
    uint8_t reserved[116];
    char description[128]; // NUL-terminated when shorter
};

// 7/1: the event list, MR_EVT_LIST_SIZE(count) bytes. The caller writes the count it asks
// for; the library writes the count it returned, at most the one asked for.
struct MR_EVT_LIST
{
    uint32_t count;
    uint32_t reserved;
    MR_EVT_DETAIL event[1];
};
constexpr size_t MR_EVT_LIST_HEADER_SIZE = 8;
constexpr size_t MR_EVT_LIST_SIZE(size_t count)
{
    return MR_EVT_LIST_HEADER_SIZE + sizeof(MR_EVT_DETAIL) * count;
}
// The parameter bytes of 7/1.
constexpr uint8_t MR_EVT_LIST_PARAM[4] = {0xFF, 0xFF, 0x00, 0x00};

// 6/0: the SCSI pass-through request, a header followed by dataLength bytes of data (the
// sender allocates SL_SCSI_PASSTHRU_SIZE(dataLength) and names that as data size).
struct SL_SCSI_PASSTHRU_T
{
    uint16_t targetId;
    uint8_t lun1; // 1
    uint8_t lun0; // 0
    uint8_t direction;
    uint8_t reserved0[3];
    uint16_t timeout; // seconds
    uint8_t scsiStatus;
    uint8_t cdbLength; // 1 to 16
    uint8_t cdb[16];
    uint8_t sense[32];
    uint32_t dataLength;
};
constexpr size_t SL_SCSI_PASSTHRU_SIZE(size_t dataLength)
{
    return sizeof(SL_SCSI_PASSTHRU_T) + dataLength + 1;
}
constexpr size_t SL_SENSE_SIZE = 32;
constexpr size_t SL_MAX_CDB_LENGTH = 16;

// Data direction of a pass-through.
enum : uint8_t
{
    SL_DIR_NONE = 0,
    SL_DIR_OUT = 1, // to the device
    SL_DIR_IN = 2,  // from the device
    SL_DIR_BOTH = 3,
};

// SCSI statuses the plug-ins look at.
enum : uint8_t
{
    SL_SCSI_GOOD = 0,
    SL_SCSI_CHECK_CONDITION = 2,
};

// 6/3: the controller command frame; names a reply buffer of frame.replySize bytes.
struct SL_DCMD_FRAME_T
{
    uint32_t replySize;
    uint32_t opcode;
    uint8_t reserved0[4];
    uint8_t flags; // 2
    uint8_t reserved1[3];
    uint32_t readOffset;
    uint8_t reserved2[8];
    void* pReply;
};
constexpr uint32_t MR_DCMD_CTRL_TTY_LOG_READ = 0x01090200u;
constexpr uint8_t MR_DCMD_FRAME_FLAGS = 2;

// 6/3: the reply to the TTY-log read. A count of MR_TTY_CHUNK or more means more log follows.
struct MR_TTY_LOG_REPLY
{
    uint32_t reserved;
    uint32_t count;
    char text[1028];
};
constexpr uint32_t MR_TTY_CHUNK = 1024;

extern "C"
{
    typedef int (*PFN_ProcessLibCommand)(SL_LIB_CMD_PARAM_T* pCmdParam);
    typedef int (*PFN_ProcessLibCommandIR)(SL_LIB_CMD_PARAM_T* pCmdParam);
}

// Layouts. Every record without a pointer is the same in both builds.
static_assert(offsetof(SL_LIB_CMD_PARAM_T, cmdType) == 0);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, cmd) == 1);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, ctrlId) == 4);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, deviceRef) == 8);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, cmdParam) == 16);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, reserved1) == 20);
static_assert(offsetof(SL_LIB_CMD_PARAM_T, dataSize) == 28);
static_assert(sizeof(SL_CTRL_LIST_T) == 68);
static_assert(sizeof(MR_CTRL_INFO) == 2048);
static_assert(offsetof(MR_CTRL_INFO, pciSubDeviceId) == 6);
static_assert(offsetof(MR_CTRL_INFO, hwPresent) == 1456);
static_assert(sizeof(MR_CTRL_PROP) == 64);
static_assert(offsetof(MR_CTRL_PROP, bbuAbsent) == 20);
static_assert(sizeof(MR_CTRL_HEALTH) == 2070);
static_assert(offsetof(MR_CTRL_HEALTH, bbuState) == 2066);
static_assert(sizeof(MR_BBU_CAPACITY_INFO) == 48);
static_assert(offsetof(MR_BBU_CAPACITY_INFO, fullChargeCapacity) == 6);
static_assert(sizeof(MR_PD_INFO) == 512);
static_assert(offsetof(MR_PD_INFO, seqNum) == 2);
static_assert(sizeof(MR_EVT_LOG_INFO) == 20);
static_assert(offsetof(MR_EVT_LOG_INFO, newestSeqNum) == 0);
static_assert(sizeof(MR_EVT_DETAIL) == 256);
static_assert(offsetof(MR_EVT_DETAIL, code) == 8);
static_assert(offsetof(MR_EVT_DETAIL, description) == 128);
static_assert(offsetof(MR_EVT_LIST, event) == MR_EVT_LIST_HEADER_SIZE);
static_assert(sizeof(SL_SCSI_PASSTHRU_T) == 64);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, targetId) == 0);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, lun1) == 2);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, lun0) == 3);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, direction) == 4);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, timeout) == 8);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, scsiStatus) == 10);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, cdbLength) == 11);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, cdb) == 12);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, sense) == 28);
static_assert(offsetof(SL_SCSI_PASSTHRU_T, dataLength) == 60);
static_assert(offsetof(SL_DCMD_FRAME_T, replySize) == 0);
static_assert(offsetof(SL_DCMD_FRAME_T, opcode) == 4);
static_assert(offsetof(SL_DCMD_FRAME_T, flags) == 12);
static_assert(offsetof(SL_DCMD_FRAME_T, readOffset) == 16);
static_assert(sizeof(MR_TTY_LOG_REPLY) == 1036);
static_assert(offsetof(MR_TTY_LOG_REPLY, count) == 4);
static_assert(offsetof(MR_TTY_LOG_REPLY, text) == 8);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The host's 32-bit layout.
static_assert(offsetof(SL_LIB_CMD_PARAM_T, pData) == 32);
static_assert(sizeof(SL_LIB_CMD_PARAM_T) == 36);
static_assert(offsetof(SL_DCMD_FRAME_T, pReply) == 28);
static_assert(sizeof(SL_DCMD_FRAME_T) == 32);
#else
static_assert(offsetof(SL_LIB_CMD_PARAM_T, pData) == 32);
static_assert(sizeof(SL_LIB_CMD_PARAM_T) == 40);
static_assert(offsetof(SL_DCMD_FRAME_T, pReply) == 32);
static_assert(sizeof(SL_DCMD_FRAME_T) == 40);
#endif

#endif
