// The simulated machine that TapePlatform::os() answers with in programs linked with
// libtape_sim: generic-driver nodes with SCSI addresses and types, the devices behind them,
// a small file tree for /sys, /proc, /dev and the mount tables, per-command fault
// injection, a command log and a virtual clock.
//
// SG_IO is answered the way the kernel's sg driver fills sg_io_hdr:
//   status        the SCSI status byte; masked_status = (status >> 1) & 0x7F
//   host_status   DID_* (0 unless a fault or the device says otherwise; DID_TIME_OUT when
//                 the command outlasts its time-out)
//   driver_status DRIVER_SENSE (0x08) with CHECK CONDITION, plus what a fault adds
//   sb_len_wr     with CHECK CONDITION: min(8 + sense[7], mx_sb_len, 96), else 0
//   resid         dxfer_len less the bytes that moved
//   info          SG_INFO_CHECK when masked_status, host_status or driver_status is not 0
//   duration      milliseconds the command took (virtual)
// A request the driver refuses returns -1 with errno (ENOSYS for an interface id other than
// 'S', EMSGSIZE for a CDB length outside 6..16, EFAULT for a missing buffer, EINVAL for a
// data phase with an unknown direction) and leaves the header alone.
//
// Time is virtual: it advances only by sleeps and by command durations, so tests wait no
// real time.  Each sleep also yields a small real pause (the time scale) so that other
// threads get to run.
#pragma once

#include "tapeplatform/Os.h"
#include "tapesim/Device.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace TapeSim
{

struct ScsiAddress
{
    int host = 0;
    int channel = 0;
    int id = 0;
    int lun = 0;
};

enum class NodeKind
{
    Generic, // /dev/sgN: SG_GET_VERSION_NUM, SG_GET_SCSI_ID, SG_IO, SG_SCSI_RESET, GET_IDLUN
    Disk,    // /dev/sdX: SCSI_IOCTL_GET_IDLUN only
};

struct NodeSpec
{
    std::string path; // "/dev/sg3"
    NodeKind kind = NodeKind::Generic;
    ScsiAddress address;
    std::uint8_t scsiType = 0x01; // peripheral device type that SG_GET_SCSI_ID reports
    std::shared_ptr<Device> device;
    int sgVersion = 30536;               // SG_GET_VERSION_NUM
    int openErrno = 0;                   // every open fails with this errno when not 0
    std::uint32_t major = 21, minor = 0; // st_rdev of the node
};

// Changes one command's outcome.  A fault matches by operation code and node; it lets
// `skip` matching commands pass, then hits the next `times` ones (-1: all).
struct Fault
{
    int opcode = -1;  // -1: any command
    std::string node; // empty: any node
    int skip = 0;
    int times = 1;

    int requestErrno = 0; // the SG_IO request itself fails (-1, errno); nothing reaches the device
    std::optional<std::uint8_t> status; // answer with this status instead of the device
    std::optional<Bytes> sense;         // ... and this sense (implies CHECK CONDITION if no status)
    std::optional<std::uint8_t> hostStatus;
    std::optional<std::uint8_t> driverStatus;
    std::optional<std::uint32_t> transfer; // short transfer: at most this many data bytes move
    std::chrono::milliseconds delay{0};    // extra time; beyond the time-out: DID_TIME_OUT
    // With status, sense, host or driver status given, the device does not see the command
    // unless this is true (then the device runs and only the named fields are replaced).
    bool deviceExecutes = false;
};

// One SG_IO request as the bus received it, and what it answered.
struct LoggedCommand
{
    std::string node;
    Bytes cdb;
    int direction = 0;
    std::uint32_t length = 0; // dxfer_len
    std::uint8_t maxSense = 0;
    std::uint32_t timeoutMs = 0;
    Bytes dataOut;
    int result = 0; // the ioctl's return value
    int error = 0;  // its errno when it failed
    std::uint8_t status = 0, hostStatus = 0, driverStatus = 0;
    std::int32_t resid = 0;
    std::uint8_t senseWritten = 0;
    bool faulted = false;

    std::uint8_t opcode() const { return cdb.empty() ? 0xFF : cdb[0]; }
};

struct LoggedOpen
{
    std::string path;
    TapePlatform::OpenMode mode;
    int fd; // -1 when it failed
    int error;
};

struct LoggedRequest
{
    std::string path;
    std::string text;
    bool accepted;
};

class Bus final : public TapePlatform::Os
{
public:
    Bus();
    ~Bus() override;

    // Back to an empty machine: no nodes, files, faults or logs; the clock restarts.
    void reset();

    // Nodes.  A node also appears in the file tree as a character (generic) or block (disk)
    // device.
    void addNode(NodeSpec settings);
    // /dev/sg<index> for `device` at `address`.
    void addGeneric(int index, ScsiAddress address, std::uint8_t scsiType,
                    std::shared_ptr<Device> device);
    void removeNode(const std::string& path);
    std::shared_ptr<Device> deviceAt(const std::string& path) const;

    // The file tree.  Parent directories appear as needed; listings keep insertion order.
    void addDirectory(const std::string& path);
    void addFile(const std::string& path, std::string contents = {});
    void addSymlink(const std::string& path, const std::string& target);
    void setFileContents(const std::string& path, std::string contents);
    // Contents computed at each read (for /proc/scsi/scsi and the like).
    void setFileGenerator(const std::string& path, std::function<std::string()> generator);
    // Write requests to the file go to `handler`, which answers 0 (accepted) or an errno.
    void setRequestHandler(const std::string& path,
                           std::function<int(const std::string& text)> handler);
    // What access() answers for the path (both true by default).
    void setAccess(const std::string& path, bool readable, bool writable);
    void removePath(const std::string& path); // with everything beneath it
    bool exists(const std::string& path) const;

    // Faults and logs.
    void addFault(Fault fault);
    void clearFaults();
    std::vector<LoggedCommand> commands() const;
    std::vector<LoggedCommand> commandsTo(const std::string& node) const;
    void clearCommands();
    std::vector<LoggedOpen> opens() const;
    std::vector<LoggedRequest> requests() const;
    std::vector<int> resets() const; // SG_SCSI_RESET arguments, in order
    int openDescriptors() const;     // descriptors not yet closed

    // The clock.
    std::chrono::milliseconds elapsed() const; // virtual time since reset
    std::vector<std::chrono::milliseconds> sleeps() const;
    void setWallClockStart(std::time_t start);
    // Real time spent per virtual second of sleep (default 0.001: a 1 s sleep takes 1 ms).
    void setTimeScale(double realPerVirtual);
    // Called by every sleep, on the sleeping thread, before it sleeps (tests step threads
    // with it).
    void setSleepHook(std::function<void(std::chrono::milliseconds)> hook);

    // TapePlatform::Os
    int open(const std::string& path, TapePlatform::OpenMode mode) override;
    int close(int fd) override;
    int sgGetVersionNum(int fd, int* version) override;
    int sgGetScsiId(int fd, sg_scsi_id* id) override;
    int sgIo(int fd, sg_io_hdr* hdr) override;
    int sgScsiReset(int fd, int what) override;
    int scsiGetIdLun(int fd, TapePlatform::IdLun* idlun) override;
    bool access(const std::string& path, int mode) override;
    bool stat(const std::string& path, TapePlatform::FileStatus* status) override;
    bool listDirectory(const std::string& path,
                       std::vector<TapePlatform::DirEntry>* entries) override;
    bool readFile(const std::string& path, std::string* contents,
                  std::size_t maxBytes = 1 << 20) override;
    bool writeRequest(const std::string& path, const std::string& text) override;
    void sleepFor(std::chrono::milliseconds duration) override;
    std::chrono::steady_clock::time_point steadyNow() override;
    std::time_t wallClock() override;

private:
    struct Node;
    struct File;
    struct Open
    {
        std::string path;
        std::shared_ptr<Node> node; // null for a plain file
    };

    std::shared_ptr<Node> nodeOfLocked(int fd, int* error) const;
    File* findLocked(const std::string& path, bool followLast = true);
    const File* findLocked(const std::string& path, bool followLast = true) const;
    std::string resolveLocked(const std::string& path, bool followLast) const;
    File& makeLocked(const std::string& path);
    void advanceLocked(std::chrono::milliseconds duration);

    mutable std::mutex m_mutex; // guards everything below; never held while a device runs
    std::map<std::string, File> m_files;
    std::map<std::string, std::vector<std::string>> m_children; // directory -> names in order
    std::map<std::string, std::shared_ptr<Node>> m_nodes;
    std::map<int, Open> m_open;
    int m_nextFd = 1000;
    std::vector<Fault> m_faults;
    std::vector<int> m_faultSeen; // matching commands seen per fault
    std::vector<LoggedCommand> m_commands;
    std::vector<LoggedOpen> m_opens;
    std::vector<LoggedRequest> m_requests;
    std::vector<int> m_resets;
    std::chrono::milliseconds m_elapsed{0};
    std::vector<std::chrono::milliseconds> m_sleeps;
    std::time_t m_wallStart = 1798761600; // Fri Jan  1 00:00:00 2027 UTC
    double m_timeScale = 0.001;
    std::function<void(std::chrono::milliseconds)> m_sleepHook;
};

// The process-wide simulated machine; TapePlatform::os() returns it.
Bus& bus();

} // namespace TapeSim
