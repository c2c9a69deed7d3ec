/*
 * Writes the time-stamped debug log of a device and shares one open descriptor per path among the
 * logs of the process. A message is first tested against the record's debug level, then formatted
 * and cut to length, given its time prefix, and written under the shared file's mutex after a size
 * check. Once the write position has passed the limit, writing starts again at the beginning of
 * the file. A log without an open file drops its messages, so a failed open does not stop the
 * test.
 */
#include "sas/Log2DebugFile.h"

#include "sas/OSSpecifics.h"
#include "sas/SharedLogFile.h"

#include <common/RegularFile.h>

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace SASTest
{

namespace
{

// Every open log file of the process by path; an entry lives while a log holds it.
std::mutex s_registryMutex; // guards s_registry
// Weak pointers, so the map itself keeps no descriptor open: the file closes when its last log
// lets go. The expired entry stays until the same path is opened again.
std::map<std::string, std::weak_ptr<SharedLogFile>> s_registry;

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

std::shared_ptr<SharedLogFile> SharedLogFile::open(const std::string& path)
{
    // Held from the lookup to the insertion; otherwise two threads could open one path twice and
    // overwrite each other's lines from separate positions.
    std::lock_guard<std::mutex> lock(s_registryMutex);
    auto found = s_registry.find(path);
    if (found != s_registry.end())
    {
        if (std::shared_ptr<SharedLogFile> file = found->second.lock())
            return file;
        s_registry.erase(found);
    }
    // Not O_APPEND: the wrap rewinds this descriptor, and every log of the path shares it.
    // Only a regular file: a FIFO or device planted under the name neither hangs the test
    // nor takes its lines.
    std::string why;
    const int fd =
        VornDiags::Common::openRegularFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0640, why);
    if (fd < 0)
        return nullptr;
    // Without O_TRUNC the lines of earlier runs are kept, but a new descriptor starts at offset 0
    // and would overwrite them.
    if (::lseek(fd, 0, SEEK_END) < 0)
    {
        ::close(fd);
        return nullptr;
    }
    std::shared_ptr<SharedLogFile> file(new SharedLogFile(fd, path));
    s_registry[path] = file;
    return file;
}

SharedLogFile::~SharedLogFile()
{
    ::close(m_fd);
}

// Replaces each byte outside the kept set by '_', so "a/b c" becomes "a_b_c" and a slash cannot
// add a directory level. A null text gives an empty part.
std::string fileNamePart(const char* text)
{
    std::string part;
    if (text == nullptr)
        return part;
    for (const char* p = text; *p != '\0'; ++p)
    {
        const char c = *p;
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        part += kept ? c : '_';
    }
    return part;
}

std::string sanitisedDeviceName(const char* name)
{
    std::string part = fileNamePart(name);
    // A name of exactly MAX_DEVICE_NAME_LENGTH is already too long. A null name stays empty and
    // does not become "UNKNOWN".
    if (part.size() >= MAX_DEVICE_NAME_LENGTH)
        return "UNKNOWN";
    return part;
}

const char* monthName(int month)
{
    return month >= 0 && month < 12 ? MONTHS[month] : "???";
}

std::string timePrefix(const struct tm& local)
{
    char prefix[64];
    // tm_year counts from 1900, so 125 gives 2025 % 100 = 25; day 5 of month index 2 at 14:07:09
    // reads "05Mar25 14:07:09>  ".
    std::snprintf(prefix, sizeof prefix, "%02d%s%02d %02d:%02d:%02d>  ", local.tm_mday,
                  monthName(local.tm_mon), (local.tm_year + 1900) % 100, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return prefix;
}

Log2DebugFile::Log2DebugFile(GenericSASDevice* device) : m_device(device)
{
    if (m_device != nullptr && m_device->debugLevel != 0)
        openLogFile();
}

Log2DebugFile::~Log2DebugFile()
{
    closeLogFile();
}

void Log2DebugFile::setDeviceName(const char* name)
{
    m_deviceName = sanitisedDeviceName(name);
}

void Log2DebugFile::openLogFile()
{
    // An open log keeps its file, so a repeated call neither reopens it nor changes the path.
    if (m_device == nullptr || m_file != nullptr)
        return;
    setDeviceName(m_device->deviceName);
    char id[16];
    // The id is in upper-case hexadecimal: directory "/tmp", prefix "sas", name "disk0" and id 26
    // give "/tmp/sas_disk0-1A.log".
    std::snprintf(id, sizeof id, "%X", m_device->deviceId);
    m_logPath = std::string(m_device->debugLogDir != nullptr ? m_device->debugLogDir : "") + "/" +
                fileNamePart(m_device->filePrefix) + "_" + m_deviceName + "-" + id + ".log";
    // A record without a directory names no file (not one in the root directory).
    if (m_device->debugLogDir != nullptr && m_logPath.size() < PATH_MAX)
        m_file = SharedLogFile::open(m_logPath);
    if (m_file == nullptr)
    {
        std::printf("Open failed on output file: %s\n", m_logPath.c_str());
        std::fflush(stdout);
        return;
    }
    log2DebugFile("Open succeeded on output file: %s\n", LOG_FAILURE, m_logPath.c_str());
}

void Log2DebugFile::closeLogFile()
{
    m_file.reset();
}

bool Log2DebugFile::wants(int level) const
{
    if (m_device == nullptr)
        return false;
    const int32_t debugLevel = m_device->debugLevel;
    // Level 0 switches the log off even for messages of level 0; with debugLevel 2, levels 1 and 2
    // pass and 3 is dropped. The record is read on each call, so a changed level takes effect at
    // once.
    return debugLevel != 0 && level <= debugLevel;
}

namespace
{

// The wrap rule; the caller holds the file's mutex. False when the file became unusable.
bool checkSizeLocked(int fd, const std::string& path)
{
    // The shared write position, not the file's length: the wrap does not truncate, so the length
    // would still exceed the limit afterwards and cause a rewind for each line.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || position <= MAX_DEBUG_FILE_SIZE)
        return position >= 0;
    char notice[128];
    const int n =
        std::snprintf(notice, sizeof notice, "Max file size (%d) exceeded. File size: %lld\n",
                      static_cast<int>(MAX_DEBUG_FILE_SIZE), static_cast<long long>(position));
    VornDiags::Common::writeAll(fd, notice, static_cast<size_t>(n));
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    const std::string circulated = "Output file circulated: " + path + "\n";
    VornDiags::Common::writeAll(fd, circulated.data(), circulated.size());
    return true;
}

} // namespace

void Log2DebugFile::checkDebugFileSize()
{
    if (m_file == nullptr)
        return;
    bool usable;
    {
        // The lock ends with this block because closeLogFile may destroy the shared file, and its
        // mutex with it.
        std::lock_guard<std::mutex> lock(m_file->mutex());
        usable = checkSizeLocked(m_file->descriptor(), m_logPath);
    }
    if (!usable)
    {
        std::printf("Open failed on output file: %s\n", m_logPath.c_str());
        std::fflush(stdout);
        closeLogFile();
    }
}

void Log2DebugFile::writeLine(const std::string& message)
{
    if (m_file == nullptr)
        return;
    std::string line = timePrefix(OSSpecifics::localTimeNow());
    line += message;
    if (line.back() != '\n')
        line += '\n';
    bool usable;
    {
        // Check and write share one lock, so no other log of this path can move the position or
        // put a line between them.
        std::lock_guard<std::mutex> lock(m_file->mutex());
        usable = checkSizeLocked(m_file->descriptor(), m_logPath);
        if (usable)
            VornDiags::Common::writeAll(m_file->descriptor(), line.data(), line.size());
    }
    if (!usable)
    {
        std::printf("Open failed on output file: %s\n", m_logPath.c_str());
        std::fflush(stdout);
        closeLogFile();
    }
}

void Log2DebugFile::log2DebugFile(const char* format, int level, ...) noexcept
{
    va_list args;
    va_start(args, level);
    vlog2DebugFile(format, level, args);
    va_end(args);
}

void Log2DebugFile::vlog2DebugFile(const char* format, int level, va_list args) noexcept
{
    if (!wants(level) || m_file == nullptr || format == nullptr)
        return;
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // process.
    try
    {
        char buffer[MAX_MESSAGE_LENGTH + 1];
        const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
        if (n < 0)
            return;
        size_t length = static_cast<size_t>(n);
        // vsnprintf returns the untruncated length. A text of exactly MAX_MESSAGE_LENGTH fits
        // whole; a longer one keeps one character less, plus a newline.
        if (length > MAX_MESSAGE_LENGTH)
        {
            length = MAX_MESSAGE_LENGTH;
            buffer[MAX_MESSAGE_LENGTH - 1] = '\n';
        }
        writeLine(std::string(buffer, length));
    }
    catch (...)
    {
        // A log that cannot be written stays silent.
    }
}

} // namespace SASTest
