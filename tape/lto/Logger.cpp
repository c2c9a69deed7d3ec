#include "Logger.h"

#include "tapeplatform/Os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

Logger* logger = nullptr;

namespace
{
// Sets `logger` before the interface's and the device controller's own load-time objects,
// which may log from their initialisers.
struct LoggerPointer
{
    LoggerPointer() { logger = &Logger::getLogger(); }
} s_loggerPointer __attribute__((init_priority(200)));
} // namespace

namespace
{

constexpr mode_t LOG_MODE = 0640;

void writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

Logger& Logger::getLogger()
{
    static Logger instance;
    return instance;
}

void Logger::setLogLevel(logLevels level)
{
    m_level.store(level);
}

void Logger::setFileName(std::string path)
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    m_fileName = std::move(path);
}

std::string Logger::getFileName() const
{
    std::lock_guard<std::mutex> lock(m_nameMutex);
    return m_fileName;
}

int Logger::openFile(int extraFlags) const
{
    // Never through a planted link, never inherited by a child.
    return ::open(getFileName().c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags,
                  LOG_MODE);
}

void Logger::clear()
{
    logLevels level = m_level.load();
    if (level < LOG_LEVEL_WARNING || level > LOG_LEVEL_DEBUG)
        return;
    int fd = openFile(O_TRUNC);
    if (fd >= 0)
        ::close(fd);
}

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
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm parts
    {
    };
    if (!localtime_r(&when, &parts))
        return std::string(24, '?');
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %d", days[parts.tm_wday % 7],
                  months[parts.tm_mon % 12], parts.tm_mday, parts.tm_hour, parts.tm_min,
                  parts.tm_sec, parts.tm_year + 1900);
    return text;
}

bool Logger::logEntry(std::string module, std::uint16_t id, std::string message,
                      std::string levelTag, logLevels level)
{
    if (level > m_level.load())
        return false;
    std::string line = prefix(module, id, levelTag) + " '" +
                       timeText(TapePlatform::os().wallClock()) + "' " + message + "\n";
    int fd = openFile(O_APPEND);
    if (fd < 0)
        return true; // the entry is lost, silently
    writeAll(fd, line);
    ::close(fd);
    return true;
}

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

bool Logger::formatted(const std::string& module, std::uint16_t id, const char* format,
                       va_list args, const char* levelTag, logLevels level)
{
    std::size_t size = 100;
    char* buffer = static_cast<char*>(std::malloc(size));
    while (buffer)
    {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(buffer, size, format, copy);
        va_end(copy);
        if (n >= 0 && static_cast<std::size_t>(n) < size)
            break;
        size = n >= 0 ? static_cast<std::size_t>(n) + 1 : size * 2;
        char* bigger = static_cast<char*>(std::realloc(buffer, size));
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
    logLevels level = m_level.load();
    if (level != LOG_LEVEL_INFORMATION && level != LOG_LEVEL_DEBUG)
        return;
    std::string lead = prefix(module, id, "B");
    int fd = openFile(O_APPEND);
    if (fd < 0)
        return;
    writeAll(fd, lead + " '" + timeText(TapePlatform::os().wallClock()) + "' " + title + " (" +
                     std::to_string(length) + " bytes):\n");
    static const char digits[] = "0123456789ABCDEF";
    for (std::uint32_t offset = 0; offset < length; offset += 8)
    {
        std::uint32_t n = length - offset < 8 ? length - offset : 8;
        char number[16];
        // The stream's fill is a blank for the first row's offset and '0' from then on.
        std::snprintf(number, sizeof number, offset == 0 ? "%3X" : "%03X", offset);
        std::string row = "  ";
        row += number;
        row += "  ";
        for (std::uint32_t i = 0; i < 8; ++i)
        {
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
                row += "   ";
            }
        }
        row += "     ";
        for (std::uint32_t i = 0; i < n; ++i)
        {
            unsigned char b = bytes[offset + i];
            row += (b >= 0x20 && b <= 0x7A) ? static_cast<char>(b) : '.';
            row += ' ';
        }
        row += '\n';
        writeAll(fd, row);
    }
    ::close(fd);
}
