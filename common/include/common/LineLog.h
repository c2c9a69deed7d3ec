// The writer under every text log of the system: whole records appended to a file in
// one write call each, so that the records of threads and processes never mix within a
// line, and one clock seam that stamps them. Each log keeps its own record format.
#ifndef COMMON_LINELOG_H
#define COMMON_LINELOG_H

#include <sys/types.h>

#include <ctime>
#include <mutex>
#include <string>

namespace VornDiags
{
namespace Common
{

class LineLog
{
public:
    LineLog();
    virtual ~LineLog(); // closes the file

    LineLog(const LineLog&) = delete;
    LineLog& operator=(const LineLog&) = delete;

    // Opens path for appending, creating it with mode (less the process's umask); never
    // through a symbolic link at the leaf, and only a regular file (a FIFO planted under
    // the name cannot hold the writer). An open log is closed first. False, with the log
    // closed, when the file cannot be opened.
    bool open(const std::string& path, mode_t mode);
    void close();
    bool isOpen() const;

    // Appends record (given whole: its line end included) in one write call; false
    // when the log is closed or the write fails. Any thread may call it at any time.
    bool write(const std::string& record);

    // For logs that hold no file open between records: open path as open() does,
    // write record in one call, close.
    static bool appendToFile(const std::string& path, const std::string& record, mode_t mode);

    // The clock seam: every log stamps its records with now(), the wall clock unless a
    // test set another clock (null restores the wall clock).
    using Clock = std::time_t (*)();
    static void setClock(Clock clock);
    static std::time_t now();

    // The local time of t in the C library's ctime form without the line end
    // ("Sat Dec 26 15:05:23 2026", 24 characters), formed without shared buffers; the
    // empty text when t cannot be converted.
    static std::string ctimeText(std::time_t t);

    // message as one line: control characters written as escapes ("\n", "\r", "\t",
    // "\x.." otherwise, DEL included), so that no message can start a line of its own.
    static std::string escapeControls(const std::string& message);

private:
    mutable std::mutex m_mutex; // guards m_fd; held for each write
    int m_fd;                   // the open file, or -1
};

} // namespace Common
} // namespace VornDiags

#endif
