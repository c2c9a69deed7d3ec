/*
 * Runs the seven drive sub-tests, each in a detached thread that works on one record of the status
 * table. startSubTestThread passes the test number, parameter and record index to subTestThread,
 * which calls the matching function, stores its Outcome as the record's final values and then
 * frees the record. The test functions find their drive through the record and poll its continue
 * flag between commands, which is how a cancel reaches them. A progress thread may update the
 * percentage once a second until the flag is cleared or the record's generation moves on.
 */
#include "SubTests.h"

#include "DriveChecks.h"
#include "Logger.h"
#include "ModuleGlobals.h"
#include "ScsiCommands.h"
#include "StatusSubtests.h"
#include "TapeMetaCommands.h"
#include "tapeplatform/BigEndian.h"
#include "tapeplatform/Os.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// 32 KB, which is where the factors of 32 in readWriteTest come from: 32 records make one MB, and
// a record counts as 32 KB in the time estimate.
constexpr std::uint32_t RECORD_LENGTH = 32768;
constexpr std::uint32_t DEFAULT_RECORDS = 500;
// Stands in when the drive's log page cannot be read, is too short or holds 0. It also keeps the
// capacity from being 0, by which the time estimate divides.
constexpr std::uint32_t FALLBACK_CAPACITY_MB = 94000;

struct Outcome
{
    int status;
    int error;
};

constexpr Outcome PASSED{SUBTEST_PASSED, ERR_NONE};
constexpr Outcome CANCELLED{SUBTEST_CANCELLED, ERR_NONE};

Outcome failed(int error)
{
    return {SUBTEST_FAILED, error};
}

// Logging of one sub-test: tag "TSTS", the handle as id.
class TestLog
{
public:
    explicit TestLog(int handle) : m_id(static_cast<std::uint16_t>(handle & 0xFFFF)) {}
    template <class... Args>
    void debug(const char* format, Args... args) const
    {
        logger->logDebug("TSTS", m_id, format, args...);
    }
    // Plain text goes through "%s", so a percent sign in it is not taken for a conversion.
    void debug(const char* text) const { logger->logDebug("TSTS", m_id, "%s", text); }
    template <class... Args>
    void info(const char* format, Args... args) const
    {
        logger->logInfo("TSTS", m_id, format, args...);
    }
    void info(const char* text) const { logger->logInfo("TSTS", m_id, "%s", text); }
    void dump(const char* title, const unsigned char* bytes, std::uint32_t length) const
    {
        logger->logBinary("TSTS", m_id, title, bytes, length);
    }

private:
    std::uint16_t m_id;
};

// A cancel is just the cleared continue flag. It takes effect at the next poll, so a command
// already sent to the drive runs to its end first.
bool cancelled(int handle)
{
    return !getContinueFlag(handle);
}

// Opening step 2: the drive of the record, or null.
ScsiTarget* driveOf(int handle)
{
    // Device numbers count from 1: number 3 is element 2 of the list. 0, a negative number or one
    // beyond the list gives null.
    int number = getDeviceNumber(handle);
    if (number < 1 || number > static_cast<int>(listOfDevices.size()))
        return nullptr;
    return listOfDevices[static_cast<std::size_t>(number - 1)];
}

void sleepSeconds(int seconds)
{
    TapePlatform::os().sleepFor(std::chrono::seconds(seconds));
}

// ---- communication ---------------------------------------------------------------------

Outcome communicationTest(int h)
{
    TestLog log(h);
    log.debug("Drive_Communication_Test uniqueKey  is %d", h);
    setStatus(h, SUBTEST_RUNNING);
    ScsiTarget* drive = driveOf(h);
    if (!drive)
    {
        log.debug("Drive_Communication_Test invalid device selected");
        return failed(ERR_NO_DRIVE);
    }
    log.debug("Drive_Communication_Test IOs %d", h);
    if (cancelled(h))
        return CANCELLED;
    // Only a cancel ends the test here. After any other result the test goes on, and the command
    // that follows decides.
    if (wait4Ready(h, drive) == WAIT_CANCELLED)
        return CANCELLED;
    ScsiCmdInquiry inquiry(0, false, 36);
    if (drive->scsiExecCDB(inquiry) != CMD_OK)
    {
        log.debug("Drive_Communication_Test Inquiry FAILED");
        return failed(ERR_INQUIRY);
    }
    if (cancelled(h))
        return CANCELLED;
    log.debug("End of Test: Drive_Communication_Test");
    return PASSED;
}

// Opening steps 1 to 5 of the other sub-tests; false with `outcome` set when the sub-test
// ends there.
bool opening(int h, const char* startText, bool progress, bool ready, ScsiTarget** drive,
             Outcome* outcome)
{
    TestLog log(h);
    log.debug("%s", startText);
    setStatus(h, SUBTEST_RUNNING);
    *drive = driveOf(h);
    if (!*drive)
    {
        *outcome = failed(ERR_NO_DRIVE);
        return false;
    }
    if (cancelled(h))
    {
        *outcome = CANCELLED;
        return false;
    }
    // Started after the drive and cancel checks, so a test that ends there leaves no thread
    // behind, but before the wait, so the percentage moves while the drive gets ready. With a time
    // of work of 0.0 the thread reports 100 after its first second.
    if (progress)
        startProgressThread(h);
    if (ready && wait4Ready(h, *drive) == WAIT_CANCELLED)
    {
        *outcome = CANCELLED;
        return false;
    }
    return true;
}

// ---- buffer memory ---------------------------------------------------------------------

Outcome ramTest(int h)
{
    TestLog log(h);
    ScsiTarget* drive = nullptr;
    Outcome outcome{};
    if (!opening(h, "Start of Test: RAM_Test", true, true, &drive, &outcome))
        return outcome;

    ScsiCmdReadBuffer readBuffer(3, 2, 0, 4);
    std::uint32_t capacity = 0;
    if (drive->scsiExecCDB(readBuffer) == CMD_OK)
    {
        const unsigned char* d = readBuffer.getIoData();
        // Byte 0 of the descriptor is the offset boundary and bytes 1 to 3 are the capacity, high
        // byte first: 01 00 00 gives 65536.
        capacity = TapePlatform::be24(d + 1);
        log.dump("RAM_Test: Buffercapacity", d, 4);
        log.debug("RAM_Test - Buffercapacity:%ld", static_cast<long>(capacity));
    }
    else
    {
        const unsigned char* s = readBuffer.getSenseData();
        // Illegal request with "invalid command operation code" is the one refusal that does not
        // end the test; 4096 bytes are then assumed. Any other sense data ends it with
        // ERR_BUFFER_DESCRIPTOR.
        if (s[2] == 0x05 && s[12] == 0x20 && s[13] == 0x00)
        {
            log.debug("RAM_Test - invalid data");
            capacity = 4096;
        }
        else
        {
            return failed(ERR_BUFFER_DESCRIPTOR);
        }
    }
    // The same command object now reads the data instead of the descriptor and is used again for
    // the read-back. That second read replaces its contents, which is why the original bytes are
    // copied out first.
    readBuffer.setMode(2);
    readBuffer.setBufferId(2);
    std::vector<unsigned char> pattern;
    std::vector<unsigned char> original;
    bool memory = readBuffer.setParameterListLength(capacity) == CMD_OK;
    try
    {
        pattern.resize(capacity);
    }
    catch (const std::bad_alloc&)
    {
        memory = false;
    }
    if (!memory)
    {
        log.debug("RAM_Test - Memory allocation failed");
        return failed(ERR_INTERFACE);
    }
    if (cancelled(h))
    {
        log.debug("RAM_Test - Cancelled");
        return CANCELLED;
    }
    // Up to this point the drive's buffer has not been written, so these exits return directly and
    // not through restore().
    if (drive->scsiExecCDB(readBuffer) != CMD_OK)
        return failed(ERR_READ_BUFFER);
    // The drive's buffer as it was, written back when the test is over.
    original.assign(readBuffer.getIoData(),
                    readBuffer.getIoData() +
                        std::min(readBuffer.getTransferredLength(), readBuffer.getIoDataLength()));
    // The pattern counts from 0 to 127 and starts over: byte 127 is 0x7F and byte 128 is 0.
    for (std::uint32_t i = 0; i < capacity; ++i)
        pattern[i] = static_cast<unsigned char>(i & 0x7F);

    // Hands the given result through unchanged: a failure to write the old contents back is logged
    // but does not turn a passed test into a failed one. From the first write attempt on, each
    // return has to go through here.
    auto restore = [&](Outcome result)
    {
        ScsiCmdWriteBuffer back(2, 2, 0, static_cast<std::uint32_t>(original.size()));
        if (!original.empty())
            std::memcpy(back.getIoData(), original.data(), original.size());
        log.debug("RAM_Test - restore the buffer");
        if (back.getIoDataLength() != original.size() || drive->scsiExecCDB(back) != CMD_OK)
            logger->logError("TSTS", static_cast<std::uint16_t>(h & 0xFFFF),
                             "RAM_Test - restoring the buffer failed");
        return result;
    };

    log.debug("RAM_Test - send WriteBuffer cmd");
    ScsiCmdWriteBuffer writeBuffer(2, 2, 0, capacity);
    if (writeBuffer.getIoDataLength() != capacity)
        return failed(ERR_INTERFACE);
    if (capacity)
        std::memcpy(writeBuffer.getIoData(), pattern.data(), capacity);
    // A failed write may still have changed part of the buffer, so this exit restores as well.
    if (drive->scsiExecCDB(writeBuffer) != CMD_OK)
        return restore(failed(ERR_WRITE_BUFFER));
    if (cancelled(h))
    {
        log.debug("RAM_Test - Cancelled");
        return restore(CANCELLED);
    }
    log.debug("RAM_Test - send ReadBuffer cmd");
    if (drive->scsiExecCDB(readBuffer) != CMD_OK)
        return restore(failed(ERR_READ_BUFFER));
    // Checked before the bytes are compared, because after a short transfer the rest of the
    // command's buffer would not come from this read.
    if (readBuffer.getTransferredLength() != capacity)
    {
        log.debug("RAM_TEST - Data corrupt level 1");
        return restore(failed(ERR_BUFFER_DATA));
    }
    if (cancelled(h))
    {
        log.debug("RAM_Test - Cancelled");
        return restore(CANCELLED);
    }
    for (std::uint32_t i = 0; i < capacity; ++i)
    {
        if (readBuffer.getIoData()[i] != pattern[i])
        {
            log.debug("RAM_TEST - Data corrupt level 2 - position:%d capacity:%d", i, capacity);
            return restore(failed(ERR_BUFFER_DATA));
        }
    }
    log.debug("End of Test: RAM_Test");
    return restore(PASSED);
}

// ---- self test, load, media ready ------------------------------------------------------

Outcome selfTest(int h)
{
    TestLog log(h);
    ScsiTarget* drive = nullptr;
    Outcome outcome{};
    if (!opening(h, "Start of Test: Send_Diagnostic_Test", true, true, &drive, &outcome))
        return outcome;
    // The wait inside opening() can take a while, so the flag is polled once more before the self
    // test, which cannot be interrupted from here.
    if (cancelled(h))
        return CANCELLED;
    ScsiCmdSendDiagnostic diagnostic(true, true, 0);
    if (drive->scsiExecCDB(diagnostic) != CMD_OK)
        return failed(ERR_SELF_TEST);
    log.debug("End of Test: Send_Diagnostic_Test");
    return PASSED;
}

Outcome loadTest(int h)
{
    TestLog log(h);
    log.debug("Start of Test: Load_Test");
    setStatus(h, SUBTEST_RUNNING);
    // Unlike opening(), this starts the thread before the drive is looked up. If the test ends
    // early, the thread stops once FinishSubtest has cleared the continue flag.
    startProgressThread(h);
    ScsiTarget* drive = driveOf(h);
    if (!drive)
        return failed(ERR_NO_DRIVE);
    if (cancelled(h))
        return CANCELLED;
    if (wait4Ready(h, drive) == WAIT_CANCELLED)
        return CANCELLED;
    TapeCmdLoad load(false);
    // Sense key 2 is "not ready" and gets its own error code, apart from a load that failed for
    // another reason.
    if (drive->scsiExecCDB(load) != CMD_OK)
        return failed(load.getSenseData()[2] == 0x02 ? ERR_LOAD_NOT_READY : ERR_LOAD);
    log.debug("End of Test: Load_Test");
    return PASSED;
}

Outcome mediaReadyTest(int h)
{
    TestLog log(h);
    ScsiTarget* drive = nullptr;
    Outcome outcome{};
    // Opened without wait4Ready, since waiting for the medium is what this test itself does and
    // judges.
    if (!opening(h, "Start of Test: Media_Ready_Test", true, false, &drive, &outcome))
        return outcome;
    ScsiCmdTestUnitReady tur;
    // Five tries with a second after each, so a drive that stays not ready fails after about five
    // seconds.
    for (int n = 0; n < 5; ++n)
    {
        if (cancelled(h))
            return CANCELLED;
        if (drive->scsiExecCDB(tur) == CMD_OK)
        {
            log.debug("End of Test: Media_Ready_Test");
            return PASSED;
        }
        const unsigned char* s = tur.getSenseData();
        // Waiting does not help in these two not-ready cases: 3A/00 means no medium is present,
        // and 04/02 means the drive needs an initializing command first. Other sense data leads to
        // another try.
        if (s[2] == 0x02 && ((s[12] == 0x3A && s[13] == 0x00) || (s[12] == 0x04 && s[13] == 0x02)))
            return failed(ERR_NO_MEDIUM);
        log.debug("Media_Ready_Test - SK:%d ASC:%d ASCQ;%d", s[2], s[12], s[13]);
        // Gives 0, 20, 40, 60 and 80 over the five tries.
        setPercentComplete(h, n * 20);
        sleepSeconds(1);
    }
    return failed(ERR_NOT_READY);
}

// ---- read/write ------------------------------------------------------------------------

// The drive's write cache and compression settings, changed for the test and put back.
class SavedSettings
{
public:
    explicit SavedSettings(ScsiTarget* drive) : m_meta(drive) {}
    // Has to succeed before change() is called, since restore() writes back the values read here.
    // It changes nothing on the drive, so a failure needs no restore.
    bool save()
    {
        return m_meta.getCompression(&m_compression) == CMD_OK &&
               m_meta.getWriteCache(&m_cache) == CMD_OK;
    }
    bool change()
    {
        if (m_meta.setWriteCache(true) != CMD_OK)
            return false;
        // Each flag is set only after its own command succeeded. If setting the compression fails,
        // restore() puts back the write cache alone.
        m_cacheChanged = true;
        if (m_meta.setCompression(false) != CMD_OK)
            return false;
        m_compressionChanged = true;
        return true;
    }
    // Puts back exactly what was changed; the results are not checked.
    void restore()
    {
        if (m_cacheChanged)
            m_meta.setWriteCache(m_cache);
        if (m_compressionChanged)
            m_meta.setCompression(m_compression);
        // With the flags cleared, a second call does nothing.
        m_cacheChanged = m_compressionChanged = false;
    }

private:
    TapeMetaCommands m_meta;
    bool m_compression = false;
    bool m_cache = false;
    bool m_cacheChanged = false;
    bool m_compressionChanged = false;
};

// Cuts off the fraction, so 609.9 becomes 609 and a value below 1 becomes 0. readWriteTest treats
// 0 as missing and uses a default.
int truncated(int deviceNumber, int key)
{
    return static_cast<int>(getTestDuration(deviceNumber, key));
}

Outcome readWriteTest(int h, std::int32_t parameter)
{
    TestLog log(h);
    log.debug("Start of Test: Read_Write_Test");
    setStatus(h, SUBTEST_RUNNING);
    log.debug("Read_Write_Test Records2write are %d ", parameter);
    // A provisional value for readers of the record until the estimate further down replaces it.
    setTimeOfWork(h, 1500.0);
    std::uint32_t records =
        parameter == 0 ? DEFAULT_RECORDS : static_cast<std::uint32_t>(parameter);
    // Without this, -5 would turn into 4294967291 records. The value -1 is let through because it
    // asks for a full tape, which is worked out once the capacity is known.
    if (parameter < -1)
    {
        log.debug("Read_Write_Test invalid record count %d, writing %d", parameter,
                  static_cast<int>(DEFAULT_RECORDS));
        records = DEFAULT_RECORDS;
    }

    ScsiTarget* drive = driveOf(h);
    if (!drive)
        return failed(ERR_NO_DRIVE);
    if (cancelled(h))
        return CANCELLED;
    if (wait4Ready(h, drive) == WAIT_CANCELLED)
        return CANCELLED;

    // This object has no destructor that restores, so after change() every return has to call
    // restore(), directly or through end().
    SavedSettings settings(drive);
    if (!settings.save())
        return failed(ERR_INTERFACE); // nothing changed yet
    if (!settings.change())
    {
        // The first of the two settings may already have been changed when the second failed.
        settings.restore();
        return failed(ERR_INTERFACE);
    }
    log.info("Read_Write_Test: Compression and TapeWriteImmediately is of");

    std::uint32_t capacity = FALLBACK_CAPACITY_MB;
    ScsiCmdLogSense logSense(1, 0x31, 0, 48);
    if (drive->scsiExecCDB(logSense) == CMD_OK)
    {
        std::uint32_t returned = logSense.getTransferredLength();
        log.info("Read_Write_Test: alloc length  is %d", returned);
        const unsigned char* d = logSense.getIoData();
        std::uint32_t value = TapePlatform::be32(d + 24);
        // The value occupies bytes 24 to 27, so it counts only if at least 28 bytes came back.
        if (returned >= 28 && value != 0)
            capacity = value;
    }
    log.info("Read_Write_Test: Tape Capacity is %d", capacity);
    if (parameter == -1)
    {
        // At 32 records per MB less a reserve of 100, a capacity of 94000 gives 3007900 records.
        // The product is formed in 64 bits because from 134217728 MB on it no longer fits in 32;
        // the result is then capped. A product of 100 or less gives one record instead of wrapping
        // below zero.
        std::uint64_t all = static_cast<std::uint64_t>(capacity) * 32;
        records =
            all > 100
                ? static_cast<std::uint32_t>(std::min<std::uint64_t>(all - 100, 0xFFFFFFFFull))
                : 1;
    }

    int number = getDeviceNumber(h);
    int channels = truncated(number, 0x1000), tracks = truncated(number, 0x1005);
    int length = truncated(number, 0x1002), speed = truncated(number, 0x1004);
    int rate = truncated(number, 0x1001);
    // 384 tracks on 8 channels make 48 wraps. Missing values, or fewer tracks than channels, also
    // end at 48, so the division by wraps below never meets 0.
    int wraps = (tracks && channels) ? tracks / channels : 48;
    if (wraps == 0)
        wraps = 48;
    if (length == 0)
        length = 609;
    if (speed == 0)
        speed = 6;
    if (rate == 0)
        rate = 15;
    log.debug("READ_WRITE_TEST - %d %d %d", channels, tracks, wraps);
    double kb = static_cast<double>(records) * 32.0;
    // The number of wraps the data fills. With 500 records, 94000 MB and 48 wraps, 16000 KB of
    // about 1958333 KB per wrap gives 0.0082.
    double x = kb / (static_cast<double>(capacity) / wraps * 1000.0);
    long long n = static_cast<long long>(x);
    // Wraps run alternately away from the start of the tape and back to it, so the distance from
    // the start depends on whether n is even: x = 2.25 gives 0.25, while x = 3.25 gives 0.75.
    double pos = (n % 2 == 0) ? x - static_cast<double>(n) : 1.0 - (x - static_cast<double>(n));
    double timeToRewind = pos * length / speed;
    // An integer division that drops part seconds: 16000 KB at a rate of 15 gives 16000 / 15000 =
    // 1.
    double timeToWR = static_cast<double>(static_cast<std::uint64_t>(kb) /
                                          (static_cast<std::uint64_t>(rate) * 1000));
    log.debug("READ_WRITE_TEST - timeToRewind:%f timeToWR:%f pos:%f", timeToRewind, timeToWR, pos);
    // Doubled because the data is written and read with a rewind each time, plus a fifth as
    // margin. For 500 records and the default values this is 2.4 * (0.83 + 1), about 4.4 seconds.
    double work = 1.2 * 2 * (timeToRewind + timeToWR);
    setTimeOfWork(h, work);
    log.debug("Read_Write_Test TestOfWork is %f ", work);
    // Started only now, because before the estimate was stored the thread would have measured
    // progress against the provisional 1500 seconds.
    startProgressThread(h);

    // Puts the drive's settings back and hands the result through, so each failed or cancelled
    // exit from here on uses it.
    auto end = [&](Outcome result, const char* text)
    {
        settings.restore();
        if (text)
            log.debug("%s", text);
        return result;
    };
    TapeCmdRewind rewind(false);
    if (drive->scsiExecCDB(rewind) != CMD_OK)
        return end(failed(ERR_REWIND), "Read_Write_Test Rewind Failed");

    TapeCmdWrite6 write(0, 0, false);
    // With the fixed flag off the transfer length counts bytes, so each command writes one block
    // of 32768 bytes.
    write.setFixedFlag(false);
    write.setTransferLength(RECORD_LENGTH);
    if (write.setIoLength(RECORD_LENGTH) != CMD_OK)
        return end(failed(ERR_INTERFACE), nullptr);
    // The bytes 0 to 255 repeat 128 times. All records carry the same data, so this buffer is
    // filled once and later serves as the reference for each record read.
    for (std::uint32_t i = 0; i < RECORD_LENGTH; ++i)
        write.getIoData()[i] = static_cast<unsigned char>(i & 0xFF);
    for (std::uint32_t r = 0; r < records; ++r)
    {
        // Polled before each record, so a cancel waits for one write at most.
        if (cancelled(h))
            return end(CANCELLED, "Read_Write_Test Cancelled 1");
        if (drive->scsiExecCDB(write) != CMD_OK)
            return end(failed(ERR_WRITE), "Read_Write_Test Write cmd Failed");
    }
    if (cancelled(h))
        return end(CANCELLED, "Read_Write_Test Cancelled 2");
    TapeCmdWriteFileMarks marks(false, 2);
    if (drive->scsiExecCDB(marks) != CMD_OK)
        return end(failed(ERR_WRITE), "Read_Write_Test Write FM cmd Failed");
    if (drive->scsiExecCDB(rewind) != CMD_OK)
        return end(failed(ERR_REWIND), "Read_Write_Test Rewind 2 cmd Failed");

    TapeCmdRead6 read(0, 0, false, false);
    read.setFixedFlag(false);
    read.setTransferLength(RECORD_LENGTH);
    if (read.setIoLength(RECORD_LENGTH) != CMD_OK)
        return end(failed(ERR_INTERFACE), nullptr);
    for (std::uint32_t r = 0; r < records; ++r)
    {
        if (cancelled(h))
            return end(CANCELLED, "Read_Write_Test Cancelled 3");
        if (drive->scsiExecCDB(read) != CMD_OK)
            return end(failed(ERR_READ), "Read_Write_Test Read cmd Failed");
        // A short record is a difference too: the rest of the buffer is from the last read.
        if (read.getTransferredLength() != RECORD_LENGTH ||
            std::memcmp(read.getIoData(), write.getIoData(), RECORD_LENGTH) != 0)
            return end(failed(ERR_DATA_MISMATCH), "Read_Write_Test Data Mismatch");
    }
    if (drive->scsiExecCDB(rewind) != CMD_OK)
        return end(failed(ERR_REWIND), "Read_Write_Test Rewind 3 cmd Failed");
    settings.restore();
    log.info("End of Test: Read_Write_Test");
    return PASSED;
}

// ---- erase -----------------------------------------------------------------------------

Outcome eraseTest(int h)
{
    TestLog log(h);
    ScsiTarget* drive = nullptr;
    Outcome outcome{};
    if (!opening(h, "Start of Test: Erase_Test", true, true, &drive, &outcome))
        return outcome;
    // ERASE works from the current position onwards; without the rewind, data in front of that
    // position would stay on the tape.
    TapeCmdRewind rewind(false);
    if (drive->scsiExecCDB(rewind) != CMD_OK)
        return failed(ERR_ERASE_REWIND);
    if (cancelled(h))
        return CANCELLED;
    TapeCmdErase erase(false, false);
    if (drive->scsiExecCDB(erase) != CMD_OK)
        return failed(ERR_ERASE);
    if (cancelled(h))
        return CANCELLED;
    log.debug("End of Test: Erase_Test cmd OK");
    // One variable-length block read back: an erased tape ends its data at once.
    TapeCmdRead6 verify(RECORD_LENGTH, 0, false, false);
    if (drive->scsiExecCDB(verify) == CMD_OK)
    {
        log.dump("End of Test: Erase_Test read passed", verify.getSenseData(),
                 verify.getSenseDataLength());
    }
    else
    {
        log.dump("End of Test: Erase_Test read failed", verify.getSenseData(),
                 verify.getSenseDataLength());
        // A failed read is the expected end here if it reports a blank check with ASC 0 and a
        // nonzero ASCQ, such as 08/00/05, end of data detected. Other sense data means the read
        // failed for another reason.
        if (!(verify.getSenseKey() == 0x08 && verify.getASC() == 0x00 && verify.getASCQ() != 0))
        {
            log.debug("End of Test: Erase_Test Sense Key Mismatch");
            return failed(ERR_ERASE_VERIFY);
        }
    }
    log.debug("End of Test: Erase_Test");
    return PASSED;
}

// ---- threads ---------------------------------------------------------------------------

struct SubTestArguments
{
    int testId;
    std::int32_t parameter;
    int handle;
};

void* subTestThread(void* argument)
{
    // The thread owns the block it was given. Copying and deleting it first means that no later
    // path, an exception included, can leak it.
    SubTestArguments args = *static_cast<SubTestArguments*>(argument);
    delete static_cast<SubTestArguments*>(argument);
    Outcome outcome{};
    try
    {
        switch (args.testId)
        {
        case 1:
            outcome = communicationTest(args.handle);
            break;
        case 2:
            outcome = ramTest(args.handle);
            break;
        case 3:
            outcome = selfTest(args.handle);
            break;
        case 4:
            outcome = loadTest(args.handle);
            break;
        case 5:
            outcome = mediaReadyTest(args.handle);
            break;
        case 6:
            outcome = readWriteTest(args.handle, args.parameter);
            break;
        case 7:
            outcome = eraseTest(args.handle);
            break;
        default:
            outcome = failed(ERR_NO_DRIVE);
            break;
        }
    }
    catch (...)
    {
        outcome = failed(ERR_INTERFACE); // a sub-test never lets an exception out
    }
    // The final values, written once the thread is done with the drive.
    FinishSubtest(args.handle, outcome.status, outcome.error);
    // Only after FinishSubtest: if the record were released earlier, a new sub-test could take it
    // and have its values overwritten by the final ones of this test.
    setActive(args.handle, false);
    --TapeCheck::liveThreads;
    return nullptr;
}

struct ProgressArguments
{
    int handle;
    std::uint32_t generation;
};

void* progressThread(void* argument)
{
    ProgressArguments args = *static_cast<ProgressArguments*>(argument);
    delete static_cast<ProgressArguments*>(argument);
    int h = args.handle;
    std::uint16_t id = static_cast<std::uint16_t>(h & 0xFFFF);
    logger->logDebug("TSTS", id, "Start of Test: Count_percentComplete Time of work is %f",
                     getTimeOfWork(h));
    // A later sub-test on the same record has its own progress thread.
    auto mine = [&] { return getGeneration(h) == args.generation; };
    long long i = 0;
    // Both conditions are looked at about once a second, so the thread can outlive its sub-test by
    // that long.
    while (mine() && getContinueFlag(h))
    {
        double t = getTimeOfWork(h);
        int p = 100;
        // i counts the seconds waited: with a time of work of 1500 and i = 150 this is 10. A
        // percentage that already stands at 100 stays there, and an overrun is capped at 100.
        if (t != 0.0 && getPercentComplete(h) <= 99)
            p = static_cast<int>(std::min(100.0, static_cast<double>(i) * 100.0 / t));
        ++i;
        sleepSeconds(1);
        // Asked again because another sub-test may have taken the record during the sleep; its
        // percentage must not be touched.
        if (mine())
            setPercentComplete(h, p);
    }
    if (mine())
        setPercentComplete(h, 100);
    logger->logDebug("TSTS", id, "End of Test: Count_percentComplete");
    --TapeCheck::liveThreads;
    return nullptr;
}

} // namespace

bool startSubTestThread(int testId, std::int32_t parameter, int handle)
{
    // Matches the cases in subTestThread. When false is returned no thread has run, so the record
    // still holds what the caller put there and the caller has to release it.
    if (testId < 1 || testId > 7)
        return false;
    auto* args = new (std::nothrow) SubTestArguments{testId, parameter, handle};
    if (!args)
        return false;
    // Counted before the start, because the new thread counts itself down and may finish before
    // startDetachedThread returns.
    ++TapeCheck::liveThreads;
    if (!TapeCheck::startDetachedThread(subTestThread, args))
    {
        --TapeCheck::liveThreads;
        // Ownership passes to the thread only if it was started, so the block is deleted here on
        // failure alone.
        delete args;
        return false;
    }
    return true;
}

void startProgressThread(int handle)
{
    // The generation is read in the calling thread, which still holds the record. Read in the new
    // thread, it could already belong to a later sub-test.
    auto* args = new (std::nothrow) ProgressArguments{handle, getGeneration(handle)};
    // Progress is optional: without memory the sub-test runs on, and FinishSubtest still sets the
    // final 100.
    if (!args)
        return;
    ++TapeCheck::liveThreads;
    if (!TapeCheck::startDetachedThread(progressThread, args))
    {
        --TapeCheck::liveThreads; // the percentage then stays until the end
        delete args;
    }
}
