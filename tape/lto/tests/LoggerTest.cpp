// The module log: prefixes, time text, thresholds and the hexadecimal dump, as golden text.
#include "Logger.h"
#include "TapeTestSupport.h"

#include <sys/stat.h>

namespace
{

using TapeTest::linesOf;
using TapeTest::readText;

// Compares the log file with exact expected text, using a simulated clock that starts at midnight
// on 1 January 2027. An entry first passes the level threshold, then gets a prefix of tag, number
// and level letter followed by the quoted time, and is appended to the file; a binary dump adds
// rows of eight bytes below such a line. The tests share the global logger and read the file back
// right after the calls, so an entry must have reached the file by the time its call returns.
const std::string TIME = "'Fri Jan  1 00:00:00 2027'";

class LoggerTest : public TapeTest::TapeTestBase
{
protected:
    // The tests read this file without naming it to the logger, so it must match the one that the
    // base fixture sets.
    std::string path() const { return m_dir.file("module.log"); }
};

TEST_F(LoggerTest, ErrorThresholdWritesOnlyErrors)
{
    logger->setLogLevel(LOG_LEVEL_ERROR);
    EXPECT_FALSE(logger->logWarning("MAIN", 0, "not written"));
    EXPECT_FALSE(logger->logDebug("MAIN", 0, "not written %d", 1));
    EXPECT_TRUE(logger->logError("MAIN", 0, "written"));
    EXPECT_EQ(readText(path()), "MAIN0000E " + TIME + " written\n");
}

TEST_F(LoggerTest, AnEntryAtTheThresholdIsWritten)
{
    logger->setLogLevel(LOG_LEVEL_INFORMATION);
    EXPECT_TRUE(logger->logInfo("MAIN", 0, std::string("info")));
    EXPECT_FALSE(logger->logDebug("MAIN", 0, std::string("debug")));
    // A warning is more severe than the information threshold and passes; debug is less severe and
    // does not.
    EXPECT_TRUE(logger->logWarning("MAIN", 0, std::string("warning")));
    EXPECT_EQ(readText(path()), "MAIN0000I " + TIME + " info\nMAIN0000W " + TIME + " warning\n");
}

TEST_F(LoggerTest, Prefixes)
{
    // Short tags are filled with underscores to four characters and numbers with zeros to four
    // digits, so AB and 5 give AB__0005. Longer tags and five-digit numbers are kept whole.
    struct Case
    {
        const char* tag;
        std::uint16_t id;
        const char* level;
        const char* prefix;
    } cases[] = {
        {"AB", 5, "D", "AB__0005D"},          {"SCSI", 7, "D", "SCSI0007D"},
        {"SCSI", 12345, "E", "SCSI12345E"},   {"TSTS", 0, "I", "TSTS0000I"},
        {"LONGTAG", 19, "W", "LONGTAG0019W"}, {"", 65535, "B", "____65535B"},
        {"scsi", 1, "D", "scsi0001D"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Logger::prefix(c.tag, c.id, c.level), c.prefix);
}

TEST_F(LoggerTest, EntryLineGolden)
{
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds.
    TapeSim::bus().sleepFor(std::chrono::seconds(3723)); // the clock moves to 01:02:03
    EXPECT_TRUE(logger->logDebug("SCSI", 5, "scanSCSIBus launched"));
    EXPECT_TRUE(logger->logError("MAIN", 0, "Device %d %s [%d]", 3, "IBM", -1));
    // The logger adds its own line end, so the one in this message leaves an empty line in the
    // file.
    EXPECT_TRUE(logger->logWarning("SCSI", 5, "mounted device %d-%d-%d-%d  can not be rescanned\n",
                                   0, 0, 0, 0));
    EXPECT_EQ(readText(path()),
              "SCSI0005D 'Fri Jan  1 01:02:03 2027' scanSCSIBus launched\n"
              "MAIN0000E 'Fri Jan  1 01:02:03 2027' Device 3 IBM [-1]\n"
              "SCSI0005W 'Fri Jan  1 01:02:03 2027' mounted device 0-0-0-0  can not be rescanned\n"
              "\n");
}

TEST_F(LoggerTest, TimeTextHasTheCtimeForm)
{
    EXPECT_EQ(Logger::timeText(0), "Thu Jan  1 00:00:00 1970");
    // 1798761600 is the start of 2027 in UTC. Unlike ctime, the text has no line end.
    EXPECT_EQ(Logger::timeText(1798761600 + 10 * 86400 + 13 * 3600 + 5),
              "Mon Jan 11 13:00:05 2027");
    // The first six months of 2027 have 181 days, so 200 days after 1 January is 20 July.
    EXPECT_EQ(Logger::timeText(1798761600 + 200 * 86400), "Tue Jul 20 00:00:00 2027");
}

TEST_F(LoggerTest, LongFormattedMessagesAreWrittenWhole)
{
    std::string longText(150, 'x');
    // A different last character shows whether the end of the text survived formatting.
    longText[149] = 'y';
    EXPECT_TRUE(logger->logInfo("MAIN", 1, "%s|%d", longText.c_str(), 42));
    std::string big(5000, 'z');
    EXPECT_TRUE(logger->logInfo("MAIN", 1, "%s", big.c_str()));
    auto lines = linesOf(readText(path()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MAIN0001I " + TIME + " " + longText + "|42");
    EXPECT_EQ(lines[1], "MAIN0001I " + TIME + " " + big);
}

TEST_F(LoggerTest, NineByteDumpGolden)
{
    // Nine bytes fill one row and start a second. The short row is 10 characters long, and 27
    // spaces bring its character column to position 37, in line with the full row.
    const unsigned char bytes[] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    logger->logBinary("SCSI", 5, "Standard Inquiry Page 0x00", bytes, sizeof bytes);
    EXPECT_EQ(readText(path()), "SCSI0005B " + TIME +
                                    " Standard Inquiry Page 0x00 (9 bytes):\n"
                                    "    0   41 42 43 44  45 46 47 48     A B C D E F G H \n"
                                    "  008   49" +
                                    std::string(27, ' ') + "I \n");
}

TEST_F(LoggerTest, SixteenByteDumpAndTheCharacterColumn)
{
    // The values sit on the edges of the character column's range: 0x20 to 0x7A appear as
    // themselves, while 0x1F and everything from 0x7B up become dots, even printable ones such as
    // 0x7E.
    const unsigned char bytes[] = {0x1F, 0x20, 0x7A, 0x7B, 0x7E, 0x7F, 0x00, 0xFF,
                                   0x30, 0x31, 0x41, 0x5A, 0x61, 0x80, 0x0A, 0x09};
    logger->logBinary("TSTS", 0, "t", bytes, sizeof bytes);
    auto lines = linesOf(readText(path()));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "TSTS0000B " + TIME + " t (16 bytes):");
    EXPECT_EQ(lines[1], "    0   1F 20 7A 7B  7E 7F 00 FF     .   z . . . . . ");
    EXPECT_EQ(lines[2], "  008   30 31 41 5A  61 80 0A 09     0 1 A Z a . . . ");
    EXPECT_EQ(lines[1].find(". "), 37u); // the character column starts after 37 characters
}

TEST_F(LoggerTest, DumpOffsetsBeyondThreeDigits)
{
    std::vector<unsigned char> bytes(0x1008, 0x41);
    logger->logBinary("SCSI", 5, "big", bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    auto lines = linesOf(readText(path()));
    ASSERT_EQ(lines.size(), 1u + 0x1008 / 8);
    EXPECT_EQ(lines[2].substr(0, 7), "  008  ");
    EXPECT_EQ(lines[3].substr(0, 7), "  010  ");
    EXPECT_EQ(lines[0x200].substr(0, 8), "  FF8   ");
    EXPECT_EQ(lines[0x201].substr(0, 9), "  1000   ");
}

TEST_F(LoggerTest, DumpsOnlyAtInformationAndDebug)
{
    const unsigned char bytes[] = {1, 2, 3};
    struct Case
    {
        logLevels level;
        bool written;
    } cases[] = {{LOG_LEVEL_ERROR, false},
                 {LOG_LEVEL_WARNING, false},
                 {LOG_LEVEL_INFORMATION, true},
                 {LOG_LEVEL_DEBUG, true}};
    // The file is removed before each dump, so any text in it comes from the level being tried.
    for (const Case& c : cases)
    {
        ::unlink(path().c_str());
        logger->setLogLevel(c.level);
        logger->logBinary("SCSI", 5, "x", bytes, 3);
        EXPECT_EQ(!readText(path()).empty(), c.written) << c.level;
    }
    ::unlink(path().c_str());
    // The level is still debug from the last case. A dump of no bytes writes its heading and no
    // rows.
    logger->logBinary("SCSI", 5, "empty", bytes, 0);
    EXPECT_EQ(readText(path()), "SCSI0005B " + TIME + " empty (0 bytes):\n");
}

TEST_F(LoggerTest, ClearEmptiesTheFileAboveTheErrorThreshold)
{
    logger->logError("MAIN", 0, "kept");
    logger->setLogLevel(LOG_LEVEL_ERROR);
    // At the error threshold clear leaves the file alone; the same call at debug empties it.
    logger->clear();
    EXPECT_FALSE(readText(path()).empty());
    logger->setLogLevel(LOG_LEVEL_DEBUG);
    logger->clear();
    EXPECT_TRUE(readText(path()).empty());
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(LoggerTest, AMissingDirectoryLosesEntriesQuietly)
{
    logger->setFileName(m_dir.file("missing/dir/log.txt"));
    // The result says that the entry passed the threshold, not that it reached a file.
    EXPECT_TRUE(logger->logError("MAIN", 0, "lost"));
    EXPECT_TRUE(logger->logDebug("MAIN", 0, "lost %d", 2));
    const unsigned char b[] = {1};
    logger->logBinary("MAIN", 0, "lost", b, 1);
    logger->clear();
    EXPECT_TRUE(readText(m_dir.file("missing/dir/log.txt")).empty());
}

TEST_F(LoggerTest, APlantedLinkIsNotFollowed)
{
    std::string target = m_dir.file("elsewhere");
    {
        std::ofstream(target) << "precious\n";
    }
    ASSERT_EQ(::symlink(target.c_str(), path().c_str()), 0);
    EXPECT_TRUE(logger->logError("MAIN", 0, "entry"));
    // Clearing must not follow the link either, or it would empty the target.
    logger->clear();
    EXPECT_EQ(readText(target), "precious\n");
}

TEST_F(LoggerTest, TheLogIsReopenedAfterRemoval)
{
    logger->logError("MAIN", 0, "one");
    ::unlink(path().c_str());
    // A file handle kept open from the first entry would send this one to the removed file, and
    // the new file would not appear.
    logger->logError("MAIN", 0, "two");
    EXPECT_EQ(readText(path()), "MAIN0000E " + TIME + " two\n");
}

} // namespace
