/*
 * Appends stamped lines to one log file: info, error and warning each hand a prefix and the
 * message to writeLine, which builds the line and writes it while holding the mutex. The
 * descriptor m_fd is the state they share: at -1 there is no file, and a line is dropped without a
 * report. The constructor already calls open, and after close another open can start again. Levels
 * are stored here but not applied to the messages.
 */
#include "CliLogging.h"

#include "Utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace VornDiags
{
namespace BriskCli
{

const char* const CliLogging::ERROR_PREFIX = "[ERROR] ";
const char* const CliLogging::WARNING_PREFIX = "[WARNING] ";
const char* const CliLogging::INFO_PREFIX = "[INFO] ";

// Not owned: the destructor does not reset this pointer, so setLogger(nullptr) has to come before
// the registered logger is destroyed.
std::atomic<CliLogging*> CliLogging::s_pLogger{nullptr};
std::atomic<CliLogging::ClockFunction> CliLogging::s_clock{nullptr};

namespace
{

// Writes all of text, retrying short writes and interrupted calls.
void writeAll(int fd, const std::string& text)
{
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0)
    {
        // A write may take only part of the text: if 4 of 10 bytes go out, data moves on by 4 and
        // the loop runs again with 6 left. On an error other than EINTR the rest is dropped.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

CliLogging::CliLogging(const std::string& fileName, int level, int target)
    : m_fileName(fileName), m_target(target), m_level(level), m_fd(-1)
{
    open();
}

CliLogging::~CliLogging()
{
    // Closes the file without the closing line that close() writes.
    if (m_fd >= 0)
        ::close(m_fd);
}

void CliLogging::open()
{
    // The cast turns a negative target into a huge number, so a single comparison lets only 0, 1
    // and 2 through. A file that is already open is kept, since a second descriptor would
    // overwrite and leak the first.
    if (static_cast<unsigned int>(m_target) > 2 || m_fd >= 0)
        return;
    // On standard error, so that standard output holds nothing but the answer.
    std::cerr << "Starting log..." << std::endl;
    // Appending only, never through a symbolic link, and not readable by everyone; only a
    // regular file, so that a FIFO planted under its name cannot hold the program.
    std::string why;
    m_fd = Utility::openRegularFile(m_fileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW,
                                    S_IRUSR | S_IWUSR | S_IRGRP, why);
    if (m_fd < 0)
        std::cerr << "CliLogging: Cannot open log file " << m_fileName << std::endl;
}

void CliLogging::close()
{
    std::cerr << "Stopping log..." << std::endl;
    m_mutex.lock();
    if (m_fd >= 0)
    {
        writeAll(m_fd, "Closing log...\n");
        ::close(m_fd);
        // Makes later lines drop out in writeLine, and keeps the destructor from closing the same
        // number twice.
        m_fd = -1;
    }
    m_mutex.unlock();
}

void CliLogging::info(const std::string& message)
{
    writeLine(INFO_PREFIX, message);
}
void CliLogging::info(const char* message)
{
    // A null pointer is logged as an empty message, because building a std::string from null is
    // undefined.
    writeLine(INFO_PREFIX, message ? message : "");
}
void CliLogging::error(const std::string& message)
{
    writeLine(ERROR_PREFIX, message);
}
void CliLogging::error(const char* message)
{
    writeLine(ERROR_PREFIX, message ? message : "");
}
void CliLogging::warning(const std::string& message)
{
    writeLine(WARNING_PREFIX, message);
}
void CliLogging::warning(const char* message)
{
    writeLine(WARNING_PREFIX, message ? message : "");
}

int CliLogging::getLevel() const
{
    return m_level.load();
}

void CliLogging::setLevel(int level)
{
    m_level.store(level);
}

bool CliLogging::isOpen() const
{
    m_mutex.lock();
    const bool open = m_fd >= 0;
    m_mutex.unlock();
    return open;
}

void CliLogging::setLogger(CliLogging* logger)
{
    s_pLogger.store(logger);
}

CliLogging* CliLogging::getLogger()
{
    return s_pLogger.load();
}

void CliLogging::setClock(ClockFunction clock)
{
    s_clock.store(clock);
}

std::string CliLogging::escapeControls(const std::string& message)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size());
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the test below; as a signed char they would
    // be negative and be escaped.
    for (unsigned char c : message)
    {
        if (c >= 0x20 && c != 0x7f)
        {
            out += static_cast<char>(c);
            continue;
        }
        switch (c)
        {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // Two hex digits, high half first: byte 0x1b gives \x1b.
            out += "\\x";
            out += HEX[c >> 4];
            out += HEX[c & 0x0f];
            break;
        }
    }
    return out;
}

void CliLogging::writeLine(const char* prefix, const std::string& message)
{
    m_mutex.lock();
    if (m_fd >= 0)
    {
        const ClockFunction clock = s_clock.load();
        const time_t now = clock ? clock() : ::time(nullptr);
        char stamp[32] = "";
        struct tm local;
        if (localtime_r(&now, &local) == nullptr || asctime_r(&local, stamp) == nullptr)
            stamp[0] = '\0';
        std::string line = "[";
        line += stamp;
        // asctime_r ends its text with a newline, which would split the line. The result looks
        // like "[Sun Sep 16 01:03:52 1973]   [INFO] ready"; if the time cannot be converted, the
        // brackets stay empty.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        line += "]   ";
        line += prefix;
        line += escapeControls(message);
        line += '\n';
        // One write per line: appended whole, also beside another process's lines.
        writeAll(m_fd, line);
    }
    m_mutex.unlock();
}

} // namespace BriskCli
} // namespace VornDiags
