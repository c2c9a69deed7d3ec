/*
 * Finds out what kind of tape drive is attached and whether it is ready, by reading its model name
 * and sending SCSI commands. The generation taken from the model name steers the rest: it selects
 * which identification data is checked for the maker's mark and which column of the duration table
 * applies. The wait polls the drive and watches the cancel flag of the running sub-test between
 * commands.
 */
#include "DriveChecks.h"

#include "Logger.h"
#include "ModuleGlobals.h"
#include "ScsiCommands.h"
#include "StatusSubtests.h"
#include "tapeplatform/BigEndian.h"
#include "tapeplatform/Os.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

constexpr std::uint16_t ID_MAIN = 0;
// A number of tries, not of seconds: only some replies are followed by a one-second pause.
constexpr int READY_TRIES = 150;

bool modelContains(ScsiTarget* drive, const char* text)
{
    return std::string(drive->getModelName()).find(text) != std::string::npos;
}

// One table row. The index into `value` is the generation minus 1, so key 0x1001 on a generation 2
// drive gives value[1], 35.0.
struct Duration
{
    int key;
    float value[3];
};

// Seconds per sub-test, then the drive constants, for generations 1, 2 and 3.
const Duration DURATIONS[] = {
    {1, {0.5f, 0.5f, 0.5f}},         {2, {1.3f, 1.3f, 1.3f}},
    {3, {20.0f, 15.0f, 15.0f}},      {4, {18.19f, 10.0f, 10.0f}},
    {5, {1.0f, 1.0f, 1.0f}},         {6, {0.0041666f, 0.00178f, 0.00267f}},
    {7, {30.0f, 5.0f, 5.0f}},        {0x1000, {8.0f, 8.0f, 16.0f}},
    {0x1001, {15.0f, 35.0f, 80.0f}}, {0x1002, {609.0f, 609.0f, 680.0f}},
    {0x1004, {6.0f, 8.0f, 8.0f}},    {0x1005, {384.0f, 512.0f, 704.0f}},
};

} // namespace

// Starts from 1, so a model name without a known marker counts as generation 1. The later test
// wins if a name holds markers of both. The result is therefore in the range 1 to 3.
std::uint8_t getGenerationOfDrive(ScsiTarget* drive)
{
    std::uint8_t generation = 1;
    if (modelContains(drive, "TD2") || modelContains(drive, "HH2"))
        generation = 2;
    if (modelContains(drive, "TD3") || modelContains(drive, "HH3"))
        generation = 3;
    logger->logDebug("MAIN", ID_MAIN, "getGenerationOfDrive: %d", generation);
    return generation;
}

// Tries the INQUIRY data that fits the generation first. A failed command or a missing mark there
// is not final: control falls through to the search in the drive's buffer data.
bool isVornDrive(ScsiTarget* drive)
{
    std::uint8_t generation = getGenerationOfDrive(drive);
    ScsiCmdInquiry inquiry(0, false, 36);
    if (generation == 1 || generation == 2)
    {
        // With this flag set the drive returns the page named by the page code instead of the
        // standard INQUIRY data.
        inquiry.setEnableVitalProductDataFlag(true);
        inquiry.setPageCode(0xDC);
        if (drive->scsiExecCDB(inquiry) == CMD_OK)
        {
            logger->logBinary("MAIN", ID_MAIN, "Inquiry Page 0xDC", inquiry.getIoData(),
                              inquiry.getTransferredLength());
            // The mark lies in bytes 8 to 11, so at least 12 bytes must have arrived before it is
            // compared.
            if (inquiry.getTransferredLength() >= 12 &&
                std::memcmp(inquiry.getIoData() + 8, VORN_MAKER_MARK, 4) == 0)
            {
                logger->logDebug("MAIN", ID_MAIN, "Gen1/Gen2 data match for VORN drives");
                return true;
            }
        }
        else
        {
            logger->logDebug("MAIN", ID_MAIN, "%s:%d:%s - Page 0xDC not supported", "isVornDrive",
                             __LINE__, "VornDiag");
        }
    }
    else if (generation == 3)
    {
        // Byte 41 is the last of 42 bytes; the 36 requested at construction would end at byte 35.
        inquiry.setTransferLength(42);
        if (drive->scsiExecCDB(inquiry) == CMD_OK)
        {
            std::uint8_t byte41 = inquiry.getTransferredLength() > 41 ? inquiry.getIoData()[41] : 0;
            if (inquiry.getTransferredLength() > 41 && byte41 == VORN_GENERATION3_MARK)
            {
                logger->logDebug("MAIN", ID_MAIN, "Gen3 data match for VORN drives");
                return true;
            }
            logger->logDebug("MAIN", ID_MAIN, "Unsupported OEM specific byte41 %02x", byte41);
        }
        else
        {
            logger->logDebug("MAIN", ID_MAIN, "%s:%d:%s - Page 0, Byte41 not supported",
                             "isVornDrive", __LINE__, "VornDiag");
        }
    }

    // Mode 3 asks for the 4-byte descriptor of buffer 3, whose bytes 1 to 3 hold the capacity,
    // high byte first: 00 00 01 00 means 256 bytes. Mode 2 below then reads that many bytes of
    // data.
    ScsiCmdReadBuffer descriptor(3, 3, 0, 4);
    if (drive->scsiExecCDB(descriptor) != CMD_OK)
        return false;
    const unsigned char* d = descriptor.getIoData();
    std::uint32_t length = TapePlatform::be24(d + 1);
    logger->logDebug("MAIN", ID_MAIN, "BufferLength %d", length);
    if (length == 0)
    {
        logger->logDebug("MAIN", ID_MAIN, "Buff descriptor Check fails");
        return false;
    }
    ScsiCmdReadBuffer data(2, 3, 0, length);
    // The size test comes first, so the command is not sent when the data area does not have the
    // requested length.
    if (data.getIoDataLength() != length || drive->scsiExecCDB(data) != CMD_OK)
    {
        logger->logDebug("MAIN", ID_MAIN, "VPD Check fails");
        return false;
    }
    // The smaller of the two lengths keeps the search inside the data area and inside what the
    // drive delivered.
    std::uint32_t returned = std::min(data.getTransferredLength(), data.getIoDataLength());
    // The mark may start at any offset. With 32 bytes the last offset tried is 21, so the 4-byte
    // compare stays in range. The sum is on the left because `returned - 10` would wrap round for
    // short replies.
    for (std::uint32_t i = 0; i + 10 < returned; ++i)
    {
        if (std::memcmp(data.getIoData() + i, VORN_MAKER_MARK, 4) == 0)
        {
            logger->logDebug("MAIN", ID_MAIN, "OEM data match for VORN drives");
            return true;
        }
    }
    return false;
}

// Device numbers start at 1. An unknown device or key gives 0.0, so callers cannot tell the two
// apart.
double getTestDuration(int deviceNumber, int key)
{
    if (deviceNumber < 1 || deviceNumber > static_cast<int>(listOfDevices.size()))
        return 0.0;
    std::uint8_t generation = getGenerationOfDrive(listOfDevices[deviceNumber - 1]);
    logger->logDebug("MAIN", static_cast<std::uint16_t>(deviceNumber), "Drive Generation is %d",
                     generation);
    if (generation < 1 || generation > 3)
        return 0.0;
    for (const Duration& d : DURATIONS)
        if (d.key == key)
            return d.value[generation - 1];
    return 0.0;
}

// WAIT_DONE does not prove that the drive is ready: it is also returned for unloaded or missing
// media and when the tries run out.
int wait4Ready(int handle, ScsiTarget* drive)
{
    ScsiCmdTestUnitReady tur;
    for (int tries = 0; tries < READY_TRIES; ++tries)
    {
        // Checked before each command, so a cancel is noticed after the current command and at
        // most one pause.
        if (!getContinueFlag(handle))
            return WAIT_CANCELLED;
        if (drive->scsiExecCDB(tur) == CMD_OK)
            return WAIT_DONE;
        logger->logBinary("CRDY", 8, "Test Unit Ready Sense Data 1:", tur.getSenseData(),
                          tur.getSenseDataLength());
        std::uint8_t key = tur.getSenseKey();
        std::uint8_t asc = tur.getASC(), ascq = tur.getASCQ();
        // Sense key 2 is NOT READY. Replies with another key use up a try and are repeated without
        // a pause.
        if (key == 0x02)
        {
            if (asc == 0x04 && (ascq == 0x00 || ascq == 0x01))
            {
                logger->logInfo("TURW", 0, "Unit not ready, Media Load/Unload in progress");
                TapePlatform::os().sleepFor(std::chrono::seconds(1));
            }
            else if (asc == 0x04 && ascq == 0x02)
            {
                // Waiting would not help here, as the drive needs a command to load the medium, so
                // the wait ends early.
                logger->logInfo("TURW", 0, "Unit not ready, Media Unloaded");
                return WAIT_DONE;
            }
            else if (asc == 0x3A)
            {
                logger->logInfo("TURW", 0, "Media is removed");
                return WAIT_DONE;
            }
            else if (asc == 0x3E)
            {
                // The drive has not finished configuring itself, so it is given another second.
                TapePlatform::os().sleepFor(std::chrono::seconds(1));
            }
        }
    }
    return WAIT_DONE;
}
