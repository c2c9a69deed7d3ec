/*
 * Keeps the XML results document in one string, with an offset that marks where the next result
 * goes, just before the newest session's end tag. init either adds a session to the text of an
 * existing file or starts a fresh document, appendResults inserts at the offset and moves it on,
 * and writeLog cuts old text down to the limit and swaps a finished temporary file into place.
 * Results reach the disk only in writeLog. Methods that touch the shared text take m_lock once,
 * and resetDocumentLocked relies on its caller holding it, because a std::mutex cannot be locked
 * twice by one thread.
 */
#include "gui/log/XMLFileLog.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace ZorbixGui
{

namespace
{
// Fixed English names keep the start time independent of the process locale, which strftime's %a
// and %b would follow. The order matches tm_wday (0 is Sunday) and tm_mon (0 is January).
const char* const WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string two(int v)
{
    return (v < 10 ? "0" : "") + std::to_string(v);
}

std::string rootStartTag()
{
    return std::string("<") + XMLFileLog::DIAGNOSTICRESULTS_STRING + " version=\"" +
           XMLFileLog::XMLSCHEMA_VER + "\">";
}

std::string rootEndTag()
{
    return std::string("</") + XMLFileLog::DIAGNOSTICRESULTS_STRING + ">";
}

std::string sessionEndTag()
{
    return std::string("</") + XMLFileLog::SESSION_STRING + ">";
}

std::string errnoText(int err)
{
    return std::strerror(err);
}

// Reads the whole file, refusing to follow a link; false when it is absent.
bool readFile(const std::string& path, std::string& text)
{
    // With O_NOFOLLOW a symbolic link at the log's name makes open fail with an errno other than
    // ENOENT, so a link ends in the exception below and is not taken for an absent file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT)
        {
            return false;
        }
        throw XMLFileLogError("Cannot read " + path + ": " + errnoText(errno));
    }
    char chunk[8192];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) != 0)
    {
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            // Saved first, because close may overwrite errno before the message is built.
            int err = errno;
            ::close(fd);
            throw XMLFileLogError("Cannot read " + path + ": " + errnoText(err));
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Line by line, a line feed after every line, the last one included.
std::string asLines(const std::string& raw)
{
    std::string out;
    // The extra byte is for the line feed that a last line without one gains.
    out.reserve(raw.size() + 1);
    size_t start = 0;
    while (start < raw.size())
    {
        size_t nl = raw.find('\n', start);
        size_t end = nl == std::string::npos ? raw.size() : nl;
        size_t lineEnd = end;
        // Drops one carriage return before the line feed, so "a\r\nb" becomes "a\nb\n". The test
        // against start keeps an empty line from looking at the character before it.
        if (lineEnd > start && raw[lineEnd - 1] == '\r')
        {
            --lineEnd;
        }
        out.append(raw, start, lineEnd - start);
        out += '\n';
        if (nl == std::string::npos)
        {
            break;
        }
        start = nl + 1;
    }
    return out;
}

// write may take fewer bytes than asked, so done counts what has gone out and the loop continues
// from there. The descriptor stays open on failure; the caller closes it.
void writeAll(int fd, const std::string& text, const std::string& path)
{
    size_t done = 0;
    while (done < text.size())
    {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            throw XMLFileLogError("Cannot write " + path + ": " + errnoText(errno));
        }
        done += static_cast<size_t>(n);
    }
}

// Local time without spaces or colons, for use in a file name: 20080307-130509 is 15 characters,
// well within the buffer.
std::string stampForName(std::time_t when)
{
    struct tm t;
    localtime_r(&when, &t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &t);
    return buf;
}
} // namespace

// An empty clock is replaced by the system time here, so the other methods can call m_clock
// without testing it.
XMLFileLog::XMLFileLog(const std::string& logfile, int32_t maxsizebytes, DebugPrinter printer,
                       Clock clock)
    : m_logfile(logfile), m_maxsizebytes(maxsizebytes), m_printer(std::move(printer)),
      m_clock(clock ? std::move(clock) : Clock([] { return std::time(nullptr); }))
{
    (void)m_deleteOnExit;
}

int32_t XMLFileLog::limitFromMaxKb(const std::string& maxKbText)
{
    size_t begin = maxKbText.find_first_not_of(" \t\r\n");
    size_t end = maxKbText.find_last_not_of(" \t\r\n");
    std::string digits = begin == std::string::npos ? "" : maxKbText.substr(begin, end - begin + 1);
    // At most ten digits are accepted, which keeps std::stoll within range. A sign is not a digit,
    // so "-1" fails here too.
    bool allDigits = !digits.empty() && digits.size() <= 10 &&
                     digits.find_first_not_of("0123456789") == std::string::npos;
    long long kb = allDigits ? std::stoll(digits) : -1;
    // INT32_MAX >> 10 is 2097151, and shifting that back gives 2147482624, which still fits.
    // 2097152 would give 2147483648, one more than an int32_t holds.
    if (kb < 1 || kb > (INT32_MAX >> 10))
    {
        throw std::invalid_argument("application.reslog.maxkb is not a whole number from 1 to " +
                                    std::to_string(INT32_MAX >> 10) + ": \"" + maxKbText + "\"");
    }
    return static_cast<int32_t>(kb << 10);
}

std::string XMLFileLog::startTime(std::time_t when)
{
    struct tm t;
    localtime_r(&when, &t);
    char zone[64];
    // strftime returns 0 for an empty zone name as well as for one that does not fit, and the
    // buffer's content is then not to be relied on.
    if (std::strftime(zone, sizeof zone, "%Z", &t) == 0)
    {
        zone[0] = '\0';
    }
    return std::string(WEEKDAYS[t.tm_wday % 7]) + " " + MONTHS[t.tm_mon % 12] + " " +
           two(t.tm_mday) + " " + two(t.tm_hour) + ":" + two(t.tm_min) + ":" + two(t.tm_sec) + " " +
           zone + " " + std::to_string(t.tm_year + 1900);
}

std::string XMLFileLog::sessionStartTag() const
{
    return std::string("<") + SESSION_STRING + " type=\"gui\" starttime=\"" + startTime(m_clock()) +
           "\">";
}

void XMLFileLog::init(bool rolling)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_rolling = rolling;
    std::string raw;
    // An absent file and an empty one both lead to a fresh document.
    if (!readFile(m_logfile, raw) || raw.empty())
    {
        resetDocumentLocked();
        return;
    }
    std::string text = asLines(raw);
    // writeLog puts a declaration before the buffer on each save, so one left in the text would
    // appear twice in the next file. Only a declaration at the very start is removed; one without
    // "?>" takes the whole text with it, and the check below then throws.
    if (text.compare(0, 5, "<?xml") == 0)
    {
        size_t close = text.find("?>");
        text.erase(0, close == std::string::npos ? text.size() : close + 2);
    }
    // Refuses a file of some other kind before m_buffer or the file itself is changed.
    if (text.find(DIAGNOSTICRESULTS_STRING) == std::string::npos)
    {
        throw XMLFileLogError("The results log " + m_logfile + " holds no " +
                              DIAGNOSTICRESULTS_STRING + " element");
    }
    size_t rootEnd = text.rfind(rootEndTag());
    if (rootEnd == std::string::npos)
    {
        // A truncated log is kept beside the new one, never overwritten.
        std::string aside = m_logfile + "." + stampForName(m_clock());
        if (::rename(m_logfile.c_str(), aside.c_str()) != 0)
        {
            throw XMLFileLogError("Cannot move the truncated results log " + m_logfile +
                                  " aside: " + errnoText(errno));
        }
        debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                   "Results log " + m_logfile + " has no end tag; moved to " + aside);
        resetDocumentLocked();
        return;
    }
    // Built once and reused, because a second call would read the clock again and the recorded
    // length might not match the inserted text.
    std::string start = sessionStartTag();
    m_buffer = text;
    // The new session goes directly before the last root end tag, after all older sessions. The
    // offset then lies between its start and end tags.
    m_buffer.insert(rootEnd, start + sessionEndTag());
    m_bufferPointer = static_cast<int32_t>(rootEnd + start.size());
    m_sessionTagLength = start.size();
}

void XMLFileLog::resetDocument()
{
    std::lock_guard<std::mutex> hold(m_lock);
    resetDocumentLocked();
}

void XMLFileLog::resetDocumentLocked()
{
    std::string start = sessionStartTag();
    m_buffer = rootStartTag() + start + sessionEndTag() + rootEndTag();
    m_bufferPointer = static_cast<int32_t>(rootStartTag().size() + start.size());
    m_sessionTagLength = start.size();
}

// Length of the document with just the newest session and no results. With the start tag for "Fri
// Mar 07 13:05:09 UTC 2008" this is 33 + 61 + 10 + 20 = 124.
size_t XMLFileLog::skeletonLength() const
{
    return rootStartTag().size() + m_sessionTagLength + sessionEndTag().size() +
           rootEndTag().size();
}

bool XMLFileLog::appendResults(const std::string& result)
{
    std::lock_guard<std::mutex> hold(m_lock);
    // The offset is -1 until a document exists, so a first call without init starts a fresh one
    // and does not read the file.
    if (m_bufferPointer < 0)
    {
        resetDocumentLocked();
    }
    // Only the bare document counts against the limit here, not older sessions or earlier results,
    // since writeLog can remove those. The buffer may therefore exceed the limit until the next
    // save.
    if (skeletonLength() + result.size() > static_cast<size_t>(m_maxsizebytes))
    {
        debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                   "Result of " + std::to_string(result.size()) +
                       " characters does not fit the results log limit of " +
                       std::to_string(m_maxsizebytes) + "; not logged");
        return false;
    }
    m_buffer.insert(static_cast<size_t>(m_bufferPointer), result);
    m_bufferPointer += static_cast<int32_t>(result.size());
    return true;
}

void XMLFileLog::writeLog()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bufferPointer < 0)
    {
        resetDocumentLocked();
    }
    const std::string sessionOpen = std::string("<") + SESSION_STRING + " ";
    // Each pass removes one session or one result and measures again. The limit applies to
    // m_buffer; the declaration added on writing is not counted.
    while (m_buffer.size() > static_cast<size_t>(m_maxsizebytes))
    {
        size_t first = m_buffer.find(sessionOpen);
        size_t second =
            first == std::string::npos ? std::string::npos : m_buffer.find(sessionOpen, first + 1);
        size_t from;
        size_t to;
        // Cutting from the first session's start to the second's also removes any line feed
        // between them. The newest session comes last, so this branch leaves it alone.
        if (second != std::string::npos)
        {
            from = first;
            to = second;
        }
        else
        {
            from = m_buffer.find(RESULT_START);
            size_t end = from == std::string::npos ? from : m_buffer.find(RESULT_END, from);
            if (end == std::string::npos)
            {
                throw XMLFileLogError("The results log " + m_logfile +
                                      " is over its limit with no result left to remove");
            }
            to = end + std::strlen(RESULT_END);
        }
        m_buffer.erase(from, to - from);
        // Keeps the offset on the same spot in the shortened text: cutting 10 to 50 moves an
        // offset of 94 to 54. An offset inside the cut falls back to where the cut began.
        if (static_cast<size_t>(m_bufferPointer) >= to)
        {
            m_bufferPointer -= static_cast<int32_t>(to - from);
        }
        else if (static_cast<size_t>(m_bufferPointer) > from)
        {
            m_bufferPointer = static_cast<int32_t>(from);
        }
    }

    // The temporary file is put in the log's own directory because rename cannot cross file
    // systems. "logs/a.xml" gives "logs/.a.xml.XXXXXX".
    std::string dir = ".";
    std::string base = m_logfile;
    size_t slash = m_logfile.rfind('/');
    if (slash != std::string::npos)
    {
        dir = slash == 0 ? "/" : m_logfile.substr(0, slash);
        base = m_logfile.substr(slash + 1);
    }
    std::string tmpl = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, terminated copy.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        throw XMLFileLogError("Cannot create a temporary file beside " + m_logfile + ": " +
                              errnoText(errno));
    }
    std::string tmp(name.data());
    try
    {
        // mkostemp creates the file with mode 0600, and fchmod, unlike open, is not subject to the
        // umask.
        if (::fchmod(fd, 0640) != 0)
        {
            throw XMLFileLogError("Cannot set the mode of " + tmp + ": " + errnoText(errno));
        }
        writeAll(fd, std::string(DECLARATION) + m_buffer, tmp);
        // The data must be on disk before the rename; otherwise a crash could leave the log's name
        // on an incomplete file.
        if (::fsync(fd) != 0)
        {
            throw XMLFileLogError("Cannot write " + tmp + ": " + errnoText(errno));
        }
        if (::close(fd) != 0)
        {
            // The descriptor must not be used again after close, even a failed one; -1 stops the
            // handler below from closing it twice.
            fd = -1;
            throw XMLFileLogError("Cannot write " + tmp + ": " + errnoText(errno));
        }
        fd = -1;
        // rename replaces a link at the log's name instead of following it.
        if (::rename(tmp.c_str(), m_logfile.c_str()) != 0)
        {
            throw XMLFileLogError("Cannot replace " + m_logfile + ": " + errnoText(errno));
        }
    }
    catch (...)
    {
        // A failure at any step removes the temporary file and leaves the previous log as it was.
        if (fd >= 0)
        {
            ::close(fd);
        }
        ::unlink(tmp.c_str());
        throw;
    }
}

std::string XMLFileLog::buffer() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_buffer;
}

int32_t XMLFileLog::bufferPointer() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bufferPointer;
}

} // namespace ZorbixGui
