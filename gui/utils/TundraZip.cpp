/*
 * Writes a deflated zip archive in one forward pass, so nothing already written has to be patched.
 * createZipFile() walks the list the add methods filled; for an accepted item it writes a local
 * header, the bytes pushed through a Deflater and a data descriptor, then keeps the Entry. The
 * kept entries become the central directory, which the end record closes. Output counts the bytes
 * written, and that count supplies the offsets the directory stores. The work goes to a temporary
 * file that is renamed onto the archive path last, so a TundraZipError leaves an earlier archive
 * as it was.
 */
#include "gui/utils/TundraZip.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZorbixGui
{

namespace
{
constexpr size_t READ_SIZE = 512;
constexpr uint16_t VERSION_NEEDED = 20;
// Tells a reader that the crc and sizes come after the data, because the local header holds zeros
// in their place.
constexpr uint16_t FLAG_DESCRIPTOR = 1u << 3;
constexpr uint16_t FLAG_UTF8 = 1u << 11;
constexpr uint16_t METHOD_DEFLATE = 8;

void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// Zip numbers are stored low byte first whatever the host's order: 0x04034b50 goes out as 50 4b 03
// 04, the "PK" mark of a local header.
void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xffff));
    put16(out, static_cast<uint16_t>(v >> 16));
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

// The entry name: no leading "/", no ".." part, not empty.
bool safeEntryName(std::string& name)
{
    // The name is shortened in place, so "//srv/a.txt" is stored as "srv/a.txt". A name made only
    // of slashes ends up empty and is refused.
    while (!name.empty() && name.front() == '/')
    {
        name.erase(0, 1);
    }
    if (name.empty())
    {
        return false;
    }
    // Whole parts between slashes are compared, so "kept/a..b.txt" passes while "sub/../a.txt" is
    // refused. After a trailing slash start equals the size; the search then finds nothing and the
    // loop ends on an empty part.
    size_t start = 0;
    while (start <= name.size())
    {
        size_t slash = name.find('/', start);
        size_t end = slash == std::string::npos ? name.size() : slash;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
        {
            return false;
        }
        if (slash == std::string::npos)
        {
            break;
        }
        start = slash + 1;
    }
    return true;
}

bool isAscii(const std::string& s)
{
    for (unsigned char c : s)
    {
        if (c >= 0x80)
        {
            return false;
        }
    }
    return true;
}

// Everything written to the archive, with its position.
class Output
{
public:
    Output(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    void write(const std::string& bytes) { write(bytes.data(), bytes.size()); }
    void write(const void* data, size_t size)
    {
        const char* p = static_cast<const char*>(data);
        size_t done = 0;
        // write() may accept fewer bytes than asked, so the rest is offered again until all are
        // out. An interrupted call wrote nothing and is simply repeated.
        while (done < size)
        {
            ssize_t n = ::write(m_fd, p + done, size - done);
            if (n < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                throw TundraZipError("TundraZip.createZipFile(): Couldn't write " + m_path + ": " +
                                     errnoText(errno));
            }
            done += static_cast<size_t>(n);
        }
        // Grows only once the whole block is out, so offset() is the position where the next
        // record will start.
        m_offset += size;
    }
    uint64_t offset() const { return m_offset; }

private:
    int m_fd;
    std::string m_path;
    uint64_t m_offset = 0;
};

// The facts shared by an entry's local header, descriptor and central record. Name, time, mode,
// flags and offset are settled before the data is written; crc, compressed and size grow during
// Deflater::feed(), so descriptor() and centralHeader() give true values only after the last feed.
struct Entry
{
    std::string name;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
    uint32_t dosTime = 0;
    uint64_t offset = 0;
    uint16_t flags = 0;
    // A regular file with rw-r--r-- permissions, kept for items made from memory; items read from
    // disk replace it with their own permission bits.
    uint32_t mode = 0100644;
};

// Deflates from a byte source into the archive, counting and checksumming.
class Deflater
{
public:
    explicit Deflater(int level)
    {
        std::memset(&m_z, 0, sizeof m_z);
        // The negative window size asks zlib for raw deflate without its own header and trailer,
        // as a zip entry requires; the checksum is therefore kept separately in the Entry.
        if (deflateInit2(&m_z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        {
            throw TundraZipError("TundraZip.createZipFile(): deflate cannot start");
        }
    }
    ~Deflater() { deflateEnd(&m_z); }
    // Takes one block of an entry. The final call must set last, and may carry no bytes at all,
    // since that is what makes zlib flush what it still holds. One Deflater serves one entry,
    // because the stream is not reset.
    void feed(Output& out, Entry& e, const char* data, size_t size, bool last)
    {
        e.crc = static_cast<uint32_t>(
            crc32(e.crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
        e.size += size;
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        m_z.avail_in = static_cast<uInt>(size);
        unsigned char buf[16384];
        int rc;
        // A full output buffer means more may be waiting, so deflate runs again. Without last,
        // zlib may keep the input and produce nothing yet; with last, the loop goes on until the
        // stream end is reported.
        do
        {
            m_z.next_out = buf;
            m_z.avail_out = sizeof buf;
            rc = deflate(&m_z, last ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR)
            {
                throw TundraZipError("TundraZip.createZipFile(): deflate failed");
            }
            size_t produced = sizeof buf - m_z.avail_out;
            out.write(buf, produced);
            e.compressed += produced;
        } while (m_z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }

private:
    z_stream m_z;
};

std::string localHeader(const Entry& e)
{
    std::string h;
    put32(h, 0x04034b50);
    put16(h, VERSION_NEEDED);
    put16(h, e.flags);
    put16(h, METHOD_DEFLATE);
    put32(h, e.dosTime);
    put32(h, 0); // crc, sizes follow in the data descriptor
    put32(h, 0);
    put32(h, 0);
    put16(h, static_cast<uint16_t>(e.name.size()));
    put16(h, 0);
    return h + e.name;
}

std::string descriptor(const Entry& e)
{
    std::string d;
    put32(d, 0x08074b50);
    put32(d, e.crc);
    put32(d, static_cast<uint32_t>(e.compressed));
    put32(d, static_cast<uint32_t>(e.size));
    return d;
}

// The central record repeats the local header's facts with the real crc and sizes, and adds the
// mode and the position of that local header.
std::string centralHeader(const Entry& e)
{
    std::string h;
    put32(h, 0x02014b50);
    put16(h, static_cast<uint16_t>((3u << 8) | VERSION_NEEDED)); // made on Unix
    put16(h, VERSION_NEEDED);
    put16(h, e.flags);
    put16(h, METHOD_DEFLATE);
    put32(h, e.dosTime);
    put32(h, e.crc);
    put32(h, static_cast<uint32_t>(e.compressed));
    put32(h, static_cast<uint32_t>(e.size));
    put16(h, static_cast<uint16_t>(e.name.size()));
    put16(h, 0); // extra
    put16(h, 0); // comment
    put16(h, 0); // disk
    put16(h, 0); // internal attributes
    // The upper half of the external attributes holds the Unix mode, which readers use because the
    // record is marked as made on Unix.
    put32(h, e.mode << 16);
    put32(h, static_cast<uint32_t>(e.offset));
    return h + e.name;
}

// Keeps the casts to 32 and 16 bits in the headers from cutting values. The top value 0xffffffff
// is excluded too, since zip reserves it to point to the 64-bit extension, which is not written
// here.
void checkLimits(const Entry& e, uint64_t offset)
{
    if (e.size > 0xfffffffeULL || e.compressed > 0xfffffffeULL || offset > 0xfffffffeULL ||
        e.name.size() > 0xffff)
    {
        throw TundraZipError("TundraZip.createZipFile(): " + e.name +
                             " is too large for a zip archive");
    }
}
} // namespace

TundraZip::TundraZip(const std::string& zipfilename, DebugPrinter printer)
    : m_zipfilename(zipfilename), m_printer(std::move(printer))
{
}

void TundraZip::addFile(const std::string& path)
{
    m_filelist.push_back(Item{path, path, std::string()});
}

void TundraZip::addFile(const std::string& path, const std::string& entryName)
{
    m_filelist.push_back(Item{path, entryName, std::string()});
}

void TundraZip::addData(const std::string& entryName, const std::string& bytes)
{
    m_filelist.push_back(Item{std::string(), entryName, bytes});
}

uint32_t TundraZip::dosDateTime(std::time_t when)
{
    struct tm t;
    localtime_r(&when, &t);
    if (t.tm_year < 80)
    {
        return (1u << 5 | 1u) << 16; // 1980-01-01 00:00:00
    }
    // Years count from 1980 and seconds in steps of two. For 2008-03-07 13:05:09 the date is 28,
    // 3, 7 and the time 13, 5, 4, each shifted to its field.
    uint32_t date =
        static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    uint32_t time = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return date << 16 | time;
}

std::vector<std::string> TundraZip::createZipFile()
{
    if (m_filelist.empty())
    {
        const std::string m = "TundraZip.createZipFile(): No Files to add to the archive!!";
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, m);
        throw TundraZipError(m);
    }
    // The temporary file must sit in the archive's own directory, because rename() cannot cross
    // file systems. "a/out.zip" gives "a/.out.zip.", then the process id and the attempt number; a
    // bare name uses ".".
    size_t slash = m_zipfilename.rfind('/');
    std::string dir = slash == std::string::npos ? "." : m_zipfilename.substr(0, slash);
    std::string base = slash == std::string::npos ? m_zipfilename : m_zipfilename.substr(slash + 1);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        tmp = (dir.empty() ? "" : dir) + "/." + base + "." + std::to_string(getpid()) + "." +
              std::to_string(attempt);
        // O_EXCL refuses a name that already exists, so a leftover file is never overwritten; only
        // that case moves on to the next number, and another error ends the search.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
        {
            break;
        }
    }
    if (fd < 0)
    {
        const std::string m = "TundraZip.createZipFile(): Couldn't Create output File :< " +
                              m_zipfilename + ">" + errnoText(errno);
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, m);
        throw TundraZipError(m);
    }

    std::vector<std::string> skipped;
    try
    {
        Output out(fd, m_zipfilename);
        std::vector<Entry> entries;
        int level = m_compressionLevel >= 0 ? m_compressionLevel : Z_DEFAULT_COMPRESSION;
        for (const Item& item : m_filelist)
        {
            Entry e;
            e.name = item.entryName;
            if (!safeEntryName(e.name))
            {
                debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                           "TundraZip.createZipFile(): Unsafe entry name :< " + item.entryName +
                               ">");
                // Data items have no path, so they are reported by their entry name.
                skipped.push_back(item.path.empty() ? item.entryName : item.path);
                continue;
            }
            int in = -1;
            if (!item.path.empty())
            {
                in = ::open(item.path.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st;
                if (in >= 0 && (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)))
                {
                    ::close(in);
                    in = -1;
                    // Gives the message below a reason, since open() itself succeeded.
                    errno = EISDIR;
                }
                if (in < 0)
                {
                    debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                               "TundraZip.createZipFile(): File Not Found. Couldn't add File :< " +
                                   item.path + ">" + errnoText(errno));
                    skipped.push_back(item.path);
                    continue;
                }
                e.dosTime = dosDateTime(st.st_mtime);
                e.mode = 0100000 | (st.st_mode & 0777);
            }
            else
            {
                e.dosTime = dosDateTime(std::time(nullptr));
            }
            // The UTF-8 flag is set only for names with bytes above 0x7f; the name's bytes are
            // written unchanged either way.
            e.flags = static_cast<uint16_t>(FLAG_DESCRIPTOR | (isAscii(e.name) ? 0 : FLAG_UTF8));
            // Must be read before the local header goes out, because the central record points at
            // the header's first byte.
            e.offset = out.offset();
            e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
            out.write(localHeader(e));
            Deflater deflater(level);
            if (in >= 0)
            {
                char buf[READ_SIZE];
                while (true)
                {
                    ssize_t n = ::read(in, buf, sizeof buf);
                    if (n < 0 && errno == EINTR)
                    {
                        continue;
                    }
                    if (n < 0)
                    {
                        int err = errno;
                        ::close(in);
                        // Unlike a file that cannot be opened, this ends the whole archive: the
                        // entry's header is already written and cannot be taken back.
                        throw TundraZipError("TundraZip.createZipFile(): Couldn't read " +
                                             item.path + ": " + errnoText(err));
                    }
                    if (n > 0 && m_onRead)
                    {
                        m_onRead(static_cast<size_t>(n));
                    }
                    // The read that returns 0 is passed on as the final, empty block, so an empty
                    // file still gets a finished deflate stream.
                    deflater.feed(out, e, buf, static_cast<size_t>(n), n == 0);
                    if (n == 0)
                    {
                        break;
                    }
                }
                ::close(in);
            }
            else
            {
                deflater.feed(out, e, item.data.data(), item.data.size(), true);
            }
            checkLimits(e, out.offset());
            out.write(descriptor(e));
            entries.push_back(e);
        }
        uint64_t centralStart = out.offset();
        for (const Entry& e : entries)
        {
            out.write(centralHeader(e));
        }
        uint64_t centralSize = out.offset() - centralStart;
        if (entries.size() > 0xffff || centralStart > 0xfffffffeULL)
        {
            throw TundraZipError("TundraZip.createZipFile(): too many entries for a zip archive");
        }
        std::string end;
        put32(end, 0x06054b50);
        put16(end, 0);
        put16(end, 0);
        // The count appears twice, for this disk and for the whole archive, which are the same in
        // a single-file archive.
        put16(end, static_cast<uint16_t>(entries.size()));
        put16(end, static_cast<uint16_t>(entries.size()));
        put32(end, static_cast<uint32_t>(centralSize));
        put32(end, static_cast<uint32_t>(centralStart));
        put16(end, 0);
        out.write(end);
        if (::fsync(fd) != 0 || ::close(fd) != 0)
        {
            fd = -1;
            throw TundraZipError("TundraZip.createZipFile(): Couldn't write " + m_zipfilename +
                                 ": " + errnoText(errno));
        }
        // Marks the descriptor as closed, so the handler below does not close it again if the
        // rename fails.
        fd = -1;
        // Replaces an existing archive in one step, so a reader finds either the old file or the
        // complete new one.
        if (::rename(tmp.c_str(), m_zipfilename.c_str()) != 0)
        {
            throw TundraZipError("TundraZip.createZipFile(): Couldn't Create output File :< " +
                                 m_zipfilename + ">" + errnoText(errno));
        }
    }
    catch (const TundraZipError& e)
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
        ::unlink(tmp.c_str());
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, e.what());
        throw;
    }
    return skipped;
}

} // namespace ZorbixGui
