// The generated machine: its shape, and that its package files load in the controller as
// the machine that the in-process measurements use.
#include "SimulatedMachine.h"
#include "TempDir.h"

#include "tessel/Tessel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

namespace
{

using namespace ZorbixBench;
using VornDiags::Tessel::DiagnosticController;

// Bay numbers repeat in every package, so a location identifies a disk only together with its
// enclosure. A missing part counts as empty.
std::string key(const Sim::Device& d)
{
    return d.parentLocation.value_or("") + "!" + d.location.value_or("");
}

// 250 is not a multiple of 100, so the partly filled last package is covered too.
TEST(SimulatedMachine, PackagesOfAHundredDisksWithTenTestsOnEveryDisk)
{
    const Sim::Machine machine = makeMachine(MachineShape{250, 7.5});
    // Must stop the test on failure: the loop uses p as an index into expected, which has three
    // entries.
    ASSERT_EQ(machine.packages.size(), 3u);
    const std::size_t expected[] = {100, 100, 50};
    std::set<std::string> keys;
    std::set<std::string> serials;
    for (std::size_t p = 0; p < machine.packages.size(); ++p)
    {
        const Sim::Package& package = machine.packages[p];
        EXPECT_EQ(package.deviceClass, DEVICE_CLASS);
        ASSERT_EQ(package.devices.size(), expected[p]);
        // The size checks here are assertions because devices[0] and tests[9] are read further
        // down.
        ASSERT_EQ(package.tests.size(), static_cast<std::size_t>(TESTS_PER_DEVICE));
        for (const Sim::Device& d : package.devices)
        {
            keys.insert(key(d));
            // Index 3 is CHR_SERIAL, the fourth characteristic packageText writes; reordering them
            // there means changing this index.
            serials.insert(d.characteristics.at(3).second.value_or(""));
        }
        for (const Sim::Test& t : package.tests)
        {
            // The generated test sections list no devices, yet each test must apply to all disks
            // of its package.
            EXPECT_EQ(t.deviceIds.size(), expected[p]) << "test " << t.id;
            // 7.5 has an exact binary value and a short decimal form, so it survives the trip
            // through text and can be compared exactly.
            EXPECT_EQ(t.behaviour.passSeconds, 7.5);
            ASSERT_EQ(t.behaviour.passes.size(), 1u);
            EXPECT_EQ(t.behaviour.passes[0].events.size(), 1u);
        }
        // Every token the package uses has a text, so nothing prints as a bare token.
        const auto& strings = package.strings.at("en");
        EXPECT_EQ(strings.count(*package.name), 1u);
        EXPECT_EQ(strings.count(*package.devices[0].description), 1u);
        EXPECT_EQ(strings.count(*package.tests[9].name), 1u);
        // 110 is the number of the event in each generated run section; its token must have a text
        // as well.
        EXPECT_EQ(strings.count(package.messageTokens.at({0, 110})), 1u);
    }
    // Sets drop duplicates, so a full count of 250 shows that no location or serial repeats, even
    // across packages.
    EXPECT_EQ(keys.size(), 250u);
    EXPECT_EQ(serials.size(), 250u);
}

// 150 disks make a full package of 100 and a second one of 50, so the last device and the list
// sizes differ between the two.
TEST(SimulatedMachine, WrittenFilesLoadAsTheSameMachine)
{
    const TempDir temp;
    const std::string dir = temp.path();
    // writeMachine does not create its target directory.
    std::filesystem::create_directory(dir + "/packages");
    writeMachine(MachineShape{150}, dir + "/packages", dir + "/tessel.cfg");

    std::unique_ptr<DiagnosticController> controller(DiagnosticController::getInstance());
    ASSERT_EQ(controller->initialize((dir + "/tessel.cfg").c_str()), 0);
    controller->enumerateAllPackages();
    int packages = 0;
    controller->getNumberOfDiagPackages(packages);
    ASSERT_EQ(packages, 2);
    const Sim::Machine machine = makeMachine(MachineShape{150});
    for (int p = 1; p <= packages; ++p)
    {
        std::vector<int>* raw = nullptr;
        controller->getDeviceIdList(p, raw);
        // The test takes ownership of the list at once, so it is deleted even when an assertion
        // below returns early. The device pointer fetched later is not deleted here.
        std::unique_ptr<std::vector<int>> devices(raw);
        ASSERT_NE(devices, nullptr);
        // The controller numbers packages from 1, the vector from 0.
        const Sim::Package& expected = machine.packages[static_cast<std::size_t>(p - 1)];
        ASSERT_EQ(devices->size(), expected.devices.size());
        VornDiags::Tessel::DiagDevice* device = nullptr;
        controller->getDevice(p, devices->back(), device);
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(device->getIDevice()->getDeviceLocation(),
                     expected.devices.back().location->c_str());
        std::vector<int>* rawValid = nullptr;
        // Passed as a test number: test 10 is the last one generated, so this also shows that the
        // file was read to its final test.
        controller->getValidDeviceIdList(p, TESTS_PER_DEVICE, rawValid);
        std::unique_ptr<std::vector<int>> valid(rawValid);
        ASSERT_NE(valid, nullptr);
        EXPECT_EQ(*valid, *devices);
    }
    // Shut down while the object still exists; reset then deletes it.
    controller->shutDown();
    controller.reset();
}

} // namespace
