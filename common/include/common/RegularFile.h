// Opening files that someone else could have replaced: only a regular file is kept, and
// the open never blocks, so a FIFO or device planted under the name neither hangs nor
// feeds the program.
#ifndef COMMON_REGULARFILE_H
#define COMMON_REGULARFILE_H

#include <cstddef>
#include <string>

namespace VornDiags
{
namespace Common
{

// Opens path with flags (O_NONBLOCK and O_CLOEXEC are added) and mode, and keeps it only
// when it is a regular file: the descriptor, blocking again, or -1 with why set ("not a
// regular file" or the system's text, such as "No such file or directory").
int openRegularFile(const std::string& path, int flags, int mode, std::string& why);

// The whole content of the regular file at path; false with text empty and why set.
bool readRegularFile(const std::string& path, std::string& text, std::string& why);

// Writes all of data, going on after partial and interrupted writes; false when a write
// fails or writes nothing.
bool writeAll(int fd, const char* data, size_t length);

} // namespace Common
} // namespace VornDiags

#endif
