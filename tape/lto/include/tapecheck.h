/* libtapecheck, the LTO tape-drive diagnostic module: its exported C interface.
 *
 * Ownership: the caller owns every array and pointer it passes; no function keeps one beyond
 * its return.  SCSI addresses are four ints: channel, host adapter, target id, lun.
 * Handles are device numbers (1-based); status and error codes as documented in README.
 */
#ifndef TAPECHECK_H
#define TAPECHECK_H

#ifdef __cplusplus
extern "C"
{
#endif

#define TAPECHECK_EXPORT __attribute__((visibility("default")))

    TAPECHECK_EXPORT int InitVornDiagDLL(void);
    TAPECHECK_EXPORT int CleanupVornDiagDLL(void);
    TAPECHECK_EXPORT void GetDllVersion(char out[8]);
    TAPECHECK_EXPORT void ActivateLogging(void);
    TAPECHECK_EXPORT int GetUniqueDeviceNum(int address[4]);
    TAPECHECK_EXPORT int GetDeviceScsiAddress(int device, int address[4]);
    TAPECHECK_EXPORT int StartSubTest(int testId, int device, int parameter, int* handle);
    TAPECHECK_EXPORT int GetSubTestStatus(int handle, int* percent);
    TAPECHECK_EXPORT int GetSubtestError(int handle);
    TAPECHECK_EXPORT int CancelSubTest(int* handle);

#ifdef __cplusplus
}
#endif

#endif
