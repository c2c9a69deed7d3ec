// The changer command object: every command the library sub-tests send, in the module's one
// request form (a 16276-byte buffer, 32 bytes of sense, up to four tries).
#ifndef TAPE_CHANGER_RONDEL_H
#define TAPE_CHANGER_RONDEL_H

#include "Records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace changer
{

constexpr size_t BUFFER_SIZE = 16276;
constexpr size_t SENSE_SIZE = 32;
constexpr unsigned SHORT_TIMEOUT_MS = 140000;
constexpr unsigned LONG_TIMEOUT_MS = 420000;
constexpr int TRIES = 4;
// Result of a command whose SG_IO request itself failed on the last try.
constexpr int REQUEST_FAILED = 407;

enum class Direction
{
    FromDevice,
    ToDevice
};

// One command and, after Send, what its last try gave.
struct Command
{
    std::vector<uint8_t> cdb;
    Direction direction = Direction::FromDevice;
    bool noData = false; // reserve and release carry no data
    unsigned timeoutMs = SHORT_TIMEOUT_MS;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(BUFFER_SIZE);
    std::array<uint8_t, SENSE_SIZE> sense{};
    int maskedStatus = 0;
    size_t senseLength = 0;
    size_t transferred = 0;
    bool requestFailed = false; // the request failed or the adapter or driver gave up
    bool ioctlFailed = false;   // the driver rejected the request itself
};

// Sends one try; returns 0, the masked status, or REQUEST_FAILED.
int SendOnce(int fd, Command& command);
// Up to `tries` tries while a try fails; returns the last try's result.
int Send(int fd, Command& command, int tries = TRIES);
// Sense key and additional sense code and qualifier of fixed-format sense, -1 when absent.
int SenseKey(const Command& command);
int SenseAsc(const Command& command);
int SenseAscq(const Command& command);

// "/dev/sg%d" opened for reading and writing; negative on failure.
int OpenPort(int sgIndex);

} // namespace changer

class Rondel
{
public:
    int TestUnitReady(int fd, const KELDDev_struct* dev);
    int Reserve_Release(int fd, const KELDDev_struct* dev, bool reserve);
    int ReadRAM(int fd, const KELDDev_struct* dev, uint8_t out[16]);
    int WriteRAM(int fd, const KELDDev_struct* dev, const uint8_t data[16]);
    int InitInventory(int fd, const KELDDev_struct* dev);
    int FindInvenPickers(int fd, const KELDDev_struct* dev, KELDTest_struct* test);
    int FindInvenSlots(int fd, const KELDDev_struct* dev, KELDTest_struct* test, int32_t start,
                       int32_t count);
    int FindInvenDrives(int fd, const KELDDev_struct* dev, KELDTest_struct* test);
    int FindInvenMailboxes(int fd, const KELDDev_struct* dev, KELDTest_struct* test);
    // True when the element is reported full with this volume tag or, for a null tag, empty.
    bool CheckALocation(int fd, const KELDDev_struct* dev, int32_t address, const uint8_t* tag);
    int MoveMedia(int fd, const KELDDev_struct* dev, const KELDElement_struct* source,
                  const KELDElement_struct* destination);
    int AllowMediumRemovalFromDrive(const KELDDev_struct* drive);
    int UnloadTapeFromDrive(const KELDDev_struct* drive);
    // The element inventory into test's lists; published under the module mutex.
    bool LoadElementGlobals(int fd, const KELDDev_struct* dev, KELDTest_struct* test);

    int32_t repeatDepth() const { return m_repeatDepth; }

private:
    // Reads one READ ELEMENT STATUS block into test's lists as elements of `type`.
    int readElements(int fd, changer::Command& command, KELDTest_struct* test, int32_t type,
                     bool limitCount);

    int32_t m_repeatDepth = 0;
};

#endif
