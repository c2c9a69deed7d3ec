/*
 * Pins the defaults of a job, the numbers of the constants, the fixed texts and the copying of the
 * exception. The tests share no state and need no files, so they can run in any order. A changed
 * number or text shows up here even where the rest of the program would still compile.
 */
#include "CliJobInfo.h"
#include "BriskCliConstants.h"
#include "CliException.h"

#include <gtest/gtest.h>

using namespace VornDiags::BriskCli;

TEST(CliJobInfo, InitialValues)
{
    // A const object without an initializer compiles only if the class itself sees to the values
    // of its plain members.
    const CliJobInfo job;
    EXPECT_EQ(1, job.m_passes);
    EXPECT_EQ(-1, job.m_runTime);
    EXPECT_FALSE(job.m_quickTest);
    EXPECT_FALSE(job.m_allDevices);
    EXPECT_FALSE(job.m_allTests);
    EXPECT_FALSE(job.m_details);
    EXPECT_TRUE(job.m_deviceIndexes.empty());
    EXPECT_TRUE(job.m_testIndexes.empty());
    EXPECT_EQ("", job.m_deviceClass);
    EXPECT_EQ(CliJobInfo::LST_FORMAT, job.m_format);
    EXPECT_EQ(-1, job.m_option);
    EXPECT_EQ(CliJobInfo::SHOW_OPTION_DEVICE_TEST, job.m_showOption);
    EXPECT_FALSE(job.m_testIndexGiven);
    EXPECT_FALSE(job.m_deviceIndexGiven);
    EXPECT_FALSE(job.m_quickTestGiven);
    EXPECT_FALSE(job.m_passesGiven);
    EXPECT_FALSE(job.m_formatGiven);
    EXPECT_FALSE(job.m_showDetails);
    EXPECT_FALSE(job.m_timeGiven);
}

TEST(CliJobInfo, ConstantValues)
{
    // Each row holds a constant and its expected number. Options, formats and kinds of show use
    // separate ranges, while the exit statuses start again at 0 and two of them share it.
    const int values[][2] = {
        {CliJobInfo::SHOW_ALL, 0},
        {CliJobInfo::SHOW_OPTION, 1},
        {CliJobInfo::RUN_OPTION, 2},
        {CliJobInfo::LST_FORMAT, 10},
        {CliJobInfo::TBL_FORMAT, 11},
        {CliJobInfo::XML_FORMAT, 12},
        {CliJobInfo::SHOW_OPTION_DEVICE, 20},
        {CliJobInfo::SHOW_OPTION_TEST, 21},
        {CliJobInfo::SHOW_OPTION_DEVICE_TEST, 22},
        {CliJobInfo::DEVICE_TEST_HELP, 30},
        {BriskCliConstants::EXIT_STATUS_APP_OK, 0},
        {BriskCliConstants::EXIT_STATUS_TEST_OK, 0},
        {BriskCliConstants::EXIT_STATUS_TEST_WARNING, 1},
        {BriskCliConstants::EXIT_STATUS_TEST_ERROR, 2},
        {BriskCliConstants::EXIT_STATUS_APP_ERROR, 3},
    };
    // The index in the message identifies the row, as a failure would otherwise show two bare
    // numbers: entry 3 is LST_FORMAT.
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i)
        EXPECT_EQ(values[i][1], values[i][0]) << "entry " << i;
}

TEST(BriskCliConstants, HeaderTextsAreTheSame)
{
    EXPECT_EQ(BriskCliConstants::s_xmlHeader, BriskCliConstants::XML_HEADER_UTF8);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", BriskCliConstants::s_xmlHeader);
    EXPECT_EQ("\n", BriskCliConstants::NEWLINE);
    EXPECT_EQ("", BriskCliConstants::EMPTY_STRING);
    // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ("/", BriskCliConstants::s_pathSeparator);
}

TEST(BriskCliConstants, MessagesCarryTheirQuotes)
{
    EXPECT_EQ("test-index option is not allowed with \"--show device\"",
              BriskCliConstants::UERR_SHOWDEVICE_TESTINDEX_TXT);
    EXPECT_EQ("device-index option is not allowed with \"--show test\"",
              BriskCliConstants::UERR_SHOWTEST_DEVICEINDEX_TXT);
    EXPECT_EQ("details option is allowed only with \"--show device\"",
              BriskCliConstants::UERR_SHOWDEVICE_DETAILS_TXT);
    EXPECT_EQ("System resources (required for this device/test) are already in use by another "
              "diagnostics instance.",
              BriskCliConstants::SYS_RESOURCE_USED);
}

TEST(CliException, ConstructorsAndCopies)
{
    const CliException none;
    EXPECT_EQ("", none.getMessage());
    EXPECT_EQ(0, none.getCode());
    const CliException coded(5);
    EXPECT_EQ("", coded.getMessage());
    EXPECT_EQ(5, coded.getCode());
    try
    {
        throw CliException("Too many XSL parameters passed", 8);
    }
    catch (const CliException& e)
    {
        // Copied from the caught object, so message and code have to survive both the throw and
        // the copy.
        const CliException copy = e;
        EXPECT_EQ("Too many XSL parameters passed", copy.getMessage());
        EXPECT_EQ(8, copy.getCode());
    }
}
