// The production seam (the Linux implementation) against a simulated generic-driver node:
// umockdev's test bed provides /dev/sg0 and its /sys entries, and its ioctl handler hands
// every ioctl of the node to a simulated LTO drive behind a private simulated bus. The
// program runs in a private mount namespace with an empty /dev of its own, so that a search
// that goes past the test bed's node meets no device of the machine.
#include "ScsiCommands.h"
#include "ScsiTarget.h"
#include "TapeMetaCommands.h"
#include "TapeTestSupport.h"
#include "tapeplatform/Os.h"
#include "tapesim/Bus.h"
#include "tapesim/LtoDrive.h"
#include "tapesim/UmockdevBridge.h"

#include <PrivateDev.h>

#include <scsi/scsi.h>
#include <sys/sysmacros.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{

class PrivateDev : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* step =
            ::geteuid() != 0 ? "the private /dev needs root" : TestSupport::enterPrivateDev();
        if (step)
        {
            std::fprintf(stderr, "tapecheck Linux seam tests: %s: %s\n", step,
                         std::strerror(errno));
            std::fflush(stderr);
            std::_Exit(2);
        }
    }
};

const ::testing::Environment* const s_dev = ::testing::AddGlobalTestEnvironment(new PrivateDev);

using TapePlatform::os;

class LinuxSeamTest : public TapeTest::TapeTestBase
{
protected:
    void SetUp() override
    {
        TapeTestBase::SetUp();
        m_testbed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment())
            << "run through umockdev-run.sh (LD_PRELOAD=libumockdev-preload.so.0)";
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(
            m_testbed,
            "P: /devices/pci0000:00/0000:00:1f.2/host2/target2:0:3/2:0:3:0/scsi_generic/sg0\n"
            "N: sg0\n"
            "E: SUBSYSTEM=scsi_generic\n"
            "E: DEVNAME=/dev/sg0\n"
            "A: dev=21:0\n",
            &error))
            << (error ? error->message : "");
        m_drive = std::make_shared<TapeSim::LtoDrive>();
        m_drive->insertCartridge();
        m_bus.setTimeScale(0);
        m_bus.addGeneric(0, {2, 0, 3, 0}, 1, m_drive);
        m_bridge = std::make_unique<TapeSim::UmockdevBridge>(m_testbed, m_bus, "/dev/sg0");
        ASSERT_TRUE(m_bridge->attached()) << m_bridge->error();
    }
    void TearDown() override
    {
        m_bridge.reset();
        if (m_testbed)
            g_object_unref(m_testbed);
        TapeTestBase::TearDown();
    }

    UMockdevTestbed* m_testbed = nullptr;
    TapeSim::Bus m_bus;
    std::shared_ptr<TapeSim::LtoDrive> m_drive;
    std::unique_ptr<TapeSim::UmockdevBridge> m_bridge;
};

TEST_F(LinuxSeamTest, ATargetOpensIdentifiesAndRunsCommandsThroughTheRealCalls)
{
    ScsiTarget target;
    ASSERT_EQ(target.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
    EXPECT_EQ(target.getHostAdapterId(), 2);
    EXPECT_EQ(target.getTargetId(), 3u);
    EXPECT_STREQ(target.getModelName(), "ULTRIUM-TD3     ");
    EXPECT_STREQ(target.getSerialNumber(), "1210001234");

    // Data in and out, and the drive's state changed through MODE SELECT.
    TapeMetaCommands meta(&target);
    EXPECT_EQ(meta.setCompression(false), CMD_OK);
    EXPECT_FALSE(m_drive->compression());
    ScsiCmdLogSense capacity(1, 0x31, 0, 48);
    ASSERT_EQ(target.scsiExecCDB(capacity), CMD_OK);
    EXPECT_EQ(capacity.getTransferredLength(), 36u); // resid crossed back
    EXPECT_EQ(capacity.getAttributeValue(3), 400000u);

    // A CHECK CONDITION with its sense bytes.
    m_drive->removeCartridge();
    ScsiCmdTestUnitReady tur;
    EXPECT_EQ(target.scsiExecCDB(tur), CMD_FAILED);
    EXPECT_EQ(tur.getTargetStatus(), 0x02);
    EXPECT_EQ(tur.getSenseKey(), 0x02);
    EXPECT_EQ(tur.getASC(), 0x3A);
    EXPECT_EQ(tur.getAdditionalFailureCode(), 0x08u);

    // The time-out reached the driver in milliseconds.
    auto log = m_bus.commands();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().timeoutMs, 30000u);
    EXPECT_EQ(log[1].timeoutMs, 300000u); // the INQUIRY
    EXPECT_EQ(target.closeDevice(), CMD_OK);
}

TEST_F(LinuxSeamTest, SearchByAddressFindsTheNode)
{
    ScsiTarget target;
    ASSERT_EQ(target.openDevice(2, 3, 0, 0, ""), CMD_OK);
    EXPECT_STREQ(target.getDriverName(), "/dev/sg0");
    EXPECT_TRUE(logHas("SCSI0019D ScsiTarget::Opened /dev/sg0 (2-2) (0-0) (3-3) (0-0) got it"));
    target.closeDevice();
}

TEST_F(LinuxSeamTest, FilesAndListingsOfTheTestBed)
{
    std::vector<TapePlatform::DirEntry> entries;
    ASSERT_TRUE(os().listDirectory("/sys/class/scsi_generic", &entries));
    bool found = false;
    for (const auto& e : entries)
    {
        if (e.name == "sg0")
        {
            found = true;
            EXPECT_EQ(e.type, TapePlatform::EntryType::Symlink);
            EXPECT_TRUE(e.linkToDirectory);
        }
    }
    EXPECT_TRUE(found);
    std::string dev;
    ASSERT_TRUE(os().readFile("/sys/class/scsi_generic/sg0/dev", &dev));
    EXPECT_EQ(dev, "21:0");
    TapePlatform::FileStatus status;
    ASSERT_TRUE(os().stat("/dev/sg0", &status));
    EXPECT_EQ(status.type, TapePlatform::EntryType::CharDevice);
    EXPECT_EQ(status.rawDevice, makedev(21, 0));
    EXPECT_TRUE(os().access("/sys/class/scsi_generic", R_OK));
    EXPECT_FALSE(os().writeRequest("/sys/class/scsi_generic/sg0/nothing", "1"));
    EXPECT_EQ(errno, ENOENT); // requests never create files
    EXPECT_TRUE(os().writeRequest("/sys/class/scsi_generic/sg0/dev", "21:0\n"));
    auto before = os().steadyNow();
    os().sleepFor(std::chrono::milliseconds(20));
    EXPECT_GE(os().steadyNow() - before, std::chrono::milliseconds(20));
}

} // namespace
