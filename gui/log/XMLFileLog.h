// The results log: one XML document of sessions and their results, held in
// memory and rewritten whole on every save, trimmed to a size limit by
// dropping the oldest session, or within one session the oldest result.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

namespace ZorbixGui
{

// A log file that cannot be read or written; the text names the file.
class XMLFileLogError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class XMLFileLog
{
public:
    static constexpr const char* SESSION_STRING = "Session";
    static constexpr const char* DIAGNOSTICRESULTS_STRING = "DiagnosticResults";
    static constexpr const char* RESULT_STRING = "result";
    static constexpr const char* RESULT_START = "<result>";
    static constexpr const char* RESULT_END = "</result>";
    static constexpr const char* XMLSCHEMA_VER = "1.0";
    static constexpr const char* DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    using Clock = std::function<std::time_t()>;

    XMLFileLog(const std::string& logfile, int32_t maxsizebytes, DebugPrinter printer = nullptr,
               Clock clock = nullptr);
    virtual ~XMLFileLog() = default;

    // The limit in bytes from the catalogue's "application.reslog.maxkb":
    // a whole number of kilobytes from 1 to the largest that fits 32 bits.
    static int32_t limitFromMaxKb(const std::string& maxKbText);

    // Loads the file (a file without the root's end tag is moved aside and a
    // new document started) and opens a new session. Throws XMLFileLogError.
    void init(bool rolling);
    // Inserts a result into the current session; false (and logged) when it
    // cannot fit within the limit together with the document around it.
    bool appendResults(const std::string& result);
    // Trims to the limit and replaces the file through a temporary file.
    void writeLog();
    void resetDocument();

    // The document text (without the declaration) and the insertion point.
    std::string buffer() const;
    int32_t bufferPointer() const;

    // "%a %b %d %H:%M:%S %Z %Y" with English names, in local time.
    static std::string startTime(std::time_t when);

private:
    std::string sessionStartTag() const;
    void resetDocumentLocked();
    size_t skeletonLength() const;

    bool m_deleteOnExit = false;
    bool m_rolling = true;
    std::string m_logfile;
    mutable std::mutex m_lock; // guards m_buffer, m_bufferPointer, m_sessionTagLength
    std::string m_buffer;
    int32_t m_bufferPointer = -1;
    int32_t m_maxsizebytes;
    size_t m_sessionTagLength = 0;
    DebugPrinter m_printer;
    Clock m_clock;
};

} // namespace ZorbixGui
