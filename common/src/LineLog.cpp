/*
 * Appends records to log files, either through a descriptor kept open in the object or, with
 * appendToFile(), through one opened and closed for each record. open(), write() and close() share
 * m_fd under m_mutex, where -1 means closed. The clock is one for the whole process and sits in an
 * atomic, so it can be replaced while other threads read it. ctimeText() and escapeControls() help
 * to form records, but write() applies neither.
 */
#include <common/LineLog.h>

#include <common/RegularFile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace VornDiags
{
namespace Common
{

namespace
{

std::atomic<LineLog::Clock> s_clock{nullptr};

// O_APPEND puts each write at the current end of the file, also when another process has added to
// it since.
const int APPEND_FLAGS = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW;

bool writeAll(int fd, const std::string& text)
{
    return Common::writeAll(fd, text.data(), text.size());
}

} // namespace

LineLog::LineLog() : m_fd(-1) {}

LineLog::~LineLog()
{
    close();
}

bool LineLog::open(const std::string& path, mode_t mode)
{
    std::string why;
    // Opened before the lock is taken, so a slow open does not hold up writers. The old file is
    // closed below even when this open failed.
    const int fd = openRegularFile(path, APPEND_FLAGS, static_cast<int>(mode), why);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    return fd >= 0;
}

void LineLog::close()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool LineLog::isOpen() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fd >= 0;
}

bool LineLog::write(const std::string& record)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fd >= 0 && writeAll(m_fd, record);
}

bool LineLog::appendToFile(const std::string& path, const std::string& record, mode_t mode)
{
    std::string why;
    const int fd = openRegularFile(path, APPEND_FLAGS, static_cast<int>(mode), why);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, record);
    // close() comes first in the expression so that it runs after a failed write too; its own
    // failure can report a delayed write error.
    return ::close(fd) == 0 && written;
}

void LineLog::setClock(Clock clock)
{
    s_clock.store(clock);
}

std::time_t LineLog::now()
{
    const Clock clock = s_clock.load();
    return clock != nullptr ? clock() : std::time(nullptr);
}

std::string LineLog::ctimeText(std::time_t t)
{
    struct tm local;
    // For a four-digit year asctime_r writes 26 bytes: 24 characters, the line feed removed below,
    // and the NUL.
    char text[32] = "";
    if (localtime_r(&t, &local) == nullptr || asctime_r(&local, text) == nullptr)
        return std::string();
    std::string out(text);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string LineLog::escapeControls(const std::string& message)
{
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size());
    // Unsigned, so that UTF-8 bytes from 0x80 up compare above 0x20 and pass unchanged.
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
            out += "\\x";
            // The high half comes first: 0x1b gives 1 and 11, written as the digits 1b.
            out += HEX[c >> 4];
            out += HEX[c & 0x0f];
            break;
        }
    }
    return out;
}

} // namespace Common
} // namespace VornDiags
