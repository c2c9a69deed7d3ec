/*
 * Checks how the debug log picks its level, filters records, formats time and writes its file. A
 * log is given a clock and an error callback, then goes through setLevel, open, print and close in
 * that order; the level has to be set before open, because open already writes a first record that
 * is filtered like the others. Fixed clocks and a fixed time zone make whole files comparable.
 * Time zone and locale belong to the process, so tests that change them put them back.
 */
#include "gui/ui/DebugLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

using namespace ZorbixGui;

namespace
{

// The local time zone of a test, restored afterwards.
class TimeZone
{
public:
    // tzset has to follow setenv, so that the C library takes over the new zone.
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer that getenv
        // returned.
        if (m_had)
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from an empty one, which mean different things; m_old counts only when
    // this is true.
    bool m_had = false;
    std::string m_old;
};

// 2008-03-01 13:05:09 UTC, a Saturday.
const std::time_t MARCH_1_2008 = 1204376709;

} // namespace

TEST(DebugLog, LevelFromTheLastDebugLogLine)
{
    struct Case
    {
        // The last line that names a level wins, and a line with an unknown word leaves the
        // earlier level in force. A hash sign does not disable a line here: "#
        // DebugLog=DIAG_ERROR" still counts.
        std::vector<std::string> lines;
        const char* level;
    } cases[] = {
        {{}, "DIAG_NO"},
        {{"DebugLog=DIAG_ERROR", "DebugLog=DIAG_INFORMATION"}, "DIAG_INFORMATION"},
        {{"DebugLog=DIAG_INFORMATION", "DebugLog=DIAG_WARNING"}, "DIAG_WARNING"},
        {{"DebugLog=DIAG_ERROR DIAG_INFORMATION"}, "DIAG_INFORMATION"},
        {{"DebugLog=DIAG_WARNING", "DebugLog=nothing"}, "DIAG_WARNING"},
        {{"DebugLog=DIAG_NO"}, "DIAG_NO"},
        {{"Level=DIAG_ERROR"}, "DIAG_NO"},
        {{"# DebugLog=DIAG_ERROR"}, "DIAG_ERROR"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebugLog::levelFromConfig(c.lines), c.level);
}

TEST(DebugLog, LevelFilter)
{
    // Has the same order as the columns of written below, since one index is used for both.
    const char* const levels[] = {"DIAG_INFORMATION", "DIAG_WARNING", "DIAG_ERROR"};
    struct Case
    {
        const char* configured;
        bool written[3];
    } cases[] = {
        {"DIAG_INFORMATION", {true, true, true}},
        {"DIAG_WARNING", {false, true, true}},
        {"DIAG_ERROR", {false, false, true}},
        {"DIAG_NO", {false, false, false}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(DebugLog::isWritten(c.configured, levels[i]), c.written[i])
                << c.configured << " " << levels[i];
}

TEST(DebugLog, TimeInEnglishWhateverTheLocale)
{
    // A full rule in POSIX form, so no time zone database is needed: one hour ahead of UTC, with
    // summer time from the last Sunday in March to the last Sunday in October.
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // A null argument only asks for the current locale. The answer is copied in the next line,
    // because a later setlocale call may overwrite it.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // when installed; the text must not change
    EXPECT_EQ(DebugLog::formatTime(MARCH_1_2008), "Sat Mar 01 14:05:09 CET 2008");
    // 120 days after 1 March is 29 June, when summer time applies: 13:05:09 UTC becomes 15:05:09,
    // where March gives 14:05:09.
    EXPECT_EQ(DebugLog::formatTime(MARCH_1_2008 + 120 * 86400), "Sun Jun 29 15:05:09 CEST 2008");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DebugLog, WritesTheLayoutWithItsLevel)
{
    TimeZone zone("UTC0");
    TempDir dir;
    std::vector<std::string> errors;
    DebugLog log([] { return MARCH_1_2008; },
                 [&](const std::string& text) { errors.push_back(text); });
    // A record printed before open is dropped: it is not kept for later and is not reported as an
    // error.
    log.print("before the log is open", DebugLog::DIAG_ERROR);
    log.setLevel(DebugLog::DIAG_WARNING);
    // The collected lines count as information, so at the warning level they are missing from the
    // file, and only the opening line is written before the first record.
    ASSERT_TRUE(log.open(dir.file("RuzorErezi.log"), "line one\nline two\n"));
    log.print("an information", DebugLog::DIAG_INFORMATION);
    log.print("a warning", DebugLog::DIAG_WARNING);
    // An exception is written as its type and message, without the time that text records get, but
    // it passes the same level filter.
    log.print(std::runtime_error("broken"), DebugLog::DIAG_ERROR);
    log.print(std::runtime_error("hidden"), DebugLog::DIAG_INFORMATION);
    log.close();
    EXPECT_EQ(readFile(dir.file("RuzorErezi.log")), "BEGIN LOGGING\n"
                                                    "[Sat Mar 01 13:05:09 UTC 2008] : a warning\n"
                                                    "std::runtime_error: broken\n");
    EXPECT_TRUE(errors.empty());
    struct stat st;
    ASSERT_EQ(::stat(dir.file("RuzorErezi.log").c_str(), &st), 0);
    // The mask leaves the permission bits alone: read and write for the owner, nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // At the information level the collected lines are the first record.
    DebugLog full([] { return MARCH_1_2008; }, nullptr);
    full.setLevel(DebugLog::DIAG_INFORMATION);
    ASSERT_TRUE(full.open(dir.file("full.log"), "line one\nline two\n"));
    full.close();
    // The empty line at the end comes from two newlines: the one that ends the collected text and
    // the one that ends the record.
    EXPECT_EQ(readFile(dir.file("full.log")),
              "BEGIN LOGGING\n[Sat Mar 01 13:05:09 UTC 2008] : line one\nline two\n\n");
    ASSERT_EQ(::stat(dir.file("full.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DebugLog, AppendsAndNeverFollowsALink)
{
    TempDir dir;
    dir.write("target", "kept\n");
    ASSERT_EQ(::symlink(dir.file("target").c_str(), dir.file("RuzorErezi.log").c_str()), 0);
    std::vector<std::string> errors;
    DebugLog log(nullptr, [&](const std::string& text) { errors.push_back(text); });
    log.setLevel(DebugLog::DIAG_INFORMATION);
    // Opening through a link fails even though the target is an ordinary writable file.
    EXPECT_FALSE(log.open(dir.file("RuzorErezi.log"), ""));
    ASSERT_EQ(errors.size(), 1u);
    // Only the start is compared, because the system's reason follows it.
    EXPECT_EQ(errors[0].rfind("RuzorEreziMain::setupLogFile() Couldn't create RuzorErezi.log "
                              "File. Exception - ",
                              0),
              0u);
    EXPECT_EQ(readFile(dir.file("target")), "kept\n");
    // After a failed open, printing is harmless and still does not reach the target of the link.
    log.print("not written", DebugLog::DIAG_ERROR);
    EXPECT_EQ(readFile(dir.file("target")), "kept\n");

    dir.write("old.log", "earlier run\n");
    DebugLog again([] { return MARCH_1_2008; }, nullptr);
    again.setLevel(DebugLog::DIAG_INFORMATION);
    ASSERT_TRUE(again.open(dir.file("old.log"), "x"));
    again.close();
    // The earlier content stays in front. The rest is not compared, since this test sets no time
    // zone and the record's time depends on the machine.
    EXPECT_EQ(readFile(dir.file("old.log")).rfind("earlier run\nBEGIN LOGGING\n", 0), 0u);
}

TEST(DebugLog, RecordsOfThreadsDoNotMix)
{
    TempDir dir;
    DebugLog log([] { return MARCH_1_2008; }, nullptr);
    log.setLevel(DebugLog::DIAG_INFORMATION);
    ASSERT_TRUE(log.open(dir.file("log"), "start"));
    // Records this long would easily be torn apart if one were written in pieces without a lock.
    const std::string longText(5000, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 200; ++i)
                    log.print(std::to_string(t) + longText, DebugLog::DIAG_ERROR);
            });
    // Every thread has to finish before close, or its last records could be lost.
    for (std::thread& thread : threads)
        thread.join();
    log.close();
    const std::string text = readFile(dir.file("log"));
    std::size_t records = 0;
    for (std::size_t at = text.find("] : "); at != std::string::npos;
         at = text.find("] : ", at + 1))
    {
        const std::size_t end = text.find('\n', at);
        // The marker is four characters long: with at = 10 and end = 20, the message is the 6
        // characters from 14 on.
        const std::string message = text.substr(at + 4, end - at - 4);
        if (message != "start")
        {
            // One digit for the thread and 5000 letters make 5001; a torn or joined record has
            // another length.
            EXPECT_EQ(message.size(), longText.size() + 1);
            // The search starts after the digit, so a digit or bracket from another record inside
            // the text would be found.
            EXPECT_EQ(message.find_first_not_of('x', 1), std::string::npos);
            ++records;
        }
    }
    // Four threads with 200 records each; the start record is not counted.
    EXPECT_EQ(records, 800u);
}
