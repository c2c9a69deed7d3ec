// A simulated LTO tape drive: identification and vital product data, buffers, a cartridge
// holding a tape of records and filemarks up to the end of data, write protection, the
// data-compression mode page and the block descriptor, LOG SENSE, the ready states and
// fixed-format sense data, as a sequential-access device answers them.
#pragma once

#include "tapesim/Device.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace TapeSim
{

class LtoDrive : public Device
{
public:
    struct Identity
    {
        std::uint8_t peripheral = 0x01; // INQUIRY byte 0: qualifier and type
        std::string vendor = "VORN";
        std::string product = "ULTRIUM-TD3";
        std::string revision = "73P5";
        std::string serial = "1210001234";
        std::uint8_t byte6 = 0x30, byte7 = 0x00;
        std::uint8_t byte41 = 0x00; // standard INQUIRY byte 41 (vendor specific)
        std::string makerMark;      // page 0xDC bytes 8-11 when not empty
        bool pageDC = true;         // page 0xDC supported
        bool page80 = true;         // unit serial number page supported
    };

    // The ready state of the unit.
    enum class Media
    {
        Absent,   // NOT READY, 0x3A/0x00
        Unloaded, // a cartridge in the slot: NOT READY, 0x04/0x02 until LOAD
        Loaded,   // ready
    };

    struct Buffer
    {
        Bytes data;                      // its capacity is data.size()
        bool descriptorSupported = true; // READ BUFFER mode 3 answers, else 0x20/0x00
    };

    struct Entry
    { // one element of the tape
        bool filemark = false;
        Bytes data;
    };

    LtoDrive();
    explicit LtoDrive(Identity identity);

    Reply execute(const Command& command) override;
    void reset() override;

    // Set-up and inspection; all take the drive's lock.
    void setIdentity(const Identity& identity);
    void insertCartridge(bool writeProtected = false, bool loaded = true);
    void removeCartridge();
    void setWriteProtected(bool on);
    // The next `count` media commands (TEST UNIT READY included) answer NOT READY with this
    // ASC/ASCQ (0x04/0x01 becoming ready, 0x04/0x00, 0x3E/0x00, ...), then the unit is ready.
    void becomeReadyAfter(int count, std::uint8_t asc = 0x04, std::uint8_t ascq = 0x01);
    // A unit attention (0x28/0x00, 0x29/0x00, ...) reported once by the next command.
    void raiseUnitAttention(std::uint8_t asc, std::uint8_t ascq);
    void setBuffer(std::uint8_t id, Buffer buffer);
    Buffer buffer(std::uint8_t id) const;
    void setTape(std::vector<Entry> entries, std::uint64_t capacityBytes);
    std::vector<Entry> tape() const;
    std::size_t position() const;
    Media media() const;

    // Mode data.
    void setCompression(bool enabled, bool capable = true);
    bool compression() const;
    void setBufferedMode(std::uint8_t mode);
    std::uint8_t bufferedMode() const;
    void setBlockLength(std::uint32_t length); // 0: variable
    std::uint32_t blockLength() const;
    // A drive that returns the block descriptor even when DBD asks it not to.
    void setIgnoresDbd(bool ignores);
    int modeSelects() const;

    // LOG SENSE page 0x31, in megabytes.
    void setCapacityLog(std::uint32_t remaining, std::uint32_t maximum);
    void setSelfTestFails(bool fails);
    void setLoadFails(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq); // key 0: loads
    void setLuns(std::vector<std::uint64_t> luns);
    std::vector<Bytes> diagnosticPages() const; // SEND DIAGNOSTIC parameter lists received

private:
    Reply inquiry(const Command& c);
    Reply modeSense(const Command& c);
    Reply modeSelect(const Command& c);
    Reply logSense(const Command& c);
    Reply readBuffer(const Command& c);
    Reply writeBuffer(const Command& c);
    Reply read6(const Command& c);
    Reply write6(const Command& c);
    Reply writeFilemarks(const Command& c);
    Reply space(const Command& c);
    Reply readPosition(const Command& c);
    Reply reportLuns(const Command& c);
    Reply sendDiagnostic(const Command& c);
    Reply load(const Command& c);
    Reply notReadyReply();
    bool mediaCommand(std::uint8_t opcode) const;
    Reply remember(Reply reply);

    mutable std::mutex m_mutex; // guards the whole drive state
    Identity m_identity;
    Media m_media = Media::Absent;
    bool m_writeProtected = false;
    int m_notReadyCount = 0;
    std::uint8_t m_notReadyAsc = 0x04, m_notReadyAscq = 0x01;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> m_attentions;
    std::map<std::uint8_t, Buffer> m_buffers;
    std::vector<Entry> m_tape;
    std::size_t m_position = 0;
    std::uint64_t m_capacity = 64ull << 20;
    bool m_compression = true;
    bool m_compressionCapable = true;
    std::uint8_t m_bufferedMode = 1;
    std::uint32_t m_blockLength = 0;
    bool m_ignoresDbd = false;
    int m_modeSelects = 0;
    std::uint32_t m_remainingMb = 380000, m_maximumMb = 400000;
    bool m_selfTestFails = false;
    std::uint8_t m_loadKey = 0, m_loadAsc = 0, m_loadAscq = 0;
    std::vector<std::uint64_t> m_luns{0};
    std::vector<Bytes> m_diagnosticPages;
    Bytes m_lastSense;
};

} // namespace TapeSim
