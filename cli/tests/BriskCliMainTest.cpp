/*
 * Checks the lifetime of the shared main object, the exit status and processor it keeps, and the
 * configuration and controller that come and go with it. The fixture writes both configuration
 * files and makes their directory current before a test asks for the object. Each test deletes the
 * object it obtained, because the instance is common to the whole process and the next test needs
 * a new one.
 */
#include "BriskCliMain.h"

#include "BriskCliConfig.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace VornDiags::BriskCli;

namespace
{

// Works in a private directory holding zorbix.cfg and a tessel.cfg whose controller
// journals its calls, so that the start and shut-down of the controller can be seen.
class MainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir.write("zorbix.cfg", "[GlobalSettings]\nCLI_DEVICE_CLASS_LIST=memory,tape\n");
        m_dir.write("tessel.cfg", std::string("PackageDirectory=") + ZORBIX_STAGE_PACKAGES +
                                      "\nPackages=memory.pkg\nJournal=journal.txt\n");
    }
    void TearDown() override {}
    std::string journal() const { return readFile(m_dir.file("journal.txt")); }

    TempDir m_dir;
    // Stays below m_dir: members are built in this order, so the path exists when it is used here.
    WorkingDirectory m_cwd{m_dir.path()};
};

class SomeProcessor;

} // namespace

TEST_F(MainTest, OwnsTheConfigurationReadAtCreation)
{
    BriskCliMain* main = BriskCliMain::getInstance();
    EXPECT_EQ(main, BriskCliMain::getInstance());
    ASSERT_NE(nullptr, BriskCliMain::getConfig());
    // The other file name has no effect once a configuration exists.
    EXPECT_EQ(BriskCliMain::getConfig(), BriskCliConfig::getInstance("other.cfg"));
    EXPECT_EQ((std::vector<std::string>{"memory", "tape"}),
              BriskCliMain::getConfig()->getDeviceClasses());
    delete main;
    EXPECT_EQ(nullptr, BriskCliMain::getConfig());
}

TEST_F(MainTest, ExitStatusOnlyWhenRecorded)
{
    BriskCliMain* main = BriskCliMain::getInstance();
    EXPECT_FALSE(main->hasExitStatus());
    main->setExitStatus(2);
    EXPECT_TRUE(main->hasExitStatus());
    EXPECT_EQ(2, main->getExitStatus());
    // Zero must count as recorded too, so the value alone cannot tell whether a status was set.
    main->setExitStatus(0);
    EXPECT_TRUE(main->hasExitStatus());
    EXPECT_EQ(0, main->getExitStatus());
    delete main;
}

TEST_F(MainTest, NamesTheRunningProcessor)
{
    BriskCliMain* main = BriskCliMain::getInstance();
    EXPECT_EQ(nullptr, main->getProcessor());
    // Serves only as an address to compare. It points at a TempDir, so nothing may be called
    // through it.
    CliJobProcessor* processor = reinterpret_cast<CliJobProcessor*>(&m_dir);
    main->setProcessor(processor);
    EXPECT_EQ(processor, BriskCliMain::getInstance()->getProcessor());
    main->setProcessor(nullptr);
    EXPECT_EQ(nullptr, main->getProcessor());
    delete main;
}

TEST_F(MainTest, DeletionStartsAndShutsDownTheController)
{
    delete BriskCliMain::getInstance();
    const std::string text = journal();
    const std::string::size_type started = text.find("initialize");
    const std::string::size_type stopped = text.find("shutDown");
    ASSERT_NE(std::string::npos, started) << text;
    ASSERT_NE(std::string::npos, stopped) << text;
    EXPECT_LT(started, stopped) << text;
    // A new main object starts from scratch.
    BriskCliMain* again = BriskCliMain::getInstance();
    EXPECT_FALSE(again->hasExitStatus());
    delete again;
}
