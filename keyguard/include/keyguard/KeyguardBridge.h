/*
 * Operations of libKeyguard for programs that load it at run time
 * (dlopen "libKeyguard.so", dlsym by the names below). C linkage.
 *
 * Texts are NUL-terminated byte strings, passed unchanged; a null pointer
 * counts as the empty text. A list of texts is an array of `count` text
 * pointers (the array may be null when `count` is 0). Nothing is kept of the
 * caller's texts or lists after a call returns, and nothing is handed back
 * that the caller must free. No call throws; errors come back as false.
 *
 * Threads: any call may come from any thread, also while another runs; the
 * library makes them one at a time. The locks belong to the process: a take
 * made on one thread is released by a release on any thread.
 */
#ifndef KEYGUARD_BRIDGE_H
#define KEYGUARD_BRIDGE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    /* The directory that holds the lock FIFOs. Until it is set (or while it is
     * the empty text) every take of a key with leaves fails and makes nothing. */
    void Keyguard_setNamespace(const char* directory);

    /* Loads lock-name entries ("key=token,token,...") in list order. False when an
     * entry is refused (a reference to no entry, a cycle, a leaf that is not a
     * plain file name); the entries before it stay loaded. */
    bool Keyguard_setKeyLockNames(const char* const* entries, size_t count);

    /* Takes every lock of the key for this process. True when all were free (or
     * the key has no entry); false when one is held elsewhere or cannot be taken. */
    bool Keyguard_testAndSet(const char* key);

    /* Gives up the key's locks and removes their FIFOs. True also when this
     * process holds nothing of the key; false when a FIFO could not be removed. */
    bool Keyguard_release(const char* key);

    /* Whether a process runs: -1, no answer on this platform. Either text may be
     * null. */
    int32_t ProcessUtil_isProcessRunning(const char* processName, const char* argument);

    typedef void (*Keyguard_setNamespace_fn)(const char*);
    typedef bool (*Keyguard_setKeyLockNames_fn)(const char* const*, size_t);
    typedef bool (*Keyguard_testAndSet_fn)(const char*);
    typedef bool (*Keyguard_release_fn)(const char*);
    typedef int32_t (*ProcessUtil_isProcessRunning_fn)(const char*, const char*);

#ifdef __cplusplus
}
#endif

#endif
