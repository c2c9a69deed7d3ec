// The output text file: its name, the 2000-character cut, the order of writes, emptying
// on open, and the failures that are reported.
#include "FakeClock.h"
#include "InChild.h"
#include "TempDir.h"

#include "sas/OSSpecifics.h"
#include "sas/SASLogFormatter.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

using SASTest::SASLogFormatter;

namespace
{

class OutputFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeClock::setLocalTime(2008, 3, 7, 14, 5, 9);
        m_device = GenericSASDevice{};
        m_device.deviceType = 2;
        m_device.debugLevel = 0;
        m_device.outputDir = m_dir.path().c_str();
        m_device.debugLogDir = m_dir.path().c_str();
        m_device.filePrefix = "tty";
        m_device.deviceName = "Ctl 0";
    }

    TempDir m_dir;
    GenericSASDevice m_device;
};

TEST_F(OutputFileTest, NameCarriesATimeStampOnlyForDevicesOtherThanControllers)
{
    struct Case
    {
        uint32_t type;
        const char* prefix;
        const char* name;
        std::string file;
    };
    for (const Case& c :
         {Case{1, "tty", "Ctl 0", "tty_Ctl_0.txt"}, Case{2, "tty", "Ctl 0", "tty_Ctl_0.txt"},
          Case{3, "tty", "Ctl 0", "tty_Ctl_0.txt"},
          Case{0, "tty", "Ctl 0", "tty_Ctl_0_07Mar08_140509.txt"},
          Case{4, "tty", "Ctl 0", "tty_Ctl_0_07Mar08_140509.txt"},
          Case{61, "tty", "Ctl 0", "tty_Ctl_0_07Mar08_140509.txt"},
          Case{2, "a/b", "c:d\\e", "a_b_c_d_e.txt"}})
    {
        GenericSASDevice device = m_device;
        device.deviceType = c.type;
        device.filePrefix = c.prefix;
        device.deviceName = c.name;
        EXPECT_EQ(SASTest::outputFilePath(device, OSSpecifics::localTimeNow()), m_dir.file(c.file))
            << c.type;
    }
}

TEST_F(OutputFileTest, WritesAtMost2000CharactersAsTheyAre)
{
    SASLogFormatter formatter(&m_device);
    const std::string text(2500, 'x');
    EXPECT_EQ(formatter.log2OutputFile(text.c_str()), 0);
    EXPECT_EQ(readFile(m_dir.file("tty_Ctl_0.txt")), std::string(2000, 'x'));
}

TEST_F(OutputFileTest, WritesFollowEachOtherInCallOrder)
{
    SASLogFormatter formatter(&m_device);
    EXPECT_EQ(formatter.log2OutputFile("0123456789"), 0);
    EXPECT_EQ(formatter.log2OutputFile("abcdefghij\nlmnopqrs\t"), 0);
    EXPECT_EQ(readFile(formatter.outputPath()), "0123456789abcdefghij\nlmnopqrs\t");
}

TEST_F(OutputFileTest, EmptiedWhenOpenedAndCreatedWithMode0640)
{
    writeFile(m_dir.file("tty_Ctl_0.txt"), std::string(5000, 'o'));
    const mode_t saved = ::umask(0);
    {
        SASLogFormatter formatter(&m_device);
        EXPECT_EQ(formatter.log2OutputFile("new"), 0);
    }
    ::umask(saved);
    EXPECT_EQ(readFile(m_dir.file("tty_Ctl_0.txt")), "new");
    // A new file gets 0640.
    m_device.deviceName = "Ctl 1";
    ::umask(0);
    {
        SASLogFormatter formatter(&m_device);
        EXPECT_GE(formatter.openOutputFile(SASTest::OUTPUT_TEXT_FILE), 0);
    }
    ::umask(saved);
    struct stat st;
    ASSERT_EQ(::stat(m_dir.file("tty_Ctl_1.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(OutputFileTest, OpenSucceededGoesToTheDebugLog)
{
    m_device.debugLevel = 1;
    SASLogFormatter formatter(&m_device);
    ASSERT_GE(formatter.openOutputFile(SASTest::OUTPUT_TEXT_FILE), 0);
    const std::string log = readFile(formatter.logPath());
    EXPECT_NE(log.find("07Mar08 14:05:09>  Open succeeded on output file: " +
                       m_dir.file("tty_Ctl_0.txt") + "\n"),
              std::string::npos)
        << log;
}

TEST_F(OutputFileTest, AFileThatCannotBeOpenedIsReportedAndTriedAgain)
{
    const std::string dir = m_dir.file("later");
    m_device.outputDir = dir.c_str();
    SASLogFormatter formatter(&m_device);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(formatter.log2OutputFile("lost"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: " + dir + "/tty_Ctl_0.txt\n");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    EXPECT_EQ(formatter.log2OutputFile("kept"), 0);
    EXPECT_EQ(readFile(dir + "/tty_Ctl_0.txt"), "kept");
}

TEST_F(OutputFileTest, RefusedOpensReturnMinusOne)
{
    const std::string longDir = "/" + std::string(PATH_MAX, 'd');
    GenericSASDevice device = m_device;
    device.outputDir = longDir.c_str();
    SASLogFormatter tooLong(&device);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tooLong.openOutputFile(SASTest::OUTPUT_TEXT_FILE), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: " + longDir + "/tty_Ctl_0.txt\n");

    ASSERT_EQ(::symlink(m_dir.file("elsewhere").c_str(), m_dir.file("tty_Ctl_0.txt").c_str()), 0);
    SASLogFormatter link(&m_device);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(link.log2OutputFile("x"), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(::access(m_dir.file("elsewhere").c_str(), F_OK), 0);

    // Neither a FIFO nor a directory under the name is opened (nor waited on).
    ASSERT_EQ(::unlink(m_dir.file("tty_Ctl_0.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("tty_Ctl_0.txt").c_str(), 0600), 0);
    SASLogFormatter fifo(&m_device);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(fifo.log2OutputFile("x"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: " + m_dir.file("tty_Ctl_0.txt") + "\n");
    ASSERT_EQ(::unlink(m_dir.file("tty_Ctl_0.txt").c_str()), 0);
    ASSERT_EQ(::mkdir(m_dir.file("tty_Ctl_0.txt").c_str(), 0700), 0);
    SASLogFormatter directory(&m_device);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(directory.log2OutputFile("x"), -1);
    ::testing::internal::GetCapturedStdout();

    SASLogFormatter otherKind(&m_device);
    EXPECT_EQ(otherKind.openOutputFile(1), -1);

    // A record without an output directory names no file.
    GenericSASDevice noDir = m_device;
    noDir.outputDir = nullptr;
    SASLogFormatter none(&noDir);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(none.log2OutputFile("x"), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Open failed on output file: /tty_Ctl_0.txt\n");
}

TEST_F(OutputFileTest, AFailedWriteReturnsMinusOne)
{
    // A file-size limit below the text makes the write fail part of the way.
    const std::string answer = TestSupport::inChild(
        [&]() -> std::string
        {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {100, 100};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "setrlimit failed";
            SASLogFormatter formatter(&m_device);
            const int first = formatter.log2OutputFile(std::string(60, 'a').c_str());
            const int second = formatter.log2OutputFile(std::string(60, 'b').c_str());
            if (first != 0 || second != -1)
                return "results " + std::to_string(first) + " " + std::to_string(second);
            return "";
        });
    EXPECT_EQ(answer, "");
    EXPECT_EQ(readFile(m_dir.file("tty_Ctl_0.txt")), std::string(60, 'a') + std::string(40, 'b'));
}

} // namespace
