/* The exported interface of every SAS/RAID plug-in, as the outside host binds it by name.
 *
 * Ownership: the host owns the device record and its texts and passes the same record to
 * run, Cleanup and abortTest; the plug-in writes only its testObject. The test object that
 * run leaves there lives until Cleanup. run returns the result record by value. No export
 * raises an error or lets an exception out; one test runs at a time per process.
 */
#ifndef SAS_PLUGININTERFACE_H
#define SAS_PLUGININTERFACE_H

#include "sas/SASTypes.h"

#include <cstdint>

#define SAS_EXPORT __attribute__((visibility("default")))

extern "C"
{
    /* Builds the test object for the record and runs the test; returns when it is over. */
    SAS_EXPORT PluginResult run(GenericSASDevice* device, int testParameter,
                                SASProgressCallback callback, void* context);
    /* 1 when the plug-in tests this device, else 0. */
    SAS_EXPORT int isDeviceSupported(GenericSASDevice* device);
    /* Destroys the record's test object and clears testObject; harmless when there is none. */
    SAS_EXPORT void Cleanup(GenericSASDevice* device);
    /* Change nothing a running test can observe. */
    SAS_EXPORT void abortTest(GenericSASDevice* device);
    SAS_EXPORT void suspendTest(void);
    SAS_EXPORT void resumeTest(void);
    /* One vendor-library request; deviceWord goes into the first four reference bytes and a
     * parameter of 0xFF is sent as 0. Returns the library's status, 0x8002 when unbound. */
    SAS_EXPORT int doProcessLibCommand(uint8_t cmdType, uint8_t cmd, uint32_t ctrlId,
                                       uint32_t deviceWord, void* data, uint32_t dataSize,
                                       uint8_t parameter);
    /* One SCSI command to the device (low 16 bits of deviceId) behind the controller:
     * 0, 3 when it could not be sent, or the SCSI status. */
    SAS_EXPORT int doSCSIPassThrough(uint32_t ctrlId, uint32_t deviceId, uint8_t* cdb,
                                     uint8_t cdbLength, uint8_t* data, uint32_t dataLength,
                                     uint8_t direction);
}

/* Every exported operation and datum, for binding and listing them by name: X(name). */
#define SAS_PLUGIN_OPERATIONS(X)                                                                   \
    X(run)                                                                                         \
    X(isDeviceSupported)                                                                           \
    X(Cleanup)                                                                                     \
    X(abortTest)                                                                                   \
    X(suspendTest)                                                                                 \
    X(resumeTest)                                                                                  \
    X(doProcessLibCommand)                                                                         \
    X(doSCSIPassThrough)
#define SAS_PLUGIN_DATA(X)                                                                         \
    X(g_configFileName)                                                                            \
    X(g_packageDirPath)                                                                            \
    X(g_logDirPath)

#endif
