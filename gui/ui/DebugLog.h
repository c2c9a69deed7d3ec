// The debug log ../log/RuzorErezi.log: records "[time] : message" filtered by the level
// that tessel.cfg sets, each written whole under one lock from any thread.
#pragma once

#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ZorbixGui
{

class DebugLog
{
public:
    static const char* const DIAG_NO;
    static const char* const DIAG_INFORMATION;
    static const char* const DIAG_WARNING;
    static const char* const DIAG_ERROR;

    using Clock = std::function<std::time_t()>;
    using ErrorSink = std::function<void(const std::string&)>;

    // The clock and the sink of the messages for the standard error stream are seams.
    explicit DebugLog(Clock clock = nullptr, ErrorSink errorSink = nullptr);
    virtual ~DebugLog();
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;

    // The level of the last line holding "DebugLog" that names one; DIAG_NO when none does.
    static std::string levelFromConfig(const std::vector<std::string>& lines);
    // Whether a record at `level` is written when the log is set to `configured`.
    static bool isWritten(const std::string& configured, const std::string& level);
    // "Sat Mar 01 14:05:09 CET 2008" in the local time zone, English names always.
    static std::string formatTime(std::time_t when);

    void setLevel(const std::string& level);
    const std::string& level() const { return m_level; }

    // Opens the file for appending (never through a symbolic link, mode 0600), writes
    // "BEGIN LOGGING" and the collected lines as one record. False, with the message on the
    // error sink, when it cannot be opened.
    bool open(const std::string& path, const std::string& preInitBuffer);
    bool isOpen() const;

    void print(const std::string& message, const std::string& level);
    // The error's kind and message on one line, without the time.
    void print(const std::exception& error, const std::string& level);

    // Closes the file; an error goes to the error sink.
    void close();

private:
    void writeWhole(const std::string& text);

    Clock m_clock;
    ErrorSink m_errorSink;
    mutable std::mutex m_mutex; // guards m_fd and every write to it
    int m_fd = -1;
    std::string m_level;
};

} // namespace ZorbixGui
