// The debug log: file name, level rule, line format, the cut at 2000 characters, the wrap at
// 100 MiB and the descriptor shared by two logs of one file.
#include "FakeClock.h"
#include "TempDir.h"

#include "sas/Log2DebugFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using SASTest::Log2DebugFile;

namespace
{

// The clock set in SetUp() as the log prints it, 19 characters with the two blanks; the two must
// change together.
const std::string STAMP = "07Mar08 14:05:09>  ";

// Pins the clock, so that whole files can be compared byte for byte, and fills a device record
// that each test alters before or after it builds its log.
class DebugLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeClock::setLocalTime(2008, 3, 7, 14, 5, 9);
        m_device = GenericSASDevice{};
        // The file name shows the id in hexadecimal, so 26 appears as 1A in logFile().
        m_device.deviceId = 26;
        m_device.debugLevel = 3;
        m_device.debugLogDir = m_dir.path().c_str();
        m_device.filePrefix = "ctl";
        // The blank, the colon and the slash each become an underscore in the file name, so every
        // test with this name goes through the replacement.
        m_device.deviceName = "Disk 0:1/2";
    }

    std::string logFile() const { return m_dir.file("ctl_Disk_0_1_2-1A.log"); }
    // The log's lines after the "Open succeeded" line.
    std::string body() const
    {
        // Works while the log is still open, since a message is in the file as soon as the call
        // returns.
        const std::string text = readFile(logFile());
        const std::string opened = STAMP + "Open succeeded on output file: " + logFile() + "\n";
        EXPECT_EQ(text.substr(0, opened.size()), opened);
        // A text shorter than the opening line is returned whole: substr() would throw on a start
        // past the end, and the caller's comparison then shows what was there.
        return text.size() >= opened.size() ? text.substr(opened.size()) : text;
    }

    TempDir m_dir;
    // A log keeps a pointer to this record and reads the level from it at each message, so changes
    // made here reach a log that is already open.
    GenericSASDevice m_device;
};

TEST_F(DebugLogTest, FileNameFromDirectoryPrefixDeviceNameAndHexadecimalId)
{
    struct Case
    {
        const char* prefix;
        std::string name;
        uint32_t id;
        std::string file;
    };
    // Letters, digits, dots, underscores and hyphens stay and any other byte becomes an
    // underscore. The slash in "../up" is replaced too, so the prefix cannot name another
    // directory. The two-byte character with "*?" gives four underscores after the separating one.
    // A device name of 512 characters or more becomes UNKNOWN.
    const std::vector<Case> cases = {
        {"ctl", "Disk 0:1/2", 26, "ctl_Disk_0_1_2-1A.log"},
        {"ctl", "a b:c/d\\e", 0, "ctl_a_b_c_d_e-0.log"},
        {"ctl", std::string(600, 'n'), 0xABCDEF01, "ctl_UNKNOWN-ABCDEF01.log"},
        {"ctl", std::string(512, 'n'), 1, "ctl_UNKNOWN-1.log"},
        {"../up", "x", 2, ".._up_x-2.log"},
        {"p q", "Ctl.0_a-b", 3, "p_q_Ctl.0_a-b-3.log"},
        {"t", "\xc3\xa9*?", 4, "t_____-4.log"},
        {"", "", 5, "_-5.log"},
    };
    for (const Case& c : cases)
    {
        // A directory for each case, so that the access() check below cannot find a file of an
        // earlier one.
        TempDir dir;
        GenericSASDevice device = m_device;
        device.debugLogDir = dir.path().c_str();
        device.filePrefix = c.prefix;
        device.deviceName = c.name.c_str();
        device.deviceId = c.id;
        Log2DebugFile log(&device);
        EXPECT_EQ(log.logPath(), dir.file(c.file)) << c.name;
        EXPECT_TRUE(log.isOpen()) << c.name;
        EXPECT_EQ(::access(dir.file(c.file).c_str(), F_OK), 0) << c.name;
    }
    // 511 characters are kept (a name the file system then refuses).
    const std::string longest(511, 'n');
    // With prefix and suffix the file name has 4 + 511 + 7 = 522 characters, beyond the 255 that
    // common Linux file systems allow, so the open fails although the log accepts the name.
    m_device.deviceName = longest.c_str();
    ::testing::internal::CaptureStdout();
    Log2DebugFile log(&m_device);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: " + m_dir.file("ctl_" + longest + "-1A.log") + "\n");
    EXPECT_EQ(log.deviceName(), longest);
}

TEST_F(DebugLogTest, NullTextsOfTheRecordReadAsEmpty)
{
    m_device.filePrefix = nullptr;
    m_device.deviceName = nullptr;
    Log2DebugFile log(&m_device);
    // The same form as for two empty strings: only the separator and the id remain.
    EXPECT_EQ(log.logPath(), m_dir.file("_-1A.log"));
    EXPECT_TRUE(log.isOpen());
}

TEST_F(DebugLogTest, ARecordWithoutDirectoryOpensNoFile)
{
    m_device.debugLogDir = nullptr;
    ::testing::internal::CaptureStdout();
    Log2DebugFile log(&m_device);
    // The missing directory reads as empty in the printed path, which then starts at the root, but
    // no file is opened there.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: /ctl_Disk_0_1_2-1A.log\n");
    EXPECT_FALSE(log.isOpen());
}

TEST_F(DebugLogTest, ANullRecordWritesNothing)
{
    Log2DebugFile log(nullptr);
    log.log2DebugFile("x", SASTest::LOG_FAILURE);
    // An explicit open must also do nothing without a record, like the constructor and the message
    // before it.
    log.openLogFile();
    EXPECT_FALSE(log.isOpen());
}

TEST_F(DebugLogTest, LevelRuleReadFromTheRecordAtEveryMessage)
{
    struct Case
    {
        int32_t debugLevel;
        bool failureWritten;
        bool detailWritten;
    };
    // Levels 1 and 2 pass failures only, 3 and above also details, and a negative level nothing.
    for (const Case c : {Case{1, true, false}, Case{2, true, false}, Case{3, true, true},
                         Case{7, true, true}, Case{-1, false, false}})
    {
        TempDir dir;
        GenericSASDevice device = m_device;
        device.debugLogDir = dir.path().c_str();
        device.debugLevel = 3; // opened with the "Open succeeded" line
        Log2DebugFile log(&device);
        // Changed after the log was built: the new value takes effect only because the log reads
        // the record again for each message.
        device.debugLevel = c.debugLevel;
        log.log2DebugFile("failure %d", SASTest::LOG_FAILURE, 1);
        log.log2DebugFile("detail %d", SASTest::LOG_DETAIL, 3);
        const std::string text = readFile(log.logPath());
        EXPECT_EQ(text.find("failure 1\n") != std::string::npos, c.failureWritten) << c.debugLevel;
        EXPECT_EQ(text.find("detail 3\n") != std::string::npos, c.detailWritten) << c.debugLevel;
    }
}

TEST_F(DebugLogTest, LevelZeroCreatesNoFileAndLaterMessagesAreDropped)
{
    m_device.debugLevel = 0;
    {
        Log2DebugFile log(&m_device);
        EXPECT_FALSE(log.isOpen());
        // Raising the level later does not open the file: a message never opens a log, only the
        // constructor or openLogFile() does.
        m_device.debugLevel = 3;
        log.log2DebugFile("late", SASTest::LOG_FAILURE);
    }
    EXPECT_NE(::access(logFile().c_str(), F_OK), 0);
}

TEST_F(DebugLogTest, LineFormat)
{
    struct Case
    {
        std::string message;
        std::string line;
    };
    // A newline is added only if the message does not already end with one. "two" with two
    // newlines keeps both and gets no third, and trailing blanks stay.
    const std::vector<Case> cases = {
        {"abc", STAMP + "abc\n"},
        {"abc\n", STAMP + "abc\n"},
        {"", STAMP + "\n"},
        {"two\n\n", STAMP + "two\n\n"},
        {"tab\there  ", STAMP + "tab\there  \n"},
    };
    Log2DebugFile log(&m_device);
    std::string expected;
    for (const Case& c : cases)
    {
        // Passed as an argument to "%s", so the message itself is not read as a format.
        log.log2DebugFile("%s", SASTest::LOG_FAILURE, c.message.c_str());
        expected += c.line;
    }
    EXPECT_EQ(body(), expected);
}

TEST_F(DebugLogTest, TimePrefixPadsEveryField)
{
    // Day, hour, minute and second all need a leading zero here, and so does the year, 00.
    FakeClock::setLocalTime(2000, 12, 1, 0, 0, 0);
    TempDir dir;
    m_device.debugLogDir = dir.path().c_str();
    Log2DebugFile log(&m_device);
    // Moved between two lines of one log to show that the time is read for each message and not
    // kept from the opening.
    FakeClock::setLocalTime(2011, 1, 31, 23, 59, 58);
    log.log2DebugFile("x", SASTest::LOG_FAILURE);
    EXPECT_EQ(readFile(log.logPath()), "01Dec00 00:00:00>  Open succeeded on output file: " +
                                           log.logPath() + "\n" + "31Jan11 23:59:58>  x\n");
}

TEST_F(DebugLogTest, MessageCutAt2000CharactersEndsWithANewline)
{
    struct Case
    {
        size_t length;
        std::string kept;
    };
    // Up to 2000 characters are kept and a newline is added. From 2001 on only 1999 remain, so
    // that the newline is the 2000th character; a message one longer than the limit thus leaves a
    // shorter line than one at the limit.
    const std::vector<Case> cases = {
        {1999, std::string(1999, 'm') + "\n"},
        {2000, std::string(2000, 'm') + "\n"},
        {2001, std::string(1999, 'm') + "\n"},
        {5000, std::string(1999, 'm') + "\n"},
    };
    for (const Case& c : cases)
    {
        TempDir dir;
        GenericSASDevice device = m_device;
        device.debugLogDir = dir.path().c_str();
        Log2DebugFile log(&device);
        const std::string message(c.length, 'm');
        log.log2DebugFile("%s", SASTest::LOG_FAILURE, message.c_str());
        const std::string text = readFile(log.logPath());
        // The last stamp is that of the tested message: the opening line stands before it, and the
        // message consists only of the letter m.
        const size_t start = text.rfind(STAMP);
        ASSERT_NE(start, std::string::npos);
        EXPECT_EQ(text.substr(start + STAMP.size()), c.kept) << c.length;
    }
}

TEST_F(DebugLogTest, WrapsToTheStartPastOneHundredMiB)
{
    // A sparse file of exactly 100 MiB: the next message is written at its end normally.
    const off_t limit = SASTest::MAX_DEBUG_FILE_SIZE;
    // The file must exist before truncate() can extend it, because a log at level 0 creates none.
    writeFile(logFile(), "");
    m_device.debugLevel = 0; // not opened yet: opened by hand at the limit
    Log2DebugFile log(&m_device);
    m_device.debugLevel = 3;
    ASSERT_EQ(::truncate(logFile().c_str(), limit), 0);
    log.openLogFile();
    ASSERT_TRUE(log.isOpen());
    struct stat st;
    ASSERT_EQ(::stat(logFile().c_str(), &st), 0);
    const off_t afterOpen = st.st_size;
    // Proves that the limit is tested before a line is written and not against the size it leads
    // to.
    EXPECT_GT(afterOpen, limit); // the "Open succeeded" line was written at the limit

    // The "Open succeeded" line took the position past the limit: the next message wraps.
    log.log2DebugFile("first after wrap", SASTest::LOG_FAILURE);
    log.log2DebugFile("second", SASTest::LOG_FAILURE);
    ASSERT_EQ(::stat(logFile().c_str(), &st), 0);
    // Written at the old end, before the position returns to the start, and without a time prefix.
    // It names the size found, that is the limit plus the opening line.
    const std::string maxNotice =
        "Max file size (104857600) exceeded. File size: " + std::to_string(afterOpen) + "\n";
    // The file grows by the notice alone: the lines after the wrap overwrite old bytes at the
    // start, and the file is not shortened.
    EXPECT_EQ(st.st_size, afterOpen + static_cast<off_t>(maxNotice.size()));
    const std::string text = readFile(logFile());
    // The "circulated" line opens the new round without a time prefix. The second message follows
    // the first directly, so the wrap happens once and not at each message.
    const std::string start = "Output file circulated: " + logFile() + "\n" + STAMP +
                              "first after wrap\n" + STAMP + "second\n";
    EXPECT_EQ(text.substr(0, start.size()), start);
    EXPECT_EQ(text.substr(static_cast<size_t>(afterOpen)), maxNotice);
}

TEST_F(DebugLogTest, PositionAtTheLimitIsWrittenNormally)
{
    const off_t limit = SASTest::MAX_DEBUG_FILE_SIZE;
    m_device.debugLevel = 0;
    Log2DebugFile log(&m_device);
    writeFile(logFile(), "");
    ASSERT_EQ(::truncate(logFile().c_str(), limit), 0);
    // Opened at the limit with the level that writes no "Open succeeded" line.
    m_device.debugLevel = -1;
    // Unlike 0, level -1 does open the file but lets no line through, so the position stays at
    // exactly the limit.
    log.openLogFile();
    m_device.debugLevel = 3;
    log.log2DebugFile("at the limit", SASTest::LOG_FAILURE);
    struct stat st;
    ASSERT_EQ(::stat(logFile().c_str(), &st), 0);
    const std::string line = STAMP + "at the limit\n";
    // Growth by just this line shows that neither the notice nor a wrap took place: the position
    // has to be past the limit, not at it.
    EXPECT_EQ(st.st_size, limit + static_cast<off_t>(line.size()));
    EXPECT_EQ(readFile(logFile()).substr(static_cast<size_t>(limit)), line);
}

TEST_F(DebugLogTest, TwoLogsOfOneFileShareTheirPosition)
{
    // Each log writes its own opening line, so the file starts with two. With separate positions
    // the later lines would overwrite each other instead of following in the order of the calls.
    Log2DebugFile first(&m_device);
    Log2DebugFile second(&m_device);
    first.log2DebugFile("one", SASTest::LOG_FAILURE);
    second.log2DebugFile("two", SASTest::LOG_FAILURE);
    first.log2DebugFile("three", SASTest::LOG_FAILURE);
    const std::string opened = STAMP + "Open succeeded on output file: " + logFile() + "\n";
    EXPECT_EQ(readFile(logFile()),
              opened + opened + STAMP + "one\n" + STAMP + "two\n" + STAMP + "three\n");
}

TEST_F(DebugLogTest, AppendsToAnExistingFile)
{
    // The earlier text must survive and come first: opening neither empties the file nor starts at
    // its beginning.
    writeFile(logFile(), "earlier\n");
    {
        Log2DebugFile log(&m_device);
        log.log2DebugFile("now", SASTest::LOG_FAILURE);
    }
    EXPECT_EQ(readFile(logFile()), "earlier\n" + STAMP + "Open succeeded on output file: " +
                                       logFile() + "\n" + STAMP + "now\n");
}

TEST_F(DebugLogTest, CreatedWithMode0640)
{
    // Without a mask the file gets exactly the mode the log asks for; the usual mask could hide a
    // mode that is too wide.
    const mode_t saved = ::umask(0);
    {
        // The file is created in this scope, before the mask is restored.
        Log2DebugFile log(&m_device);
    }
    ::umask(saved);
    struct stat st;
    ASSERT_EQ(::stat(logFile().c_str(), &st), 0);
    // Drops the file type bits of st_mode but keeps the special bits, so a set-user-ID or sticky
    // bit would show as well.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(DebugLogTest, OpenFailuresPrintTheLineAndLeaveTheLogSilent)
{
    const std::string missing = m_dir.file("missing");
    // One slash and PATH_MAX characters: too long for a path even before the file name is added.
    const std::string longDir = "/" + std::string(PATH_MAX, 'd');
    // The link's target does not exist, so an open that followed the link would try to create it;
    // the last check of the test looks for that.
    ASSERT_EQ(::symlink("/nonexistent-target", logFile().c_str()), 0);
    struct Case
    {
        std::string dir;
        std::string path;
    };
    for (const Case& c : {Case{missing, missing + "/ctl_Disk_0_1_2-1A.log"},
                          Case{longDir, longDir + "/ctl_Disk_0_1_2-1A.log"},
                          Case{m_dir.path(), logFile()}}) // a symbolic link is not followed
    {
        GenericSASDevice device = m_device;
        device.debugLogDir = c.dir.c_str();
        ::testing::internal::CaptureStdout();
        Log2DebugFile log(&device);
        log.log2DebugFile("dropped", SASTest::LOG_FAILURE);
        // The output holds the failure line once: the dropped message neither prints nor tries to
        // open the file again.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Open failed on output file: " + c.path + "\n");
        EXPECT_FALSE(log.isOpen());
    }
    EXPECT_NE(::access("/nonexistent-target", F_OK), 0);
}

// A FIFO (with or without a reader) or a directory under the log's name is not a log file:
// the log stays silent and nothing waits for a reader.
TEST_F(DebugLogTest, OnlyARegularFileIsALog)
{
    // Both directories hold an entry of the same name, the one the log derives from the record, so
    // the loop only has to change debugLogDir.
    const std::string fifo = m_dir.file("fifo");
    ASSERT_EQ(::mkdir(fifo.c_str(), 0700), 0);
    const std::string fifoLog = fifo + "/ctl_Disk_0_1_2-1A.log";
    ASSERT_EQ(::mkfifo(fifoLog.c_str(), 0600), 0);
    const std::string dirs = m_dir.file("dirs");
    ASSERT_EQ(::mkdir(dirs.c_str(), 0700), 0);
    const std::string dirLog = dirs + "/ctl_Disk_0_1_2-1A.log";
    ASSERT_EQ(::mkdir(dirLog.c_str(), 0700), 0);
    // The second pass matters for the FIFO only: with a reader, opening it for writing without
    // blocking succeeds, so the log cannot rely on the open to fail and has to check the file
    // type.
    for (bool reader : {false, true})
        for (const std::string& dir : {fifo, dirs})
        {
            // O_NONBLOCK lets this open return at once although no writer exists; -1 marks the
            // rounds without a reader.
            const int readEnd =
                reader && dir == fifo ? ::open(fifoLog.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            GenericSASDevice device = m_device;
            device.debugLogDir = dir.c_str();
            ::testing::internal::CaptureStdout();
            {
                // The log is gone before the FIFO is read, so whatever it had written would be
                // waiting there.
                Log2DebugFile log(&device);
                log.log2DebugFile("dropped", SASTest::LOG_FAILURE);
                EXPECT_FALSE(log.isOpen()) << dir << " " << reader;
            }
            EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                      "Open failed on output file: " + dir + "/ctl_Disk_0_1_2-1A.log\n");
            if (readEnd >= 0)
            {
                char byte;
                EXPECT_LE(::read(readEnd, &byte, 1), 0); // nothing was written into it
                ::close(readEnd);
            }
        }
}

TEST_F(DebugLogTest, ClosedWhateverTheLevelSaysAtTheEnd)
{
    {
        Log2DebugFile log(&m_device);
        // Lowered before the destructor runs, which must close the file even at a level that
        // writes nothing.
        m_device.debugLevel = 0;
    }
    // Closed: the next log of the path opens it anew and writes its own first line.
    ASSERT_EQ(::unlink(logFile().c_str()), 0);
    m_device.debugLevel = 1;
    // The path was unlinked above. Had the first log left its shared descriptor open, this one
    // would write into the removed file and nothing would appear under the name.
    Log2DebugFile again(&m_device);
    EXPECT_EQ(readFile(logFile()), STAMP + "Open succeeded on output file: " + logFile() + "\n");
}

} // namespace
