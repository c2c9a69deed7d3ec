/*
 * Runs the results log against real files in a temporary directory, with a fixed clock and the UTC
 * zone so that whole documents can be compared as exact strings. The fixture makes the directory,
 * builds logs whose messages go to m_log, and reads files back independently of the class. The
 * cases cover new, existing, truncated, foreign and linked files, then trimming and the size
 * limit. Two groups without the fixture check the parsing of the limit and the start time's
 * format.
 */
#include "gui/log/XMLFileLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

using namespace ZorbixGui;

namespace
{
const std::time_t WHEN = 1204895109; // Fri Mar 07 13:05:09 UTC 2008
const std::string ROOT = "<DiagnosticResults version=\"1.0\">";
const std::string END = "</DiagnosticResults>";
const std::string SESSION = "<Session type=\"gui\" starttime=\"Fri Mar 07 13:05:09 UTC 2008\">";
const std::string DECL = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Each test gets a new directory and an empty m_log, so file listings and message counts start
// from nothing.
class XMLFileLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Start tags and the moved file's name use local time, so the zone must be set before a
        // log is made.
        setenv("TZ", "UTC", 1);
        tzset();
        std::string tmpl = ::testing::TempDir() + "reslogXXXXXX";
        // mkdtemp replaces the X's inside tmpl itself, which is why tmpl is the directory's path
        // afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_path = m_dir + "/results.xml";
    }
    void TearDown() override { ASSERT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0); }

    // The log holds a mutex and cannot be moved; returning it as a temporary builds it directly in
    // the caller's variable. Its printer captures the fixture, so a log must not outlive the test.
    XMLFileLog makeLog(int32_t limit = 1 << 20)
    {
        return XMLFileLog(
            m_path, limit, [this](DebugLevel, const std::string& m) { m_log.push_back(m); },
            [] { return WHEN; });
    }
    void writeFile(const std::string& text)
    {
        std::ofstream out(m_path, std::ios::binary);
        out << text;
    }
    // Follows links, unlike the reader in the class, and gives an empty string for a file that
    // cannot be opened.
    std::string readFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> dirEntries() const
    {
        std::vector<std::string> out;
        DIR* d = opendir(m_dir.c_str());
        while (dirent* e = readdir(d))
        {
            std::string n = e->d_name;
            if (n != "." && n != "..")
            {
                out.push_back(n);
            }
        }
        closedir(d);
        // readdir promises no order, so the names are sorted to make comparisons stable.
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string m_dir;
    std::string m_path;
    std::vector<std::string> m_log;
};
} // namespace

TEST_F(XMLFileLogTest, NewFileGetsOneEmptySessionAndTheDeclaration)
{
    XMLFileLog log = makeLog();
    log.init(true);
    EXPECT_EQ(log.buffer(), ROOT + SESSION + "</Session>" + END);
    // 33 characters of root tag and 61 of session tag put the offset at 94, right before the
    // session's end tag.
    EXPECT_EQ(log.bufferPointer(), static_cast<int32_t>(ROOT.size() + SESSION.size()));
    log.writeLog();
    EXPECT_EQ(readFile(m_path), DECL + ROOT + SESSION + "</Session>" + END);
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    // The mask leaves only the permission bits, without the file type.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"results.xml"}) << "no temporary file left";
}

TEST_F(XMLFileLogTest, OldSessionsStayAndANewOneFollowsThem)
{
    const std::string old = ROOT + "\n<Session type=\"gui\" starttime=\"a\"><result>1</result>" +
                            "</Session>\n<Session type=\"gui\" starttime=\"b\"></Session>" + END;
    writeFile(DECL + "\n" + old);
    XMLFileLog log = makeLog();
    log.init(true);
    // The first line feed is the one that followed the removed declaration. The last one is added
    // on loading, because the file ended without it.
    EXPECT_EQ(log.buffer(), "\n" + ROOT + "\n<Session type=\"gui\" starttime=\"a\"><result>1" +
                                "</result></Session>\n<Session type=\"gui\" starttime=\"b\">" +
                                "</Session>" + SESSION + "</Session>" + END + "\n");
    EXPECT_TRUE(log.appendResults("<result>r1</result>"));
    EXPECT_TRUE(log.appendResults("<result>r2</result>"));
    log.writeLog();
    std::string written = readFile(m_path);
    EXPECT_EQ(written.rfind(DECL, 0), 0u);
    EXPECT_NE(written.find(SESSION + "<result>r1</result><result>r2</result></Session>" + END),
              std::string::npos);

    // Read again: the declaration is stripped once and a fourth session opens.
    XMLFileLog again = makeLog();
    again.init(true);
    EXPECT_EQ(again.buffer().find("<?xml"), std::string::npos);
    // The four are "a", "b", the session opened by the first log and the one opened by this load.
    // buffer returns a copy each time, but the text does not change between calls, so the
    // positions stay valid.
    size_t sessions = 0;
    for (size_t p = again.buffer().find("<Session "); p != std::string::npos;
         p = again.buffer().find("<Session ", p + 1))
    {
        ++sessions;
    }
    EXPECT_EQ(sessions, 4u);
}

// The limit works out at 124 + 1 + 22 + 23 = 170. The loaded document with its new session and two
// results is 300 long, and each old session is 65, so removing both lands exactly on 170 and no
// result has to go.
TEST_F(XMLFileLogTest, TrimmingRemovesSessionsFirstThenResults)
{
    const std::string s1 = "<Session type=\"gui\" starttime=\"1\"><result>aaaa</result></Session>";
    const std::string s2 = "<Session type=\"gui\" starttime=\"2\"><result>bbbb</result></Session>";
    writeFile(ROOT + s1 + s2 + END);
    const std::string r1 = "<result>first</result>";
    const std::string r2 = "<result>second</result>";
    // Adding this result brings the text to 192, and removing the 22 characters of r1 brings it
    // back to 170.
    const std::string r3 = "<result>third</result>";
    // Room for the current session with two results and the old line feed only.
    const size_t current = ROOT.size() + SESSION.size() + 10 + END.size();
    XMLFileLog log = makeLog(static_cast<int32_t>(current + 1 + r1.size() + r2.size()));
    log.init(true);
    EXPECT_TRUE(log.appendResults(r1));
    EXPECT_TRUE(log.appendResults(r2));
    log.writeLog();
    EXPECT_EQ(log.buffer(), ROOT + SESSION + r1 + r2 + "</Session>" + END + "\n")
        << "both old sessions went; the line feed of the old file stays";
    EXPECT_TRUE(log.appendResults(r3));
    log.writeLog();
    EXPECT_EQ(log.buffer(), ROOT + SESSION + r2 + r3 + "</Session>" + END + "\n");
    EXPECT_EQ(readFile(m_path), DECL + log.buffer());
    // Accepted although the buffer now exceeds the limit: the bare document plus this result would
    // fit, and trimming waits for the next writeLog.
    EXPECT_TRUE(log.appendResults("<result>4</result>"));
    EXPECT_EQ(log.buffer(), ROOT + SESSION + r2 + r3 + "<result>4</result></Session>" + END + "\n");
}

TEST_F(XMLFileLogTest, LimitIncludesTheDocumentAroundTheResult)
{
    const size_t skeleton = ROOT.size() + SESSION.size() + 10 + END.size();
    const int32_t limit = 200;
    XMLFileLog log = makeLog(limit);
    log.init(true);
    // The skeleton is 124 and the result tags take 17, which leaves 59 characters of text to reach
    // exactly 200.
    const std::string fits = "<result>" + std::string(limit - skeleton - 17, 'x') + "</result>";
    ASSERT_EQ(fits.size() + skeleton, static_cast<size_t>(limit));
    // One character more makes 201, so the result is refused, one message is printed and the
    // buffer stays as it was.
    EXPECT_FALSE(
        log.appendResults("<result>" + std::string(limit - skeleton - 16, 'x') + "</result>"));
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_NE(m_log[0].find("does not fit"), std::string::npos);
    EXPECT_EQ(log.buffer(), ROOT + SESSION + "</Session>" + END);
    EXPECT_TRUE(log.appendResults(fits));
    log.writeLog();
    EXPECT_EQ(log.buffer(), ROOT + SESSION + fits + "</Session>" + END) << "never trimmed away";
}

TEST_F(XMLFileLogTest, TruncatedFileIsMovedAside)
{
    // Names the root element but lacks its end tag, so it counts as truncated and not as foreign.
    const std::string truncated = DECL + ROOT + "<Session type=\"gui\" starttime=\"x\"><resu";
    writeFile(truncated);
    XMLFileLog log = makeLog();
    log.init(true);
    EXPECT_EQ(log.buffer(), ROOT + SESSION + "</Session>" + END);
    // After init the old file exists only under its new name, stamped by the fixed clock; the
    // log's own name is free until writeLog.
    EXPECT_EQ(dirEntries(), std::vector<std::string>{"results.xml.20080307-130509"});
    EXPECT_EQ(readFile(m_path + ".20080307-130509"), truncated);
    ASSERT_EQ(m_log.size(), 1u);
    log.writeLog();
    EXPECT_EQ(readFile(m_path), DECL + ROOT + SESSION + "</Session>" + END);
}

TEST_F(XMLFileLogTest, ResultHoldingXmlDeclarationText)
{
    XMLFileLog log = makeLog();
    log.init(true);
    // The escaped text must survive a save and a load, since the removal stops at the first "?>",
    // which is the declaration's own end.
    const std::string odd =
        "<result><reportMessage>&lt;?xml in text ?&gt;</reportMessage></result>";
    EXPECT_TRUE(log.appendResults(odd));
    log.writeLog();
    EXPECT_EQ(readFile(m_path), DECL + ROOT + SESSION + odd + "</Session>" + END);
    XMLFileLog again = makeLog();
    again.init(true);
    EXPECT_NE(again.buffer().find(odd), std::string::npos) << "only a leading declaration goes";
}

TEST_F(XMLFileLogTest, UnreadableAndForeignFiles)
{
    writeFile("<other/>");
    XMLFileLog foreign = makeLog();
    EXPECT_THROW(foreign.init(true), XMLFileLogError);
    // The check fails before anything is written, so the foreign file keeps its content.
    EXPECT_EQ(readFile(m_path), "<other/>");

    ASSERT_EQ(unlink(m_path.c_str()), 0);
    const std::string target = m_dir + "/target";
    {
        std::ofstream out(target);
        out << ROOT << END;
    }
    ASSERT_EQ(symlink(target.c_str(), m_path.c_str()), 0);
    XMLFileLog linked = makeLog();
    EXPECT_THROW(linked.init(true), XMLFileLogError) << "a link is not followed";
    // The failed init left no document, so a fresh one is started without reading the file.
    linked.resetDocument();
    linked.writeLog();
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link and hide whether it was
    // replaced.
    ASSERT_EQ(lstat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, its target untouched";
    EXPECT_EQ(readFile(target), ROOT + END);

    // A missing directory gives the same ENOENT as a missing file, so init succeeds, and the error
    // appears only when writeLog tries to create its temporary file.
    XMLFileLog nowhere(m_dir + "/missing/dir/log.xml", 1000, nullptr, [] { return WHEN; });
    nowhere.init(true);
    EXPECT_THROW(nowhere.writeLog(), XMLFileLogError);
}

TEST(XMLFileLogLimitTest, MaxKbTexts)
{
    EXPECT_EQ(XMLFileLog::limitFromMaxKb("1"), 1024);
    EXPECT_EQ(XMLFileLog::limitFromMaxKb(" 512 "), 512 * 1024);
    EXPECT_EQ(XMLFileLog::limitFromMaxKb("2097151"), 2097151 * 1024);
    // "2097152" is one past the largest value, while the eleven digits of "99999999999" are
    // rejected by their count before any conversion.
    for (const char* bad : {"", "0", "-1", "2097152", "99999999999", "1k", "abc", "1.5"})
    {
        EXPECT_THROW(XMLFileLog::limitFromMaxKb(bad), std::invalid_argument) << bad;
    }
}

TEST(XMLFileLogTimeTest, StartTimeFormat)
{
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(XMLFileLog::startTime(WHEN), "Fri Mar 07 13:05:09 UTC 2008");
    // In a POSIX zone string the number is what must be added to local time to get UTC, so "CET-1"
    // is one hour ahead and 13:05 becomes 14:05.
    setenv("TZ", "CET-1", 1);
    tzset();
    EXPECT_EQ(XMLFileLog::startTime(WHEN), "Fri Mar 07 14:05:09 CET 2008");
    // The variable belongs to the whole process, so UTC is put back for tests that run later.
    setenv("TZ", "UTC", 1);
    tzset();
}
