// A simulated machine with one tape library, its drives and a disk, for the module's tests.
#ifndef TAPE_CHANGER_TESTS_CHANGERWORLD_H
#define TAPE_CHANGER_TESTS_CHANGERWORLD_H

#include "Module.h"
#include "changercheck.h"
#include "tapesim/Bus.h"
#include "tapesim/SimLibrary.h"

#include <Eventually.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace changertest
{

using namespace TapeSim;

constexpr int LIBRARY_SG = 3;
constexpr int HOST = 2;
constexpr int CHANNEL = 0;
constexpr int LIBRARY_ID = 4;
// Must name the same node as LIBRARY_SG, because libraryCommands filters the bus log by this path.
constexpr const char* LIBRARY_NODE = "/dev/sg3";

// Runs `before` ahead of every command of the wrapped device, on the caller's thread.
class Probe : public Device
{
public:
    // The hook runs on whichever thread sends the command, often a sub-test's, so state it shares
    // with the test body needs its own protection.
    Probe(std::shared_ptr<Device> inner, std::function<void(const Command&)> before)
        : m_inner(std::move(inner)), m_before(std::move(before))
    {
    }
    Reply execute(const Command& command) override
    {
        // Runs first, so a change the hook makes to the simulated library is already seen by this
        // command.
        m_before(command);
        return m_inner->execute(command);
    }

private:
    std::shared_ptr<Device> m_inner;
    std::function<void(const Command&)> m_before;
};

// The wrapped device, but its INQUIRY data names another peripheral type.
class Typed : public Device
{
public:
    Typed(std::shared_ptr<Device> inner, uint8_t type) : m_inner(std::move(inner)), m_type(type) {}
    Reply execute(const Command& command) override
    {
        Reply r = m_inner->execute(command);
        // Only INQUIRY replies that carry data are altered. The whole of byte 0 is replaced,
        // including the bits above the type.
        if (command.opcode() == 0x12 && !r.dataIn.empty())
        {
            r.dataIn[0] = m_type;
        }
        return r;
    }

private:
    std::shared_ptr<Device> m_inner;
    uint8_t m_type;
};

// The -1 values mark fields that were never filled in.
struct Outcome
{
    int status = -1;
    int percent = -1;
    int error = -1;
};

// Starting at 100 keeps the tags equally long: 0 gives VOL100L6 and 7 gives VOL107L6.
inline std::string tagOf(int i)
{
    return "VOL" + std::to_string(100 + i) + "L6";
}

class ChangerWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus().reset();
        // Returns 0 while a sub-test still runs, so a leftover from an earlier test shows up here.
        // The library is not on the bus until attach is called.
        ASSERT_EQ(1, InitVornDiagDLL());
        library = std::make_shared<SimLibrary>("SIMLIB 8000");
    }
    void TearDown() override { CleanupVornDiagDLL(); }

    // Picker 1, `slots` slots from 0x1000 (the first `full` of them loaded), mailboxes from
    // 0x0010, drives from 0x0100 with targets 5, 6, ... on nodes /dev/sg5, /dev/sg6, ...
    void build(int slots, int full, int mailboxes = 2, int drives = 2,
               std::vector<bool> fullDrives = {})
    {
        Element picker;
        picker.kind = ElementKind::Picker;
        picker.address = 1;
        library->addElement(picker);
        std::vector<std::string> tags;
        for (int i = 0; i < full; ++i)
        {
            tags.push_back(tagOf(i));
        }
        library->addSlots(0x1000, slots, tags);
        for (int i = 0; i < mailboxes; ++i)
        {
            Element m;
            m.kind = ElementKind::Mailbox;
            m.address = 0x10 + i;
            library->addElement(m);
        }
        for (int i = 0; i < drives; ++i)
        {
            Element d;
            d.kind = ElementKind::Drive;
            d.address = 0x100 + i;
            d.target = 5 + i;
            // A vector shorter than the drive count leaves the remaining drives empty.
            if (static_cast<std::size_t>(i) < fullDrives.size() && fullDrives[i])
            {
                d.tag = "DRV" + std::to_string(i) + "L6";
                // Sources count down from the last slot: with 10 slots, drive 0 came from 0x1009
                // and drive 1 from 0x1008. Keep enough slots unloaded at the end if these are to
                // be empty.
                d.source = 0x1000 + slots - 1 - i;
            }
            library->addElement(d);
            auto drive = std::make_shared<SimLibraryDrive>();
            driveDevices.push_back(drive);
            library->linkDrive(d.address, drive);
            // The bus address begins with the host, while the module's int[4] begins with the
            // channel, as in deviceNumber. The target equals d.target, which lets the module tie
            // the drive element to this device.
            bus().addGeneric(5 + i, {HOST, CHANNEL, 5 + i, 0}, 0x01, drive);
        }
    }

    // Pass a Probe or Typed around the library to put it between module and library; null attaches
    // the library itself.
    void attach(std::shared_ptr<Device> device = nullptr, int lun = 0)
    {
        bus().addGeneric(LIBRARY_SG, {HOST, CHANNEL, LIBRARY_ID, lun}, 0x08,
                         device ? device : library);
    }

    int deviceNumber(int lun = 0)
    {
        int address[4] = {CHANNEL, HOST, LIBRARY_ID, lun};
        return GetUniqueDeviceNum(address);
    }

    Outcome waitFor(int handle)
    {
        Outcome o;
        bool done = TestSupport::eventually(
            [&]
            {
                o.status = GetSubTestStatus(handle, &o.percent);
                // Only status 1 means running, so an unknown handle, status 3, also ends the wait
                // at once.
                return o.status != 1;
            });
        EXPECT_TRUE(done) << "sub-test " << handle << " did not end";
        // After a timeout this still reads 400, the same as for a pass, so look at status as well.
        o.error = GetSubtestError(handle);
        return o;
    }

    Outcome run(int testId, int parameter = 0)
    {
        int device = deviceNumber();
        EXPECT_GT(device, 0);
        int handle = 0;
        // If the start fails the handle is 0, and waitFor then returns status 3 and error 403
        // instead of hanging.
        EXPECT_EQ(1, StartSubTest(testId, device, &parameter, &handle));
        return waitFor(handle);
    }

    // Where every cartridge is: address -> tag, for the elements that hold one.
    std::vector<std::pair<int, std::string>> placement() const
    {
        // Comparing the result from before and after a sub-test shows whether each cartridge is
        // back in its place.
        std::vector<std::pair<int, std::string>> out;
        for (const Element& e : library->elements())
        {
            if (e.full())
            {
                out.emplace_back(e.address, e.tag);
            }
        }
        return out;
    }

    std::vector<LoggedCommand> libraryCommands(int opcode) const
    {
        std::vector<LoggedCommand> out;
        for (const LoggedCommand& c : bus().commandsTo(LIBRARY_NODE))
        {
            if (c.opcode() == opcode)
            {
                out.push_back(c);
            }
        }
        return out;
    }

    std::shared_ptr<SimLibrary> library;
    // Entry i is the drive at element address 0x100 + i.
    std::vector<std::shared_ptr<SimLibraryDrive>> driveDevices;
};

} // namespace changertest

#endif
