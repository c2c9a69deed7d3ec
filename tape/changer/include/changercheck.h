/* libchangercheck: the diagnostic module for tape libraries (SCSI medium changers).
 *
 * An outside host loads the module, calls InitVornDiagDLL, asks GetUniqueDeviceNum for each
 * SCSI device it wants tested, starts sub-tests with StartSubTest, polls GetSubTestStatus and
 * GetSubtestError until the status is final, may cancel with CancelSubTest, and calls
 * CleanupVornDiagDLL before unloading the module.
 *
 * Ownership: the host owns every array and pointer it passes; no function keeps one past its
 * return. The exported data below belong to the module; a host reads them (after dlsym) and
 * never writes or frees them. A record reached through gpKELDFirst stays valid until
 * CleanupVornDiagDLL or InitVornDiagDLL; its result fields (error, percent, flags) change while
 * its sub-test runs.
 *
 * SCSI address: int[4] in the order channel, host adapter, target id, logical unit.
 * No function lets an exception out.
 */
#ifndef CHANGERCHECK_H
#define CHANGERCHECK_H

#include <pthread.h>
#include <stdbool.h>
#include <stdint.h>

#if defined(CHANGERCHECK_BUILD)
#define CHANGERCHECK_API __attribute__((visibility("default")))
#else
#define CHANGERCHECK_API
#endif

#ifdef __cplusplus
class Rondel;
extern "C"
{
#else
typedef struct Rondel Rondel;
#endif

/* Model classes, chosen by the product identification (see the ID...Library tables). */
#define MODEL_CLASS_BASIC 0
#define MODEL_CLASS_M60 1
#define MODEL_CLASS_J460 2
#define MODEL_CLASS_J9300 3

/* Element types of KELDElement_struct.type. */
#define KELD_ELEMENT_PICKER 1
#define KELD_ELEMENT_SLOT 2
#define KELD_ELEMENT_MAILBOX 3
#define KELD_ELEMENT_DRIVE 4

#define KELD_VOLUME_TAG_LENGTH 36

    /* One generic-driver device found by the scan. The list gpKELDDevFirst runs from the last
     * device found to the first. Only medium changers (peripheral type 8) carry a device
     * number; every other device has 0 and is kept only to tie drive elements to it. */
    typedef struct KELDDev_struct
    {
        int32_t channel;
        int32_t host;
        int32_t target;
        int32_t lun;
        int32_t deviceNumber;
        int32_t sgIndex;
        int32_t modelClass;
        struct KELDDev_struct* next;
        int32_t peripheralType; /* INQUIRY byte 0 bits 0-4; -1 when the INQUIRY gave none */
    } KELDDev_struct;

    /* One element of an inventory. */
    typedef struct KELDElement_struct
    {
        int32_t address;
        int32_t type;        /* KELD_ELEMENT_... */
        int32_t full;        /* 1 when the element holds a cartridge */
        int32_t driveTarget; /* drives: SCSI target id reported for the drive; else 0 */
        uint8_t volumeTag[KELD_VOLUME_TAG_LENGTH]; /* zeros for an empty element */
        int32_t source; /* drives: storage element the cartridge came from, when valid; else 0 */
        struct KELDElement_struct* next;
        int32_t driveIdValid; /* drives: 1 when the descriptor's ID VALID bit is set */
        int32_t driveLun;     /* drives: the reported LUN when LU VALID is set, else 0 */
    } KELDElement_struct;

    /* One started sub-test. The list gpKELDFirst runs from the newest record to the oldest. */
    typedef struct KELDTest_struct
    {
        pthread_t thread;
        int32_t handle;
        int32_t error;   /* 400 until the sub-test ends, then its result code */
        int32_t percent; /* 0 to 100 */
        int32_t deviceNumber;
        int32_t testId;
        bool continueFlag;
        bool finished;
        int32_t slots, fullSlots;
        int32_t mailboxes, fullMailboxes;
        int32_t drives, fullDrives;
        int32_t pickers, fullPickers;
        int32_t elements, fullElements;
        int32_t parameter; /* 0 to 25000 */
        Rondel* changer;
        KELDElement_struct* inventoryList; /* inventory sub-test (8) only */
        KELDElement_struct* driveList;
        KELDElement_struct* pickerList;
        KELDElement_struct* emptyList; /* empty slots and mailboxes */
        KELDElement_struct* fullList;  /* full slots and mailboxes */
        struct KELDTest_struct* next;
    } KELDTest_struct;

    /* Exported data. Texts are NUL-terminated. */
    /* Sub-test names by test id 0 to 12, then a null pointer. */
    CHANGERCHECK_API extern const char* const TestDescs[14];
    CHANGERCHECK_API extern const char verMajor[5]; /* "0005" */
    CHANGERCHECK_API extern const char verMinor[5]; /* "0003" */
    CHANGERCHECK_API extern const char verString[]; /* the module's version line */
    CHANGERCHECK_API extern KELDTest_struct* gpKELDFirst;
    CHANGERCHECK_API extern KELDDev_struct* gpKELDDevFirst;
    /* Product identification prefixes of the model classes, each ended by a null pointer. */
    CHANGERCHECK_API extern const char* const IDM60Library[4];   /* MODEL_CLASS_M60 */
    CHANGERCHECK_API extern const char* const IDj9300Library[2]; /* MODEL_CLASS_J9300 */
    CHANGERCHECK_API extern const char* const IDj460Library[3];  /* MODEL_CLASS_J460 */

    /* Empties both lists and sets the key counter to 1. Returns 1, or 0 (nothing changed)
     * while a sub-test is still running. */
    CHANGERCHECK_API int InitVornDiagDLL(void);
    /* Stops running sub-tests (waiting a bounded time), frees every record. Returns 1. */
    CHANGERCHECK_API int CleanupVornDiagDLL(void);
    /* Writes exactly eight characters, "0005" "0003", without a terminating zero. */
    CHANGERCHECK_API void GetDllVersion(char* out);
    /* The medium changer's device number at this address, or 0. */
    CHANGERCHECK_API int GetUniqueDeviceNum(int* address);
    /* 1 and the address of that device number, or 0. */
    CHANGERCHECK_API int GetDeviceScsiAddress(int device, int* address);
    /* 1 started (*handle = key), 2 test id not run here, 0 not started (*handle = 0).
     * parameter may be null; values above 25000 read as unsigned become 0. */
    CHANGERCHECK_API int StartSubTest(int testId, int device, int* parameter, int* handle);
    /* 0 passed, 1 running, 2 failed or cancelled, 3 unknown handle. */
    CHANGERCHECK_API int GetSubTestStatus(int handle, int* percent);
    /* 400 none, 402 cancelled, 404-460 and 694 failures, 403 unknown handle. */
    CHANGERCHECK_API int GetSubtestError(int handle);
    /* 4 cancel requested, 3 unknown handle. */
    CHANGERCHECK_API int CancelSubTest(int* handle);

/* Every exported function: X(name) once each. */
#define CHANGERCHECK_FUNCTIONS(X)                                                                  \
    X(InitVornDiagDLL)                                                                             \
    X(CleanupVornDiagDLL)                                                                          \
    X(GetDllVersion)                                                                               \
    X(GetUniqueDeviceNum)                                                                          \
    X(GetDeviceScsiAddress)                                                                        \
    X(StartSubTest)                                                                                \
    X(GetSubTestStatus)                                                                            \
    X(GetSubtestError)                                                                             \
    X(CancelSubTest)

/* Every exported datum: X(name) once each. */
#define CHANGERCHECK_DATA(X)                                                                       \
    X(TestDescs)                                                                                   \
    X(verMajor)                                                                                    \
    X(verMinor)                                                                                    \
    X(verString)                                                                                   \
    X(gpKELDFirst)                                                                                 \
    X(gpKELDDevFirst)                                                                              \
    X(IDM60Library)                                                                                \
    X(IDj9300Library)                                                                              \
    X(IDj460Library)

#ifdef __cplusplus
}
#endif

#endif
