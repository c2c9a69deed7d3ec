/*
 * Checks the helpers that open and read regular files only, and the one that writes a whole buffer
 * to a descriptor. Other kinds of file must be refused with a reason and without blocking, which
 * the tests provoke with FIFOs that have no partner at the other end.
 */
#include <common/RegularFile.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

using namespace VornDiags::Common;

namespace
{

TEST(RegularFile, ReadsOnlyARegularFileAndSaysWhyNot)
{
    TempDir dir;
    // The NUL shows that the content is not treated as a C string, and the length of 100011 bytes
    // that a long file arrives whole.
    const std::string text = std::string("line\n\0bytes", 11) + std::string(100000, 'x');
    dir.write("plain", text);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.file("dir").c_str(), 0700), 0);
    ASSERT_EQ(symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);

    std::string read, why;
    EXPECT_TRUE(readRegularFile(dir.file("plain"), read, why));
    EXPECT_EQ(read, text);
    EXPECT_TRUE(readRegularFile(dir.file("link"), read, why)); // a link to a regular file
    EXPECT_EQ(read, text);

    const struct
    {
        const char* name;
        const char* why;
    } refused[] = {{"fifo", "not a regular file"},
                   {"dir", "not a regular file"},
                   {"missing", "No such file or directory"}};
    for (const auto& r : refused)
    {
        // A refused read must empty the output, so old content cannot pass for the file's.
        read = "stale";
        EXPECT_FALSE(readRegularFile(dir.file(r.name), read, why)) << r.name;
        EXPECT_EQ(read, "") << r.name;
        EXPECT_EQ(why, r.why) << r.name;
    }
}

TEST(RegularFile, TheDescriptorBlocksAgainAndCloseOnExec)
{
    TempDir dir;
    std::string why;
    const int fd = openRegularFile(dir.file("new"), O_WRONLY | O_CREAT, 0600, why);
    ASSERT_GE(fd, 0) << why;
    // The caller gets a descriptor in ordinary blocking mode, which a child program does not
    // inherit across exec.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // Without a reader a blocking open would wait here forever. The reason given is the file's
    // kind, not the error of the open call.
    EXPECT_EQ(openRegularFile(dir.file("fifo"), O_WRONLY, 0, why), -1);
    EXPECT_EQ(why, "not a regular file");
}

// A pipe takes at most its buffer at a time: the writer goes on until all is written.
TEST(RegularFile, WriteAllGoesOnAfterPartialWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string text(1 << 20, 'a');
    // Varying letters at uneven distances make a lost, repeated or misplaced piece show up in the
    // comparison.
    for (size_t i = 0; i < text.size(); i += 4093)
        text[i] = static_cast<char>('b' + i % 20);
    std::string got;
    std::thread reader(
        [&]
        {
            char buffer[1000];
            ssize_t n;
            // Ends when read returns 0, which happens only once the write end is closed. That is
            // why the close comes before the join.
            while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
                got.append(buffer, static_cast<size_t>(n));
        });
    EXPECT_TRUE(writeAll(fds[1], text.data(), text.size()));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(got, text);
    EXPECT_FALSE(writeAll(fds[1], "x", 1)); // closed
    // Writing nothing succeeds even though this descriptor is already closed.
    EXPECT_TRUE(writeAll(fds[1], "", 0));   // nothing to write
}

} // namespace
