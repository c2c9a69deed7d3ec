/*
 * Checks the archive writer from outside, by building archives in a fresh directory and letting
 * the unzip program list, test and extract them. The fixture makes that directory the working
 * directory, so the relative paths in the tests and in the shell commands mean the same files.
 * Messages sent to the printer are collected in m_log and compared with the expected texts. The
 * DOS time test needs no files and stands apart from the fixture.
 */
#include "gui/utils/TundraZip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ZorbixGui;

namespace
{
class TundraZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "zipXXXXXX";
        // mkdtemp() replaces the X characters in the string itself, so tmpl holds the real
        // directory name afterwards.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        ASSERT_EQ(chdir(m_dir.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory first, so the process is not standing in what it deletes.
        ASSERT_EQ(chdir("/"), 0);
        ASSERT_EQ(system(("rm -rf '" + m_dir + "'").c_str()), 0);
    }
    void write(const std::string& path, const std::string& bytes)
    {
        // The part before the last slash is created first, because ofstream does not make
        // directories. A path without a slash gives "" and skips this step.
        std::string dir =
            path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
        if (!dir.empty())
        {
            ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        }
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // Runs a command and answers its standard output and exit status.
    std::pair<std::string, int> run(const std::string& command)
    {
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        {
            out.append(buf, n);
        }
        // pclose() returns a wait status, not the exit code; a command ended by a signal is
        // reported as -1.
        int status = pclose(p);
        return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
    }
    // The returned function holds this fixture's pointer, so it may be used only while the test
    // runs. It also checks that a message arrives at error level.
    DebugPrinter printer()
    {
        return [this](DebugLevel l, const std::string& m)
        {
            EXPECT_EQ(l, DebugLevel::DIAG_ERROR);
            m_log.push_back(m);
        };
    }

    std::string m_dir;
    std::vector<std::string> m_log;
};

// Makes repeatable bytes for the round trip. The i / 13 term matters: i * 7 alone would repeat
// every 256 bytes in the low byte.
std::string pattern(size_t size)
{
    std::string s;
    for (size_t i = 0; i < size; ++i)
    {
        s += static_cast<char>((i * 7 + i / 13) & 0xff);
    }
    return s;
}
} // namespace

TEST_F(TundraZipTest, EntriesInOrderWithAMissingFileLeftOut)
{
    write("docs/css/result.xsl", "<xsl/>");
    write("empty.txt", "");
    // One byte more than two full reads, so the last block is a short one.
    const std::string big = pattern(1025);
    write("big.bin", big);
    TundraZip zip("out.zip", printer());
    zip.addFile("docs/css/result.xsl");
    zip.addFile("missing.txt");
    zip.addFile("empty.txt");
    zip.addFile("big.bin");
    zip.addData("results.html", "<html>&amp;</html>");
    std::vector<size_t> reads;
    zip.setReadObserver([&](size_t n) { reads.push_back(n); });
    EXPECT_EQ(zip.createZipFile(), std::vector<std::string>{"missing.txt"});
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].rfind("TundraZip.createZipFile(): File Not Found. Couldn't add File :< "
                             "missing.txt>",
                             0),
              0u);
    // 6 is the small "<xsl/>" file, then 1025 bytes arrive as 512, 512 and 1. The empty file adds
    // nothing, since the observer is not called for a read of 0 bytes, and the item from memory is
    // not read from a file.
    EXPECT_EQ(reads, (std::vector<size_t>{6, 512, 512, 1}));

    auto test = run("unzip -t out.zip 2>&1");
    EXPECT_EQ(test.second, 0) << test.first;
    auto list = run("unzip -Z1 out.zip");
    EXPECT_EQ(list.first, "docs/css/result.xsl\nempty.txt\nbig.bin\nresults.html\n");
    EXPECT_EQ(run("unzip -p out.zip big.bin").first, big);
    EXPECT_EQ(run("unzip -p out.zip empty.txt").first, "");
    EXPECT_EQ(run("unzip -p out.zip docs/css/result.xsl").first, "<xsl/>");
    EXPECT_EQ(run("unzip -p out.zip results.html").first, "<html>&amp;</html>");
    auto verbose = run("unzip -v out.zip");
    // Even the empty file must be listed as deflated, as the headers name one method for all
    // entries.
    EXPECT_NE(verbose.first.find("Defl:N"), std::string::npos) << verbose.first;
    EXPECT_EQ(verbose.first.find("Stored"), std::string::npos) << verbose.first;
    // The temporary name begins with a dot, so only "ls -a" would show it.
    EXPECT_EQ(run("ls -a").first, ".\n..\nbig.bin\ndocs\nempty.txt\nout.zip\n")
        << "no temporary file left";
}

TEST_F(TundraZipTest, EmptyListFailsAndCreatesNothing)
{
    TundraZip zip("none.zip", printer());
    EXPECT_THROW(zip.createZipFile(), TundraZipError);
    EXPECT_EQ(m_log, std::vector<std::string>{
                         "TundraZip.createZipFile(): No Files to add to the archive!!"});
    EXPECT_NE(access("none.zip", F_OK), 0);
}

TEST_F(TundraZipTest, UnwritableArchiveFails)
{
    write("a.txt", "a");
    TundraZip zip("no/such/dir/out.zip", printer());
    zip.addFile("a.txt");
    EXPECT_THROW(zip.createZipFile(), TundraZipError);
    ASSERT_FALSE(m_log.empty());
    // Only the beginning is compared, because the system's error text follows it.
    EXPECT_EQ(m_log[0].rfind("TundraZip.createZipFile(): Couldn't Create output File :< "
                             "no/such/dir/out.zip>",
                             0),
              0u);
}

TEST_F(TundraZipTest, EntryNamesAreRelative)
{
    write("sub/a.txt", "A");
    const std::string absolute = m_dir + "/sub/a.txt";
    TundraZip zip("names.zip", printer());
    zip.addFile(absolute);
    zip.addFile("sub/../sub/a.txt");
    // Two dots inside a longer part are allowed; only a part that is exactly ".." is refused.
    zip.addFile("sub/a.txt", "kept/a..b.txt");
    zip.addData("../escape.html", "x");
    std::vector<std::string> skipped = zip.createZipFile();
    // The refused file is reported by its path and the refused data by its entry name, in the
    // order they were added.
    EXPECT_EQ(skipped, (std::vector<std::string>{"sub/../sub/a.txt", "../escape.html"}));
    EXPECT_EQ(run("unzip -Z1 names.zip").first, absolute.substr(1) + "\nkept/a..b.txt\n");
    EXPECT_EQ(run("unzip -t names.zip >/dev/null 2>&1; echo $?").first, "0\n");
}

TEST_F(TundraZipTest, ReplacesAnExistingArchiveAndKeepsDuplicates)
{
    write("old.zip", "not a zip");
    write("a.txt", "first");
    TundraZip zip("old.zip", printer());
    zip.addFile("a.txt");
    zip.addFile("a.txt");
    EXPECT_TRUE(zip.createZipFile().empty());
    // Equal names are not merged: both entries are written, in list order.
    EXPECT_EQ(run("unzip -Z1 old.zip").first, "a.txt\na.txt\n");
    EXPECT_EQ(run("unzip -t old.zip >/dev/null 2>&1; echo $?").first, "0\n");
}

TEST(TundraZipDosTimeTest, Fields)
{
    // dosDateTime() works in local time, so the zone is fixed before the expected fields can be
    // compared.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2008-03-07 13:05:09 UTC: seconds are kept in halves.
    EXPECT_EQ(TundraZip::dosDateTime(1204895109),
              ((28u << 9 | 3u << 5 | 7u) << 16) | (13u << 11 | 5u << 5 | 4u));
    // The epoch is in 1970, before DOS dates begin, so it becomes the first of January 1980.
    EXPECT_EQ(TundraZip::dosDateTime(0), (1u << 5 | 1u) << 16);
}
