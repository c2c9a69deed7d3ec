// A simulated machine for the module's whole-interface tests: host adapters in sysfs, LTO
// drives on generic-driver nodes, and the module's globals put back to "just loaded".
#pragma once

#include "DriveChecks.h"
#include "ModuleGlobals.h"
#include "StatusSubtests.h"
#include "TapeTestSupport.h"
#include "VornDiag.h"
#include "tapesim/LtoDrive.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace TapeTest
{

// Wraps a device: commands with the gated operation code wait until the gate opens, and a
// changer may alter any reply.
class GatedDevice : public TapeSim::Device
{
public:
    explicit GatedDevice(std::shared_ptr<TapeSim::Device> inner) : m_inner(std::move(inner)) {}
    void close(int opcode)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gated = opcode;
        m_open = false;
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // True once a gated command is waiting.
    bool waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waiting;
    }
    void waitUntilBlocked()
    {
        for (int i = 0; i < 20000 && !waiting(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::function<void(const TapeSim::Command&, TapeSim::Reply&)> change;

    TapeSim::Reply execute(const TapeSim::Command& command) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (command.opcode() == m_gated && !m_open)
            {
                m_waiting = true;
                m_changed.wait(lock, [this] { return m_open; });
                m_waiting = false;
            }
        }
        TapeSim::Reply reply = m_inner->execute(command);
        if (change)
            change(command, reply);
        return reply;
    }

private:
    std::shared_ptr<TapeSim::Device> m_inner;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_gated = -1;
    bool m_open = true;
    bool m_waiting = false;
};

// The identity of one of the system maker's generation 3 drives.
inline TapeSim::LtoDrive::Identity vornDrive(const std::string& serial,
                                             const std::string& product = "ULTRIUM-TD3")
{
    TapeSim::LtoDrive::Identity id;
    id.product = product;
    id.serial = serial;
    id.byte41 = VORN_GENERATION3_MARK;
    id.makerMark = VORN_MAKER_MARK;
    return id;
}

class TapeMachineTest : public TapeTestBase
{
protected:
    void SetUp() override
    {
        TapeTestBase::SetUp();
        TapeSim::bus().setTimeScale(0.0005);
        resetModule();
    }
    void TearDown() override
    {
        TapeCheck::CleanupVornDiagDLL();
        EXPECT_EQ(TapeCheck::liveThreads.load(), 0);
        resetModule();
        TapeTestBase::TearDown();
    }
    static void resetModule()
    {
        diagFini();
        initAlreadyDone = false;
        for (StatusSubtest& record : StatusSubtests)
            record = StatusSubtest{};
    }

    void addHost(int host)
    {
        TapeSim::bus().addDirectory("/sys/devices/pci0/host" + std::to_string(host) +
                                    "/scsi_host/host" + std::to_string(host));
        TapeSim::bus().addSymlink("/sys/class/scsi_host/host" + std::to_string(host),
                                  "../../devices/pci0/host" + std::to_string(host) +
                                      "/scsi_host/host" + std::to_string(host));
        TapeSim::bus().addDirectory("/sys/class/scsi_device");
    }
    std::shared_ptr<TapeSim::LtoDrive> addDrive(int index, TapeSim::ScsiAddress address,
                                                TapeSim::LtoDrive::Identity identity)
    {
        auto drive = std::make_shared<TapeSim::LtoDrive>(identity);
        drive->insertCartridge();
        TapeSim::bus().addGeneric(index, address, identity.peripheral & 0x1F, drive);
        return drive;
    }
    // A drive behind a gate, as drive number 1 after InitVornDiagDLL.
    std::shared_ptr<GatedDevice> addGatedDrive(std::shared_ptr<TapeSim::LtoDrive>* drive)
    {
        *drive = std::make_shared<TapeSim::LtoDrive>(vornDrive("GATED"));
        (*drive)->insertCartridge();
        auto gate = std::make_shared<GatedDevice>(*drive);
        TapeSim::bus().addGeneric(0, {0, 0, 1, 0}, 1, gate);
        return gate;
    }

    // Polls until the sub-test of `handle` has a final status (at most 60 s of real time).
    int waitFinal(int handle, int* percent = nullptr)
    {
        int p = 0, status = 1;
        for (int i = 0; i < 60000; ++i)
        {
            status = TapeCheck::GetSubTestStatus(handle, &p);
            if (status != 1 && status != 3 && !isActive(handle))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (percent)
            *percent = p;
        return status;
    }

    // Runs one sub-test to its end: {status, error}.
    std::pair<int, int> run(int testId, int device, int parameter = 0)
    {
        int handle = -1;
        int started = TapeCheck::StartSubTest(testId, device, parameter, &handle);
        EXPECT_EQ(started, 1) << "test " << testId;
        int status = waitFinal(handle);
        return {status, TapeCheck::GetSubtestError(handle)};
    }

    std::vector<std::uint8_t> opcodesTo(const std::string& node) const
    {
        std::vector<std::uint8_t> ops;
        for (const auto& c : TapeSim::bus().commandsTo(node))
            ops.push_back(c.opcode());
        return ops;
    }
};

} // namespace TapeTest
