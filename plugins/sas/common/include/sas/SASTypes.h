/* The records and codes that the SAS/RAID plug-ins share with their outside host.
 *
 * Ownership: the host owns the device record and every text it points to; a plug-in reads
 * the texts only during a call and writes only testObject. The result record is returned
 * by value. Words are little-endian.
 *
 * The host's process is 32-bit and the layouts are asserted for that build byte for byte.
 * A native 64-bit build keeps the same field order with natural 8-byte pointers.
 */
#ifndef SAS_SASTYPES_H
#define SAS_SASTYPES_H

#include <cstddef>
#include <cstdint>

extern "C"
{
    // The device record, filled by the host.
    struct GenericSASDevice
    {
        uint32_t deviceType; // 1, 2, 3 controllers; 61, 63 disks; 71, 72 tape drives
        uint32_t ctrlId;     // top eight bits set: an integrated controller
        uint32_t deviceId;   // low 16 bits: the pass-through target
        int32_t debugLevel;  // 0: no debug log; else the highest level written
        uint32_t deviceAttribute;
        char expectedFirmware[8]; // NUL-terminated when shorter than 8
        const char* outputDir;
        const char* debugLogDir;
        const char* packageDir;
        uint32_t reserved;
        const char* deviceName;
        const char* filePrefix;
        void* testObject; // set by run, read by Cleanup and abortTest
    };
}

namespace SASTest
{

enum TestResult : int32_t
{
    TEST_PASSED = 0,
    TEST_WARNING = 1,
    TEST_FAILED = 2,
};

enum EventType : int32_t
{
    EVENT_INFORMATION = 0,
    EVENT_WARNING = 1,
    EVENT_ERROR = 2,
};

// Message codes handed back to the host, whose catalogue holds their texts.
enum MsgCodes : int32_t
{
    MSG_TEST_PASSED = 101,
    MSG_OBJECT_NOT_CREATED = 102,
    MSG_STEP_FAILED = 103, // also the talker-invalid code of the tape and disk plug-ins
    MSG_TAPE_CLEANING = 106,
    MSG_OUTPUT_FILE_FAILED = 112,
    MSG_CONTROLLER_FAILED = 124, // also the talker-invalid code of the controller plug-ins
    MSG_CONTROLLER_WARNING = 126,
    MSG_FIRMWARE_MISMATCH = 644,
};

// Progress record handed to the host's callback.
struct DiagStatus
{
    int32_t state; // always DIAG_RUNNING from the plug-ins
    int32_t percentComplete;
};
constexpr int32_t DIAG_RUNNING = 2;
constexpr int32_t DIAG_RESULT_BUILT = 1; // the test object's state once its result is built

// Data direction of a SCSI pass-through.
enum DIRECTION : uint8_t
{
    DIR_NONE = 0,
    DIR_TO_DEVICE = 1,
    DIR_FROM_DEVICE = 2,
    DIR_BOTH = 3,
};

constexpr size_t RESULT_TEXT_SIZE = 1024;

} // namespace SASTest

extern "C"
{
    // The result record, returned by value from run.
    struct PluginResult
    {
        int32_t testResult;                   // SASTest::TestResult
        int32_t msgCode;                      // SASTest::MsgCodes
        int32_t eventType;                    // SASTest::EventType
        char text[SASTest::RESULT_TEXT_SIZE]; // NUL-terminated
    };

    // The host's progress callback: its context pointer back, and the progress by value.
    typedef void (*SASProgressCallback)(void* context, SASTest::DiagStatus status);
}

static_assert(sizeof(SASTest::DiagStatus) == 8);
static_assert(offsetof(SASTest::DiagStatus, percentComplete) == 4);
static_assert(sizeof(PluginResult) == 1036);
static_assert(offsetof(PluginResult, msgCode) == 4);
static_assert(offsetof(PluginResult, eventType) == 8);
static_assert(offsetof(PluginResult, text) == 12);
static_assert(offsetof(GenericSASDevice, ctrlId) == 4);
static_assert(offsetof(GenericSASDevice, deviceId) == 8);
static_assert(offsetof(GenericSASDevice, debugLevel) == 12);
static_assert(offsetof(GenericSASDevice, deviceAttribute) == 16);
static_assert(offsetof(GenericSASDevice, expectedFirmware) == 20);

#if UINTPTR_MAX == 0xFFFFFFFFu
// The host's 32-bit layout.
static_assert(offsetof(GenericSASDevice, outputDir) == 28);
static_assert(offsetof(GenericSASDevice, debugLogDir) == 32);
static_assert(offsetof(GenericSASDevice, packageDir) == 36);
static_assert(offsetof(GenericSASDevice, reserved) == 40);
static_assert(offsetof(GenericSASDevice, deviceName) == 44);
static_assert(offsetof(GenericSASDevice, filePrefix) == 48);
static_assert(offsetof(GenericSASDevice, testObject) == 52);
static_assert(sizeof(GenericSASDevice) == 56);
#else
static_assert(offsetof(GenericSASDevice, outputDir) == 32);
static_assert(offsetof(GenericSASDevice, debugLogDir) == 40);
static_assert(offsetof(GenericSASDevice, packageDir) == 48);
static_assert(offsetof(GenericSASDevice, reserved) == 56);
static_assert(offsetof(GenericSASDevice, deviceName) == 64);
static_assert(offsetof(GenericSASDevice, filePrefix) == 72);
static_assert(offsetof(GenericSASDevice, testObject) == 80);
static_assert(sizeof(GenericSASDevice) == 88);
#endif

#endif
