/*
 * Simulates in memory what the tape modules need from Linux: a file tree with symbolic links, SCSI
 * nodes, descriptors, and a clock that moves without real waiting. A path is cleaned, its links
 * are resolved and the result is looked up in one map; open() ties a descriptor to the node found
 * there, and the ioctls go from descriptor to node to simulated device. sgIo() also applies
 * injected faults, fills the header the way the sg driver does and logs the command. One mutex
 * guards the tables, and the helpers ending in Locked expect the caller to hold it. It is released
 * while a device, file generator, request handler or sleep hook runs, so those may call the bus
 * again.
 */
#include "tapesim/Bus.h"

#include <scsi/scsi.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace TapeSim
{

using TapePlatform::EntryType;

namespace
{

constexpr std::uint8_t DID_NO_CONNECT = 0x01;
constexpr std::uint8_t DID_TIME_OUT = 0x03;
constexpr std::uint8_t DRIVER_SENSE = 0x08;
constexpr std::size_t KERNEL_SENSE_BUFFER = 96; // SCSI_SENSE_BUFFERSIZE
// Used when a request gives its timeout as 0.
constexpr std::uint32_t DEFAULT_TIMEOUT_MS = 60000;

// "/dev/sg3" gives "/dev", while "/dev" and a name without a slash give "/".
std::string parentOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Splits a path by its text alone, without looking at links: empty parts and "." are dropped and
// ".." removes the part before it, so "/a//b/./../c" gives a and c. A ".." at the root is ignored,
// as the kernel does.
std::vector<std::string> componentsOf(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size())
    {
        auto next = path.find('/', i);
        if (next == std::string::npos)
            next = path.size();
        std::string part = path.substr(i, next - i);
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
        {
            parts.push_back(part);
        }
        i = next + 1;
    }
    return parts;
}

// Joins the first count parts into an absolute path, with "/" for none. count must not exceed
// parts.size(). Since the keys of the file and node maps are built here, two spellings of a path
// meet in one entry.
std::string joinOf(const std::vector<std::string>& parts, std::size_t count)
{
    std::string path;
    for (std::size_t i = 0; i < count; ++i)
        path += "/" + parts[i];
    return path.empty() ? "/" : path;
}

} // namespace

// Shared by the node table and by each descriptor opened on it, so a node that is removed while
// open lives on until the last descriptor is closed. The settings are read without the bus mutex
// and must not change once addNode() has stored them.
struct Bus::Node
{
    NodeSpec settings;
    std::mutex execution; // one command at a time per logical unit
};

// The default type is Directory, so parents that makeLocked() creates along the way are
// directories without further work.
struct Bus::File
{
    EntryType type = EntryType::Directory;
    std::string contents;
    std::string target; // of a symlink
    // When set, its result is what a read returns, in place of contents.
    std::function<std::string()> generator;
    // When set, it receives the written text in place of contents. It returns 0 for success or the
    // errno the writer is to see.
    std::function<int(const std::string&)> handler;
    bool readable = true;
    bool writable = true;
    std::uint64_t rawDevice = 0;
};

Bus::Bus()
{
    reset();
}
Bus::~Bus() = default;

void Bus::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_files.clear();
    m_children.clear();
    // The root is put back at once, so that "/" can be looked up and listed in an otherwise empty
    // tree.
    m_files["/"] = File{};
    m_nodes.clear();
    m_open.clear();
    // Descriptors count up and are not reused until the next reset, so a stale one fails with
    // EBADF instead of reaching a node opened later.
    m_nextFd = 1000;
    m_faults.clear();
    m_faultSeen.clear();
    m_commands.clear();
    m_opens.clear();
    m_requests.clear();
    m_resets.clear();
    m_elapsed = std::chrono::milliseconds(0);
    m_sleeps.clear();
    m_wallStart = 1798761600;
    // Real time per virtual time: a sleep of one virtual second takes about a real millisecond.
    m_timeScale = 0.001;
    m_sleepHook = nullptr;
}

// ---- file tree -------------------------------------------------------------------------

std::string Bus::resolveLocked(const std::string& path, bool followLast) const
{
    // Looks at ever longer prefixes of the path. The first one that is a link is replaced by its
    // target, and the walk starts again from the root, since the target may contain links too. A
    // prefix that does not exist is no error here; the caller's lookup then finds nothing.
    std::vector<std::string> parts = componentsOf(path);
    // Each pass replaces at most one link and the last pass must find none, so 15 links can be
    // followed. With more, as in a loop, the callers find no file.
    for (int hops = 0; hops < 16; ++hops)
    {
        bool changed = false;
        for (std::size_t i = 0; i < parts.size(); ++i)
        {
            // Leaves a link in the last place alone, so the result names the link itself.
            if (i + 1 == parts.size() && !followLast)
                break;
            auto it = m_files.find(joinOf(parts, i + 1));
            if (it == m_files.end() || it->second.type != EntryType::Symlink)
                continue;
            const std::string& target = it->second.target;
            // A relative target starts from the directory holding the link: /dev/tape with target
            // sg3 becomes /dev/sg3. For a link in the root this puts two slashes in a row, which
            // componentsOf() drops.
            std::string base =
                target.size() && target[0] == '/' ? target : joinOf(parts, i) + "/" + target;
            // Copied before parts is overwritten, because the parts after the link still have to
            // follow its target.
            std::vector<std::string> rest(parts.begin() + static_cast<long>(i) + 1, parts.end());
            parts = componentsOf(base);
            parts.insert(parts.end(), rest.begin(), rest.end());
            changed = true;
            break;
        }
        if (!changed)
            return joinOf(parts, parts.size());
    }
    return {}; // a loop of links
}

// The pointer leads into m_files, so it may be used only while the mutex is held and the entry has
// not been removed.
Bus::File* Bus::findLocked(const std::string& path, bool followLast)
{
    auto it = m_files.find(resolveLocked(path, followLast));
    return it == m_files.end() ? nullptr : &it->second;
}

const Bus::File* Bus::findLocked(const std::string& path, bool followLast) const
{
    auto it = m_files.find(resolveLocked(path, followLast));
    return it == m_files.end() ? nullptr : &it->second;
}

// Returns the entry for path, creating it and any missing parents. Links are not followed here:
// the entry is made at the path as written.
Bus::File& Bus::makeLocked(const std::string& path)
{
    std::string clean = joinOf(componentsOf(path), componentsOf(path).size());
    auto it = m_files.find(clean);
    if (it != m_files.end())
        return it->second;
    if (clean != "/")
    {
        std::string parent = parentOf(clean);
        makeLocked(parent);
        // Reached only for a new entry, so a name appears once in its parent's list, and listings
        // come out in order of creation.
        m_children[parent].push_back(baseOf(clean));
    }
    return m_files[clean];
}

void Bus::addDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    makeLocked(path).type = EntryType::Directory;
}

void Bus::addFile(const std::string& path, std::string contents)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.type = EntryType::Regular;
    file.contents = std::move(contents);
}

// The target is stored as given and need not exist; it is resolved anew at each lookup.
void Bus::addSymlink(const std::string& path, const std::string& target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.type = EntryType::Symlink;
    file.target = target;
}

void Bus::setFileContents(const std::string& path, std::string contents)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.type = EntryType::Regular;
    file.contents = std::move(contents);
    // Without this a generator set earlier would still win in readFile(), and the new contents
    // would never be seen.
    file.generator = nullptr;
}

void Bus::setFileGenerator(const std::string& path, std::function<std::string()> generator)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.type = EntryType::Regular;
    file.generator = std::move(generator);
}

void Bus::setRequestHandler(const std::string& path,
                            std::function<int(const std::string& text)> handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.type = EntryType::Regular;
    file.handler = std::move(handler);
}

// A path that does not exist yet is created, as a directory, until one of the other setters gives
// it another type.
void Bus::setAccess(const std::string& path, bool readable, bool writable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(path);
    file.readable = readable;
    file.writable = writable;
}

// Removes the path and everything below it, in the file tree and in the node table alike. A link
// is removed itself, not its target. Descriptors already open keep their node and go on working.
void Bus::removePath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string clean = joinOf(componentsOf(path), componentsOf(path).size());
    for (auto it = m_files.begin(); it != m_files.end();)
    {
        // The added slash limits the match to real descendants: removing /dev/sg1 must not take
        // /dev/sg10 with it.
        if (it->first == clean || it->first.rfind(clean + "/", 0) == 0)
        {
            m_children.erase(it->first);
            it = m_files.erase(it);
        }
        else
        {
            ++it;
        }
    }
    auto& siblings = m_children[parentOf(clean)];
    // Takes the name out of the parent's list too, since listDirectory() expects a file entry for
    // each name in it.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), baseOf(clean)), siblings.end());
    for (auto it = m_nodes.begin(); it != m_nodes.end();)
    {
        if (it->first == clean || it->first.rfind(clean + "/", 0) == 0)
            it = m_nodes.erase(it);
        else
            ++it;
    }
}

// Does not follow a link in the last place, so a dangling link counts as existing.
bool Bus::exists(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return findLocked(path, false) != nullptr;
}

// ---- nodes -----------------------------------------------------------------------------

void Bus::addNode(NodeSpec settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    File& file = makeLocked(settings.path);
    file.type = settings.kind == NodeKind::Generic ? EntryType::CharDevice : EntryType::BlockDevice;
    file.rawDevice = makedev(settings.major, settings.minor);
    auto node = std::make_shared<Node>();
    // Copied first, because the settings are moved into the node on the next line and the path is
    // still needed for the key.
    std::string path = settings.path;
    node->settings = std::move(settings);
    // The key is the same cleaned path that makeLocked() uses, which lets open() find file and
    // node with one resolved name. A node already at this path is replaced for later opens only.
    m_nodes[joinOf(componentsOf(path), componentsOf(path).size())] = std::move(node);
}

// The index serves as both the name and the minor number, under major 21, which Linux assigns to
// the sg driver.
void Bus::addGeneric(int index, ScsiAddress address, std::uint8_t scsiType,
                     std::shared_ptr<Device> device)
{
    NodeSpec node;
    node.path = "/dev/sg" + std::to_string(index);
    node.address = address;
    node.scsiType = scsiType;
    node.device = std::move(device);
    node.major = 21;
    node.minor = static_cast<std::uint32_t>(index);
    addNode(std::move(node));
}

void Bus::removeNode(const std::string& path)
{
    removePath(path);
}

// Looks the path up exactly as given, without cleaning it or following links, and returns null
// when no node is there.
std::shared_ptr<Device> Bus::deviceAt(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_nodes.find(path);
    return it == m_nodes.end() ? nullptr : it->second->settings.device;
}

int Bus::open(const std::string& path, TapePlatform::OpenMode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int fd = -1, error = 0;
    bool writing = mode == TapePlatform::OpenMode::ReadWriteNonBlocking ||
                   mode == TapePlatform::OpenMode::ReadWrite;
    // The descriptor remembers this resolved path, so a node opened through a link is logged, and
    // matched against faults, under its real name.
    std::string real = resolveLocked(path, true);
    const File* file = findLocked(path, true);
    auto node = m_nodes.find(real);
    if (!file)
    {
        error = ENOENT;
    }
    else if (file->type == EntryType::Directory && writing)
    {
        error = EISDIR;
    }
    else if (node != m_nodes.end() && node->second->settings.openErrno)
    {
        // A node's own open error comes before the access rights, so it shows even on a path that
        // is not readable.
        error = node->second->settings.openErrno;
    }
    else if (!file->readable || (writing && !file->writable))
    {
        error = EACCES;
    }
    else
    {
        fd = m_nextFd++;
        // A plain file, or a directory opened for reading, gets a descriptor without a node; the
        // SCSI ioctls then answer ENOTTY.
        m_open[fd] = Open{real, node == m_nodes.end() ? nullptr : node->second};
    }
    // Failed opens are logged as well, with the path as the caller wrote it rather than the
    // resolved one.
    m_opens.push_back(LoggedOpen{path, mode, fd, error});
    if (fd < 0)
        errno = error;
    return fd;
}

int Bus::close(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open.erase(fd) == 0)
    {
        errno = EBADF;
        return -1;
    }
    return 0;
}

// Leaves *error alone on success, so callers set it to 0 beforehand and test it afterwards.
std::shared_ptr<Bus::Node> Bus::nodeOfLocked(int fd, int* error) const
{
    auto it = m_open.find(fd);
    if (it == m_open.end())
    {
        *error = EBADF;
        return nullptr;
    }
    if (!it->second.node)
    {
        *error = ENOTTY; // a plain file knows no SCSI ioctl
        return nullptr;
    }
    return it->second.node;
}

int Bus::sgGetVersionNum(int fd, int* version)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int error = 0;
    auto node = nodeOfLocked(fd, &error);
    if (node && node->settings.kind != NodeKind::Generic)
        error = ENOTTY;
    if (error)
    {
        errno = error;
        return -1;
    }
    *version = node->settings.sgVersion;
    return 0;
}

int Bus::sgGetScsiId(int fd, sg_scsi_id* id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int error = 0;
    auto node = nodeOfLocked(fd, &error);
    if (node && node->settings.kind != NodeKind::Generic)
        error = ENOTTY;
    if (error)
    {
        errno = error;
        return -1;
    }
    std::memset(id, 0, sizeof *id);
    id->host_no = node->settings.address.host;
    id->channel = node->settings.address.channel;
    id->scsi_id = node->settings.address.id;
    id->lun = node->settings.address.lun;
    id->scsi_type = node->settings.scsiType;
    id->h_cmd_per_lun = 1;
    id->d_queue_depth = 1;
    return 0;
}

// Answers for both kinds of node, unlike the sg ioctls, which refuse anything but a generic one.
int Bus::scsiGetIdLun(int fd, TapePlatform::IdLun* idlun)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int error = 0;
    auto node = nodeOfLocked(fd, &error);
    if (error)
    {
        errno = error;
        return -1;
    }
    const ScsiAddress& a = node->settings.address;
    // Host 2, channel 0, id 4, lun 0 packs to 0x02000004. Each part is cut to eight bits so that
    // it cannot spill into its neighbour.
    idlun->word[0] = (static_cast<std::uint32_t>(a.id) & 0xFF) |
                     ((static_cast<std::uint32_t>(a.lun) & 0xFF) << 8) |
                     ((static_cast<std::uint32_t>(a.channel) & 0xFF) << 16) |
                     ((static_cast<std::uint32_t>(a.host) & 0xFF) << 24);
    idlun->word[1] = static_cast<std::uint32_t>(a.host) + 1;
    return 0;
}

int Bus::sgScsiReset(int fd, int what)
{
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int error = 0;
        node = nodeOfLocked(fd, &error);
        if (node && node->settings.kind != NodeKind::Generic)
            error = ENOTTY;
        if (!error && (what < SG_SCSI_RESET_NOTHING || what > SG_SCSI_RESET_HOST))
            error = EINVAL;
        if (error)
        {
            errno = error;
            return -1;
        }
        // Each accepted request is logged, but only a device reset goes on to the device; the
        // other kinds just succeed.
        m_resets.push_back(what);
    }
    if (what == SG_SCSI_RESET_DEVICE && node->settings.device)
    {
        // Waits for a running command to finish. The bus mutex has been released by now and must
        // be: a device may call the bus while it holds the execution lock, and taking the two in
        // the other order could deadlock.
        std::lock_guard<std::mutex> run(node->execution);
        node->settings.device->reset();
    }
    return 0;
}

int Bus::sgIo(int fd, sg_io_hdr* hdr)
{
    std::shared_ptr<Node> node;
    // A copy, so the fault stays usable after the mutex is released, even if another thread clears
    // the list.
    std::optional<Fault> fault;
    LoggedCommand logged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int error = 0;
        node = nodeOfLocked(fd, &error);
        if (!error && node->settings.kind != NodeKind::Generic)
            error = ENOTTY;
        if (!error && hdr->interface_id != 'S')
            error = ENOSYS;
        if (!error && (!hdr->cmdp || hdr->cmd_len < 6 || hdr->cmd_len > 16))
            error = EMSGSIZE;
        // The direction constants of sg are negative, from -1 for none down to -4 for both ways,
        // which is why the range test looks reversed.
        bool known =
            hdr->dxfer_direction <= SG_DXFER_NONE && hdr->dxfer_direction >= SG_DXFER_TO_FROM_DEV;
        // The direction and the buffer are judged only when there is data to move; with length 0
        // even an unknown direction or a null buffer passes.
        if (!error && hdr->dxfer_len > 0 && hdr->dxfer_direction != SG_DXFER_NONE)
        {
            if (!known)
                error = EINVAL;
            else if (!hdr->dxferp)
                error = EFAULT;
        }
        if (!error && hdr->iovec_count != 0)
            error = EINVAL; // scatter lists are not simulated
        if (error)
        {
            errno = error;
            return -1;
        }
        logged.node = m_open[fd].path;
        // The command block and the outgoing data are copied, so the log and the device do not
        // depend on the caller's buffers later on.
        logged.cdb.assign(hdr->cmdp, hdr->cmdp + hdr->cmd_len);
        logged.direction = hdr->dxfer_direction;
        logged.length = hdr->dxfer_len;
        logged.maxSense = hdr->mx_sb_len;
        logged.timeoutMs = hdr->timeout;
        if (hdr->dxfer_direction == SG_DXFER_TO_DEV || hdr->dxfer_direction == SG_DXFER_TO_FROM_DEV)
        {
            auto* data = static_cast<const std::uint8_t*>(hdr->dxferp);
            logged.dataOut.assign(data, data + hdr->dxfer_len);
        }
        // The first fault that matches and is ready wins, in the order they were added. An empty
        // node or a negative opcode matches any.
        for (std::size_t i = 0; i < m_faults.size() && !fault; ++i)
        {
            Fault& f = m_faults[i];
            if (f.times == 0)
                continue;
            if (f.opcode >= 0 && f.opcode != logged.cdb[0])
                continue;
            if (!f.node.empty() && f.node != logged.node)
                continue;
            // Counts the matching commands and lets the first skip of them through. With skip 1
            // and times 2 the first match passes, the second and third are hit and the fourth
            // passes again, as times has reached 0. A negative times never runs out.
            if (m_faultSeen[i]++ < f.skip)
                continue;
            if (f.times > 0)
                --f.times;
            fault = f;
        }
        logged.faulted = fault.has_value();
        // Here the ioctl itself fails: the device does not see the command, the header stays as it
        // was and the clock does not move, but the attempt is logged.
        if (fault && fault->requestErrno)
        {
            logged.result = -1;
            logged.error = fault->requestErrno;
            m_commands.push_back(logged);
            errno = fault->requestErrno;
            return -1;
        }
    }

    Command command;
    command.cdb = logged.cdb;
    command.direction = logged.direction;
    command.length = logged.direction == SG_DXFER_NONE ? 0 : logged.length;
    command.dataOut = logged.dataOut;
    command.timeoutMs = logged.timeoutMs;

    // True when the fault replaces some part of the result. A fault with just a delay or a short
    // transfer still lets the device run the command and keeps its answer.
    bool outcomeFault =
        fault && (fault->status || fault->sense || fault->hostStatus || fault->driverStatus);
    std::uint32_t timeoutMs = logged.timeoutMs ? logged.timeoutMs : DEFAULT_TIMEOUT_MS;
    // A delay equal to the timeout already counts as expired. With timeout 0, a delay of 60000 ms
    // times out and one of 59999 ms does not. The device does not run a command that timed out.
    bool timedOut = fault && fault->delay.count() >= static_cast<long>(timeoutMs);
    Reply reply;
    if (timedOut)
    {
        reply.hostStatus = DID_TIME_OUT;
        reply.duration = std::chrono::milliseconds(timeoutMs);
    }
    else
    {
        // With deviceExecutes the device really carries the command out and the fault changes only
        // what is reported, such as a move that happened but came back as an error.
        if (!outcomeFault || fault->deviceExecutes)
        {
            if (node->settings.device)
            {
                // Held per node, so commands to one unit run one after another while other units
                // can work at the same time.
                std::lock_guard<std::mutex> run(node->execution);
                reply = node->settings.device->execute(command);
            }
            else
            {
                reply.hostStatus = DID_NO_CONNECT;
            }
        }
        if (fault)
        {
            if (fault->status)
                reply.status = *fault->status;
            if (fault->sense)
            {
                reply.sense = *fault->sense;
                // Sense data goes with CHECK CONDITION, so a fault that names only the sense gets
                // that status; the sense would not be delivered otherwise.
                if (!fault->status)
                    reply.status = STATUS_CHECK_CONDITION;
            }
            if (fault->hostStatus)
                reply.hostStatus = *fault->hostStatus;
            if (fault->driverStatus)
                reply.driverStatus = *fault->driverStatus;
            if (outcomeFault && !fault->deviceExecutes)
                reply.dataIn.clear();
            reply.duration += fault->delay;
        }
    }

    // The data phase, as far as the buffer, the device and a short-transfer fault allow.
    std::uint32_t moved = 0;
    if (command.length > 0 && !timedOut && reply.hostStatus == 0)
    {
        bool toDevice = logged.direction == SG_DXFER_TO_DEV;
        // Outgoing data counts as taken in full unless the device says how much it took. For the
        // other directions the device's data sets the amount: 36 bytes offered for a length of 96
        // move 36 and leave a resid of 60.
        std::uint32_t offered = toDevice ? reply.dataOutTaken.value_or(command.length)
                                         : static_cast<std::uint32_t>(reply.dataIn.size());
        moved = std::min(command.length, offered);
        if (fault && fault->transfer)
            moved = std::min(moved, *fault->transfer);
        if (!toDevice && moved)
            std::memcpy(hdr->dxferp, reply.dataIn.data(), moved);
    }

    hdr->status = reply.status;
    // The older form of the status, without its lowest bit: 0x02 becomes 0x01 and 0x08 becomes
    // 0x04.
    hdr->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
    hdr->msg_status = 0;
    hdr->host_status = reply.hostStatus;
    hdr->driver_status = reply.driverStatus;
    hdr->sb_len_wr = 0;
    if (reply.status == STATUS_CHECK_CONDITION && !timedOut)
    {
        hdr->driver_status |= DRIVER_SENSE;
        Bytes sense = reply.sense;
        // Padding to the full buffer makes sure byte 7, the additional length, exists even when
        // the device gave fewer bytes.
        sense.resize(KERNEL_SENSE_BUFFER, 0);
        std::size_t room = std::min<std::size_t>(hdr->mx_sb_len, KERNEL_SENSE_BUFFER);
        // Eight header bytes plus the additional length, limited by the caller's buffer: with
        // sense[7] at 10 that is 18 bytes, or 16 when mx_sb_len is 16.
        std::size_t len = std::min<std::size_t>(8 + sense[7], room);
        if (len && hdr->sbp)
            std::memcpy(hdr->sbp, sense.data(), len);
        hdr->sb_len_wr = hdr->sbp ? static_cast<unsigned char>(len) : 0;
    }
    hdr->resid = static_cast<int>(command.length - moved);
    hdr->duration = static_cast<unsigned int>(reply.duration.count());
    hdr->info = (hdr->masked_status || hdr->host_status || hdr->driver_status) ? SG_INFO_CHECK : 0;

    std::lock_guard<std::mutex> lock(m_mutex);
    // The duration is only added to the virtual clock; nobody waits for it. The command is logged
    // here, after it has run, so with several threads the log follows the order of completion.
    advanceLocked(reply.duration);
    logged.result = 0;
    logged.status = hdr->status;
    logged.hostStatus = hdr->host_status;
    logged.driverStatus = hdr->driver_status;
    logged.resid = hdr->resid;
    logged.senseWritten = hdr->sb_len_wr;
    m_commands.push_back(std::move(logged));
    return 0;
}

// ---- files -----------------------------------------------------------------------------

bool Bus::access(const std::string& path, int mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const File* file = findLocked(path, true);
    if (!file)
    {
        errno = ENOENT;
        return false;
    }
    // Only the read and write bits are checked; a mode with neither of them asks just whether the
    // path exists.
    if (((mode & R_OK) && !file->readable) || ((mode & W_OK) && !file->writable))
    {
        errno = EACCES;
        return false;
    }
    return true;
}

bool Bus::stat(const std::string& path, TapePlatform::FileStatus* status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const File* file = findLocked(path, true);
    if (!file)
    {
        errno = ENOENT;
        return false;
    }
    status->type = file->type;
    status->device = 0;
    status->rawDevice = file->rawDevice;
    return true;
}

bool Bus::listDirectory(const std::string& path, std::vector<TapePlatform::DirEntry>* entries)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string real = resolveLocked(path, true);
    auto it = m_files.find(real);
    if (it == m_files.end())
    {
        errno = ENOENT;
        return false;
    }
    if (it->second.type != EntryType::Directory)
    {
        errno = ENOTDIR;
        return false;
    }
    if (!it->second.readable)
    {
        errno = EACCES;
        return false;
    }
    entries->clear();
    // The kernel lists these two as well, so callers have to skip them here just as they would on
    // a real system.
    entries->push_back({".", EntryType::Directory, false});
    entries->push_back({"..", EntryType::Directory, false});
    for (const std::string& name : m_children[real])
    {
        std::string full = real == "/" ? "/" + name : real + "/" + name;
        // at() throws when a listed name has no entry; makeLocked() and removePath() keep the two
        // maps in step so that this does not happen.
        const File& child = m_files.at(full);
        TapePlatform::DirEntry entry{name, child.type, false};
        if (child.type == EntryType::Symlink)
        {
            // A dangling link finds no target and is reported as not leading to a directory.
            const File* target = findLocked(full, true);
            entry.linkToDirectory = target && target->type == EntryType::Directory;
        }
        entries->push_back(entry);
    }
    return true;
}

bool Bus::readFile(const std::string& path, std::string* contents, std::size_t maxBytes)
{
    std::function<std::string()> generator;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const File* file = findLocked(path, true);
        int error = 0;
        if (!file)
            error = ENOENT;
        else if (file->type == EntryType::Directory)
            error = EISDIR;
        else if (!file->readable)
            error = EACCES;
        if (error)
        {
            errno = error;
            return false;
        }
        if (!file->generator)
        {
            *contents = file->contents.substr(0, maxBytes);
            return true;
        }
        // Copied so that it can be called after the mutex is released; a generator that calls the
        // bus while the mutex is held would block forever.
        generator = file->generator;
    }
    *contents = generator().substr(0, maxBytes); // may look at the bus itself
    return true;
}

bool Bus::writeRequest(const std::string& path, const std::string& text)
{
    std::function<int(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        File* file = findLocked(path, true);
        int error = 0;
        if (!file)
            error = ENOENT;
        else if (file->type == EntryType::Directory)
            error = EISDIR;
        else if (!file->writable)
            error = EACCES;
        if (error)
        {
            // Refused requests are logged too, marked as failed.
            m_requests.push_back({path, text, false});
            errno = error;
            return false;
        }
        handler = file->handler;
        if (!handler)
            file->contents = text;
    }
    // The file pointer must not be used from here on, because the handler may remove the file.
    // Requests the handler itself makes are logged before this one.
    int error = handler ? handler(text) : 0; // the handler may change the bus
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back({path, text, error == 0});
    if (error)
    {
        errno = error;
        return false;
    }
    return true;
}

// ---- logs and clock --------------------------------------------------------------------

void Bus::addFault(Fault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(std::move(fault));
    // Holds the match count for the fault at the same index, so the two lists must grow and be
    // cleared together.
    m_faultSeen.push_back(0);
}

void Bus::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_faultSeen.clear();
}

// Returns a copy, which commands sent later do not change.
std::vector<LoggedCommand> Bus::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

// Expects the resolved path of the node, since sgIo() logs that and not the link it was opened
// through.
std::vector<LoggedCommand> Bus::commandsTo(const std::string& node) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<LoggedCommand> result;
    for (const auto& c : m_commands)
        if (c.node == node)
            result.push_back(c);
    return result;
}

void Bus::clearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

std::vector<LoggedOpen> Bus::opens() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opens;
}

std::vector<LoggedRequest> Bus::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::vector<int> Bus::resets() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resets;
}

// Goes back to 0 once each successful open has been closed, so a test can use it to find
// descriptors left open.
int Bus::openDescriptors() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_open.size());
}

void Bus::advanceLocked(std::chrono::milliseconds duration)
{
    m_elapsed += duration;
}

std::chrono::milliseconds Bus::elapsed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_elapsed;
}

std::vector<std::chrono::milliseconds> Bus::sleeps() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sleeps;
}

void Bus::setWallClockStart(std::time_t start)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wallStart = start;
}

void Bus::setSleepHook(std::function<void(std::chrono::milliseconds)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sleepHook = std::move(hook);
}

void Bus::setTimeScale(double realPerVirtual)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeScale = realPerVirtual;
}

// The virtual clock moves first, so the hook and other threads already see the new time during the
// short real wait.
void Bus::sleepFor(std::chrono::milliseconds duration)
{
    std::function<void(std::chrono::milliseconds)> hook;
    double scale;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        advanceLocked(duration);
        m_sleeps.push_back(duration);
        scale = m_timeScale;
        hook = m_sleepHook;
    }
    if (hook)
        hook(duration);
    // 25000 virtual ms at the default scale of 0.001 become 25 real ms.
    auto real = std::chrono::duration<double, std::milli>(duration.count() * scale);
    if (real.count() > 0)
        std::this_thread::sleep_for(real);
    else
        std::this_thread::yield();
}

// Starts at zero after a reset and moves only through sleeps and command durations, so waits
// measured with it do not depend on the speed of the machine.
std::chrono::steady_clock::time_point Bus::steadyNow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::chrono::steady_clock::time_point(m_elapsed);
}

std::time_t Bus::wallClock()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Drops the part of a second: 1999 ms elapsed add 1.
    return m_wallStart + static_cast<std::time_t>(m_elapsed.count() / 1000);
}

Bus& bus()
{
    // Never destroyed, like the real kernel: objects destroyed at exit may still use it.
    static Bus& instance = *new Bus;
    return instance;
}

} // namespace TapeSim
