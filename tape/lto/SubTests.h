// The seven sub-tests of an LTO drive and the progress thread, each run on a detached thread.
#pragma once

#include <cstdint>

// Error codes of the sub-tests.
enum SubTestError : int
{
    ERR_NONE = 200,
    ERR_INTERFACE = 203, // resources could not be had / the drive's settings not changed
    ERR_NO_DRIVE = 204,
    ERR_INQUIRY = 210,
    ERR_BUFFER_DESCRIPTOR = 214,
    ERR_READ_BUFFER = 215,
    ERR_WRITE_BUFFER = 216,
    ERR_BUFFER_DATA = 218,
    ERR_SELF_TEST = 220,
    ERR_NOT_READY = 221,
    ERR_NO_MEDIUM = 222,
    ERR_LOAD_NOT_READY = 223,
    ERR_LOAD = 224,
    ERR_REWIND = 227,
    ERR_WRITE = 228,
    ERR_READ = 230,
    ERR_DATA_MISMATCH = 231,
    ERR_ERASE_REWIND = 232,
    ERR_ERASE = 233,
    ERR_ERASE_VERIFY = 234,
};

enum SubTestStatus : int
{
    SUBTEST_NONE = -1,
    SUBTEST_PASSED = 0,
    SUBTEST_RUNNING = 1,
    SUBTEST_FAILED = 2,
    SUBTEST_STARTING = 3,
    SUBTEST_CANCELLED = 4,
};

// The thread of sub-test `testId` (1 to 7) for the record `handle`; false when the id is
// not a sub-test of this module or no thread could be created.
bool startSubTestThread(int testId, std::int32_t parameter, int handle);
// Starts the progress thread of the record's current sub-test.
void startProgressThread(int handle);
