// The built libchangercheck, with its Linux seam, against a simulated library: umockdev's
// test bed provides /dev/sg3 (the library) and /dev/sg5 (its drive) and hands their ioctls
// to a simulated bus. The program runs in a private mount namespace with an empty /dev of
// its own, so that the module's scan of /dev/sg0 to /dev/sg255 meets only the test bed.
#include "ModHost.h"
#include "changercheck.h"
#include "tapesim/Bus.h"
#include "tapesim/SimLibrary.h"
#include "tapesim/UmockdevBridge.h"

#include <Eventually.h>
#include <PrivateDev.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

// AddressSanitizer builds: the preload library comes before the sanitizer's run time.
extern "C" const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}

namespace
{

using namespace TapeSim;

// Ends the whole program with status 2 instead of failing one test. The message includes the text
// for errno, so a caller whose check does not set errno assigns it first.
[[noreturn]] void refuse(const char* what)
{
    std::fprintf(stderr, "changercheck Linux module tests: %s: %s\n", what, std::strerror(errno));
    // _Exit runs no destructors or exit handlers and need not flush streams.
    std::fflush(stderr);
    std::_Exit(2);
}

// An empty /dev with only what umockdev needs: /dev/null and a private pty instance.
class PrivateDev : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (::geteuid() != 0)
        {
            errno = EPERM;
            refuse("the private /dev needs root");
        }
        const char* preload = std::getenv("LD_PRELOAD");
        // The dynamic loader reads LD_PRELOAD at program start, so setting it here would come too
        // late; the check can just refuse.
        if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr)
        {
            errno = EINVAL;
            refuse("run with LD_PRELOAD=libumockdev-preload.so.0");
        }
        // A null result means success; otherwise it names the step that failed, with errno still
        // telling why.
        if (const char* step = TestSupport::enterPrivateDev())
            refuse(step);
    }
};

// Registered during static initialization, so it is in place before the tests run and its SetUp
// precedes the first fixture. GoogleTest owns and deletes the object.
const ::testing::Environment* const s_dev = ::testing::AddGlobalTestEnvironment(new PrivateDev);

// The 2:0:4:0 in the device path agrees with the address given to the bus for sg3, and 21:3 is the
// major number of the sg driver with the minor for sg3.
const char* const LIBRARY_NODE =
    "P: /devices/pci0000:00/0000:00:1f.2/host2/target2:0:4/2:0:4:0/scsi_generic/sg3\n"
    "N: sg3\n"
    "E: SUBSYSTEM=scsi_generic\n"
    "E: DEVNAME=/dev/sg3\n"
    "A: dev=21:3\n";
const char* const DRIVE_NODE =
    "P: /devices/pci0000:00/0000:00:1f.2/host2/target2:0:5/2:0:5:0/scsi_generic/sg5\n"
    "N: sg5\n"
    "E: SUBSYSTEM=scsi_generic\n"
    "E: DEVNAME=/dev/sg5\n"
    "A: dev=21:5\n";

// One typed pointer for each function in the interface list. decltype takes the type from the
// header without using the function, so the test program need not link against the library.
struct Module
{
#define FIELD(name) decltype(&::name) name = nullptr;
    CHANGERCHECK_FUNCTIONS(FIELD)
#undef FIELD
    void* handle = nullptr;
};

class LinuxModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_testbed = umockdev_testbed_new();
        // Fails early if the preload library is not active, before anything opens a node under
        // /dev.
        ASSERT_TRUE(umockdev_in_mock_environment());
        GError* error = nullptr;
        ASSERT_TRUE(umockdev_testbed_add_from_string(m_testbed, LIBRARY_NODE, &error));
        ASSERT_TRUE(umockdev_testbed_add_from_string(m_testbed, DRIVE_NODE, &error));
        // Every other /dev/sgN of the scan is a plain file of the test bed, which answers no
        // SCSI id and is skipped. (umockdev's preload library keeps a slot for every failed
        // open of a node under /dev and runs out after fifty; a file that opens does not.)
        gchar* rootDir = umockdev_testbed_get_root_dir(m_testbed);
        std::string root = rootDir;
        // The caller owns the returned string, so it is freed once root has its copy.
        g_free(rootDir);
        for (int n = 0; n <= 255; ++n)
        {
            // These two nodes came from the descriptions above and must not be overwritten by
            // plain files.
            if (n != 3 && n != 5)
            {
                std::string path = root + "/dev/sg" + std::to_string(n);
                FILE* f = std::fopen(path.c_str(), "w");
                ASSERT_NE(nullptr, f) << path;
                std::fclose(f);
            }
        }
        m_bus.setTimeScale(0);
        m_library = std::make_shared<SimLibrary>("SIMLIB 8000");
        Element picker;
        picker.kind = ElementKind::Picker;
        picker.address = 1;
        m_library->addElement(picker);
        // Slots 0x1000 to 0x1005, with A01 and A02 in the first two. The last one stays empty,
        // ready for the drive's cartridge.
        m_library->addSlots(0x1000, 6, {"A01", "A02"});
        Element mailbox;
        mailbox.kind = ElementKind::Mailbox;
        mailbox.address = 0x10;
        m_library->addElement(mailbox);
        Element drive;
        drive.kind = ElementKind::Drive;
        drive.address = 0x100;
        // Equal to the target in sg5's address {2, 0, 5, 0}; the eject test relies on element
        // 0x100 and /dev/sg5 being the same drive.
        drive.target = 5;
        drive.tag = "D01";
        // The cartridge in the drive came from slot 0x1005, which is where the eject test looks
        // for it afterwards.
        drive.source = 0x1005;
        m_library->addElement(drive);
        m_drive = std::make_shared<SimLibraryDrive>();
        m_library->linkDrive(0x100, m_drive);
        // 0x08 is the SCSI device type of a medium changer and 0x01 that of a tape drive. The
        // module is expected to take the first and pass over the second.
        m_bus.addGeneric(3, {2, 0, 4, 0}, 0x08, m_library);
        m_bus.addGeneric(5, {2, 0, 5, 0}, 0x01, m_drive);
        m_libraryBridge = std::make_unique<UmockdevBridge>(m_testbed, m_bus, "/dev/sg3");
        m_driveBridge = std::make_unique<UmockdevBridge>(m_testbed, m_bus, "/dev/sg5");
        ASSERT_TRUE(m_libraryBridge->attached()) << m_libraryBridge->error();
        ASSERT_TRUE(m_driveBridge->attached()) << m_driveBridge->error();
        // Whatever the setup has sent is dropped, so the log that the scan test counts holds the
        // module's own commands.
        m_bus.clearCommands();

        // Loaded last, when both nodes already answer, because the module must find its devices
        // from here on.
        m.handle = dlopen(CHANGERCHECK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, m.handle) << dlerror();
#define BIND(name)                                                                                 \
    m.name = reinterpret_cast<decltype(m.name)>(dlsym(m.handle, #name));                           \
    ASSERT_NE(nullptr, m.name) << #name;
        CHANGERCHECK_FUNCTIONS(BIND)
#undef BIND
        ASSERT_EQ(1, m.InitVornDiagDLL());
    }
    // GoogleTest calls this even when an assertion in SetUp failed, hence the null checks. The
    // order is the reverse of setup: the module cleans up while the bridges still answer, and the
    // bridges go before the test bed they are attached to.
    void TearDown() override
    {
        if (m.handle != nullptr)
        {
            EXPECT_EQ(1, m.CleanupVornDiagDLL());
            dlclose(m.handle);
        }
        m_driveBridge.reset();
        m_libraryBridge.reset();
        if (m_testbed != nullptr)
        {
            g_object_unref(m_testbed);
        }
    }

    // Polls until the status is no longer 1, which means running, then fetches the error code. If
    // time runs out it records a failure and returns 1.
    int wait(int handle, int* error)
    {
        int status = 1;
        int percent = 0;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning int does not allow.
        EXPECT_TRUE(TestSupport::eventually(
            [&]
            {
                status = m.GetSubTestStatus(handle, &percent);
                return status != 1;
            }));
        *error = m.GetSubtestError(handle);
        return status;
    }

    Module m;
    UMockdevTestbed* m_testbed = nullptr;
    // Declared before the bridges, which refer to it, so it is destroyed after them.
    Bus m_bus;
    std::shared_ptr<SimLibrary> m_library;
    std::shared_ptr<SimLibraryDrive> m_drive;
    std::unique_ptr<UmockdevBridge> m_libraryBridge;
    std::unique_ptr<UmockdevBridge> m_driveBridge;
};

TEST_F(LinuxModuleTest, ScanFindsTheLibraryThroughTheRealCalls)
{
    // The module's address form has host 2 and target 4 in entries 1 and 2, unlike the bus's {2,
    // 0, 4, 0}.
    int library[4] = {0, 2, 4, 0};
    EXPECT_EQ(1, m.GetUniqueDeviceNum(library));
    int drive[4] = {0, 2, 5, 0};
    EXPECT_EQ(0, m.GetUniqueDeviceNum(drive)) << "a tape drive is not this module's device";
    int back[4] = {};
    EXPECT_EQ(1, m.GetDeviceScsiAddress(1, back));
    EXPECT_EQ(2, back[1]);
    EXPECT_EQ(4, back[2]);
    std::vector<LoggedCommand> log = m_bus.commands();
    ASSERT_EQ(2u, log.size()) << "one INQUIRY per node of the test bed";
    for (const LoggedCommand& c : log)
    {
        EXPECT_EQ(0x12, c.opcode());
        EXPECT_EQ(20000u, c.timeoutMs);
        EXPECT_EQ(16276u, c.length);
    }
}

TEST_F(LinuxModuleTest, MovementsAndEjectEndToEnd)
{
    int library[4] = {0, 2, 4, 0};
    int device = m.GetUniqueDeviceNum(library);
    ASSERT_EQ(1, device);
    int parameter = 0;
    int handle = 0;
    int error = 0;
    ASSERT_EQ(1, m.StartSubTest(9, device, &parameter, &handle));
    EXPECT_EQ(0, wait(handle, &error));
    EXPECT_EQ(400, error);
    // Both cartridges are in their first places again although moves were made, so the movements
    // undid one another.
    EXPECT_EQ("A01", m_library->element(0x1000).tag);
    EXPECT_EQ("A02", m_library->element(0x1001).tag);
    size_t moves = 0;
    for (const LoggedCommand& c : m_bus.commandsTo("/dev/sg3"))
    {
        // 0xA5 is MOVE MEDIUM; the inventories in the same log are passed over.
        if (c.opcode() == 0xA5)
        {
            ++moves;
            EXPECT_EQ(420000u, c.timeoutMs);
        }
    }
    EXPECT_EQ(4u, moves);

    // For the eject test the parameter is the element address of the drive to empty.
    parameter = 0x100;
    ASSERT_EQ(1, m.StartSubTest(12, device, &parameter, &handle));
    EXPECT_EQ(0, wait(handle, &error));
    EXPECT_EQ(400, error);
    EXPECT_EQ("D01", m_library->element(0x1005).tag) << "back to the slot it came from";
    EXPECT_FALSE(m_drive->loaded());
    std::vector<LoggedCommand> toDrive = m_bus.commandsTo("/dev/sg5");
    // Guards the index below: with fewer than two commands the unsigned subtraction would wrap
    // round.
    ASSERT_GE(toDrive.size(), 2u);
    // The last two commands have a fixed order: 0x1E, PREVENT ALLOW MEDIUM REMOVAL, then 0x1B,
    // LOAD UNLOAD. A drive that still prevents removal would refuse the unload.
    EXPECT_EQ(0x1E, toDrive[toDrive.size() - 2].opcode());
    EXPECT_EQ(0x1B, toDrive.back().opcode());
}

TEST_F(LinuxModuleTest, ARejectedRequestIsCode407)
{
    int library[4] = {0, 2, 4, 0};
    int device = m.GetUniqueDeviceNum(library);
    Fault refused;
    refused.opcode = 0x12;
    refused.times = -1;
    refused.requestErrno = EIO;
    // Added after Init and the device lookup, which need a working INQUIRY. EIO makes the request
    // itself fail, as opposed to a command that the device answers with an error.
    m_bus.addFault(refused);
    int parameter = 0;
    int handle = 0;
    int error = 0;
    ASSERT_EQ(1, m.StartSubTest(1, device, &parameter, &handle));
    EXPECT_EQ(2, wait(handle, &error));
    EXPECT_EQ(407, error);
}

TEST_F(LinuxModuleTest, ModhostDrivesTheBuiltLibrary)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    // The words form one script: start takes test id, device and parameter, and "last" stands for
    // the handle of the latest start. Handles begin at 1 although the fixture has already called
    // Init, because the script's own init starts the keys again.
    int status = runModhost({"--timeout", "120",     CHANGERCHECK_LIBRARY,
                             "init",      "version", "num",
                             "0",         "2",       "4",
                             "0",         "start",   "11",
                             "1",         "0",       "wait",
                             "last",      "start",   "12",
                             "1",         "0x100",   "wait",
                             "last",      "status",  "9",
                             "cleanup"},
                            out);
    // The same stream was written to, so it has to be repositioned before it is read.
    std::rewind(out);
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, out) != nullptr)
    {
        lines.emplace_back(line, std::strcspn(line, "\n"));
    }
    std::fclose(out);
    ASSERT_EQ(0, status);
    // One line for each of the nine commands: init, version, num, two starts, two waits, status
    // and cleanup.
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ("init 1", lines[0]);
    EXPECT_EQ("version 00050003 bytes 8", lines[1]);
    EXPECT_EQ("num 0 2 4 0 device 1", lines[2]);
    EXPECT_EQ("start 11 1 result 1 handle 1", lines[3]);
    // The expected text is exactly 37 characters long; whatever follows it on the line is not
    // compared.
    EXPECT_EQ("wait 1 status 0 percent 100 error 400", lines[4].substr(0, 37));
    EXPECT_EQ("start 12 1 result 1 handle 2", lines[5]);
    EXPECT_EQ("wait 2 status 0 percent 100 error 400", lines[6].substr(0, 37));
    // No sub-test has handle 9, so it gets the unknown-handle answer, 3 with percent 0.
    EXPECT_EQ("status 9 3 percent 0", lines[7]);
    EXPECT_EQ("cleanup 1", lines[8]);
    EXPECT_EQ("D01", m_library->element(0x1005).tag);
    EXPECT_EQ("A01", m_library->element(0x1000).tag);
}

} // namespace
