/*
 * Checks a log that appends records to a file, either through a log object that stays open or by
 * opening the file for a single record. The tests cover creation and modes, refusal of links and
 * FIFOs, whole records under concurrent writers, and the static helpers for time and escaping. The
 * clock is shared by the whole process, so the fixture puts the system clock back after each test.
 */
#include <common/LineLog.h>

#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using VornDiags::Common::LineLog;

namespace
{

std::time_t fixedClock()
{
    return 1204898709; // 7 March 2008 14:05:09 UTC
}

class LineLogTest : public ::testing::Test
{
protected:
    // Null selects the system clock again. Without this a fixed time would leak into later tests
    // when one stops early.
    void TearDown() override { LineLog::setClock(nullptr); }
    TempDir m_dir;
};

TEST_F(LineLogTest, AppendsRecordsToWhatTheFileHeld)
{
    const std::string path = m_dir.write("app.log", "earlier\n");
    LineLog log;
    ASSERT_TRUE(log.open(path, 0640));
    EXPECT_TRUE(log.isOpen());
    EXPECT_TRUE(log.write("one\n"));
    EXPECT_TRUE(log.write("two\n"));
    log.close();
    EXPECT_FALSE(log.isOpen());
    // Writing to a closed log reports failure and leaves the file as it is.
    EXPECT_FALSE(log.write("lost\n"));
    EXPECT_EQ(readFile(path), "earlier\none\ntwo\n");
}

TEST_F(LineLogTest, CreatesTheFileWithTheModeLessTheUmask)
{
    // A known umask makes the result predictable: 0666 without the bits of 022 is 0644.
    const mode_t saved = umask(022);
    LineLog log;
    const bool opened = log.open(m_dir.file("new.log"), 0666);
    // Restored before the assertion, which would otherwise leave the changed umask behind when it
    // ends the test.
    umask(saved);
    ASSERT_TRUE(opened);
    struct stat st;
    ASSERT_EQ(stat(m_dir.file("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LineLogTest, NeverWritesThroughASymbolicLinkOrIntoAMissingDirectory)
{
    const std::string target = m_dir.write("target", "kept");
    ASSERT_EQ(symlink(target.c_str(), m_dir.file("link.log").c_str()), 0);
    LineLog log;
    EXPECT_FALSE(log.open(m_dir.file("link.log"), 0600));
    EXPECT_FALSE(log.write("x\n"));
    EXPECT_FALSE(LineLog::appendToFile(m_dir.file("link.log"), "x\n", 0600));
    // Neither way of writing touched the file behind the link.
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_FALSE(log.open(m_dir.file("missing/app.log"), 0600));
    EXPECT_FALSE(LineLog::appendToFile(m_dir.file("missing/app.log"), "x\n", 0600));
}

TEST_F(LineLogTest, AFifoPlantedUnderTheNameNeitherHoldsNorFeedsTheWriter)
{
    const std::string path = m_dir.file("fifo.log");
    // Nothing reads from this FIFO, so a plain blocking open for writing would hang the test here.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    LineLog log;
    EXPECT_FALSE(log.open(path, 0600));
    EXPECT_FALSE(LineLog::appendToFile(path, "x\n", 0600));
}

TEST_F(LineLogTest, AppendToFileOpensWritesAndClosesEachTime)
{
    const std::string path = m_dir.file("module.log");
    EXPECT_TRUE(LineLog::appendToFile(path, "a\n", 0644));
    ASSERT_EQ(unlink(path.c_str()), 0); // removing it between records is harmless
    EXPECT_TRUE(LineLog::appendToFile(path, "b\n", 0644));
    EXPECT_TRUE(LineLog::appendToFile(path, "c\n", 0644));
    // The first record went away with the removed file; the second created the file anew and the
    // third was added to it.
    EXPECT_EQ(readFile(path), "b\nc\n");
}

TEST_F(LineLogTest, RecordsOfConcurrentWritersNeverMix)
{
    const std::string path = m_dir.file("threads.log");
    LineLog log;
    ASSERT_TRUE(log.open(path, 0600));
    const int THREADS = 8, RECORDS = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < THREADS; ++t)
        writers.emplace_back(
            [&, t]
            {
                const std::string record = std::string(300, static_cast<char>('a' + t)) + "\n";
                for (int i = 0; i < RECORDS; ++i)
                {
                    // Half of the records go through the shared object and half through a
                    // descriptor opened just for them, so whole records have to hold between
                    // separate opens as well as between threads.
                    if (i % 2 == 0)
                        log.write(record);
                    else
                        LineLog::appendToFile(path, record, 0600);
                }
            });
    for (std::thread& writer : writers)
        writer.join();
    std::istringstream lines(readFile(path));
    int count = 0;
    // Each thread writes 300 copies of its own letter, so a line with two letters or another
    // length means that records mixed. An empty line is compared with question marks and fails
    // too.
    for (std::string line; std::getline(lines, line); ++count)
        ASSERT_EQ(line, std::string(300, line.empty() ? '?' : line[0])) << "line " << count;
    // 8 threads with 200 records each make 1600 lines, so none was lost.
    EXPECT_EQ(count, THREADS * RECORDS);
}

TEST_F(LineLogTest, TheClockSeamAndTheCtimeForm)
{
    LineLog::setClock(fixedClock);
    EXPECT_EQ(LineLog::now(), 1204898709);
    LineLog::setClock(nullptr);
    // The tolerance allows for time passing between the two calls.
    EXPECT_NEAR(static_cast<double>(LineLog::now()), static_cast<double>(std::time(nullptr)), 5);

    const char* savedZone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = savedZone != nullptr ? savedZone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LineLog::ctimeText(fixedClock()), "Fri Mar  7 14:05:09 2008");
    // C's ctime ends its text with a newline as a 25th character; this form leaves it out.
    EXPECT_EQ(LineLog::ctimeText(fixedClock()).size(), 24u);
    // An unset variable is not the same as an empty one, so it is removed again rather than set to
    // "".
    if (savedZone != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(LineLogTest, ControlCharactersBecomeEscapes)
{
    // Newline, return and tab get their short escapes, other control bytes and DEL two hexadecimal
    // digits. Bytes from 0x80 up stay, so UTF-8 text remains readable.
    const struct
    {
        std::string message;
        std::string line;
    } cases[] = {
        {"plain text", "plain text"},   {"two\nlines", "two\\nlines"},
        {"cr\rtab\t", "cr\\rtab\\t"},   {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[1m", "\\x1b[1m"},        {"del\x7f", "del\\x7f"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LineLog::escapeControls(c.message), c.line) << c.line;
}

} // namespace
