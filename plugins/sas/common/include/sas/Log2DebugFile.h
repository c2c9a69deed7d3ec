// The per-device debug log of a test: a text file written only when the host's record
// asks for it (debugLevel not 0), one line per message with a local-time prefix.
//
// The level is read from the host's record at every message. Every log of one path in
// the process writes through one shared descriptor, under one mutex that covers the size
// check and the write; past 100 MiB the file wraps to its start on that descriptor.
#ifndef SAS_LOG2DEBUGFILE_H
#define SAS_LOG2DEBUGFILE_H

#include "sas/SASTypes.h"

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

namespace SASTest
{

// Message levels of the plug-ins.
constexpr int LOG_FAILURE = 1;
constexpr int LOG_DETAIL = 3;

// Where a debug log wraps: a write position beyond this starts again at the file's start.
constexpr int64_t MAX_DEBUG_FILE_SIZE = 104857600;
// The most of one message that is kept.
constexpr size_t MAX_MESSAGE_LENGTH = 2000;
// A device name this long or longer is replaced by "UNKNOWN".
constexpr size_t MAX_DEVICE_NAME_LENGTH = 512;

// A text reduced to the characters A-Z a-z 0-9 . _ - ("_" for any other), as it goes into
// a file name; null gives the empty text.
std::string fileNamePart(const char* text);

// The device-name field: fileNamePart of name, or "UNKNOWN" for a name of 512 characters
// or more.
std::string sanitisedDeviceName(const char* name);

// "07Mar08 14:05:09>  " for that local time.
std::string timePrefix(const struct tm& local);

// The English three-letter name of a month 0 to 11.
const char* monthName(int month);

class SharedLogFile;

class Log2DebugFile
{
public:
    // Keeps the host's record (not a copy) and opens the file when debugLevel is not 0.
    explicit Log2DebugFile(GenericSASDevice* device);
    virtual ~Log2DebugFile();
    Log2DebugFile(const Log2DebugFile&) = delete;
    Log2DebugFile& operator=(const Log2DebugFile&) = delete;

    // One line under the level rule; never fails to its caller.
    void log2DebugFile(const char* format, int level, ...) noexcept
        __attribute__((format(printf, 2, 4)));
    void vlog2DebugFile(const char* format, int level, va_list args) noexcept
        __attribute__((format(printf, 2, 0)));

    void openLogFile();
    void closeLogFile();
    void setDeviceName(const char* name);
    // The wrap rule on the current write position.
    void checkDebugFileSize();

    bool isOpen() const { return m_file != nullptr; }
    const std::string& logPath() const { return m_logPath; }
    const std::string& deviceName() const { return m_deviceName; }

protected:
    // Whether a message of this level is written now.
    bool wants(int level) const;
    // Writes a formatted message (already cut) with its prefix and final newline.
    void writeLine(const std::string& message);

    std::string m_deviceName;
    std::string m_logPath;
    std::shared_ptr<SharedLogFile> m_file;
    GenericSASDevice* m_device;
};

} // namespace SASTest

#endif
