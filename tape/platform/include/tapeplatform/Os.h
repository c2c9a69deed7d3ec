// The one seam between the tape test modules and the operating system.
//
// Every system call the modules make goes through TapePlatform::os(): the generic-driver
// nodes and their ioctls, the kernel's listings and request files under /sys and /proc,
// the mount and swap tables, sleeping and the clock.  Which implementation answers is
// fixed when a program is linked: the modules link the Linux one (libtape_platform_linux),
// the tests link the simulated bus (libtape_sim).  Neither offers a way to switch at run
// time, so a module running as root takes no seam from its environment.
//
// The calls keep the system's conventions: the descriptor and ioctl calls return -1 and
// set errno on failure, so callers log errno exactly as they would around the real calls.
// Device nodes are only ever opened: nothing here creates or removes a node.
#pragma once

#include <scsi/sg.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace TapePlatform
{

// How a node is opened; the modules need no other modes.
enum class OpenMode
{
    ReadWriteNonBlocking, // O_RDWR | O_NONBLOCK (libtapecheck, the mounted-disk check)
    ReadOnly,             // O_RDONLY (libchangercheck's scan)
    ReadOnlyNonBlocking,  // O_RDONLY | O_NONBLOCK
    ReadWrite,            // O_RDWR (libchangercheck's command node)
};

enum class EntryType
{
    Directory,
    Regular,
    Symlink,
    CharDevice,
    BlockDevice,
    Other,
    Unknown, // the listing did not say
};

// One entry of a directory listing, in the order the listing gave it.
struct DirEntry
{
    std::string name;
    EntryType type = EntryType::Unknown;
    bool linkToDirectory = false; // a Symlink whose target is a directory
};

// What stat() says about a path (following symbolic links).
struct FileStatus
{
    EntryType type = EntryType::Unknown;
    std::uint64_t device = 0;    // st_dev: the device holding the file
    std::uint64_t rawDevice = 0; // st_rdev: the device a device node stands for
};

// Answer of SCSI_IOCTL_GET_IDLUN: word 0 packs id, lun, channel and host (bits 0-7, 8-15,
// 16-23, 24-31); word 1 is the host's unique id.
struct IdLun
{
    std::uint32_t word[2] = {0, 0};
};

class Os
{
public:
    virtual ~Os() = default;

    // Descriptors of nodes that exist.
    virtual int open(const std::string& path, OpenMode mode) = 0;
    virtual int close(int fd) = 0;

    // The ioctls of the generic driver and of SCSI disks.
    virtual int sgGetVersionNum(int fd, int* version) = 0;
    virtual int sgGetScsiId(int fd, sg_scsi_id* id) = 0;
    virtual int sgIo(int fd, sg_io_hdr* hdr) = 0;
    virtual int sgScsiReset(int fd, int what) = 0; // SG_SCSI_RESET_DEVICE and friends
    virtual int scsiGetIdLun(int fd, IdLun* idlun) = 0;

    // The file system views of the kernel.  False with errno set when the call fails.
    // access() takes R_OK/W_OK/X_OK bits.
    virtual bool access(const std::string& path, int mode) = 0;
    virtual bool stat(const std::string& path, FileStatus* status) = 0;
    virtual bool listDirectory(const std::string& path, std::vector<DirEntry>* entries) = 0;
    // A whole (small) file such as /proc/scsi/scsi, /proc/self/mountinfo or a sysfs
    // attribute; at most maxBytes bytes are read.
    virtual bool readFile(const std::string& path, std::string* contents,
                          std::size_t maxBytes = 1 << 20) = 0;
    // A request to the kernel: one plain write of text to a file that exists (never created,
    // never truncated).  False with errno set when the open or the write fails.
    virtual bool writeRequest(const std::string& path, const std::string& text) = 0;

    // Sleeping and the clock.
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
    virtual std::chrono::steady_clock::time_point steadyNow() = 0; // for waits and durations
    virtual std::time_t wallClock() = 0;                           // for log time texts
};

// The implementation this program was linked with.
Os& os();

} // namespace TapePlatform
