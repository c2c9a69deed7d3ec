/*
 * Simulates a SCSI tape drive in memory: execute takes one command block, updates the simulated
 * state and returns a Reply with status, data, sense and a nominal duration. A command passes
 * REQUEST SENSE handling, then queued unit attentions, then the medium check, before its own
 * handler runs; remember keeps the sense for a later REQUEST SENSE. The tape is a list of entries,
 * blocks or filemarks, and m_position is an index from 0 to its size. Setters and getters arrange
 * conditions and inspect results. They and execute lock m_mutex, while private handlers run with
 * it already held.
 */
#include "tapesim/LtoDrive.h"

#include <scsi/sg.h>

#include <algorithm>

namespace TapeSim
{

namespace
{

// SCSI operation codes taken from the first CDB byte. A code being named here does not mean it is
// carried out: the attribute, LOG SELECT and density commands end in invalidOpcode.
constexpr std::uint8_t OP_TEST_UNIT_READY = 0x00;
constexpr std::uint8_t OP_REWIND = 0x01;
constexpr std::uint8_t OP_REQUEST_SENSE = 0x03;
constexpr std::uint8_t OP_READ_BLOCK_LIMITS = 0x05;
constexpr std::uint8_t OP_READ6 = 0x08;
constexpr std::uint8_t OP_WRITE6 = 0x0A;
constexpr std::uint8_t OP_SET_CAPACITY = 0x0B;
constexpr std::uint8_t OP_WRITE_FILEMARKS = 0x10;
constexpr std::uint8_t OP_SPACE = 0x11;
constexpr std::uint8_t OP_INQUIRY = 0x12;
constexpr std::uint8_t OP_VERIFY = 0x13;
constexpr std::uint8_t OP_MODE_SELECT6 = 0x15;
constexpr std::uint8_t OP_ERASE = 0x19;
constexpr std::uint8_t OP_MODE_SENSE6 = 0x1A;
constexpr std::uint8_t OP_LOAD_UNLOAD = 0x1B;
constexpr std::uint8_t OP_RECEIVE_DIAGNOSTIC = 0x1C;
constexpr std::uint8_t OP_SEND_DIAGNOSTIC = 0x1D;
constexpr std::uint8_t OP_PREVENT_ALLOW = 0x1E;
constexpr std::uint8_t OP_LOCATE = 0x2B;
constexpr std::uint8_t OP_READ_POSITION = 0x34;
constexpr std::uint8_t OP_WRITE_BUFFER = 0x3B;
constexpr std::uint8_t OP_READ_BUFFER = 0x3C;
constexpr std::uint8_t OP_REPORT_DENSITY = 0x44;
constexpr std::uint8_t OP_LOG_SELECT = 0x4C;
constexpr std::uint8_t OP_LOG_SENSE = 0x4D;
constexpr std::uint8_t OP_RESERVE10 = 0x56;
constexpr std::uint8_t OP_RELEASE10 = 0x57;
constexpr std::uint8_t OP_READ_ATTRIBUTE = 0x8C;
constexpr std::uint8_t OP_WRITE_ATTRIBUTE = 0x8D;
constexpr std::uint8_t OP_REPORT_LUNS = 0xA0;

// Bits that share byte 2 of fixed-format sense with the sense key, so a filemark can be reported
// under NO SENSE and still be told apart from a length mismatch.
constexpr std::uint8_t FLAG_FILEMARK = 0x80;
constexpr std::uint8_t FLAG_EOM = 0x40;
constexpr std::uint8_t FLAG_ILI = 0x20;

// For errors in the parameter data sent with a command; errors in the command block itself use
// invalidCdbField instead.
Reply invalidParameter()
{
    return checkCondition(SK_ILLEGAL_REQUEST, 0x26, 0x00);
}

// Attaches a simulated run time to a reply. Nothing waits here; the caller of execute decides what
// to do with the value.
Reply withDuration(Reply reply, int ms)
{
    reply.duration = std::chrono::milliseconds(ms);
    return reply;
}

// Reads three big-endian bytes, the width of READ(6) and WRITE(6) transfer lengths and of buffer
// offsets: 00 02 00 gives 512. The result is at most 0xFFFFFF, so it fits a signed 32-bit value as
// well.
std::uint32_t be24(const Bytes& cdb, std::size_t offset)
{
    return static_cast<std::uint32_t>(getBe(cdb, offset, 3));
}

} // namespace

LtoDrive::LtoDrive() : LtoDrive(Identity{}) {}

LtoDrive::LtoDrive(Identity identity) : m_identity(std::move(identity))
{
    // Two buffers exist from the start, both able to answer the descriptor mode of READ BUFFER.
    // Other ids are refused until setBuffer adds them.
    m_buffers[2] = Buffer{Bytes(8192, 0), true};
    m_buffers[3] = Buffer{Bytes(64, 0), true};
}

// ---- set-up ----------------------------------------------------------------------------

void LtoDrive::setIdentity(const Identity& identity)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity = identity;
}

// Puts the medium in the drive, either threaded or waiting for a LOAD. The recorded entries in
// m_tape are left alone, so removing and reinserting keeps their contents; use setTape to change
// them.
void LtoDrive::insertCartridge(bool writeProtected, bool loaded)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_media = loaded ? Media::Loaded : Media::Unloaded;
    m_writeProtected = writeProtected;
    m_position = 0;
    // Queued even when the cartridge is not loaded, so the next command other than INQUIRY, REPORT
    // LUNS or REQUEST SENSE fails once with this attention.
    m_attentions.push_back({0x28, 0x00}); // not ready to ready change, medium may have changed
}

void LtoDrive::removeCartridge()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_media = Media::Absent;
    m_position = 0;
}

void LtoDrive::setWriteProtected(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeProtected = on;
}

// Makes the next count medium commands fail with the given codes while a cartridge is loaded. With
// count 2, two TEST UNIT READY commands fail and the third succeeds. A successful LOAD clears what
// is left of the count.
void LtoDrive::becomeReadyAfter(int count, std::uint8_t asc, std::uint8_t ascq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notReadyCount = count;
    m_notReadyAsc = asc;
    m_notReadyAscq = ascq;
}

// Attentions queue in order and are delivered one per command, so two calls make two later
// commands fail.
void LtoDrive::raiseUnitAttention(std::uint8_t asc, std::uint8_t ascq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attentions.push_back({asc, ascq});
}

void LtoDrive::setBuffer(std::uint8_t id, Buffer buffer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_buffers[id] = std::move(buffer);
}

// Returns a copy, so the result stays valid after the lock is released. An unknown id gives a
// default Buffer rather than an error.
LtoDrive::Buffer LtoDrive::buffer(std::uint8_t id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_buffers.find(id);
    return it == m_buffers.end() ? Buffer{} : it->second;
}

// Replaces the recording and rewinds. The reset to 0 is needed because an old position could lie
// past the end of a shorter list. Capacity counts block data bytes; filemarks use none of it.
void LtoDrive::setTape(std::vector<Entry> entries, std::uint64_t capacityBytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_tape = std::move(entries);
    m_capacity = capacityBytes;
    m_position = 0;
}

std::vector<LtoDrive::Entry> LtoDrive::tape() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_tape;
}

std::size_t LtoDrive::position() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_position;
}

LtoDrive::Media LtoDrive::media() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_media;
}

// The capable flag also governs MODE SELECT, which refuses to switch compression on when it is
// false. This setter does not enforce that link between its two arguments.
void LtoDrive::setCompression(bool enabled, bool capable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_compression = enabled;
    m_compressionCapable = capable;
}

bool LtoDrive::compression() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_compression;
}

// Keeps three bits, because MODE SENSE shifts the mode into bits 4 to 6 and a wider value would
// run into the write-protect bit at 0x80.
void LtoDrive::setBufferedMode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bufferedMode = mode & 0x07;
}

std::uint8_t LtoDrive::bufferedMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bufferedMode;
}

// The length is carried in a three-byte descriptor field, hence the mask. Zero means variable
// blocks, and READ and WRITE then refuse the fixed form.
void LtoDrive::setBlockLength(std::uint32_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_blockLength = length & 0xFFFFFF;
}

std::uint32_t LtoDrive::blockLength() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_blockLength;
}

void LtoDrive::setIgnoresDbd(bool ignores)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignoresDbd = ignores;
}

// Counts accepted MODE SELECT commands; a rejected one leaves the count unchanged.
int LtoDrive::modeSelects() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_modeSelects;
}

void LtoDrive::setCapacityLog(std::uint32_t remaining, std::uint32_t maximum)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_remainingMb = remaining;
    m_maximumMb = maximum;
}

void LtoDrive::setSelfTestFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_selfTestFails = fails;
}

// A nonzero key makes LOAD fail with these codes until a later call sets the key back to 0.
// Unloading is not affected.
void LtoDrive::setLoadFails(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loadKey = key;
    m_loadAsc = asc;
    m_loadAscq = ascq;
}

void LtoDrive::setLuns(std::vector<std::uint64_t> luns)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_luns = std::move(luns);
}

std::vector<Bytes> LtoDrive::diagnosticPages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_diagnosticPages;
}

// Mimics a bus reset: an attention is queued and a loaded tape goes back to its start. Mode
// settings, pending not-ready counts and earlier attentions survive.
void LtoDrive::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_attentions.push_back({0x29, 0x00}); // power on, reset or bus device reset occurred
    if (m_media == Media::Loaded)
        m_position = 0;
}

// ---- execution -------------------------------------------------------------------------

bool LtoDrive::mediaCommand(std::uint8_t opcode) const
{
    switch (opcode)
    {
    case OP_TEST_UNIT_READY:
    case OP_REWIND:
    case OP_READ6:
    case OP_WRITE6:
    case OP_SET_CAPACITY:
    case OP_WRITE_FILEMARKS:
    case OP_SPACE:
    case OP_VERIFY:
    case OP_ERASE:
    case OP_LOCATE:
    case OP_READ_POSITION:
    case OP_READ_ATTRIBUTE:
    case OP_WRITE_ATTRIBUTE:
        return true;
    default:
        return false;
    }
}

// Call this only after execute has found the drive not ready. Absence wins over the unloaded
// state, and both win over the countdown, so m_notReadyCount drops only when a loaded medium is
// still becoming ready.
Reply LtoDrive::notReadyReply()
{
    if (m_media == Media::Absent)
        return checkCondition(SK_NOT_READY, 0x3A, 0x00);
    if (m_media == Media::Unloaded)
        return checkCondition(SK_NOT_READY, 0x04, 0x02);
    --m_notReadyCount;
    return checkCondition(SK_NOT_READY, m_notReadyAsc, m_notReadyAscq);
}

// Stores the sense of a failed command and clears it after a success, so REQUEST SENSE describes
// the latest command only. A new return path in execute has to go through here or stale sense
// would remain.
Reply LtoDrive::remember(Reply reply)
{
    m_lastSense = reply.status == STATUS_CHECK_CONDITION ? reply.sense : Bytes{};
    return reply;
}

// The lock is held for the whole command, so a command and a setter cannot interleave. Handlers
// must not call the public getters or setters: those lock m_mutex again, and std::mutex is not
// recursive.
Reply LtoDrive::execute(const Command& c)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint8_t op = c.opcode();
    // Handled before the attention check, so reading sense does not use up a queued attention.
    // Stored sense is handed out once, and a second request gets NO SENSE.
    if (op == OP_REQUEST_SENSE)
    {
        Bytes sense = m_lastSense.empty() ? fixedSense(SK_NO_SENSE, 0, 0) : m_lastSense;
        m_lastSense.clear();
        sense.resize(std::min<std::size_t>(sense.size(), c.cdb[4]));
        return good(sense);
    }
    // Attentions come ahead of the medium check: after a cartridge is inserted unloaded, the first
    // TEST UNIT READY reports the change and the second reports not ready.
    if (op != OP_INQUIRY && op != OP_REPORT_LUNS && !m_attentions.empty())
    {
        auto attention = m_attentions.front();
        m_attentions.erase(m_attentions.begin());
        return remember(checkCondition(SK_UNIT_ATTENTION, attention.first, attention.second));
    }
    if (mediaCommand(op) && (m_media != Media::Loaded || m_notReadyCount > 0))
        return remember(notReadyReply());

    switch (op)
    {
    case OP_TEST_UNIT_READY:
        return remember(good());
    case OP_INQUIRY:
        return remember(inquiry(c));
    case OP_MODE_SENSE6:
        return remember(modeSense(c));
    case OP_MODE_SELECT6:
        return remember(modeSelect(c));
    case OP_LOG_SENSE:
        return remember(logSense(c));
    case OP_READ_BUFFER:
        return remember(readBuffer(c));
    case OP_WRITE_BUFFER:
        return remember(writeBuffer(c));
    case OP_READ6:
        return remember(read6(c));
    case OP_WRITE6:
        return remember(write6(c));
    case OP_WRITE_FILEMARKS:
        return remember(writeFilemarks(c));
    case OP_SPACE:
        return remember(space(c));
    case OP_READ_POSITION:
        return remember(readPosition(c));
    case OP_REPORT_LUNS:
        return remember(reportLuns(c));
    case OP_SEND_DIAGNOSTIC:
        return remember(sendDiagnostic(c));
    case OP_LOAD_UNLOAD:
        return remember(load(c));
    case OP_REWIND:
        m_position = 0;
        return remember(withDuration(good(), 2000));
    case OP_ERASE:
        if (m_writeProtected)
            return remember(checkCondition(SK_DATA_PROTECT, 0x27, 0x00));
        // Cuts the list at the current position, leaving earlier entries in place. With 10 entries
        // and position 4, entries 0 to 3 remain.
        m_tape.resize(m_position);
        // The low bit selects the long erase; it changes the reported time, not what is erased.
        return remember(withDuration(good(), (c.cdb[1] & 0x01) ? 600000 : 3000));
    case OP_LOCATE:
    {
        std::uint64_t block = getBe(c.cdb, 3, 4);
        // A block equal to the size is valid and means end of data. On a tape of 10 entries, 10
        // succeeds, while 11 stops at 10 and returns a blank check.
        if (block > m_tape.size())
        {
            m_position = m_tape.size();
            return remember(checkCondition(SK_BLANK_CHECK, 0x00, 0x05));
        }
        m_position = static_cast<std::size_t>(block);
        return remember(withDuration(good(), 1000));
    }
    case OP_READ_BLOCK_LIMITS:
    {
        Bytes limits(6, 0);
        // Largest block in bytes 1 to 3, the same 0x800000 limit that MODE SELECT enforces, and
        // smallest block, 1, in bytes 4 and 5.
        putBe(limits, 1, 0x800000, 3);
        putBe(limits, 4, 1, 2);
        return remember(good(limits));
    }
    case OP_RECEIVE_DIAGNOSTIC:
    {
        Bytes page(8, 0); // page 0x00: the supported diagnostic pages
        // The page length counts the two page codes that follow the four-byte header.
        putBe(page, 2, 2, 2);
        page[4] = 0x00;
        page[5] = 0x80;
        return remember(good(page));
    }
    // Accepted without changing state. VERIFY and SET CAPACITY have still passed the medium check
    // above, while the others work without a cartridge.
    case OP_PREVENT_ALLOW:
    case OP_RESERVE10:
    case OP_RELEASE10:
    case OP_VERIFY:
    case OP_SET_CAPACITY:
        return remember(good());
    case OP_READ_ATTRIBUTE:
    case OP_WRITE_ATTRIBUTE:
    case OP_LOG_SELECT:
    case OP_REPORT_DENSITY:
    default:
        return remember(invalidOpcode());
    }
}

// Builds standard data or one of the vital product pages from m_identity. Optional pages switched
// off there are missing from the page list and are refused when asked for directly, so the two
// answers agree.
Reply LtoDrive::inquiry(const Command& c)
{
    bool evpd = c.cdb[1] & 0x01;
    std::uint8_t page = c.cdb[2];
    std::uint16_t allocation = static_cast<std::uint16_t>(getBe(c.cdb, 3, 2));
    Bytes data;
    if (!evpd)
    {
        if (page != 0)
            return invalidCdbField();
        data.assign(96, 0);
        data[0] = m_identity.peripheral;
        data[1] = 0x80; // removable medium
        data[2] = 0x05;
        data[3] = 0x02;
        // Additional length: the bytes after byte 4, so 96 - 5 = 91.
        data[4] = 91;
        data[6] = m_identity.byte6;
        data[7] = m_identity.byte7;
        putText(data, 8, m_identity.vendor, 8);
        putText(data, 16, m_identity.product, 16);
        putText(data, 32, m_identity.revision, 4);
        data[41] = m_identity.byte41;
    }
    else if (page == 0x00)
    {
        data = {m_identity.peripheral, 0x00, 0x00, 0};
        data.push_back(0x00);
        if (m_identity.page80)
            data.push_back(0x80);
        if (m_identity.pageDC)
            data.push_back(0xDC);
        // Filled in once the optional codes are known. With both optional pages there are 7 bytes
        // in total and the length is 3.
        data[3] = static_cast<std::uint8_t>(data.size() - 4);
    }
    else if (page == 0x80 && m_identity.page80)
    {
        data = {m_identity.peripheral, 0x80, 0x00,
                static_cast<std::uint8_t>(m_identity.serial.size())};
        data.insert(data.end(), m_identity.serial.begin(), m_identity.serial.end());
    }
    else if (page == 0xDC && m_identity.pageDC)
    {
        data.assign(40, 0);
        data[0] = m_identity.peripheral;
        data[1] = 0xDC;
        data[3] = 36;
        if (!m_identity.makerMark.empty())
            putText(data, 8, m_identity.makerMark, 4);
        putText(data, 12, m_identity.revision, 4);
    }
    else
    {
        return invalidCdbField();
    }
    // Lengths inside the data are set before this cut, so a host that sent a small allocation can
    // still see how much there was.
    if (data.size() > allocation)
        data.resize(allocation);
    return good(data);
}

// Answers for the compression page, alone or through the all-pages code 0x3F, with the same data
// either way. Saved values (page control 3) are refused.
Reply LtoDrive::modeSense(const Command& c)
{
    // Normally this bit drops the block descriptor. With m_ignoresDbd set the descriptor is sent
    // anyway, so the host must find the page through byte 3.
    bool dbd = (c.cdb[1] & 0x08) && !m_ignoresDbd;
    std::uint8_t pageControl = c.cdb[2] >> 6;
    std::uint8_t page = c.cdb[2] & 0x3F;
    if (pageControl == 3)
        return checkCondition(SK_ILLEGAL_REQUEST, 0x39, 0x00);
    if (page != 0x0F && page != 0x3F)
        return invalidCdbField();
    Bytes data(4, 0);
    data[1] = 0x00; // medium type
    data[2] = static_cast<std::uint8_t>((m_writeProtected ? 0x80 : 0) | (m_bufferedMode << 4));
    if (!dbd)
    {
        data[3] = 8;
        Bytes descriptor(8, 0);
        descriptor[0] = 0x44; // density code
        putBe(descriptor, 5, m_blockLength, 3);
        data.insert(data.end(), descriptor.begin(), descriptor.end());
    }
    Bytes compression(16, 0);
    compression[0] = 0x8F; // parameters savable, page 0x0F
    compression[1] = 0x0E;
    // The meaning of the bit follows the page control: for changeable values it tells whether it
    // may be altered, for defaults it is on, and for current values it is the live setting.
    bool dce = pageControl == 1 ? m_compressionCapable : (pageControl == 2 ? true : m_compression);
    compression[2] =
        static_cast<std::uint8_t>((dce ? 0x80 : 0) | (m_compressionCapable ? 0x40 : 0));
    compression[3] = 0x80; // decompression enabled
    putBe(compression, 4, 1, 4);
    putBe(compression, 8, 1, 4);
    data.insert(data.end(), compression.begin(), compression.end());
    // The length byte does not count itself: 4 + 8 + 16 = 28 bytes gives 27, or 19 without the
    // descriptor. It is set before the cut to the allocation length.
    data[0] = static_cast<std::uint8_t>(data.size() - 1);
    if (data.size() > c.cdb[4])
        data.resize(c.cdb[4]);
    return good(data);
}

// Checks the whole parameter list before storing anything, so a rejected list leaves mode, block
// length and compression as they were.
Reply LtoDrive::modeSelect(const Command& c)
{
    std::uint32_t length = c.cdb[4];
    if (!(c.cdb[1] & 0x10))
        return invalidCdbField(); // only page format
    const Bytes& p = c.dataOut;
    if (length < 4 || p.size() < length)
        return checkCondition(SK_ILLEGAL_REQUEST, 0x1A, 0x00);
    std::uint8_t descriptorLength = p[3];
    if (descriptorLength != 0 && descriptorLength != 8)
        return invalidParameter();
    // The page starts at byte 4 without a descriptor and at byte 12 with one. A list that ends
    // there is accepted and leaves compression unchanged.
    std::size_t pageAt = 4 + descriptorLength;
    std::uint32_t newBlockLength = m_blockLength;
    if (descriptorLength == 8)
    {
        newBlockLength = static_cast<std::uint32_t>(getBe(p, 9, 3));
        if (newBlockLength > 0x800000)
            return invalidParameter();
    }
    bool newCompression = m_compression;
    if (pageAt < length)
    {
        if (pageAt + 2 > length)
            return invalidParameter();
        std::uint8_t code = p[pageAt];
        // The page must be the complete compression page: 2 header bytes plus 14, so the list
        // needs 20 bytes, or 28 with a descriptor. The top bit of the code must be clear when the
        // page is sent, although MODE SENSE returns it set.
        if ((code & 0x80) || (code & 0x3F) != 0x0F || p[pageAt + 1] != 0x0E ||
            pageAt + 2 + 0x0E > length)
            return invalidParameter();
        bool dce = p[pageAt + 2] & 0x80;
        if (dce && !m_compressionCapable)
            return invalidParameter();
        newCompression = dce;
    }
    // From here on nothing can fail. Byte 2 has the layout MODE SENSE returns; its write-protect
    // bit is ignored.
    m_bufferedMode = (p[2] >> 4) & 0x07;
    m_blockLength = newBlockLength;
    m_compression = newCompression;
    ++m_modeSelects;
    return good();
}

Reply LtoDrive::logSense(const Command& c)
{
    std::uint8_t page = c.cdb[2] & 0x3F;
    std::uint16_t allocation = static_cast<std::uint16_t>(getBe(c.cdb, 7, 2));
    Bytes data;
    if (page == 0x00)
    {
        data = {0x00, 0x00, 0x00, 0x02, 0x00, 0x31};
    }
    else if (page == 0x31)
    {
        // LOG SENSE is not among the medium commands checked in execute, so the capacity page
        // tests for a loaded cartridge itself. The becoming-ready countdown does not block it.
        if (m_media != Media::Loaded)
            return checkCondition(SK_NOT_READY, 0x3A, 0x00);
        data.assign(4, 0);
        data[0] = 0x31;
        // Parameters 1 and 3 carry remaining and maximum capacity; 2 and 4 are reported as zero.
        // Four parameters of 8 bytes each give a page length of 32.
        std::uint32_t values[4] = {m_remainingMb, 0, m_maximumMb, 0};
        for (std::uint16_t code = 1; code <= 4; ++code)
        {
            Bytes parameter(8, 0);
            putBe(parameter, 0, code, 2);
            parameter[2] = 0x60;
            parameter[3] = 4;
            putBe(parameter, 4, values[code - 1], 4);
            data.insert(data.end(), parameter.begin(), parameter.end());
        }
        putBe(data, 2, data.size() - 4, 2);
    }
    else
    {
        return invalidCdbField();
    }
    if (data.size() > allocation)
        data.resize(allocation);
    return good(data);
}

Reply LtoDrive::readBuffer(const Command& c)
{
    std::uint8_t mode = c.cdb[1] & 0x07;
    auto it = m_buffers.find(c.cdb[2]);
    if (it == m_buffers.end())
        return invalidCdbField();
    const Buffer& buffer = it->second;
    std::uint32_t offset = be24(c.cdb, 3);
    std::uint32_t length = be24(c.cdb, 6);
    // Descriptor mode returns the buffer size in bytes 1 to 3 without touching the contents. A
    // buffer can exist and still refuse it, with an invalid opcode.
    if (mode == 3)
    {
        if (!buffer.descriptorSupported)
            return invalidOpcode();
        Bytes descriptor(4, 0);
        putBe(descriptor, 1, buffer.data.size(), 3);
        if (descriptor.size() > length)
            descriptor.resize(length);
        return good(descriptor);
    }
    if (mode != 2)
        return invalidCdbField();
    if (offset > buffer.data.size())
        return invalidCdbField();
    // A read past the end is shortened, not refused: offset 8000 and length 500 in an 8192-byte
    // buffer give 192 bytes. An offset equal to the size gives none.
    std::size_t count = std::min<std::size_t>(length, buffer.data.size() - offset);
    Bytes data(buffer.data.begin() + offset, buffer.data.begin() + offset + count);
    return withDuration(good(data), 5);
}

Reply LtoDrive::writeBuffer(const Command& c)
{
    std::uint8_t mode = c.cdb[1] & 0x07;
    auto it = m_buffers.find(c.cdb[2]);
    if (mode != 2 || it == m_buffers.end())
        return invalidCdbField();
    std::uint32_t offset = be24(c.cdb, 3);
    std::uint32_t length = be24(c.cdb, 6);
    Bytes& data = it->second.data;
    // Unlike a read, a write must fit completely. In a 64-byte buffer, offset 60 with length 8 is
    // refused and nothing is copied.
    if (static_cast<std::uint64_t>(offset) + length > data.size() || c.dataOut.size() < length)
        return invalidCdbField();
    std::copy(c.dataOut.begin(), c.dataOut.begin() + length, data.begin() + offset);
    return withDuration(good(), 5);
}

// Reads one block of up to count bytes, or count blocks of m_blockLength in fixed mode. Early
// endings return the data gathered so far together with the sense, so a caller must look at both.
Reply LtoDrive::read6(const Command& c)
{
    bool fixed = c.cdb[1] & 0x01;
    bool sili = c.cdb[1] & 0x02;
    std::uint32_t count = be24(c.cdb, 2);
    if (fixed && sili)
        return invalidCdbField();
    if (fixed && m_blockLength == 0)
        return invalidCdbField();
    if (count == 0)
        return good();
    Bytes data;
    std::uint32_t blocks = fixed ? count : 1;
    for (std::uint32_t b = 0; b < blocks; ++b)
    {
        if (m_position >= m_tape.size())
        {
            Reply eod = checkCondition(
                fixedSense(SK_BLANK_CHECK, 0x00, 0x05, 0, static_cast<std::int32_t>(blocks - b)));
            eod.dataIn = data;
            return eod;
        }
        // The position moves before the entry is examined, so a filemark or a block of the wrong
        // length is consumed and the next read starts after it.
        const Entry& entry = m_tape[m_position++];
        if (entry.filemark)
        {
            // In fixed mode the information field holds the blocks not read: asking for 5 and
            // meeting a mark after 3 reports 2.
            Reply mark =
                checkCondition(fixedSense(SK_NO_SENSE, 0x00, 0x01, FLAG_FILEMARK,
                                          static_cast<std::int32_t>(fixed ? blocks - b : count)));
            mark.dataIn = data;
            return mark;
        }
        std::uint32_t want = fixed ? m_blockLength : count;
        data.insert(data.end(), entry.data.begin(),
                    entry.data.begin() + std::min<std::size_t>(want, entry.data.size()));
        // The sili bit hides the error for blocks shorter than requested, not for longer ones.
        // Asking for 1024 and finding 512 reports 512; asking for 512 and finding 1024 returns the
        // first 512 bytes and reports -512.
        if (entry.data.size() != want && !(sili && entry.data.size() < want))
        {
            // Incorrect length: the information field holds requested minus actual.
            Reply wrong = checkCondition(fixedSense(
                SK_NO_SENSE, 0x00, 0x00, FLAG_ILI,
                static_cast<std::int32_t>(want) - static_cast<std::int32_t>(entry.data.size())));
            wrong.dataIn = data;
            return wrong;
        }
    }
    return withDuration(good(data), 2);
}

// The protection, block length and data size checks come before the tape is cut, so a command
// refused by them leaves the recording intact.
Reply LtoDrive::write6(const Command& c)
{
    bool fixed = c.cdb[1] & 0x01;
    std::uint32_t count = be24(c.cdb, 2);
    if (m_writeProtected)
        return checkCondition(SK_DATA_PROTECT, 0x27, 0x00);
    if (fixed && m_blockLength == 0)
        return invalidCdbField();
    std::uint32_t size = fixed ? m_blockLength : count;
    std::uint32_t blocks = fixed ? count : (count ? 1 : 0);
    if (static_cast<std::uint64_t>(size) * blocks > c.dataOut.size())
        return invalidCdbField();
    m_tape.resize(m_position); // writing ends the recorded data here
    std::uint64_t used = 0;
    for (const Entry& e : m_tape)
        used += e.data.size();
    for (std::uint32_t b = 0; b < blocks; ++b)
    {
        // Filling the tape exactly is allowed. With capacity 2048, 1024 bytes used and three
        // 512-byte blocks, two are written and the third reports a residue of 1. The blocks
        // already written stay on the tape.
        if (used + size > m_capacity)
            return checkCondition(fixedSense(SK_VOLUME_OVERFLOW, 0x00, 0x02, FLAG_EOM,
                                             static_cast<std::int32_t>(blocks - b)));
        Entry entry;
        entry.data.assign(c.dataOut.begin() + static_cast<long>(b) * size,
                          c.dataOut.begin() + static_cast<long>(b + 1) * size);
        m_tape.push_back(std::move(entry));
        used += size;
        ++m_position;
    }
    return withDuration(good(), 2);
}

// Marks are entries of their own, so each one advances the position by one and LOCATE counts it
// like a block.
Reply LtoDrive::writeFilemarks(const Command& c)
{
    if (m_writeProtected)
        return checkCondition(SK_DATA_PROTECT, 0x27, 0x00);
    std::uint32_t count = be24(c.cdb, 2);
    m_tape.resize(m_position);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        Entry mark;
        mark.filemark = true;
        m_tape.push_back(mark);
        ++m_position;
    }
    return good();
}

// Moves over blocks or filemarks in either direction, one entry at a time. An early stop reports
// the signed remainder and leaves the position where the movement ended.
Reply LtoDrive::space(const Command& c)
{
    std::uint8_t code = c.cdb[1] & 0x07;
    // Shifting up and back copies bit 23 into the sign: 0xFFFFFE becomes -2, which means two
    // entries backward.
    std::int32_t count = static_cast<std::int32_t>(be24(c.cdb, 2) << 8) >> 8; // 24-bit signed
    if (code == 3)
    { // end of data
        m_position = m_tape.size();
        return good();
    }
    if (code != 0 && code != 1)
        return invalidCdbField();
    bool marks = code == 1;
    std::int32_t step = count < 0 ? -1 : 1;
    for (std::int32_t done = 0; done != count;)
    {
        if (step > 0 && m_position >= m_tape.size())
            return checkCondition(fixedSense(SK_BLANK_CHECK, 0x00, 0x05, 0, count - done));
        if (step < 0 && m_position == 0)
            return checkCondition(fixedSense(SK_NO_SENSE, 0x00, 0x04, FLAG_EOM, count - done));
        // The position lies between entries, so moving forward crosses the entry at m_position and
        // moving backward crosses the one before it.
        std::size_t at = step > 0 ? m_position : m_position - 1;
        bool isMark = m_tape[at].filemark;
        m_position = step > 0 ? m_position + 1 : m_position - 1;
        // The mark has already been crossed: going forward the position is after it, going
        // backward before it. Spacing 3 blocks with a mark after the first reports 2.
        if (!marks && isMark)
            return checkCondition(fixedSense(SK_NO_SENSE, 0x00, 0x01, FLAG_FILEMARK, count - done));
        // When spacing over filemarks, blocks are crossed without being counted.
        if (!marks || isMark)
            done += step;
    }
    return good();
}

Reply LtoDrive::readPosition(const Command&)
{
    Bytes data(20, 0);
    if (m_position == 0)
        data[0] |= 0x80; // beginning of partition
    // Both location fields get the same value because writes go straight into m_tape and nothing
    // waits in a buffer. Filemarks are included, so the value can be passed back to LOCATE.
    putBe(data, 4, m_position, 4);
    putBe(data, 8, m_position, 4);
    return good(data);
}

Reply LtoDrive::reportLuns(const Command& c)
{
    std::uint32_t allocation = static_cast<std::uint32_t>(getBe(c.cdb, 6, 4));
    if (allocation < 16)
        return invalidCdbField();
    Bytes data(8, 0);
    // The list length covers all LUNs even if the reply is cut below, so a host can repeat the
    // command with enough room. Three LUNs give 24.
    putBe(data, 0, m_luns.size() * 8, 4);
    for (std::uint64_t lun : m_luns)
    {
        Bytes entry(8, 0);
        if (lun < 256)
        {
            entry[1] = static_cast<std::uint8_t>(lun);
        }
        else
        {
            // Larger numbers use flat addressing, with 0x40 in the first byte and 14 bits for the
            // number: 300 becomes 0x41 0x2C.
            entry[0] = static_cast<std::uint8_t>(0x40 | ((lun >> 8) & 0x3F));
            entry[1] = static_cast<std::uint8_t>(lun & 0xFF);
        }
        data.insert(data.end(), entry.begin(), entry.end());
    }
    if (data.size() > allocation)
        data.resize(allocation);
    return good(data);
}

// Runs the self test or stores a diagnostic page, which diagnosticPages returns later. A self test
// with parameter data is refused.
Reply LtoDrive::sendDiagnostic(const Command& c)
{
    bool selfTest = c.cdb[1] & 0x04;
    std::uint16_t length = static_cast<std::uint16_t>(getBe(c.cdb, 3, 2));
    if (selfTest)
    {
        if (length != 0)
            return invalidCdbField();
        if (m_selfTestFails)
            return withDuration(checkCondition(SK_HARDWARE_ERROR, 0x40, 0x80), 15000);
        return withDuration(good(), 15000);
    }
    if (length == 0)
        return good();
    Bytes page(c.dataOut.begin(),
               c.dataOut.begin() + std::min<std::size_t>(length, c.dataOut.size()));
    // The length in bytes 2 and 3 must match what arrived, less the four header bytes: an 8-byte
    // page states 4. A page cut short by missing data therefore fails.
    if (page.size() < 4 || page[0] != 0x80 || getBe(page, 2, 2) + 4 != page.size())
        return invalidParameter();
    m_diagnosticPages.push_back(page);
    return withDuration(good(), 1000);
}

Reply LtoDrive::load(const Command& c)
{
    bool loadBit = c.cdb[4] & 0x01;
    if (m_media == Media::Absent)
        return checkCondition(SK_NOT_READY, 0x3A, 0x00);
    if (loadBit)
    {
        // A configured failure returns before any state changes, so an unloaded cartridge stays
        // unloaded.
        if (m_loadKey)
            return checkCondition(m_loadKey, m_loadAsc, m_loadAscq);
        m_media = Media::Loaded;
        m_notReadyCount = 0;
        m_position = 0;
        return withDuration(good(), 15000);
    }
    // Unloading keeps the cartridge in the drive, and a later LOAD brings it back at position 0.
    m_media = Media::Unloaded;
    m_position = 0;
    return withDuration(good(), 15000);
}

} // namespace TapeSim
