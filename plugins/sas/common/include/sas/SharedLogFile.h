// A file descriptor shared by every log of one path in the process, with the mutex that
// covers each size check and write on it.
#ifndef SAS_SHAREDLOGFILE_H
#define SAS_SHAREDLOGFILE_H

#include <memory>
#include <mutex>
#include <string>

namespace SASTest
{

class SharedLogFile
{
public:
    // The open file of that path, or a new one opened for writing at its end (created
    // 0640, no links followed); null when it cannot be opened.
    static std::shared_ptr<SharedLogFile> open(const std::string& path);
    ~SharedLogFile();
    SharedLogFile(const SharedLogFile&) = delete;
    SharedLogFile& operator=(const SharedLogFile&) = delete;

    std::mutex& mutex() { return m_mutex; }
    int descriptor() const { return m_fd; }

private:
    SharedLogFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    std::mutex m_mutex; // guards the write position of m_fd
    const int m_fd;
    const std::string m_path;
};

} // namespace SASTest

#endif
