// The module's one text log: one line per entry with a fixed-width prefix (module tag, id,
// level letter), the local time in ctime form and the message; hexadecimal dumps of bytes.
// The file is opened, appended to and closed for every entry.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

enum logLevels : std::int32_t
{
    LOG_LEVEL_ERROR = 0,
    LOG_LEVEL_WARNING = 1,
    LOG_LEVEL_INFORMATION = 2,
    LOG_LEVEL_DEBUG = 3,
};

class Logger
{
public:
    static Logger& getLogger();

    void setLogLevel(logLevels level);
    void setFileName(std::string path);
    void clear();

    bool logError(std::string module, std::uint16_t id, std::string message);
    bool logWarning(std::string module, std::uint16_t id, std::string message);
    bool logInfo(std::string module, std::uint16_t id, std::string message);
    bool logDebug(std::string module, std::uint16_t id, std::string message);

    bool logError(std::string module, std::uint16_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool logWarning(std::string module, std::uint16_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool logInfo(std::string module, std::uint16_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    bool logDebug(std::string module, std::uint16_t id, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    bool logEntry(std::string module, std::uint16_t id, std::string message, std::string levelTag,
                  logLevels level);
    void logBinary(std::string module, std::uint16_t id, std::string title,
                   const unsigned char* bytes, std::uint32_t length);

    logLevels getLogLevel() const { return m_level.load(); }
    std::string getFileName() const;

    // The prefix of an entry: tag in 4 filled with '_', id in 4 filled with '0', level tag.
    static std::string prefix(const std::string& module, std::uint16_t id,
                              const std::string& levelTag);
    // The 24-character ctime text of a time, formed without shared state.
    static std::string timeText(std::time_t when);

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

private:
    Logger() = default;
    bool formatted(const std::string& module, std::uint16_t id, const char* format, va_list args,
                   const char* levelTag, logLevels level);

    std::atomic<logLevels> m_level{LOG_LEVEL_ERROR};
    mutable std::mutex m_nameMutex; // guards m_fileName only
    std::string m_fileName = "logfile.txt";
};

// The module-wide logger, set while the module is loaded.
extern Logger* logger;
