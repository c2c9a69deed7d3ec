/*
 * Appends text records to one file descriptor and drops those the configured level filters out.
 * Both print overloads check the descriptor and level under m_mutex, release it to build the text,
 * and hand that to writeWhole, which locks again and checks the descriptor once more. The mutex is
 * not recursive, so no method may call print or writeWhole while holding it. Call setLevel before
 * open: the collected lines go through the filter and are lost while the level is still DIAG_NO.
 */
#include "gui/ui/DebugLog.h"

#include "gui/log/XMLFileLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace ZorbixGui
{

const char* const DebugLog::DIAG_NO = "DIAG_NO";
const char* const DebugLog::DIAG_INFORMATION = "DIAG_INFORMATION";
const char* const DebugLog::DIAG_WARNING = "DIAG_WARNING";
const char* const DebugLog::DIAG_ERROR = "DIAG_ERROR";

namespace
{

std::string demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter; when it fails the
    // mangled name is used as it is.
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

} // namespace

DebugLog::DebugLog(Clock clock, ErrorSink errorSink)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::time(nullptr); })),
      m_errorSink(errorSink ? std::move(errorSink)
                            : ErrorSink(
                                  [](const std::string& text)
                                  {
                                      std::fprintf(stderr, "%s\n", text.c_str());
                                      std::fflush(stderr);
                                  })),
      m_level(DIAG_NO)
{
}

DebugLog::~DebugLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string DebugLog::levelFromConfig(const std::vector<std::string>& lines)
{
    std::string level = DIAG_NO;
    for (const std::string& line : lines)
    {
        if (line.find("DebugLog") == std::string::npos)
            continue;
        // A line naming several levels counts as the first match in this order, so one with both
        // DIAG_ERROR and DIAG_INFORMATION gives DIAG_INFORMATION. A "DebugLog" line naming none of
        // the three leaves the earlier result in place.
        if (line.find(DIAG_INFORMATION) != std::string::npos)
            level = DIAG_INFORMATION;
        else if (line.find(DIAG_WARNING) != std::string::npos)
            level = DIAG_WARNING;
        else if (line.find(DIAG_ERROR) != std::string::npos)
            level = DIAG_ERROR;
    }
    return level;
}

bool DebugLog::isWritten(const std::string& configured, const std::string& level)
{
    if (configured == DIAG_INFORMATION)
        return true;
    if (configured == DIAG_WARNING)
        return level == DIAG_WARNING || level == DIAG_ERROR;
    if (configured == DIAG_ERROR)
        return level == DIAG_ERROR;
    // DIAG_NO and any unknown setting end here, so nothing is written.
    return false;
}

std::string DebugLog::formatTime(std::time_t when)
{
    // The same form as the results log's session start.
    return XMLFileLog::startTime(when);
}

void DebugLog::setLevel(const std::string& level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_level = level;
}

bool DebugLog::open(const std::string& path, const std::string& preInitBuffer)
{
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        m_errorSink("RuzorEreziMain::setupLogFile() Couldn't create RuzorErezi.log File. "
                    "Exception - " +
                    path + " (" + std::strerror(errno) + ")");
        return false;
    }
    {
        // This scope must close before writeWhole below, which takes the same mutex. A second open
        // replaces the descriptor and closes the old one.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Goes past the level filter, so the file gets this line even at DIAG_NO.
    writeWhole("BEGIN LOGGING\n");
    print(preInitBuffer, DIAG_INFORMATION);
    return true;
}

bool DebugLog::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd >= 0;
}

void DebugLog::print(const std::string& message, const std::string& level)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0 || !isWritten(m_level, level))
            return;
    }
    // The clock is read before writeWhole takes the lock, so records from two threads can land
    // slightly out of time order.
    writeWhole("[" + formatTime(m_clock()) + "] : " + message + "\n");
}

void DebugLog::print(const std::exception& error, const std::string& level)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fd < 0 || !isWritten(m_level, level))
            return;
    }
    writeWhole(demangled(typeid(error).name()) + ": " + error.what() + "\n");
}

void DebugLog::writeWhole(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        // write may accept only part of the text; the loop goes on from the first unwritten byte,
        // and a call interrupted by a signal is repeated.
        const ssize_t written = ::write(m_fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            // The rest of the record is given up, though its beginning may already be in the file.
            // The sink runs with m_mutex held, so it must not call back into this log.
            m_errorSink("Can't write to RuzorErezi.log Debug File");
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void DebugLog::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0)
        return;
    if (::close(m_fd) != 0)
        m_errorSink("Can't close RuzorErezi.log Debug File");
    // Forgotten even after a failed close, so the descriptor number is not closed a second time.
    m_fd = -1;
}

} // namespace ZorbixGui
