// What a simulated SCSI logical unit sees of one SG_IO request, and what it answers.
//
// A device only decides the SCSI outcome (status, sense, data); the bus turns that into the
// sg_io_hdr fields exactly as the kernel's generic driver fills them (see Bus.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TapeSim
{

using Bytes = std::vector<std::uint8_t>;

// SCSI status bytes.
constexpr std::uint8_t STATUS_GOOD = 0x00;
constexpr std::uint8_t STATUS_CHECK_CONDITION = 0x02;
constexpr std::uint8_t STATUS_BUSY = 0x08;
constexpr std::uint8_t STATUS_RESERVATION_CONFLICT = 0x18;

// Sense keys.
constexpr std::uint8_t SK_NO_SENSE = 0x0;
constexpr std::uint8_t SK_RECOVERED_ERROR = 0x1;
constexpr std::uint8_t SK_NOT_READY = 0x2;
constexpr std::uint8_t SK_MEDIUM_ERROR = 0x3;
constexpr std::uint8_t SK_HARDWARE_ERROR = 0x4;
constexpr std::uint8_t SK_ILLEGAL_REQUEST = 0x5;
constexpr std::uint8_t SK_UNIT_ATTENTION = 0x6;
constexpr std::uint8_t SK_DATA_PROTECT = 0x7;
constexpr std::uint8_t SK_BLANK_CHECK = 0x8;
constexpr std::uint8_t SK_ABORTED_COMMAND = 0xB;
constexpr std::uint8_t SK_VOLUME_OVERFLOW = 0xD;

// One command as the device receives it.
struct Command
{
    Bytes cdb;
    int direction = 0;        // SG_DXFER_NONE, SG_DXFER_TO_DEV, SG_DXFER_FROM_DEV, ...
    std::uint32_t length = 0; // dxfer_len: the host's buffer for data in or out
    Bytes dataOut;            // the bytes sent, for SG_DXFER_TO_DEV (length bytes)
    std::uint32_t timeoutMs = 0;

    std::uint8_t opcode() const { return cdb.empty() ? 0xFF : cdb[0]; }
};

// The device's answer.
struct Reply
{
    std::uint8_t status = STATUS_GOOD;
    Bytes sense;  // fixed-format sense data; the bus writes it only with CHECK CONDITION
    Bytes dataIn; // data to the host; the bus moves at most `length` bytes of it
    // Bytes of data out the device took; all of them when unset.
    std::optional<std::uint32_t> dataOutTaken;
    std::uint8_t hostStatus = 0;   // DID_* as an adapter would report it (rare)
    std::uint8_t driverStatus = 0; // DRIVER_* besides DRIVER_SENSE, which the bus sets itself
    std::chrono::milliseconds duration{1};
};

class Device
{
public:
    virtual ~Device() = default;
    // Called with one command at a time per node (the bus serialises a node's commands).
    virtual Reply execute(const Command& command) = 0;
    // SG_SCSI_RESET with SG_SCSI_RESET_DEVICE reached the unit.
    virtual void reset() {}
};

// 18-byte fixed-format sense data (response code 0x70) with key, ASC and ASCQ; `flags` go
// into byte 2's upper bits (0x80 filemark, 0x40 end of medium, 0x20 incorrect length) and
// `information` into bytes 3-6 with the valid bit set when given.
Bytes fixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, std::uint8_t flags = 0,
                 std::optional<std::int32_t> information = std::nullopt);

Reply good(Bytes data = {});
Reply checkCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
Reply checkCondition(Bytes sense);
// ILLEGAL REQUEST answers every device gives: invalid operation code (20/00) and invalid
// field in the CDB (24/00).
Reply invalidOpcode();
Reply invalidCdbField();

// Big-endian field helpers for building and reading SCSI data.
void putBe(Bytes& bytes, std::size_t offset, std::uint64_t value, std::size_t width);
std::uint64_t getBe(const Bytes& bytes, std::size_t offset, std::size_t width);
// `text` left-aligned in a field of `width` bytes padded with blanks (INQUIRY style).
void putText(Bytes& bytes, std::size_t offset, const std::string& text, std::size_t width);

} // namespace TapeSim
