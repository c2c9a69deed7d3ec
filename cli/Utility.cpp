/*
 * Splits, compares, trims and escapes text, and opens files that are kept only if the open
 * descriptor proves to be a regular file. readRegularFile builds on openRegularFile for that
 * check. The lock path probed by isQlnRunning is the only state shared between calls, and it is
 * read and written under one mutex.
 */
#include "Utility.h"

#include "zrm/XmlText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

const char* const DEFAULT_QLN_LOCK_PATH = "/var/lock/.qlinst";

// Mutex and path are function-local statics, created on first use, so they work even when called
// while other static objects are being set up.
std::mutex& qlnPathMutex()
{
    static std::mutex m;
    return m;
}

std::string& qlnPath()
{
    static std::string path = DEFAULT_QLN_LOCK_PATH;
    return path;
}

} // namespace

Utility::~Utility() = default;

int Utility::tokenize(const std::string& text, std::vector<std::string>& tokens, int flags,
                      const std::string& delimiters)
{
    const std::string::size_type none = std::string::npos;
    std::string::size_type p = text.find_first_not_of(delimiters);
    // A text that is empty or holds only delimiters gives npos, which also differs from 0 and so
    // returns 1.
    if ((flags & CHECK_DELIM_AT_START) != 0 && p != 0)
        return 1;
    for (;;)
    {
        const std::string::size_type e = p == none ? none : text.find_first_of(delimiters, p);
        if (p == none)
            return 0;
        tokens.push_back(text.substr(p, e == none ? none : e - p));
        // For "a,,b" with "," the run goes from e = 1 to p = 3, and 2 > 1 returns 2 with "a"
        // already stored. For "a," p is npos, so the unsigned difference is huge and also returns
        // 2. After a last token without a delimiter both are npos, the difference is 0 and the
        // loop ends normally.
        p = e == none ? none : text.find_first_not_of(delimiters, e);
        // A run of delimiters longer than the set, or delimiters that end the text,
        // stand for an empty token.
        if ((flags & CHECK_EMPTY_TOKEN) != 0 && p - e > delimiters.size())
            return 2;
    }
}

bool Utility::isRootUser()
{
    return ::geteuid() == 0;
}

int Utility::compareNoCase(const std::string& a, const std::string& b)
{
    // Texts of different length give 1 whichever is longer, so the result tells equality, not
    // order.
    if (a.size() != b.size())
        return 1;
    return compareNoCaseN(a, b, static_cast<int>(a.size()));
}

int Utility::compareNoCaseN(const std::string& a, const std::string& b, int n)
{
    std::string::size_type i = 0;
    // The signed comparison makes a zero or negative n compare nothing and return 0. "mem" and
    // "memory" agree for n = 3 but not for n = 4.
    for (; static_cast<long long>(i) < n; ++i)
    {
        const bool aEnded = i >= a.size();
        const bool bEnded = i >= b.size();
        if (aEnded || bEnded)
            return aEnded && bEnded ? 0 : 1;
        // The casts are needed because toupper is undefined for negative char values other than
        // EOF.
        const int ca = std::toupper(static_cast<unsigned char>(a[i]));
        const int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return 0;
}

std::string Utility::toLower(const std::string& text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void Utility::trimLeft(std::string& text)
{
    const std::string::size_type first = text.find_first_not_of(' ');
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void Utility::trimRight(std::string& text)
{
    const std::string::size_type last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void Utility::trim(std::string& text)
{
    trimLeft(text);
    trimRight(text);
}

std::string Utility::encodeForXml(const std::string& text)
{
    return ZRMInterface::encodeXmlText(text);
}

int Utility::openRegularFile(const std::string& path, int flags, int mode, std::string& why)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
    {
        // A FIFO without a reader, or a device without its driver, refuses a writer so.
        why = errno == ENXIO ? "not a regular file" : std::strerror(errno);
        return -1;
    }
    struct stat st;
    // The check uses the descriptor, not the path, so replacing the file under that name after the
    // open cannot change what was checked.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        why = "not a regular file";
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller now owns the descriptor and must close it.
    return fd;
}

bool Utility::readRegularFile(const std::string& path, std::string& text, std::string& why)
{
    text.clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, why);
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;)
    {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any data arrives is no failure; the read is
        // repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            // The reason is taken before close, which may overwrite errno.
            why = std::strerror(errno);
            ::close(fd);
            // Drops what was read so far, so false never comes with part of a file.
            text.clear();
            return false;
        }
        if (got == 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return true;
}

bool Utility::isQlnRunning()
{
    const std::string path = getQlnLockPath();
    // Non-blocking: the lock file could be a FIFO; never through a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // Any failure to open counts as not running, be it a missing file, a denied permission or a
    // symbolic link, which O_NOFOLLOW rejects.
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void Utility::setQlnLockPath(const std::string& path)
{
    std::lock_guard<std::mutex> guard(qlnPathMutex());
    qlnPath() = path;
}

// Returns a copy made under the lock, so a later setQlnLockPath cannot change it in the caller's
// hands.
std::string Utility::getQlnLockPath()
{
    std::lock_guard<std::mutex> guard(qlnPathMutex());
    return qlnPath();
}

} // namespace BriskCli
} // namespace VornDiags
