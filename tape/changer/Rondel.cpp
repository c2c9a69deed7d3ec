/*
 * Builds the SCSI commands for a tape library and its drives, sends them through the Linux SG_IO
 * interface and turns element status replies into element lists. Each operation fills a Command,
 * Send repeats it until a try succeeds or the tries run out, and the reply and sense data stay in
 * the Command for the caller to judge. LoadElementGlobals ties the inventory steps together: it
 * reads drives, pickers, slots and mailboxes into a private record and then hands the lists to the
 * shared one under the mutex. Library commands use the caller's descriptor; drive commands open
 * the drive's own device.
 */
#include "Rondel.h"
#include "ElementStatus.h"
#include "tapeplatform/Os.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace changer
{

// Makes one attempt and resets every result field first, so nothing from an earlier try can be
// mistaken for this one. The masked status is the SCSI status shifted right by one bit: check
// condition 0x02 shows up as 1 and condition met 0x04 as 2. REQUEST_FAILED is 407, too large to be
// mistaken for a status, which fits in one byte.
int SendOnce(int fd, Command& command)
{
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.dxfer_direction =
        command.direction == Direction::ToDevice ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
    h.cmd_len = static_cast<unsigned char>(command.cdb.size());
    h.mx_sb_len = SENSE_SIZE;
    if (!command.noData)
    {
        if (command.direction == Direction::FromDevice)
        {
            // Read buffers are cleared so that a short reply is not followed by old bytes.
            // Outgoing data must be left alone, since a retry sends it again.
            std::fill(command.buffer.begin(), command.buffer.end(), 0);
        }
        h.dxfer_len = static_cast<unsigned>(command.buffer.size());
        h.dxferp = command.buffer.data();
    }
    h.cmdp = command.cdb.data();
    command.sense.fill(0);
    h.sbp = command.sense.data();
    h.timeout = command.timeoutMs;

    command.maskedStatus = 0;
    command.senseLength = 0;
    command.transferred = 0;
    command.requestFailed = false;
    command.ioctlFailed = false;
    if (TapePlatform::os().sgIo(fd, &h) < 0)
    {
        command.requestFailed = true;
        command.ioctlFailed = true;
        return REQUEST_FAILED;
    }
    command.maskedStatus = h.masked_status;
    command.senseLength = std::min<size_t>(h.sb_len_wr, SENSE_SIZE);
    // The residual is what was not transferred: 16276 requested with 16000 left over gives 276
    // valid bytes. A residual outside the request leaves the count at 0, so no reply is parsed.
    if (h.resid >= 0 && static_cast<unsigned>(h.resid) <= h.dxfer_len)
    {
        command.transferred = h.dxfer_len - static_cast<unsigned>(h.resid);
    }
    // A command the host adapter or the driver gave up on (time-out, lost connection) did
    // not complete, whatever the status byte says.
    constexpr unsigned DRIVER_SENSE = 0x08;
    // The low four bits hold the driver's code. The value 8 only says that sense data is present,
    // as after a check condition, so it must not count as a failed request.
    unsigned driver = h.driver_status & 0x0F;
    if (h.host_status != 0 || (driver != 0 && driver != DRIVER_SENSE))
    {
        command.requestFailed = true;
        return REQUEST_FAILED;
    }
    return command.maskedStatus;
}

int Send(int fd, Command& command, int tries)
{
    // With no tries at all the result is a failure, not a success.
    int result = REQUEST_FAILED;
    for (int i = 0; i < tries; ++i)
    {
        result = SendOnce(fd, command);
        if (result == 0)
        {
            break;
        }
    }
    return result;
}

namespace
{

bool fixedSense(const Command& c)
{
    // The top bit of the first byte is a validity flag, so 0xF0 also reads as 0x70. At least 14
    // bytes are needed because the qualifier sits at index 13. Descriptor-format sense gives -1
    // from all three readers.
    uint8_t code = c.sense[0] & 0x7F;
    return c.senseLength >= 14 && (code == 0x70 || code == 0x71);
}

// READ ELEMENT STATUS with multi-byte numbers high byte first. The type byte joins 0x10, which
// asks for volume tags, with the element type; type 0 means all types. The allocation is 16 header
// bytes plus 52 per element: 256 elements give 13328, which fits the 16276-byte buffer. A larger
// count must be checked against that buffer.
std::vector<uint8_t> readElementStatusCdb(uint8_t typeByte, int32_t start, int32_t count)
{
    uint32_t allocation = 16 + 52 * static_cast<uint32_t>(count);
    return {0xB8,
            typeByte,
            static_cast<uint8_t>(start >> 8),
            static_cast<uint8_t>(start),
            static_cast<uint8_t>(count >> 8),
            static_cast<uint8_t>(count),
            0x00,
            static_cast<uint8_t>(allocation >> 16),
            static_cast<uint8_t>(allocation >> 8),
            static_cast<uint8_t>(allocation),
            0x00,
            0x00};
}

// Zeroed memory leaves the volume tag blank and the drive fields at 0 where readElements sets
// nothing. It must come from calloc or malloc, because the list helpers release it with free.
KELDElement_struct* newElement()
{
    return static_cast<KELDElement_struct*>(std::calloc(1, sizeof(KELDElement_struct)));
}

void push(KELDElement_struct*& list, KELDElement_struct* e)
{
    e->next = list;
    list = e;
}

constexpr int NO_MEMORY_OR_TOO_MANY = 4;
constexpr int32_t MAX_ELEMENTS = 512;

} // namespace

int SenseKey(const Command& c)
{
    return fixedSense(c) ? (c.sense[2] & 0x0F) : -1;
}

int SenseAsc(const Command& c)
{
    return fixedSense(c) ? c.sense[12] : -1;
}

int SenseAscq(const Command& c)
{
    return fixedSense(c) ? c.sense[13] : -1;
}

int OpenPort(int sgIndex)
{
    char path[32];
    std::snprintf(path, sizeof path, "/dev/sg%d", sgIndex);
    return TapePlatform::os().open(path, TapePlatform::OpenMode::ReadWrite);
}

} // namespace changer

using namespace changer;

int Rondel::TestUnitReady(int fd, const KELDDev_struct*)
{
    Command c;
    c.cdb = {0x00, 0, 0, 0, 0, 0};
    return Send(fd, c);
}

// Tries the 10-byte form first for LUN 1 and the 6-byte form otherwise. If the device rejects the
// operation code (check condition, sense key 5, code 0x20), it changes to the other form once. The
// switched flag keeps two rejections from looping forever; the second form's result is then final.
int Rondel::Reserve_Release(int fd, const KELDDev_struct* dev, bool reserve)
{
    bool tenByte = dev->lun == 1;
    bool switched = false;
    for (;;)
    {
        Command c;
        c.direction = Direction::ToDevice;
        c.noData = true;
        if (tenByte)
        {
            c.cdb = {static_cast<uint8_t>(reserve ? 0x56 : 0x57), 0, 0, 0, 0, 0, 0, 0, 0, 0};
        }
        else
        {
            c.cdb = {static_cast<uint8_t>(reserve ? 0x16 : 0x17), 0, 0, 0, 0, 0};
        }
        int result = REQUEST_FAILED;
        bool again = false;
        for (int i = 0; i < TRIES; ++i)
        {
            result = SendOnce(fd, c);
            if (result == 0)
            {
                return 0;
            }
            if (result == 1 && !switched && SenseKey(c) == 5 && SenseAsc(c) == 0x20)
            {
                again = true;
                break;
            }
        }
        if (!again)
        {
            return result;
        }
        switched = true;
        tenByte = !tenByte;
    }
}

int Rondel::ReadRAM(int fd, const KELDDev_struct* dev, uint8_t out[16])
{
    // Both results are ignored. A pending unit attention is normally reported to the first command
    // that meets it, so these take it instead of the read.
    TestUnitReady(fd, dev);
    TestUnitReady(fd, dev);
    Command c;
    c.cdb = {0x3C, 0x02, 0x02, 0, 0, 0, 0, 0, 0x10, 0};
    int result = Send(fd, c);
    // A refused command still copies the buffer, so out means something only when the result is 0.
    if (result != REQUEST_FAILED)
    {
        std::memcpy(out, c.buffer.data(), 16);
    }
    return result;
}

int Rondel::WriteRAM(int fd, const KELDDev_struct*, const uint8_t data[16])
{
    Command c;
    c.cdb = {0x3B, 0x02, 0x02, 0, 0, 0, 0, 0, 0x10, 0};
    c.direction = Direction::ToDevice;
    std::memcpy(c.buffer.data(), data, 16);
    return Send(fd, c);
}

int Rondel::InitInventory(int fd, const KELDDev_struct* dev)
{
    for (int i = 0; i < 3; ++i)
    {
        TestUnitReady(fd, dev);
    }
    // These two classes get no INITIALIZE ELEMENT STATUS command and count as ready at once.
    if (dev->modelClass == MODEL_CLASS_J460 || dev->modelClass == MODEL_CLASS_J9300)
    {
        return 0;
    }
    Command c;
    c.cdb = {0x07, 0, 0,
             0,    0, static_cast<uint8_t>(dev->modelClass == MODEL_CLASS_BASIC ? 0x80 : 0x00)};
    c.timeoutMs = LONG_TIMEOUT_MS;
    return Send(fd, c);
}

// Turns a reply into elements and puts them in front of the lists, so they end up in reverse order
// of the reply. For test 8 everything goes into inventoryList; otherwise drives have their own
// list and slots and mailboxes are split into full and empty. On failure the elements already
// added stay in the record, and its owner must free them.
int Rondel::readElements(int, Command& c, KELDTest_struct* test, int32_t type, bool limitCount)
{
    if (limitCount && reportedElementCount(c.buffer.data(), c.transferred) > MAX_ELEMENTS)
    {
        return NO_MEMORY_OR_TOO_MANY;
    }
    bool inventory = test->testId == 8;
    for (const ElementDescriptor& d : parseElementStatus(c.buffer.data(), c.transferred))
    {
        // Slots and mailboxes that the library reports as not accessible are left out, so they are
        // neither counted nor chosen for moves.
        if ((type == KELD_ELEMENT_SLOT || type == KELD_ELEMENT_MAILBOX) && !d.access)
        {
            continue;
        }
        if (type == KELD_ELEMENT_DRIVE && d.target == 255)
        {
            continue;
        }
        if (type == KELD_ELEMENT_PICKER && inventory)
        {
            continue;
        }
        KELDElement_struct* e = newElement();
        if (e == nullptr)
        {
            return NO_MEMORY_OR_TOO_MANY;
        }
        e->address = d.address;
        e->type = type;
        e->full = d.full ? 1 : 0;
        if (d.full)
        {
            std::memcpy(e->volumeTag, d.volumeTag.data(), KELD_VOLUME_TAG_LENGTH);
        }
        if (type == KELD_ELEMENT_DRIVE)
        {
            e->driveTarget = d.target;
            e->driveIdValid = d.idValid ? 1 : 0;
            // LUN and source fall back to 0 when the library does not mark them as valid.
            e->driveLun = d.luValid ? d.lun : 0;
            e->source = d.sourceValid ? d.source : 0;
        }
        switch (type)
        {
        case KELD_ELEMENT_PICKER:
            push(test->pickerList, e);
            break;
        case KELD_ELEMENT_DRIVE:
            push(inventory ? test->inventoryList : test->driveList, e);
            break;
        default:
            push(inventory ? test->inventoryList : (e->full ? test->fullList : test->emptyList), e);
            break;
        }
    }
    return 0;
}

int Rondel::FindInvenPickers(int fd, const KELDDev_struct*, KELDTest_struct* test)
{
    Command c;
    c.cdb = readElementStatusCdb(0x11, 1, 2);
    c.timeoutMs = LONG_TIMEOUT_MS;
    int result = Send(fd, c);
    return result != 0 ? result : readElements(fd, c, test, KELD_ELEMENT_PICKER, true);
}

int Rondel::FindInvenSlots(int fd, const KELDDev_struct*, KELDTest_struct* test, int32_t start,
                           int32_t count)
{
    Command c;
    c.cdb = readElementStatusCdb(0x12, start, count);
    c.timeoutMs = LONG_TIMEOUT_MS;
    int result = Send(fd, c);
    return result != 0 ? result : readElements(fd, c, test, KELD_ELEMENT_SLOT, false);
}

// The try loop is written out here because the start address may change between tries. After a
// rejection of 0x0100 the remaining tries ask from 0x0200, so the change uses up one of the four.
int Rondel::FindInvenDrives(int fd, const KELDDev_struct*, KELDTest_struct* test)
{
    Command c;
    c.cdb = readElementStatusCdb(0x14, 0x0100, 24);
    c.timeoutMs = LONG_TIMEOUT_MS;
    int result = REQUEST_FAILED;
    for (int i = 0; i < TRIES; ++i)
    {
        result = SendOnce(fd, c);
        if (result == 0)
        {
            break;
        }
        // Libraries whose drives start at 0x0200 reject 0x0100 as an invalid element address.
        if (result == 1 && SenseKey(c) == 5 && SenseAsc(c) == 0x21 && SenseAscq(c) == 0x01)
        {
            c.cdb[2] = 0x02;
            c.cdb[3] = 0x00;
        }
    }
    return result != 0 ? result : readElements(fd, c, test, KELD_ELEMENT_DRIVE, true);
}

int Rondel::FindInvenMailboxes(int fd, const KELDDev_struct*, KELDTest_struct* test)
{
    Command c;
    c.cdb = readElementStatusCdb(0x13, 0, 256);
    c.timeoutMs = LONG_TIMEOUT_MS;
    int result = Send(fd, c);
    return result != 0 ? result : readElements(fd, c, test, KELD_ELEMENT_MAILBOX, false);
}

bool Rondel::CheckALocation(int fd, const KELDDev_struct*, int32_t address, const uint8_t* tag)
{
    Command c;
    c.cdb = readElementStatusCdb(0x10, address, 1);
    if (Send(fd, c) != 0)
    {
        return false;
    }
    for (const ElementDescriptor& d : parseElementStatus(c.buffer.data(), c.transferred))
    {
        // The library reports from the lowest element at or above the requested address, so a
        // missing element can bring back a neighbour, which must not be taken for it.
        if (d.address != address)
        {
            continue;
        }
        if (tag == nullptr)
        {
            return !d.full;
        }
        return d.full && std::memcmp(d.volumeTag.data(), tag, KELD_VOLUME_TAG_LENGTH) == 0;
    }
    return false; // the element was not reported
}

int Rondel::MoveMedia(int fd, const KELDDev_struct* dev, const KELDElement_struct* source,
                      const KELDElement_struct* destination)
{
    // A cartridge still loaded in a drive has to be unloaded before the library can take it. The
    // unload result is not checked; the move is sent either way and its own result is returned.
    if (source->type == KELD_ELEMENT_DRIVE)
    {
        if (const KELDDev_struct* drive = GetDriveByTargetId(dev, source))
        {
            UnloadTapeFromDrive(drive);
        }
    }
    Command c;
    // Bytes 2 and 3, the transport element address, are 0, which leaves the choice of picker to
    // the library.
    c.cdb = {0xA5,
             0,
             0,
             0,
             static_cast<uint8_t>(source->address >> 8),
             static_cast<uint8_t>(source->address),
             static_cast<uint8_t>(destination->address >> 8),
             static_cast<uint8_t>(destination->address),
             0,
             0,
             0,
             0};
    c.timeoutMs = LONG_TIMEOUT_MS;
    return Send(fd, c);
}

int Rondel::AllowMediumRemovalFromDrive(const KELDDev_struct* drive)
{
    int fd = OpenPort(drive->sgIndex);
    if (fd < 0)
    {
        return REQUEST_FAILED;
    }
    Command c;
    c.cdb = {0x1E, 0, 0, 0, 0, 0};
    int result = Send(fd, c);
    TapePlatform::os().close(fd);
    return result;
}

// Sent to the drive's own device, not to the library. The port is closed before a repeat, so only
// one descriptor is open at a time. The depth counter allows five repeats after the first round,
// and each round may take up to four tries. The counter is back at its old value on return.
int Rondel::UnloadTapeFromDrive(const KELDDev_struct* drive)
{
    int fd = OpenPort(drive->sgIndex);
    if (fd < 0)
    {
        return REQUEST_FAILED;
    }
    Command c;
    c.cdb = {0x1B, 0, 0, 0, 0, 0};
    c.timeoutMs = LONG_TIMEOUT_MS;
    int result = Send(fd, c);
    TapePlatform::os().close(fd);
    // Condition met: the drive is still busy with the cartridge; ask again, at most five times.
    if (result == 2 && m_repeatDepth < 5)
    {
        ++m_repeatDepth;
        result = UnloadTapeFromDrive(drive);
        --m_repeatDepth;
    }
    return result;
}

namespace
{

constexpr int INVENTORY_PASSES = 3;
constexpr int32_t FIRST_SLOT_BASE = 0x1000;
constexpr int32_t SECOND_SLOT_BASE = 0x2000;
constexpr int32_t WINDOW = 256;
constexpr int WINDOWS = 254;

void freeLists(KELDTest_struct& t)
{
    RemoveAllElementsFromList(t.inventoryList);
    RemoveAllElementsFromList(t.driveList);
    RemoveAllElementsFromList(t.pickerList);
    RemoveAllElementsFromList(t.emptyList);
    RemoveAllElementsFromList(t.fullList);
}

} // namespace

// Returns at once if the record already has at least one drive and one slot. Otherwise it makes up
// to three inventory passes and succeeds on the first that finds both. A command failure in a pass
// gives false and leaves the shared lists as they were; a pass that finds too little still
// publishes its lists. Earlier pointers to the record's elements are invalid once new lists are
// published. The caller must not hold the mutex.
bool Rondel::LoadElementGlobals(int fd, const KELDDev_struct* dev, KELDTest_struct* test)
{
    pthread_mutex_lock(&gcsMainCriticalSection);
    CountElement(test);
    bool ready = test->drives > 0 && test->slots > 0;
    pthread_mutex_unlock(&gcsMainCriticalSection);
    if (ready)
    {
        return true;
    }
    // Each pass reads into a scratch record of its own, without the mutex, so that status
    // calls and cancels never wait behind an inventory; only the result is published.
    for (int pass = 0; pass < INVENTORY_PASSES; ++pass)
    {
        KELDTest_struct scratch{};
        scratch.testId = test->testId;
        bool ok = InitInventory(fd, dev) == 0 && FindInvenDrives(fd, dev, &scratch) == 0 &&
                  FindInvenPickers(fd, dev, &scratch) == 0;
        if (ok)
        {
            int32_t base = FIRST_SLOT_BASE;
            for (int j = 0; j < WINDOWS; ++j)
            {
                // Windows of 256 addresses: from base 0x1000, j = 239 starts at 0xFF00 and j = 240
                // would start at 0x10000, beyond a 16-bit address, so the walk ends there.
                int32_t start = j * WINDOW + base;
                if (start > 0xFFFF)
                {
                    break;
                }
                if (FindInvenSlots(fd, dev, &scratch, start, WINDOW) != 0)
                {
                    if (j == 0 && base == FIRST_SLOT_BASE)
                    {
                        base = SECOND_SLOT_BASE;
                        // The loop's increment turns -1 into 0, so the walk starts again at
                        // 0x2000. Because base has changed, this happens only once per pass.
                        j = -1;
                        continue;
                    }
                    // A later window that fails marks the end of the slots; those already read are
                    // kept and the pass goes on.
                    break;
                }
            }
            ok = FindInvenMailboxes(fd, dev, &scratch) == 0;
        }
        if (!ok)
        {
            freeLists(scratch);
            return false;
        }
        CountElement(&scratch);
        bool found = scratch.drives > 0 && scratch.slots > 0;
        pthread_mutex_lock(&gcsMainCriticalSection);
        // The old lists are freed and the new pointers stored in one locked step, so no other
        // holder of the mutex sees a mixture. Ownership moves to the shared record; scratch must
        // not be freed after this.
        freeLists(*test);
        test->inventoryList = scratch.inventoryList;
        test->driveList = scratch.driveList;
        test->pickerList = scratch.pickerList;
        test->emptyList = scratch.emptyList;
        test->fullList = scratch.fullList;
        CountElement(test);
        pthread_mutex_unlock(&gcsMainCriticalSection);
        if (found)
        {
            return true;
        }
    }
    return false;
}
