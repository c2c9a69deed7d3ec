// Preloaded into a host program after libumockdev-preload.so.0: a test bed with one host
// adapter in /sys and one of the system maker's LTO drives on /dev/sg0, whose ioctls a
// simulated drive answers.  With it, the built libtapecheck runs unchanged.
#include "DriveChecks.h"
#include "tapesim/Bus.h"
#include "tapesim/LtoDrive.h"
#include "tapesim/UmockdevBridge.h"

#include <cstdio>
#include <memory>

namespace
{

const char* const TESTBED =
    "P: /devices/pci0000:00/0000:00:1f.2/host0/scsi_host/host0\n"
    "E: SUBSYSTEM=scsi_host\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:1f.2/host0/target0:0:3/0:0:3:0/scsi_device/0:0:3:0\n"
    "E: SUBSYSTEM=scsi_device\n"
    "\n"
    "P: /devices/pci0000:00/0000:00:1f.2/host0/target0:0:3/0:0:3:0/scsi_generic/sg0\n"
    "N: sg0\n"
    "E: SUBSYSTEM=scsi_generic\n"
    "E: DEVNAME=/dev/sg0\n"
    "A: dev=21:0\n";

struct Bed
{
    UMockdevTestbed* testbed = nullptr;
    TapeSim::Bus bus;
    std::unique_ptr<TapeSim::UmockdevBridge> bridge;

    Bed()
    {
        testbed = umockdev_testbed_new();
        GError* error = nullptr;
        if (!umockdev_testbed_add_from_string(testbed, TESTBED, &error))
        {
            std::fprintf(stderr, "umockdev bed: %s\n", error ? error->message : "?");
            g_clear_error(&error);
            return;
        }
        TapeSim::LtoDrive::Identity id;
        id.product = "ULTRIUM-TD3";
        id.serial = "BED0000001";
        id.byte41 = VORN_GENERATION3_MARK;
        id.makerMark = VORN_MAKER_MARK;
        auto drive = std::make_shared<TapeSim::LtoDrive>(id);
        drive->insertCartridge();
        bus.setTimeScale(0);
        bus.addGeneric(0, {0, 0, 3, 0}, 1, drive);
        bridge = std::make_unique<TapeSim::UmockdevBridge>(testbed, bus, "/dev/sg0");
        if (!bridge->attached())
            std::fprintf(stderr, "umockdev bed: %s\n", bridge->error().c_str());
    }
    ~Bed()
    {
        bridge.reset();
        if (testbed)
            g_object_unref(testbed);
    }
};

Bed s_bed;

} // namespace
