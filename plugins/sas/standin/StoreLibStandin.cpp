// The stand-in vendor library: one entry point that answers the plug-ins' commands from the
// scenario file "storelib.scenario" next to the library and journals every call. Built
// twice: libstorelib.so (ProcessLibCommand, ordinary controllers) and, with STANDIN_IR,
// libstorelibir.so (ProcessLibCommandIR, controllers whose id has a top-eight bit set).
#include "Scenario.h"

#include "sas/StoreLib.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#ifdef STANDIN_IR
// The name opens each journal line. Both builds look for the same scenario file and default
// journal name in their own directory, so side by side they share the two files and the prefix
// tells their lines apart.
#define STANDIN_ENTRY ProcessLibCommandIR
#define STANDIN_NAME "ir"
#else
#define STANDIN_ENTRY ProcessLibCommand
#define STANDIN_NAME "sl"
#endif

// Declared ahead of its definition because directoryOfLibrary needs its address. The attribute
// keeps the symbol exported even when the library is built with hidden visibility.
extern "C" __attribute__((visibility("default"))) int STANDIN_ENTRY(SL_LIB_CMD_PARAM_T* p);

namespace Standin
{
namespace
{

// A request the library does not accept (a length or field the callers must fill).
constexpr int kRefused = 0x80FF;
// No disk or tape device at that reference.
constexpr int kNoDevice = 0x800C;

// What one build of the library keeps between calls. The commands change the world in place:
// scripts advance, logs grow, and tapes and disks remember their state until the scenario is
// reloaded.
struct State
{
    std::mutex mutex; // guards everything below; the library is called from any thread
    // Set once a load was tried, whether or not it succeeded.
    bool loaded = false;
    // Whether the file existed at that try, so that its appearing or vanishing counts as a change.
    bool present = false;
    struct stat stat = {}; // of the scenario file as loaded
    std::string directory;
    std::string error; // why no scenario could be read
    // Takes the journal lines while error is set, since the world is then empty and names no
    // journal.
    std::string defaultJournal;
    World world;
};

// A static local is built on the first call, and the language makes that initialisation happen
// once even when several threads arrive together.
State& state()
{
    static State s;
    return s;
}

// The two builds give opposite answers for an id, so each controller in a shared scenario belongs
// to exactly one of them.
bool ownsController(uint32_t ctrlId)
{
#ifdef STANDIN_IR
    return (ctrlId & SL_IR_CTRL_MASK) != 0;
#else
    return (ctrlId & SL_IR_CTRL_MASK) == 0;
#endif
}

std::string directoryOfLibrary()
{
    // dladdr tells which loaded file contains the entry point, so the scenario is found wherever
    // the library is installed and whatever the working directory is.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&STANDIN_ENTRY), &info) == 0 || !info.dli_fname)
        return ".";
    // Symbolic links are resolved, so the directory is that of the real file and not of a link to
    // it. realpath allocates the result with malloc, hence free as the deleter; if it fails, the
    // name from the loader is used.
    std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
    std::string path = real ? real.get() : info.dli_fname;
    const size_t slash = path.rfind('/');
    // For a library in the root directory the slash is at 0, and cutting there would leave an
    // empty path.
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Reads the scenario at the first call and again whenever the file was replaced or changed
// (a new scenario starts from its beginning: counters, logs and drive states).
void loadLocked(State& s)
{
    if (s.directory.empty())
    {
        s.directory = directoryOfLibrary();
        s.defaultJournal = s.directory + "/storelib.journal";
    }
    const std::string file = s.directory + "/storelib.scenario";
    struct stat st = {};
    const bool present = ::stat(file.c_str(), &st) == 0;
    // Inode and device reveal a file replaced by renaming, size and modification time one edited
    // in place. A file missing both times counts as unchanged, so its absence is reported once and
    // not at each call.
    if (s.loaded && present == s.present &&
        (!present || (st.st_ino == s.stat.st_ino && st.st_dev == s.stat.st_dev &&
                      st.st_size == s.stat.st_size && st.st_mtim.tv_sec == s.stat.st_mtim.tv_sec &&
                      st.st_mtim.tv_nsec == s.stat.st_mtim.tv_nsec)))
        return;
    // Recorded before the file is read, so a scenario with an error is not parsed again until the
    // file changes; its error answers the calls in between.
    s.loaded = true;
    s.present = present;
    s.stat = st;
    s.error.clear();
    // Dropping the old world first means that a failed load leaves an empty one, not the settings
    // of the previous file.
    s.world = World();
    std::ifstream in(file, std::ios::binary);
    if (!present || !in)
    {
        s.error = "cannot read " + file;
    }
    else
    {
        std::stringstream text;
        text << in.rdbuf();
        try
        {
            // The assignment happens only if the parse returns, so a half-read scenario cannot
            // take effect.
            s.world = parseScenario(text.str(), s.directory);
        }
        catch (const ScenarioError& e)
        {
            s.error = file + ":" + std::to_string(e.line) + ": " + e.what();
        }
    }
    // Reached only after a fresh load, so each failure is printed once, while the refused calls
    // repeat it in the journal.
    if (!s.error.empty())
        std::fprintf(stderr, "storelib stand-in: %s\n", s.error.c_str());
}

// Two upper-case digits per byte in memory order, without separators: the bytes 12 and 0A give
// 120A.
std::string hex(const uint8_t* b, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i)
    {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string hex32(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

// Opens and closes the file on each call, so the journal may be moved or deleted between calls. If
// it can't be opened the line is dropped, and the status returned to the caller is not affected.
void appendJournal(const std::string& path, const std::string& line)
{
    // O_APPEND puts each write at the current end of the file, which matters when another process
    // or the other build writes to it too.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string l = line + "\n";
    size_t done = 0;
    // write may take only part of the line, so the rest is offered again from done onwards.
    while (done < l.size())
    {
        const ssize_t n = write(fd, l.data() + done, l.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void waitSimulated(const World& w, double seconds)
{
    if (seconds <= 0)
        return;
    // With a timeScale of 10, 60 simulated seconds take 6. The parser guarantees a factor above 0.
    // The state's mutex is held during the sleep, so other threads calling this library wait as
    // well.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / w.timeScale));
}

bool allZero(const uint8_t* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// One call being answered: what the journal line says about the request and the answer.
struct Call
{
    // The caller's record; not owned, and used only while the call lasts.
    SL_LIB_CMD_PARAM_T* p;
    std::string request;
    std::string answer;
    std::string refusal;

    // Returns the status so that a check can record the reason and leave in one statement.
    int refuse(const std::string& why)
    {
        refusal = why;
        return kRefused;
    }
};

uint32_t word(const uint8_t* b)
{
    uint32_t v;
    // Copied because a byte array need not be aligned for a 32-bit read. The value comes out in
    // the machine's own byte order.
    std::memcpy(&v, b, 4);
    return v;
}

std::string number(uint32_t v)
{
    return std::to_string(v);
}

// The controller of this library with that id, or null.
Controller* controllerFor(Scenario& sc, uint32_t id)
{
    // A controller listed in the file but belonging to the other build is treated as unknown here.
    if (!ownsController(id))
        return nullptr;
    for (Controller& c : sc.controllers)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Checks the data size and buffer of a fixed-size reply.
bool checkBuffer(Call& call, size_t expected, int& status)
{
    // The size must match exactly; a larger buffer is refused too. On false, status holds what the
    // caller has to return; on true it is left alone, and the other check functions do the same.
    if (call.p->dataSize != expected)
    {
        status = call.refuse("data size " + number(call.p->dataSize) + ", expected " +
                             number(static_cast<uint32_t>(expected)));
        return false;
    }
    if (!call.p->pData)
    {
        status = call.refuse("no data buffer");
        return false;
    }
    return true;
}

bool checkRefZero(Call& call, int& status)
{
    if (!allZero(call.p->deviceRef, 8))
    {
        status = call.refuse("device reference not zero");
        return false;
    }
    return true;
}

bool checkParamZero(Call& call, int& status)
{
    if (!allZero(call.p->cmdParam, 4))
    {
        status = call.refuse("command parameter not zero");
        return false;
    }
    return true;
}

int initLibrary(World& w, Call& call)
{
    int status = 0;
    // The request is checked before the script is consulted, so a refused call does not use up a
    // scripted status.
    if (!checkRefZero(call, status) || !checkBuffer(call, sizeof(SL_CTRL_LIST_T), status))
        return status;
    // operator[] creates an empty Script for a pair the scenario does not mention, and taking from
    // that gives the fallback 0, which is success.
    status = static_cast<int>(w.scenario.libraryStatus["0/0"].take(0));
    if (status != 0)
        return status;
    SL_CTRL_LIST_T list{};
    // Lists at most 16 controllers in file order; later ones are left out of the list but can
    // still be addressed by id.
    for (const Controller& c : w.scenario.controllers)
        if (ownsController(c.id) && list.count < 16)
            list.ctrlId[list.count++] = c.id;
    std::memcpy(call.p->pData, &list, sizeof list);
    call.answer = "count=" + number(list.count);
    return 0;
}

uint32_t newestSequence(Controller& c)
{
    // With a first sequence of 100 and three events the newest is 102. An empty log gives 99, one
    // below the oldest.
    const uint32_t logged = c.firstSequence + static_cast<uint32_t>(c.events.size()) - 1;
    // Advances the script by one, so this should run once per answered command.
    return static_cast<uint32_t>(c.newestSequence.take(static_cast<long>(logged)));
}

// Each branch handles one command in the same order: check the request, take the scripted status,
// build the reply. A non-zero scripted status returns before the caller's buffer is written,
// except for the diagnostic, which takes its status last.
int controllerCommand(World& w, Call& call, Controller& c)
{
    SL_LIB_CMD_PARAM_T* p = call.p;
    // Both numbers in decimal, the form in which the parser stores the keys of the status scripts.
    const std::string key = number(p->cmdType) + "/" + number(p->cmd);
    int status = 0;
    // Each use moves the script forward, so a branch calls it once and keeps the result.
    auto scripted = [&]() { return static_cast<int>(c.status[key].take(0)); };

    if (p->cmdType == SL_CMD_TYPE_CTRL && p->cmd == SL_GET_CTRL_INFO)
    {
        if (!checkRefZero(call, status) || !checkParamZero(call, status) ||
            !checkBuffer(call, sizeof(MR_CTRL_INFO), status))
            return status;
        if ((status = scripted()) != 0)
            return status;
        // The reply is zeroed and then copied whole, so fields not set here reach the caller as 0
        // and not as leftovers of its buffer.
        MR_CTRL_INFO info{};
        info.pciVendorId = 0x1000;
        info.pciDeviceId = 0x0060;
        info.pciSubVendorId = 0x1028;
        info.pciSubDeviceId = c.subsystemId;
        info.hwPresent = c.batteryPresent ? MR_HW_BBU_PRESENT : 0;
        std::memcpy(p->pData, &info, sizeof info);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_CTRL && p->cmd == SL_GET_CTRL_PROPERTIES)
    {
        if (!checkRefZero(call, status) || !checkParamZero(call, status) ||
            !checkBuffer(call, sizeof(MR_CTRL_PROP), status))
            return status;
        if ((status = scripted()) != 0)
            return status;
        MR_CTRL_PROP prop{};
        prop.bbuAbsent = c.bbuAbsentProperty;
        std::memcpy(p->pData, &prop, sizeof prop);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_CTRL && p->cmd == SL_GET_CTRL_HEALTH)
    {
        if (!checkRefZero(call, status) || !checkParamZero(call, status) ||
            !checkBuffer(call, sizeof(MR_CTRL_HEALTH), status))
            return status;
        if ((status = scripted()) != 0)
            return status;
        MR_CTRL_HEALTH health{};
        // Passes on the bits collected by the VoltageLow and TemperatureHigh keys unchanged.
        health.bbuState = c.healthBits;
        std::memcpy(p->pData, &health, sizeof health);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_BBU && p->cmd == SL_GET_BBU_CAPACITY_INFO)
    {
        if (!checkRefZero(call, status) || !checkParamZero(call, status) ||
            !checkBuffer(call, sizeof(MR_BBU_CAPACITY_INFO), status))
            return status;
        if ((status = scripted()) != 0)
            return status;
        MR_BBU_CAPACITY_INFO cap{};
        cap.fullChargeCapacity = c.fullChargeCapacity;
        cap.remainingCapacity = c.fullChargeCapacity;
        cap.relativeStateOfCharge = 100;
        cap.absoluteStateOfCharge = 100;
        std::memcpy(p->pData, &cap, sizeof cap);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_CTRL && p->cmd == SL_RUN_CTRL_DIAGNOSTIC)
    {
        // The diagnostic returns no data; what it found is read afterwards from the event log.
        if (p->dataSize != 0)
            return call.refuse("data size " + number(p->dataSize) + ", expected 0");
        if (word(p->cmdParam) != SL_CTRL_DIAGNOSTIC_PARAM)
            return call.refuse("command parameter " + number(word(p->cmdParam)) + ", expected 20");
        waitSimulated(w, c.diagnosticSeconds);
        // The events are added after the wait and before the status is taken, so even a run
        // scripted to fail leaves them in the log. They add up: with two diagnostic events, a log
        // of three grows to five and then to seven.
        for (const Event& e : c.diagnosticEvents)
            c.events.push_back(e);
        call.answer = "events=" + number(static_cast<uint32_t>(c.events.size()));
        return scripted();
    }
    if (p->cmdType == SL_CMD_TYPE_EVENT && p->cmd == SL_GET_EVENT_SEQUENCE_INFO)
    {
        if (!checkParamZero(call, status) || !checkBuffer(call, sizeof(MR_EVT_LOG_INFO), status))
            return status;
        if ((status = scripted()) != 0)
            return status;
        MR_EVT_LOG_INFO info{};
        // Can be scripted independently of the events held, whereas the oldest number is the
        // scenario's first sequence.
        info.newestSeqNum = newestSequence(c);
        info.oldestSeqNum = c.firstSequence;
        std::memcpy(p->pData, &info, sizeof info);
        call.answer = "newest=" + number(info.newestSeqNum);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_EVENT && p->cmd == SL_GET_EVENTS)
    {
        if (!checkRefZero(call, status))
            return status;
        if (std::memcmp(p->cmdParam, MR_EVT_LIST_PARAM, 4) != 0)
            return call.refuse("command parameter " + hex(p->cmdParam, 4) + ", expected FFFF0000");
        // The size has to be 0 although a buffer is passed: the capacity is given by the count in
        // the list header. The caller must have room for that many entries behind the header.
        if (p->dataSize != 0)
            return call.refuse("data size " + number(p->dataSize) + ", expected 0");
        if (!p->pData)
            return call.refuse("no event list");
        auto* list = static_cast<MR_EVT_LIST*>(p->pData);
        // Read first, because the same field is overwritten with the answer below.
        const uint32_t asked = list->count;
        call.request = "asked=" + number(asked);
        if ((status = scripted()) != 0)
            return status;
        // Of five events with two asked for, n is 2 and the loop takes indices 3 and 4. With a
        // first sequence of 100 these are numbers 103 and 104.
        const size_t n = std::min<size_t>(asked, c.events.size());
        // The newest n events, oldest first.
        auto* entries = reinterpret_cast<uint8_t*>(p->pData) + MR_EVT_LIST_HEADER_SIZE;
        for (size_t i = 0; i < n; ++i)
        {
            const size_t index = c.events.size() - n + i;
            MR_EVT_DETAIL d{};
            d.seqNum = c.firstSequence + static_cast<uint32_t>(index);
            d.code = c.events[index].code;
            // A description longer than the field is cut, and the rest of a shorter one stays zero
            // from the initialiser.
            std::memcpy(d.description, c.events[index].description.data(),
                        std::min(sizeof d.description, c.events[index].description.size()));
            // Copied as bytes, since the entries start behind the list header and need not be
            // aligned for the struct.
            std::memcpy(entries + i * sizeof d, &d, sizeof d);
        }
        // A scripted count replaces n only in the header, so it can differ from the number of
        // entries written.
        list->count = static_cast<uint32_t>(c.eventCount.take(static_cast<long>(n)));
        call.answer = "count=" + number(list->count);
        return 0;
    }
    if (p->cmdType == SL_CMD_TYPE_PASSTHRU && p->cmd == SL_DCMD_PASSTHRU)
    {
        if (!checkParamZero(call, status) || !checkBuffer(call, sizeof(SL_DCMD_FRAME_T), status))
            return status;
        // The frame is a description of the request; the reply goes to the separate buffer its
        // pReply names, and the frame itself is not written back.
        SL_DCMD_FRAME_T frame;
        std::memcpy(&frame, p->pData, sizeof frame);
        // The offset is only journaled. Replies are handed out in file order, whatever offset was
        // asked for.
        call.request = "offset=" + number(frame.readOffset);
        if (frame.replySize != sizeof(MR_TTY_LOG_REPLY))
            return call.refuse("reply size " + number(frame.replySize) + ", expected 1036");
        if (frame.opcode != MR_DCMD_CTRL_TTY_LOG_READ)
            return call.refuse("frame opcode " + hex(reinterpret_cast<uint8_t*>(&frame.opcode), 4));
        if (frame.flags != MR_DCMD_FRAME_FLAGS || !allZero(frame.reserved0, 4) ||
            !allZero(frame.reserved1, 3) || !allZero(frame.reserved2, 8))
            return call.refuse("frame bytes 8-27 not as sent by the callers");
        if (!frame.pReply)
            return call.refuse("no reply buffer");
        // Taken before a reply is chosen, so a scripted failure does not use one up and the next
        // call still gets it.
        if ((status = scripted()) != 0)
            return status;
        TtyReply reply;
        // With two replies given, the third call gets the second again if TtyRepeat is on, and
        // otherwise a count of 0 with no text.
        if (c.ttyNext < c.tty.size())
            reply = c.tty[c.ttyNext++];
        else if (c.ttyRepeat && !c.tty.empty())
            reply = c.tty.back();
        auto* r = static_cast<MR_TTY_LOG_REPLY*>(frame.pReply);
        // The count comes from the scenario and not from the text's length, so the two may
        // disagree. Bytes behind the text keep what the caller had there.
        r->count = reply.count;
        std::memcpy(r->text, reply.text.data(), reply.text.size());
        call.answer = "count=" + number(reply.count);
        return 0;
    }
    // dispatch passes on only the pairs handled above, so this is reached only if its list and
    // these branches no longer match.
    return call.refuse("unknown command");
}

// The pointer leads into the scenario's vector, so changes made through it last until the next
// reload.
Disk* diskFor(Scenario& sc, uint32_t ctrlId, uint16_t id)
{
    for (Disk& d : sc.disks)
        if (d.ctrlId == ctrlId && d.id == id)
            return &d;
    return nullptr;
}

int diskCommand(Call& call, Disk* d)
{
    SL_LIB_CMD_PARAM_T* p = call.p;
    int status = 0;
    // The locate commands must bring a buffer of this size as well, although only the info command
    // writes to it.
    if (!checkParamZero(call, status) || !checkBuffer(call, sizeof(MR_PD_INFO), status))
        return status;
    if (!d)
        return kNoDevice;
    const std::string key = number(p->cmdType) + "/" + number(p->cmd);
    if (p->cmd == SL_GET_PD_INFO)
    {
        if ((status = static_cast<int>(d->status[key].take(0))) != 0)
            return status;
        MR_PD_INFO info{};
        info.deviceId = d->id;
        info.seqNum = d->sequenceNumber;
        std::memcpy(p->pData, &info, sizeof info);
        call.answer = "seq=" + number(d->sequenceNumber);
        return 0;
    }
    if (p->cmd != SL_PD_LOCATE_START && p->cmd != SL_PD_LOCATE_STOP)
        return call.refuse("unknown command");
    uint16_t seq;
    // Bytes 0 and 1 of the reference are the device id, bytes 2 and 3 the sequence number. A
    // locate command must carry the disk's current number, which the info command returns.
    std::memcpy(&seq, p->deviceRef + 2, 2);
    if (seq != d->sequenceNumber)
        return call.refuse("sequence number " + number(seq) + ", expected " +
                           number(d->sequenceNumber));
    if ((status = static_cast<int>(d->status[key].take(0))) != 0)
        return status;
    // Reached only after a scripted status of 0, so a failed command leaves the locate state as it
    // was.
    d->locating = p->cmd == SL_PD_LOCATE_START;
    call.answer = d->locating ? "locate=on" : "locate=off";
    return 0;
}

Tape* tapeFor(Scenario& sc, uint32_t ctrlId, uint16_t target)
{
    for (Tape& t : sc.tapes)
        if (t.ctrlId == ctrlId && t.target == target)
            return &t;
    return nullptr;
}

void putText(uint8_t* at, size_t width, const std::string& text)
{
    // INQUIRY text fields have a fixed width, are padded with blanks and carry no terminator:
    // STANDIN in eight bytes ends in one blank, and longer text is cut.
    std::memset(at, ' ', width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

void setSense(SL_SCSI_PASSTHRU_T& h, const TapeAnswer& a)
{
    // Uses the fixed sense layout of SCSI whatever the response code is: key in byte 2, additional
    // codes in bytes 12 and 13. Byte 7 counts the bytes that follow it, hence the size minus 8.
    std::memset(h.sense, 0, sizeof h.sense);
    h.sense[0] = a.responseCode;
    h.sense[2] = a.key;
    h.sense[7] = SL_SENSE_SIZE - 8;
    h.sense[12] = a.asc;
    h.sense[13] = a.ascq;
}

// Builds the same kind of answer a scenario's check entry gives, so scripted and built-in errors
// share the path below.
TapeAnswer checkAnswer(uint8_t key, uint8_t asc, uint8_t ascq)
{
    TapeAnswer a;
    a.kind = TapeAnswer::Check;
    a.status = SL_SCSI_CHECK_CONDITION;
    a.key = key;
    a.asc = asc;
    a.ascq = ascq;
    return a;
}

// 6/0 to a tape device: the command's effect, scripted answers first.
int tapeCommand(World& w, Call& call, Tape& t, SL_SCSI_PASSTHRU_T& h, uint8_t* data)
{
    const uint8_t op = h.cdb[0];
    const bool dataIn = h.direction == SL_DIR_IN || h.direction == SL_DIR_BOTH;
    const bool dataOut = h.direction == SL_DIR_OUT || h.direction == SL_DIR_BOTH;
    std::vector<uint8_t> reply;

    // Checks the request before anything changes, so a refused command neither advances the answer
    // script nor waits.
    switch (op)
    {
    case 0x12: // INQUIRY
    case 0x1A: // MODE SENSE(6)
        if (!dataIn)
            return call.refuse("data-in command sent with direction " + number(h.direction));
        // Byte 4 of these commands tells the drive how much it may send, so a value above the
        // buffer's length would ask for more than fits.
        if (h.cdb[4] > h.dataLength)
            return call.refuse("allocation length " + number(h.cdb[4]) + " over data length " +
                               number(h.dataLength));
        break;
    case 0x1D: // SEND DIAGNOSTIC
    {
        // The length is big-endian in bytes 3 and 4: 01 and 04 mean 260.
        const uint32_t length = (static_cast<uint32_t>(h.cdb[3]) << 8) | h.cdb[4];
        if (length > 0 && !dataOut)
            return call.refuse("parameter list sent with direction " + number(h.direction));
        if (length > h.dataLength)
            return call.refuse("parameter list length " + number(length) + " over data length " +
                               number(h.dataLength));
        // Reads from the caller's buffer; the check just above keeps length within the data that
        // passThrough has verified.
        call.request += " out=" + hex(data, length);
        break;
    }
    default:
        break;
    }

    TapeAnswer a;
    auto scripted = t.answers.find(op);
    // Counts accepted commands per operation code, so each code steps through its own answers.
    const size_t n = t.calls[op]++;
    bool fromScript = scripted != t.answers.end();
    // With two answers, calls 0, 1 and 2 take entries 0, 1 and 1. The parser rejects empty lists,
    // so size() - 1 can't wrap.
    if (fromScript)
        a = scripted->second[std::min(n, scripted->second.size() - 1)];
    // The delay applies to errors as well as to good answers.
    waitSimulated(w, t.seconds.count(op) ? t.seconds[op] : 0);

    // A scripted answer replaces this step entirely, so a script can report good even with no tape
    // loaded.
    if (!fromScript)
    {
        // The drive's own answer from its state.
        switch (op)
        {
        case 0x00: // TEST UNIT READY
        case 0x01: // REWIND
            // Sense 2/3A/00 is the SCSI code for not ready, medium not present.
            if (!t.loaded)
                a = checkAnswer(2, 0x3A, 0x00);
            break;
        case 0x1B: // LOAD/UNLOAD
            // Bit 0 of byte 4 asks for a load; when it is clear the command is an unload, which
            // fails with 5/53/02, medium removal prevented, while the lock is on.
            if (!(h.cdb[4] & 1) && t.preventRemoval)
                a = checkAnswer(5, 0x53, 0x02);
            break;
        case 0x1D:
            if (!t.loaded)
                a = checkAnswer(2, 0x3A, 0x00);
            break;
        case 0x12:
        case 0x1A:
        case 0x1E: // PREVENT/ALLOW MEDIUM REMOVAL
            break;
        default:
            // Sense 5/20/00 means an invalid operation code. For such a code, scripted Data takes
            // effect only together with an Answer that is good, because this error returns before
            // the data is copied.
            a = checkAnswer(5, 0x20, 0x00);
            break;
        }
    }

    // Here the call itself fails, so the caller sees the error in the return value and the SCSI
    // status stays 0. For the next two kinds the call succeeds and the error is in the header.
    if (a.kind == TapeAnswer::Library)
    {
        call.answer = "library";
        return a.status;
    }
    if (a.kind == TapeAnswer::Check)
    {
        h.scsiStatus = SL_SCSI_CHECK_CONDITION;
        setSense(h, a);
        call.answer = "scsi=2 sense=" + hex(&a.responseCode, 1) + "/" + hex(&a.key, 1) + "/" +
                      hex(&a.asc, 1) + "/" + hex(&a.ascq, 1);
        return 0;
    }
    if (a.kind == TapeAnswer::Status)
    {
        h.scsiStatus = static_cast<uint8_t>(a.status);
        call.answer = "scsi=" + number(h.scsiStatus);
        return 0;
    }

    // Only a good answer gets this far, so a failed load, unload or lock command leaves the
    // drive's state unchanged.
    switch (op)
    {
    case 0x1B:
        t.loaded = (h.cdb[4] & 1) != 0;
        break;
    case 0x1E:
        t.preventRemoval = (h.cdb[4] & 1) != 0;
        break;
    case 0x12:
        reply.assign(36, 0);
        reply[0] = 0x01; // sequential-access device
        reply[1] = 0x80; // removable medium
        reply[2] = 0x05;
        reply[3] = 0x02;
        // The additional length counts the bytes after byte 4, so a 36-byte reply has 31.
        reply[4] = 31;
        putText(&reply[8], 8, t.vendor);
        putText(&reply[16], 16, t.product);
        putText(&reply[32], 4, t.revision);
        break;
    case 0x1A:
        reply.assign(4, 0);
        // Counts the bytes after itself, three of the four.
        reply[0] = 3; // mode data length
        reply[1] = t.mediumType;
        break;
    default:
        break;
    }
    auto given = t.data.find(op);
    // Scripted data replaces the built reply as a whole; the two are not merged.
    if (given != t.data.end())
        reply = given->second;
    if (dataIn && !reply.empty())
    {
        // The shortest of the limits wins: a 36-byte INQUIRY reply with an allocation length of 5
        // copies five bytes, even into a larger buffer.
        size_t length = std::min<size_t>(reply.size(), h.dataLength);
        if (op == 0x12 || op == 0x1A)
            length = std::min<size_t>(length, h.cdb[4]);
        std::memcpy(data, reply.data(), length);
    }
    h.scsiStatus = SL_SCSI_GOOD;
    call.answer = "scsi=0";
    return 0;
}

int passThrough(World& w, Call& call)
{
    SL_LIB_CMD_PARAM_T* p = call.p;
    int status = 0;
    if (!checkParamZero(call, status))
        return status;
    // The header must be complete before it is copied out; the exact size is checked further down,
    // once the data length is known.
    if (p->dataSize < sizeof(SL_SCSI_PASSTHRU_T) || !p->pData)
        return call.refuse("data size " + number(p->dataSize) + " below the 64-byte header");
    SL_SCSI_PASSTHRU_T h;
    // Works on a copy, so that only the status and sense are written back and the rest of the
    // caller's header stays as sent.
    std::memcpy(&h, p->pData, sizeof h);
    uint16_t refTarget;
    std::memcpy(&refTarget, p->deviceRef, 2);
    // Set before the field checks, so the journal shows the contents of a refused request too. The
    // CDB length is not yet checked here, hence the limit to the array's size.
    call.request = "target=" + number(h.targetId) + " dir=" + number(h.direction) +
                   " timeout=" + number(h.timeout) +
                   " cdb=" + hex(h.cdb, std::min<size_t>(h.cdbLength, sizeof h.cdb)) +
                   " len=" + number(h.dataLength);
    if (h.cdbLength == 0 || h.cdbLength > SL_MAX_CDB_LENGTH)
        return call.refuse("CDB length " + number(h.cdbLength));
    // The buffer is the 64-byte header, the data and one more byte: 36 bytes of data need 101. The
    // sum is made in 64 bits so that a huge data length can't wrap round to a matching size.
    if (static_cast<uint64_t>(h.dataLength) + sizeof h + 1 != p->dataSize)
        return call.refuse("data size " + number(p->dataSize) + ", expected 64 + " +
                           number(h.dataLength) + " + 1");
    if (h.lun1 != 1 || h.lun0 != 0 || !allZero(h.reserved0, 3))
        return call.refuse("header bytes 2-7 not 1, 0, direction, 0");
    if (h.direction > SL_DIR_BOTH)
        return call.refuse("direction " + number(h.direction));
    // The target is given twice, in the reference and in the header, and both must agree.
    if (!allZero(p->deviceRef + 2, 6) || refTarget != h.targetId)
        return call.refuse("device reference is not the target and zeros");
    // The caller has to clear these before the call, which keeps old values from being mistaken
    // for the answer.
    if (!allZero(h.sense, sizeof h.sense) || h.scsiStatus != 0)
        return call.refuse("status and sense not cleared");
    Controller* c = controllerFor(w.scenario, p->ctrlId);
    if (!c)
        return SL_ERR_INVALID_CTRL;
    Tape* t = tapeFor(w.scenario, p->ctrlId, h.targetId);
    if (!t)
        return kNoDevice;
    // Points behind the header in the caller's own buffer, so data read from the tape lands there
    // directly.
    auto* data = static_cast<uint8_t*>(p->pData) + sizeof h;
    status = tapeCommand(w, call, *t, h, data);
    // Status and sense go back into the caller's header.
    std::memcpy(static_cast<uint8_t*>(p->pData) + offsetof(SL_SCSI_PASSTHRU_T, scsiStatus),
                &h.scsiStatus, 1);
    // Done whatever tapeCommand returned; where it set nothing, the copy still holds the zeros
    // checked above.
    std::memcpy(static_cast<uint8_t*>(p->pData) + offsetof(SL_SCSI_PASSTHRU_T, sense), h.sense,
                sizeof h.sense);
    return status;
}

int dispatch(World& w, Call& call)
{
    SL_LIB_CMD_PARAM_T* p = call.p;
    if (!allZero(p->reserved0, 2) || !allZero(p->reserved1, 8))
        return call.refuse("reserved record bytes not zero");
    // These two come before the controller lookup: initialisation addresses no controller, and
    // passThrough looks it up itself after checking its header.
    if (p->cmdType == SL_CMD_TYPE_SYSTEM && p->cmd == SL_INIT_LIB)
        return initLibrary(w, call);
    if (p->cmdType == SL_CMD_TYPE_PASSTHRU && p->cmd == SL_SCSI_PASSTHRU)
        return passThrough(w, call);
    // Tested before the controller, so an unknown command is refused as such even for a controller
    // that does not exist. A new command needs an entry here and a branch in the function that
    // answers it.
    const bool known =
        (p->cmdType == SL_CMD_TYPE_CTRL &&
         (p->cmd == SL_GET_CTRL_INFO || p->cmd == SL_GET_CTRL_PROPERTIES ||
          p->cmd == SL_GET_CTRL_HEALTH || p->cmd == SL_RUN_CTRL_DIAGNOSTIC)) ||
        (p->cmdType == SL_CMD_TYPE_BBU && p->cmd == SL_GET_BBU_CAPACITY_INFO) ||
        (p->cmdType == SL_CMD_TYPE_EVENT &&
         (p->cmd == SL_GET_EVENT_SEQUENCE_INFO || p->cmd == SL_GET_EVENTS)) ||
        (p->cmdType == SL_CMD_TYPE_PASSTHRU && p->cmd == SL_DCMD_PASSTHRU) ||
        (p->cmdType == SL_CMD_TYPE_PD &&
         (p->cmd == SL_GET_PD_INFO || p->cmd == SL_PD_LOCATE_START || p->cmd == SL_PD_LOCATE_STOP));
    if (!known)
        return call.refuse("unknown command");
    Controller* c = controllerFor(w.scenario, p->ctrlId);
    if (!c)
        return SL_ERR_INVALID_CTRL;
    // Disk commands are split off here because their status scripts belong to the disk and not to
    // its controller.
    if (p->cmdType == SL_CMD_TYPE_PD)
    {
        uint16_t id;
        std::memcpy(&id, p->deviceRef, 2);
        return diskCommand(call, diskFor(w.scenario, p->ctrlId, id));
    }
    return controllerCommand(w, call, *c);
}

// Answers one call and journals it; the caller must hold the state's mutex. The file is checked
// for changes first, so a new scenario takes effect at the next call without restarting the
// process. Since the line is written before the lock is released, this build's journal lines are
// in the order in which its calls were answered.
int processLocked(State& s, SL_LIB_CMD_PARAM_T* p)
{
    loadLocked(s);
    const std::string journal = s.error.empty() ? s.world.journal : s.defaultJournal;
    if (!p)
    {
        // A null record has no fields to print, so it gets a line of its own.
        appendJournal(journal,
                      std::string(STANDIN_NAME) + " null record -> " + std::to_string(kRefused));
        return kRefused;
    }
    Call call{p, "", "", ""};
    // Built before the command runs, so it shows the record as the caller sent it.
    std::string head = std::string(STANDIN_NAME) + " " + number(p->cmdType) + "/" + number(p->cmd) +
                       " ctrl=" + hex32(p->ctrlId) + " ref=" + hex(p->deviceRef, 8) +
                       " param=" + hex(p->cmdParam, 4) + " size=" + number(p->dataSize);
    int status;
    // With an unreadable scenario each call is refused, and the reason goes into the journal.
    if (!s.error.empty())
        status = call.refuse("no scenario: " + s.error);
    else
        status = dispatch(s.world, call);
    std::string line = head;
    if (!call.request.empty())
        line += " " + call.request;
    line += " -> " + std::to_string(status);
    // A refusal takes the place of the answer. A line without either still carries the numeric
    // status, as with a scripted failure.
    if (!call.refusal.empty())
        line += " refused: " + call.refusal;
    else if (!call.answer.empty())
        line += " " + call.answer;
    appendJournal(journal, line);
    return status;
}

} // namespace
} // namespace Standin

extern "C" int STANDIN_ENTRY(SL_LIB_CMD_PARAM_T* p)
{
    try
    {
        Standin::State& s = Standin::state();
        std::lock_guard<std::mutex> guard(s.mutex);
        return Standin::processLocked(s, p);
    }
    catch (...)
    {
        // The caller uses a C interface, and an exception must not cross it. One that ends up
        // here, such as a failed allocation, becomes an ordinary refusal, and the guard has
        // already released the mutex.
        return Standin::kRefused;
    }
}
