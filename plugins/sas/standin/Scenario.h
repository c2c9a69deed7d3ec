// The simulated storage world of the stand-in vendor library, as read from a scenario file
// (format in README.md next to this file).
#ifndef SAS_STANDIN_SCENARIO_H
#define SAS_STANDIN_SCENARIO_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Standin
{

// Numbers answered one per call; after the last, the last repeats. Empty: the default.
struct Script
{
    std::vector<long> values;
    size_t next = 0;

    long take(long fallback)
    {
        if (values.empty())
            return fallback;
        const long v = values[next < values.size() ? next : values.size() - 1];
        ++next;
        return v;
    }
};

// Statuses per command pair ("1/20").
using StatusScripts = std::map<std::string, Script>;

struct Event
{
    uint32_t code = 0;
    std::string description; // at most 128 bytes are stored; 128 leaves no terminator
};

struct TtyReply
{
    uint32_t count = 0;
    std::string text; // written from byte 8 of the reply; at most 1028 bytes
};

struct Controller
{
    uint32_t id = 0;
    uint16_t subsystemId = 0x1F05;
    bool batteryPresent = true;
    uint8_t bbuAbsentProperty = 0;
    uint8_t healthBits = 0;
    uint16_t fullChargeCapacity = 1000;
    double diagnosticSeconds = 0;
    uint32_t firstSequence = 1;
    std::vector<Event> events;
    std::vector<Event> diagnosticEvents; // appended to the log by every 1/22
    Script newestSequence;               // overrides the log's newest number per 7/0
    Script eventCount;                   // overrides the count written by 7/1
    std::vector<TtyReply> tty;
    size_t ttyNext = 0;
    bool ttyRepeat = false; // after the last reply, the last again (else count 0, no text)
    StatusScripts status;
};

struct Disk
{
    uint32_t ctrlId = 0;
    uint16_t id = 0;
    uint16_t sequenceNumber = 0;
    bool locating = false;
    StatusScripts status;
};

// One scripted answer of a tape device to a SCSI command.
struct TapeAnswer
{
    enum Kind
    {
        Good,
        Check,   // CHECK CONDITION with sense
        Status,  // another SCSI status, no sense
        Library, // the library call itself fails with this status
    };
    Kind kind = Good;
    uint8_t responseCode = 0x70;
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    int status = 0;
};

struct Tape
{
    uint32_t ctrlId = 0;
    uint16_t target = 0;
    std::string vendor = "STANDIN";
    std::string product = "LTO TAPE";
    std::string revision = "A1B2";
    uint8_t mediumType = 0;
    std::map<uint8_t, std::vector<TapeAnswer>> answers; // by operation code
    std::map<uint8_t, size_t> calls;
    std::map<uint8_t, std::vector<uint8_t>> data; // data in, replacing the built reply
    std::map<uint8_t, double> seconds;
    bool loaded = true;
    bool preventRemoval = false;
};

struct Scenario
{
    std::string name;
    StatusScripts libraryStatus; // 0/0
    std::vector<Controller> controllers;
    std::vector<Disk> disks;
    std::vector<Tape> tapes;
};

struct World
{
    std::string directory; // of the scenario file
    std::string journal;   // path
    double timeScale = 1;
    Scenario scenario; // the one in use
};

struct ScenarioError : std::runtime_error
{
    ScenarioError(int line, const std::string& what) : std::runtime_error(what), line(line) {}
    int line;
};

// Reads the text of a scenario file; throws ScenarioError naming the line.
World parseScenario(const std::string& text, const std::string& directory);

} // namespace Standin

#endif
