/*
 * Builds log entries and appends them to the current log file through one shared logger. The text
 * methods, plain or printf-style, all end in logEntry(), which applies the level filter; byte
 * dumps have a filter of their own. The level is atomic and the file name is guarded by a mutex,
 * so both can be changed while other threads log. Since the name is read for each entry, a change
 * takes effect with the next one.
 */
#include "Logger.h"

#include "tapeplatform/Os.h"

#include <common/LineLog.h>
#include <common/RegularFile.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

// The null is set before any constructor runs, so it cannot overwrite the pointer that
// LoggerPointer stores during loading.
__attribute__((visibility("default"))) Logger* logger = nullptr;

namespace
{
// Sets `logger` before the interface's and the device controller's own load-time objects,
// which may log from their initialisers.
struct LoggerPointer
{
    // The first call to getLogger() creates the instance, so it exists before objects of later
    // priority are built.
    LoggerPointer() { logger = &Logger::getLogger(); }
} s_loggerPointer __attribute__((init_priority(200)));
} // namespace

namespace
{

// Read and write for the owner, read for the group; the process umask can narrow this when the
// file is created.
constexpr mode_t LOG_MODE = 0640;

} // namespace

// The local static is created once, on first use, even when several threads arrive together.
Logger& Logger::getLogger()
{
    static Logger instance;
    return instance;
}

void Logger::setLogLevel(logLevels level)
{
    m_level.store(level);
}

// Only the name changes; entries already written stay in the earlier file.
void Logger::setFileName(std::string path)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_fileName = std::move(path);
}

std::string Logger::getFileName() const
{
    // The name is returned as a copy made under the lock; a reference could be read while another
    // thread replaces it.
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_fileName;
}

void Logger::clear()
{
    logLevels level = m_level.load();
    // At LOG_LEVEL_ERROR, the initial level, the file is left as it is. A caller who wants an
    // empty file must therefore raise the level before calling clear().
    if (level < LOG_LEVEL_WARNING || level > LOG_LEVEL_DEBUG)
        return;
    // Emptied, or created empty; never through a planted link, and only a regular file.
    std::string why;
    int fd = VornDiags::Common::openRegularFile(
        getFileName(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, LOG_MODE, why);
    if (fd >= 0)
        ::close(fd);
}

// Module "IO", id 12 and tag "E" give "IO__0012E". Longer values are not cut: id 65535 keeps its
// five digits and widens the prefix.
std::string Logger::prefix(const std::string& module, std::uint16_t id, const std::string& levelTag)
{
    std::string text = module;
    if (text.size() < 4)
        text.append(4 - text.size(), '_');
    std::string number = std::to_string(id);
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return text + number + levelTag;
}

std::string Logger::timeText(std::time_t when)
{
    return VornDiags::Common::LineLog::ctimeText(when);
}

bool Logger::logEntry(std::string module, std::uint16_t id, std::string message,
                      std::string levelTag, logLevels level)
{
    // Higher numbers mean more detail: at level 2, entries of levels 0 to 2 pass and level 3 is
    // dropped. The result tells only whether the entry passed this filter, not whether it reached
    // the file.
    if (level > m_level.load())
        return false;
    std::string line = prefix(module, id, levelTag) + " '" +
                       timeText(TapePlatform::os().wallClock()) + "' " + message + "\n";
    // One write per line; a file that cannot be opened loses the entry silently.
    VornDiags::Common::LineLog::appendToFile(getFileName(), line, LOG_MODE);
    return true;
}

// Chosen when the message is a std::string, which is written as it is. A string literal selects
// the printf-style overload instead, so a percent sign in it must be doubled.
bool Logger::logError(std::string module, std::uint16_t id, std::string message)
{
    return logEntry(std::move(module), id, std::move(message), "E", LOG_LEVEL_ERROR);
}
bool Logger::logWarning(std::string module, std::uint16_t id, std::string message)
{
    return logEntry(std::move(module), id, std::move(message), "W", LOG_LEVEL_WARNING);
}
bool Logger::logInfo(std::string module, std::uint16_t id, std::string message)
{
    return logEntry(std::move(module), id, std::move(message), "I", LOG_LEVEL_INFORMATION);
}
bool Logger::logDebug(std::string module, std::uint16_t id, std::string message)
{
    return logEntry(std::move(module), id, std::move(message), "D", LOG_LEVEL_DEBUG);
}

// Formats into a heap buffer that grows until the text fits, then hands it to logEntry(). The
// level is tested only there, so entries that are filtered out still cost the formatting.
bool Logger::formatted(const std::string& module, std::uint16_t id, const char* format,
                       va_list args, const char* levelTag, logLevels level)
{
    std::size_t size = 100;
    char* buffer = static_cast<char*>(std::malloc(size));
    while (buffer)
    {
        va_list copy;
        // vsnprintf uses up the argument list it is given, so each try needs a fresh copy.
        va_copy(copy, args);
        int n = std::vsnprintf(buffer, size, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<std::size_t>(n) < size)
            break;
        // The result n excludes the final zero: a text of 250 characters does not fit in 100, so
        // 251 bytes are requested and the next try fits. A negative result doubles the size.
        size = n >= 0 ? static_cast<std::size_t>(n) + 1 : size * 2;
        char* bigger = static_cast<char*>(std::realloc(buffer, size));
        // A failed realloc leaves the old block allocated, so it is freed here; the null buffer
        // then ends the loop and the entry is dropped.
        if (!bigger)
            std::free(buffer);
        buffer = bigger;
    }
    if (!buffer)
        return false;
    std::string message(buffer);
    std::free(buffer);
    return logEntry(module, id, std::move(message), levelTag, level);
}

// Generates the four printf-style methods. Each has to open its own va_list, because `...` cannot
// be passed on directly, and must close it before returning.
#define ZORBIX_LOGGER_FORMATTED(name, tag, level)                                                  \
    bool Logger::name(std::string module, std::uint16_t id, const char* format, ...)               \
    {                                                                                              \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        bool result = formatted(module, id, format, args, tag, level);                             \
        va_end(args);                                                                              \
        return result;                                                                             \
    }
ZORBIX_LOGGER_FORMATTED(logError, "E", LOG_LEVEL_ERROR)
ZORBIX_LOGGER_FORMATTED(logWarning, "W", LOG_LEVEL_WARNING)
ZORBIX_LOGGER_FORMATTED(logInfo, "I", LOG_LEVEL_INFORMATION)
ZORBIX_LOGGER_FORMATTED(logDebug, "D", LOG_LEVEL_DEBUG)
#undef ZORBIX_LOGGER_FORMATTED

void Logger::logBinary(std::string module, std::uint16_t id, std::string title,
                       const unsigned char* bytes, std::uint32_t length)
{
    // Dumps are written only at the two most detailed levels and carry the tag "B" in place of a
    // level letter.
    logLevels level = m_level.load();
    if (level != LOG_LEVEL_INFORMATION && level != LOG_LEVEL_DEBUG)
        return;
    std::string lead = prefix(module, id, "B");
    // The whole dump goes out in one write, so its rows stay together.
    std::string dump = lead + " '" + timeText(TapePlatform::os().wallClock()) + "' " + title +
                       " (" + std::to_string(length) + " bytes):\n";
    static const char digits[] = "0123456789ABCDEF";
    for (std::uint32_t offset = 0; offset < length; offset += 8)
    {
        // The last row may be short: 20 bytes give rows of 8, 8 and 4.
        std::uint32_t n = length - offset < 8 ? length - offset : 8;
        char number[16];
        // The stream's fill is a blank for the first row's offset and '0' from then on.
        std::snprintf(number, sizeof number, offset == 0 ? "%3X" : "%03X", offset);
        std::string row = "  ";
        row += number;
        row += "  ";
        for (std::uint32_t i = 0; i < 8; ++i)
        {
            // An extra blank separates the two groups of four bytes.
            if (i == 4)
                row += ' ';
            if (i < n)
            {
                unsigned char b = bytes[offset + i];
                row += ' ';
                row += digits[b >> 4];
                row += digits[b & 0x0F];
            }
            else
            {
                // Blanks as wide as one byte's column keep the text part of a short row aligned
                // with the rows above.
                row += "   ";
            }
        }
        row += "     ";
        for (std::uint32_t i = 0; i < n; ++i)
        {
            unsigned char b = bytes[offset + i];
            // Bytes from 0x20 to 0x7A appear as characters and the rest as dots, so braces, the
            // vertical bar and the tilde are shown as dots too.
            row += (b >= 0x20 && b <= 0x7A) ? static_cast<char>(b) : '.';
            row += ' ';
        }
        row += '\n';
        dump += row;
    }
    // With a length of 0 only the title line is written, and `bytes` is not read.
    VornDiags::Common::LineLog::appendToFile(getFileName(), dump, LOG_MODE);
}
