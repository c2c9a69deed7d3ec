/*
 * Checks how the configuration file is read: lists split into classes, lock entries and style
 * sheets by load, and single values fetched by key and section. Each test writes its own small
 * file into a TempDir and compares what the getters return. The singleton test also covers the
 * lifetime of the shared instance.
 */
#include "BriskCliConfig.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using VornDiags::BriskCli::BriskCliConfig;

namespace
{

using Strings = std::vector<std::string>;

// One configuration file and what the getters must return after load. A list left empty in classes
// or locks is still compared, so it demands an empty result; an empty xsl list checks nothing.
struct LoadCase
{
    const char* name;
    const char* file;
    Strings classes;
    Strings locks;
    std::vector<std::pair<std::string, std::string>> xsl; // type, file ("" for none)
};

} // namespace

TEST(BriskCliConfig, LoadTable)
{
    // Lists are expected to split at commas, with empty items dropped and blanks kept. Lock
    // entries come out as "name=value" in the order of the "all" list, not of the keys below it,
    // and a listed name without a key of its own still yields "memory=".
    const LoadCase cases[] = {
        {"doubled and trailing commas",
         "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory,,cpu,\n",
         {"memory", "cpu"},
         {},
         {}},
        {"blank after a comma stays",
         "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory, cpu\n",
         {"memory", " cpu"},
         {},
         {}},
        {"lock key without a value", "[ResourceLock]\nall=memory\n", {}, {"memory="}, {}},
        {"lock entries in the order of the list",
         "[ResourceLock]\nall=disk,memory\nmemory=_memlock\ndisk=_disklock,memory\n",
         {},
         {"disk=_disklock,memory", "memory=_memlock"},
         {}},
        {"type named twice is stored once",
         "[XslInfo]\nXFORMER_TYPES=DEVICE_XSL,TEST_XSL,DEVICE_XSL\nDEVICE_XSL=lst.xsl\n"
         "TEST_XSL=test.xsl\n",
         {},
         {},
         {{"DEVICE_XSL", "lst.xsl"}, {"TEST_XSL", "test.xsl"}}},
        {"type not listed has no sheet",
         "[XslInfo]\nXFORMER_TYPES=CMD_XSL\nCMD_XSL=cmd.xsl\nHELP_XSL=help.xsl\n",
         {},
         {},
         {{"CMD_XSL", "cmd.xsl"}, {"HELP_XSL", ""}, {"", ""}}},
        {"keys are read in their own section only",
         "[XslInfo]\nCLI_DEVICE_CLASS_LIST=memory\n[GlobalSettings]\nall=cpu\n",
         {},
         {},
         {}},
        {"empty file", "", {}, {}, {}},
    };
    for (const LoadCase& c : cases)
    {
        // Directory and configuration are new for each case, so nothing loaded for one can satisfy
        // the next.
        TempDir dir;
        BriskCliConfig config(dir.write("zorbix.cfg", c.file));
        config.load();
        EXPECT_EQ(c.classes, config.getDeviceClasses()) << c.name;
        EXPECT_EQ(c.locks, config.getLockEntries()) << c.name;
        for (const auto& xsl : c.xsl)
            EXPECT_EQ(xsl.second, config.getXslFile(xsl.first)) << c.name << ": " << xsl.first;
    }
}

// A missing file is no error: load must return normally, and lists and values are then empty.
TEST(BriskCliConfig, MissingFileReadsAsEmpty)
{
    TempDir dir;
    BriskCliConfig config(dir.file("absent.cfg"));
    config.load();
    EXPECT_TRUE(config.getDeviceClasses().empty());
    EXPECT_TRUE(config.getLockEntries().empty());
    EXPECT_EQ("", config.getXslFile("DEVICE_XSL"));
    EXPECT_EQ("", config.getValue("LogLevel", "GlobalSettings"));
    EXPECT_EQ("", config.getXslPath());
    EXPECT_FALSE(config.isSupportedDeviceClass("memory"));
}

// The outcomes fit a lookup of the typed name in lower case against the list as written. "MEMORY"
// finds "memory", while "Tape" becomes "tape" and misses the listed "Tape". The blank before cpu
// belongs to the listed name, so only " cpu" matches.
TEST(BriskCliConfig, SupportedClassInAnyCaseWhenListedInLowerCase)
{
    TempDir dir;
    BriskCliConfig config(
        dir.write("zorbix.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory,Tape, cpu\n"));
    config.load();
    struct Case
    {
        const char* typed;
        bool supported;
    };
    const Case cases[] = {
        {"memory", true}, {"MEMORY", true}, {"MeMoRy", true}, {"memor", false}, {"tape", false},
        {"Tape", false},  {"cpu", false},   {" cpu", true},   {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.supported, config.isSupportedDeviceClass(c.typed)) << "'" << c.typed << "'";
}

TEST(BriskCliConfig, ValuesAreReadAnewAtEveryCall)
{
    TempDir dir;
    const std::string file =
        dir.write("zorbix.cfg", "[GlobalSettings]\nCLI_XSLPATH=xsl\nMaxPasses=999\n");
    BriskCliConfig config(file);
    config.load();
    EXPECT_EQ("xsl", config.getXslPath());
    EXPECT_EQ("999", config.getValue("MaxPasses", "GlobalSettings"));
    // The file is rewritten without a second load, so the new values below can only come from
    // reading it again. MaxPasses is gone from it and must read as empty, not as the earlier 999.
    dir.write("zorbix.cfg", "[GlobalSettings]\nCLI_XSLPATH=other/xsl\n");
    EXPECT_EQ("other/xsl", config.getXslPath());
    EXPECT_EQ("", config.getValue("MaxPasses", "GlobalSettings"));
    EXPECT_EQ(".", config.getBaseDirectory());
}

// The line "k= a=b " splits at its first equals sign into "k" and " a=b ", with the blanks on both
// sides kept. load is not called here, as getValue must work without it.
TEST(BriskCliConfig, ValueKeepsEverythingAfterTheFirstEquals)
{
    TempDir dir;
    BriskCliConfig config(
        dir.write("zorbix.cfg", "[DEVICE_XSL]\ndeviceName=Name|device|x\nk= a=b \n"));
    EXPECT_EQ("Name|device|x", config.getValue("deviceName", "DEVICE_XSL"));
    EXPECT_EQ(" a=b ", config.getValue("k", "DEVICE_XSL"));
}

TEST(BriskCliConfig, SingletonKeepsTheFirstFile)
{
    TempDir dir;
    const std::string first =
        dir.write("first.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory\n");
    const std::string second =
        dir.write("second.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=cpu\n");
    BriskCliConfig* config = BriskCliConfig::getInstance(first);
    // The path of the second call is ignored while an instance exists. The classes are there
    // without a call of load, so getInstance must have loaded the file itself.
    EXPECT_EQ(config, BriskCliConfig::getInstance(second));
    EXPECT_EQ(Strings{"memory"}, config->getDeviceClasses());
    delete config;
    // Deleting the singleton lets a later call build a fresh one.
    BriskCliConfig* again = BriskCliConfig::getInstance(second);
    EXPECT_EQ(Strings{"cpu"}, again->getDeviceClasses());
    // Removes the instance again, so that no later test in this process starts with the one built
    // from second.cfg.
    delete again;
}
