/*
 * Tests SysUtil: reading keys from sectioned configuration files, the overrides of machine id and
 * operating system, and the scaled clock. The configuration tests write a file into a temporary
 * directory and read it back. The other tests change settings shared by the process, so each puts
 * them back before it ends.
 */
#include "marlin/Marlin.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using VornDiags::System::SysUtil;

namespace
{

class CfgFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = m_temp.path();
        m_path = m_temp.file("test.cfg");
    }
    void write(const std::string& text)
    {
        // The stream closes at the end of this function, so the text is in the file before a test
        // reads it. Binary mode keeps "\r\n" exactly as given.
        std::ofstream out(m_path, std::ios::binary);
        out << text;
    }
    TempDir m_temp;
    std::string m_dir;
    std::string m_path;
};

struct CfgCase
{
    const char* name;
    const char* section;
    const char* key;
    int status;
    const char* value;
};

TEST_F(CfgFile, ReadsKeysOfSections)
{
    // LogLevel stands twice in one section, one line ends in "\r\n", one section is empty and the
    // last line has no newline, so that the cases below can probe each of these.
    write("# comment\n"
          "[GlobalSettings]\n"
          "LogLevel=2\n"
          "CLI_XSLPATH=\n"
          "Spaced = a = b \n"
          "LogLevel=9\n"
          "; another comment\n"
          "[XslInfo]\n"
          "XFORMER_TYPES=DEVICE_XSL,TEST_XSL\r\n"
          "loglevel=lower\n"
          "[Empty]\n"
          "[Last]\n"
          "NoNewline=end");
    const CfgCase cases[] = {
        {"plain value", "GlobalSettings", "LogLevel", 0, "2"},
        {"first occurrence wins", "GlobalSettings", "LogLevel", 0, "2"},
        {"empty value", "GlobalSettings", "CLI_XSLPATH", 0, ""},
        {"value kept after first equals", "GlobalSettings", "Spaced ", 0, " a = b "},
        {"key is not trimmed", "GlobalSettings", "Spaced", -1, ""},
        {"carriage return is a line end", "XslInfo", "XFORMER_TYPES", 0, "DEVICE_XSL,TEST_XSL"},
        {"names are case-sensitive", "XslInfo", "LogLevel", -1, ""},
        {"lower-case key", "XslInfo", "loglevel", 0, "lower"},
        {"section names are case-sensitive", "globalsettings", "LogLevel", -1, ""},
        {"missing section", "Nowhere", "LogLevel", -1, ""},
        {"key of another section", "Empty", "LogLevel", -1, ""},
        {"last line without newline", "Last", "NoNewline", 0, "end"},
    };
    for (const auto& c : cases)
    {
        // A text left over from an earlier read must not survive a miss.
        std::string value = "stale";
        EXPECT_EQ(SysUtil::ReadCfgFile(c.section, c.key, value, m_path.c_str(), -1), c.status)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST_F(CfgFile, MissingFileReadsEmpty)
{
    std::string value = "stale";
    EXPECT_EQ(SysUtil::ReadCfgFile("GlobalSettings", "LogLevel", value,
                                   (m_dir + "/absent.cfg").c_str(), -1),
              -1);
    EXPECT_EQ(value, "");
}

TEST(SysUtilTest, MachineIdAndOsOverrides)
{
    // 70000 does not fit in 16 bits, so an id cut to that width would show here.
    VornDiags::System::Testing::setMachineId(70000);
    VornDiags::System::Testing::setOs("TestOS 1.0");
    EXPECT_EQ(SysUtil::getMachineId(), 70000u);
    EXPECT_EQ(SysUtil::getOs(), "TestOS 1.0");
    VornDiags::System::Testing::clearOverrides();
    // rfind with position 0 can match only at the start, so this checks that the real name begins
    // with "Linux".
    EXPECT_EQ(SysUtil::getOs().rfind("Linux", 0), 0u);
}

TEST(SysUtilTest, ClockRunsFasterUnderTimeScale)
{
    SysUtil::setTimeScale(1000);
    const time_t before = SysUtil::now();
    SysUtil::sleepForSeconds(10); // 10 ms of real time
    const time_t after = SysUtil::now();
    SysUtil::setTimeScale(1);
    // time_t holds whole seconds, yet 10 simulated seconds always move it by at least 10, wherever
    // in a second the sleep began.
    EXPECT_GE(after - before, 10);
    EXPECT_GE(SysUtil::now(), after); // re-anchoring never turns the clock back
}

} // namespace
