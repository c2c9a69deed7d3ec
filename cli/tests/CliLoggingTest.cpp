/*
 * Checks a logger that stamps each message with time and severity and appends it to a file. The
 * fixture fixes clock and time zone, so whole files can be compared with exact texts. Tests that
 * read the file build the logger in an inner block and read after the block has ended, so output
 * from the destructor would show up too. The clock and the program-wide logger are static state
 * that outlives a test, so both are reset after use.
 */
#include "CliLogging.h"
#include "CliLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <thread>
#include <vector>

using namespace VornDiags::BriskCli;

namespace
{

// Mon Dec 19 12:34:56 2011 UTC
time_t fixedClock()
{
    return 1324298096;
}

// Splits at newlines and drops them. A final newline adds no empty element: "a\nb\n" gives two
// entries, and so does "a\nb", so the count alone does not prove that the last line was ended.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

class CliLoggingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // tzset() makes the C library take up the changed TZ, so it must follow setenv(). Without
        // UTC the expected hour would depend on the machine's time zone.
        setenv("TZ", "UTC", 1);
        tzset();
        CliLogging::setClock(&fixedClock);
        m_log = m_dir.file("briskcli.log");
    }
    void TearDown() override { CliLogging::setClock(nullptr); }

    TempDir m_dir;
    std::string m_log;
};

} // namespace

TEST_F(CliLoggingTest, LineFormatOfEachSeverity)
{
    {
        CliLogging logger(m_log, 2, 0);
        logger.info("Starting briskcli application");
        // A std::string here and literals in the other calls cover both kinds of argument.
        logger.error(std::string("Current use is not root"));
        logger.warning("careful");
    }
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] Starting briskcli application\n"
              "[Mon Dec 19 12:34:56 2011]   [ERROR] Current use is not root\n"
              "[Mon Dec 19 12:34:56 2011]   [WARNING] careful\n",
              readFile(m_log));
}

TEST_F(CliLoggingTest, DayOfMonthIsPaddedAsCtimeWritesIt)
{
    // Replaces the fixture's clock for this test; TearDown resets it. The day has one digit, so
    // the expected text has two blanks after "Jan".
    CliLogging::setClock([]() -> time_t { return 1325462400; }); // Mon Jan  2 00:00:00 2012
    {
        CliLogging logger(m_log, 0, 0);
        logger.error("x");
    }
    EXPECT_EQ("[Mon Jan  2 00:00:00 2012]   [ERROR] x\n", readFile(m_log));
}

TEST_F(CliLoggingTest, TargetsThatOpenTheFile)
{
    struct Case
    {
        int target;
        bool opens;
    };
    // Covers the opening targets 0 to 2 and the values just outside that range, -1 and 3.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {-1, false}, {100, false}};
    for (const Case& c : cases)
    {
        // A separate file for each target keeps the existence check below from finding one left by
        // an earlier case.
        const std::string file = m_dir.file("target" + std::to_string(c.target) + ".log");
        // Capturing starts before the logger is built and ends after it is destroyed, so notices
        // from its whole life are seen.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        {
            CliLogging logger(file, 2, c.target);
            EXPECT_EQ(c.opens, logger.isOpen()) << "target " << c.target;
            logger.error("an error");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ("", out) << "target " << c.target;
        // Only the start notice is expected, so destroying a logger without close() must print
        // nothing.
        EXPECT_EQ(c.opens ? "Starting log...\n" : "", err) << "target " << c.target;
        EXPECT_EQ(c.opens, access(file.c_str(), F_OK) == 0) << "target " << c.target;
        if (c.opens)
        {
            EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [ERROR] an error\n", readFile(file));
        }
    }
}

TEST_F(CliLoggingTest, DoesNotFilterByLevelItself)
{
    // Callers check the level; the logger writes what it is given at any level.
    {
        // Level -1 silences logInfo() and logError() at the call sites, yet info() called directly
        // on the logger must still write.
        CliLogging logger(m_log, -1, 0);
        EXPECT_EQ(-1, logger.getLevel());
        logger.info("i");
        logger.setLevel(5);
        EXPECT_EQ(5, logger.getLevel());
        logger.error("e");
    }
    const auto written = lines(readFile(m_log));
    ASSERT_EQ(2u, written.size());
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] i", written[0]);
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [ERROR] e", written[1]);
}

TEST_F(CliLoggingTest, SecondRunAppends)
{
    {
        // The first logger is gone before the second opens the same path. Had the second truncated
        // the file, one line would be left instead of two.
        CliLogging first(m_log, 2, 0);
        first.info("first run");
    }
    {
        CliLogging second(m_log, 2, 0);
        second.info("second run");
    }
    const auto written = lines(readFile(m_log));
    ASSERT_EQ(2u, written.size());
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] first run", written[0]);
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] second run", written[1]);
}

TEST_F(CliLoggingTest, FileIsCreatedWithoutAccessForOthers)
{
    // With a zero umask the file shows exactly the mode asked for at creation. Under umask 027
    // even a request for 0666 would end as 0640 and pass unnoticed. The umask belongs to the whole
    // process, hence the restore.
    const mode_t saved = umask(0);
    {
        CliLogging logger(m_log, 2, 0);
    }
    umask(saved);
    struct stat st;
    ASSERT_EQ(0, stat(m_log.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 0777);
}

TEST_F(CliLoggingTest, FileThatCannotBeOpenedIsReportedOnceAndIgnored)
{
    // The parent directory is never created, so opening fails even for root, which a test based on
    // permissions could not ensure.
    const std::string missingDir = m_dir.file("missing/briskcli.log");
    testing::internal::CaptureStderr();
    {
        CliLogging logger(missingDir, 2, 0);
        EXPECT_FALSE(logger.isOpen());
        logger.error("lost");
        logger.info("lost too");
    }
    // The start notice comes before the attempt to open. Two messages follow the failure, but the
    // error text appears once.
    EXPECT_EQ("Starting log...\nCliLogging: Cannot open log file " + missingDir + "\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(CliLoggingTest, SymbolicLinkIsNotFollowed)
{
    const std::string target = m_dir.write("elsewhere", "untouched\n");
    ASSERT_EQ(0, symlink(target.c_str(), m_log.c_str()));
    testing::internal::CaptureStderr();
    {
        CliLogging logger(m_log, 2, 0);
        EXPECT_FALSE(logger.isOpen());
        logger.error("must not reach the link target");
    }
    EXPECT_EQ("Starting log...\nCliLogging: Cannot open log file " + m_log + "\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ("untouched\n", readFile(target));
}

TEST_F(CliLoggingTest, FifoIsNeitherOpenedNorWaitedFor)
{
    // Nobody reads from this FIFO, so a plain blocking open for writing would wait for a reader
    // and hang the test.
    ASSERT_EQ(0, mkfifo(m_log.c_str(), 0600));
    testing::internal::CaptureStderr();
    {
        CliLogging logger(m_log, 2, 0);
        EXPECT_FALSE(logger.isOpen());
        logger.error("lost");
    }
    EXPECT_EQ("Starting log...\nCliLogging: Cannot open log file " + m_log + "\n",
              testing::internal::GetCapturedStderr());
}

TEST_F(CliLoggingTest, ControlCharactersCannotForgeLines)
{
    {
        CliLogging logger(m_log, 2, 0);
        // The embedded newline would otherwise start a second line that looks like a genuine error
        // entry. Escaped, it leaves the whole message on one line.
        logger.info(std::string("arg\n[Mon Dec 19 12:34:56 2011]   [ERROR] forged\r\t\x01\x7f"));
    }
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] arg\\n[Mon Dec 19 12:34:56 2011]   [ERROR] "
              "forged\\r\\t\\x01\\x7f\n",
              readFile(m_log));
    // The length 4 is needed because construction from a plain C string would stop at the leading
    // NUL. That byte becomes \x00, while the two bytes above 0x7f, a UTF-8 sequence, pass
    // unchanged.
    EXPECT_EQ("\\x00a\xc3\xa9", CliLogging::escapeControls(std::string("\0a\xc3\xa9", 4)));
}

TEST_F(CliLoggingTest, CloseWritesTheClosingLineAndStopsWriting)
{
    testing::internal::CaptureStderr();
    {
        CliLogging logger(m_log, 2, 1);
        logger.info("before");
        // The closing line goes to the file without time or prefix, and the stop notice to stderr.
        // Each appears once, so the destructor must not repeat them after an explicit close().
        logger.close();
        EXPECT_FALSE(logger.isOpen());
        logger.info("after");
    }
    EXPECT_EQ("Starting log...\nStopping log...\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ("[Mon Dec 19 12:34:56 2011]   [INFO] before\nClosing log...\n", readFile(m_log));
}

TEST_F(CliLoggingTest, LinesFromSeveralThreadsStayWhole)
{
    const int threads = 8;
    const int perThread = 200;
    {
        CliLogging logger(m_log, 2, 0);
        std::vector<std::thread> workers;
        // The lambda copies t, since the loop changes it while workers run; the logger is shared
        // by reference.
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(
                [&logger, t]()
                {
                    for (int i = 0; i < perThread; ++i)
                        logger.info("thread " + std::to_string(t) + " line " + std::to_string(i) +
                                    " " + std::string(100, 'x'));
                });
        // Joining must finish inside this block: the workers use the logger, and destroying a
        // joinable std::thread terminates the program.
        for (auto& w : workers)
            w.join();
    }
    const auto written = lines(readFile(m_log));
    ASSERT_EQ(static_cast<size_t>(threads * perThread), written.size());
    std::vector<int> next(threads, 0);
    for (const std::string& line : written)
    {
        int t = -1, i = -1;
        char tail[128] = "";
        // Three conversions succeed only if prefix, numbers and tail are in place. %127s leaves
        // room for the terminating NUL in tail.
        ASSERT_EQ(3, sscanf(line.c_str(),
                            "[Mon Dec 19 12:34:56 2011]   [INFO] thread %d line %d %127s", &t, &i,
                            tail))
            << line;
        // Must stay ahead of next[t], which t indexes.
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(next[t]++, i) << line; // each thread's lines in its order
        EXPECT_EQ(std::string(100, 'x'), tail) << line;
    }
}

TEST(CliLoggingGlobal, ProgramWideLogger)
{
    // The logger below is local, so the earlier pointer is put back before it goes out of scope.
    // Target 3 opens no file, so the path does not matter.
    CliLogging* saved = CliLogging::getLogger();
    CliLogging logger("/nonexistent-dir/unused.log", 0, 3);
    CliLogging::setLogger(&logger);
    EXPECT_EQ(&logger, CliLogging::getLogger());
    CliLogging::setLogger(saved);
}

TEST(CliLoggingGlobal, PrefixesCarryOneTrailingBlank)
{
    EXPECT_STREQ("[ERROR] ", CliLogging::ERROR_PREFIX);
    EXPECT_STREQ("[WARNING] ", CliLogging::WARNING_PREFIX);
    EXPECT_STREQ("[INFO] ", CliLogging::INFO_PREFIX);
}

TEST_F(CliLoggingTest, CallSitesFilterByLevel)
{
    struct Case
    {
        int level;
        bool info;
        bool error;
    };
    // Errors are logged from level 0 and information from level 2; level 1 therefore gives errors
    // only.
    const Case cases[] = {
        {-1, false, false}, {0, false, true}, {1, false, true}, {2, true, true}, {7, true, true}};
    for (const Case& c : cases)
    {
        // Adding 1 avoids a minus sign in the name: level -1 writes to level0.log.
        const std::string file = m_dir.file("level" + std::to_string(c.level + 1) + ".log");
        {
            CliLogging logger(file, c.level, 0);
            CliLogging::setLogger(&logger);
            EXPECT_EQ(c.info, infoLogged()) << c.level;
            logInfo("information");
            logError("failure");
            // Must come before the block ends, or the call-site functions would keep a pointer to
            // a destroyed logger.
            CliLogging::setLogger(nullptr);
        }
        const std::string text = readFile(file);
        EXPECT_EQ(c.info, text.find("[INFO] information\n") != std::string::npos) << c.level;
        EXPECT_EQ(c.error, text.find("[ERROR] failure\n") != std::string::npos) << c.level;
    }
    // Without a logger nothing happens.
    logInfo("nowhere");
    logError("nowhere");
    EXPECT_FALSE(infoLogged());
}
