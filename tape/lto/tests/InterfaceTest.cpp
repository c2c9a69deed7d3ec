// The module interface over the simulated bus: the scan and drive filter, numbering,
// version and logging, StartSubTest's refusals, Cleanup.
#include "TapeMachine.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace
{

using TapeSim::bus;
using TapeTest::vornDrive;

// Runs the module's exported calls against a simulated bus and checks return codes, status records
// and log lines. Each test puts its host adapters and drives on the bus first, because
// InitVornDiagDLL scans just once and fills listOfDevices from what it finds. Device numbers count
// from 1 in that list, and StartSubTest hands the device number back as the handle used to read
// status and error. Sub-tests run on their own threads, so tests that need one frozen at a known
// point close a gate on a SCSI opcode and open it again before waiting for the final status.
class InterfaceTest : public TapeTest::TapeMachineTest
{
};

// Seven devices go onto the bus and four are kept: sg0, sg4, sg5 and sg6. sg1 repeats a serial,
// sg2 lacks the maker's marks and sg3 is not a tape drive.
TEST_F(InterfaceTest, InitKeepsTheMakersLtoDrivesOncePerSerial)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("SERIAL-A"));
    addDrive(1, {0, 0, 2, 0}, vornDrive("SERIAL-A")); // the same drive on a second path
    auto other = vornDrive("SERIAL-B");
    other.byte41 = 0; // another maker's drive
    other.makerMark.clear();
    addDrive(2, {0, 0, 3, 0}, other);
    auto disk = vornDrive("SERIAL-C", "MAXDISK 9000");
    disk.peripheral = 0;
    addDrive(3, {0, 0, 4, 0}, disk);
    // Neither of these two drives offers a serial number page. Both must be kept, so a missing
    // serial does not count as a duplicate of another missing serial.
    auto unnamed1 = vornDrive("", "ULTRIUM-TD2");
    unnamed1.page80 = false;
    addDrive(4, {1, 0, 5, 0}, unnamed1);
    auto unnamed2 = unnamed1;
    addDrive(5, {1, 0, 6, 0}, unnamed2);
    // A first-generation drive known only by the mark in its buffer 3, at offset 3.
    auto buffered = vornDrive("SERIAL-D", "ULTRIUM-HH1");
    buffered.makerMark.clear();
    auto drive = addDrive(6, {1, 2, 7, 3}, buffered);
    // The mark fills bytes 3 to 6 of this 14-byte buffer, and the other bytes stay zero.
    TapeSim::Bytes data(14, 0);
    std::memcpy(data.data() + 3, "VORN", 4);
    drive->setBuffer(3, {data, true});
    addHost(1);

    EXPECT_EQ(TapeCheck::InitVornDiagDLL(), 1);
    // The controller counts every device scanned, including the three that the filter leaves out
    // of listOfDevices.
    EXPECT_EQ(deviceController.getDeviceCount(), 7);
    EXPECT_EQ(deviceController.getHostAdapterCount(), 2);
    ASSERT_EQ(listOfDevices.size(), 4u);
    EXPECT_STREQ(listOfDevices[0]->getDriverName(), "/dev/sg0");
    EXPECT_STREQ(listOfDevices[1]->getDriverName(), "/dev/sg4");
    EXPECT_STREQ(listOfDevices[2]->getDriverName(), "/dev/sg5");
    EXPECT_STREQ(listOfDevices[3]->getDriverName(), "/dev/sg6");
    EXPECT_TRUE(logHas("MAIN0000D Device SERIAL-A added..."));
    // The address in this line is host adapter, target and lun; the drive's channel, 2, is not
    // shown.
    EXPECT_TRUE(logHas(
        "MAIN0000D Device 6 ULTRIUM-HH1      VORN     73P5  1-7-3  /dev/sg6 [1] SERIAL-D [1]"));
    EXPECT_TRUE(logHas("MAIN0000D OEM data match for VORN drives"));
    EXPECT_TRUE(logHas("MAIN0000D Gen3 data match for VORN drives"));
    EXPECT_TRUE(logHas("MAIN0000D Gen1/Gen2 data match for VORN drives"));
    EXPECT_TRUE(logHas("MAIN0000D End of Scan Bus function"));

    int address[4] = {0, 0, 1, 0};
    EXPECT_EQ(TapeCheck::GetUniqueDeviceNum(address), 1);
    // The second path to SERIAL-A has no number of its own, and the lookup does not lead to the
    // drive kept under the first path.
    int duplicate[4] = {0, 0, 2, 0};
    EXPECT_EQ(TapeCheck::GetUniqueDeviceNum(duplicate), 0);
    for (int device = 1; device <= 4; ++device)
    {
        // Starting from -1 exposes an element that was not filled in. The address is then passed
        // back unchanged, which proves that both calls use the same element order.
        int a[4] = {-1, -1, -1, -1};
        ASSERT_EQ(TapeCheck::GetDeviceScsiAddress(device, a), 1);
        EXPECT_EQ(TapeCheck::GetUniqueDeviceNum(a), device);
    }
    int back[4] = {9, 9, 9, 9};
    ASSERT_EQ(TapeCheck::GetDeviceScsiAddress(4, back), 1);
    EXPECT_EQ(back[0], 2); // channel first, then host adapter, target, lun
    EXPECT_EQ(back[1], 1);
    EXPECT_EQ(back[2], 7);
    EXPECT_EQ(back[3], 3);
    // Valid numbers here are 1 to 4. Just outside them the call returns 0 and leaves the caller's
    // array as it was.
    int untouched[4] = {9, 9, 9, 9};
    EXPECT_EQ(TapeCheck::GetDeviceScsiAddress(0, untouched), 0);
    EXPECT_EQ(TapeCheck::GetDeviceScsiAddress(5, untouched), 0);
    EXPECT_EQ(untouched[0], 9);
}

TEST_F(InterfaceTest, ASecondInitDoesNotScanAgain)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("S1"));
    TapeCheck::InitVornDiagDLL();
    ASSERT_EQ(listOfDevices.size(), 1u);
    // This drive appears after the first scan, so a second scan would reveal itself as a second
    // list entry.
    addDrive(1, {0, 0, 2, 0}, vornDrive("S2"));
    auto sleepsBefore = bus().sleeps().size();
    EXPECT_EQ(TapeCheck::InitVornDiagDLL(), 1);
    EXPECT_EQ(listOfDevices.size(), 1u);
    EXPECT_TRUE(logHas("MAIN0000D End InitVornDiagDLL, no scan performed"));
    auto sleeps = bus().sleeps();
    // The call that skips the scan still pauses, exactly once and for one second of simulated
    // time.
    ASSERT_EQ(sleeps.size(), sleepsBefore + 1);
    EXPECT_EQ(sleeps.back(), std::chrono::seconds(1));
    EXPECT_EQ(TapeCheck::CleanupVornDiagDLL(), 1);
    EXPECT_EQ(TapeCheck::InitVornDiagDLL(), 1); // Cleanup does not undo the first scan
    EXPECT_EQ(listOfDevices.size(), 1u);
}

TEST_F(InterfaceTest, StatusRecordsBeforeAndAfterInit)
{
    int percent = 7;
    EXPECT_EQ(TapeCheck::GetSubTestStatus(5, &percent), 0); // just loaded: all zero
    EXPECT_EQ(percent, 0);
    TapeCheck::InitVornDiagDLL();
    // Init changes an unused record from status 0, which would read as a pass, to -1 for both
    // status and percent, with error 0.
    EXPECT_EQ(TapeCheck::GetSubTestStatus(5, &percent), -1);
    EXPECT_EQ(percent, -1);
    EXPECT_EQ(TapeCheck::GetSubtestError(5), 0);
    // An out-of-range handle still gets percent overwritten with -1, and its error is 204.
    // CancelSubTest returns 0 here just as it does for a running sub-test, so its result does not
    // tell the two apart.
    for (int handle : {-1, 201, INT_MAX})
    {
        percent = 7;
        EXPECT_EQ(TapeCheck::GetSubTestStatus(handle, &percent), -1);
        EXPECT_EQ(percent, -1);
        EXPECT_EQ(TapeCheck::GetSubtestError(handle), 204);
        EXPECT_EQ(TapeCheck::CancelSubTest(&handle), 0);
    }
}

TEST_F(InterfaceTest, VersionIsEightBytes)
{
    char out[16];
    // The 0xFF filling shows how far the call writes. It stores eight characters and no
    // terminating zero, so a caller must supply the length or clear the buffer first.
    std::memset(out, 0xFF, sizeof out);
    TapeCheck::GetDllVersion(out);
    EXPECT_EQ(std::string(out, 8), "00030052");
    for (int i = 8; i < 16; ++i)
    {
        EXPECT_EQ(static_cast<unsigned char>(out[i]), 0xFF);
    }
    EXPECT_TRUE(logHas("MAIN0000D GetDllVersion -->LIBRARY-VERSION=3.52<--"));
}

TEST_F(InterfaceTest, ActivateLoggingWritesVorndiagLogInTheWorkingDirectory)
{
    // ActivateLogging uses a relative file name, so the test moves into its temporary directory to
    // keep the log there.
    WorkingDirectory here(m_dir.path());
    // The level and file name start out different from what ActivateLogging sets, so that both
    // changes can be seen.
    logger->setLogLevel(LOG_LEVEL_ERROR);
    logger->setFileName("logfile.txt");
    logger->logWarning("MAIN", 0, "not yet");
    TapeCheck::ActivateLogging();
    EXPECT_EQ(logger->getLogLevel(), LOG_LEVEL_DEBUG);
    EXPECT_EQ(logger->getFileName(), "./vorndiag.log");
    auto lines = TapeTest::linesOf(TapeTest::readText(m_dir.file("vorndiag.log")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "MAIN0000D 'Fri Jan  1 00:00:00 2027' "
                        "================ START  VORNDIAG Logging ================");
    EXPECT_EQ(lines[1], "MAIN0000I 'Fri Jan  1 00:00:00 2027' Lib Version LIBRARY-VERSION=3.52");
    EXPECT_TRUE(TapeTest::readText(m_dir.file("logfile.txt")).empty());
}

TEST_F(InterfaceTest, StartSubTestRefusals)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("S1"));
    TapeCheck::InitVornDiagDLL();
    // A device number outside 0 to 200 is refused with 203, yet the handle is still set to that
    // number.
    for (int device : {-1, 201})
    {
        int handle = 0;
        EXPECT_EQ(TapeCheck::StartSubTest(1, device, 0, &handle), 203);
        EXPECT_EQ(handle, device);
    }
    // Sub-test numbers run from 1 to 7. Any of these values returns 2, again with the handle
    // filled in, and the record keeps the -1 that Init gave it.
    for (int test : {0, 8, 12, -3})
    {
        int handle = 0;
        EXPECT_EQ(TapeCheck::StartSubTest(test, 1, 0, &handle), 2);
        EXPECT_EQ(handle, 1);
        int percent = 0;
        EXPECT_EQ(TapeCheck::GetSubTestStatus(1, &percent), -1); // the record is untouched
    }
    EXPECT_TRUE(logHas("MAIN0001D StartSubTest - devNumber:1 subtest:8"));
    EXPECT_TRUE(logHas("MAIN0001D StartSubTest - uniqueKey is for Dev is 1==>1"));
}

TEST_F(InterfaceTest, ADeviceNumberThatIsNoDriveEndsAtOnce)
{
    TapeCheck::InitVornDiagDLL();
    // These numbers are within StartSubTest's range, unlike -1 and 201. With no drive behind them,
    // the outcome is read from the record: status 2 with error 204.
    for (int device : {0, 1, 200})
    {
        auto result = run(1, device);
        EXPECT_EQ(result, std::make_pair(2, 204)) << device;
    }
    EXPECT_TRUE(logHas("TSTS0000D Drive_Communication_Test invalid device selected"));
    for (int test = 2; test <= 7; ++test)
    {
        EXPECT_EQ(run(test, 3), std::make_pair(2, 204)) << test;
    }
}

TEST_F(InterfaceTest, ASecondStartOnABusyDriveIsRefused)
{
    addHost(0);
    std::shared_ptr<TapeSim::LtoDrive> drive;
    auto gate = addGatedDrive(&drive);
    TapeCheck::InitVornDiagDLL();
    gate->close(0x12); // the INQUIRY of the communication test waits
    int handle = 0;
    ASSERT_EQ(TapeCheck::StartSubTest(1, 1, 0, &handle), 1);
    // Without this wait the second start could come before the first sub-test has reached the
    // drive.
    gate->waitUntilBlocked();
    int second = 0;
    EXPECT_EQ(TapeCheck::StartSubTest(2, 1, 0, &second), 0);
    int percent = 0;
    EXPECT_EQ(TapeCheck::GetSubTestStatus(1, &percent), 1);
    // A cancel marks the record, but the thread still holds the drive.
    EXPECT_EQ(TapeCheck::CancelSubTest(&handle), 0);
    // Status 4 is visible while the thread is still blocked, so a cancelled status alone does not
    // mean that the drive can take another sub-test.
    EXPECT_EQ(TapeCheck::GetSubTestStatus(1, &percent), 4);
    EXPECT_EQ(TapeCheck::StartSubTest(2, 1, 0, &second), 0);
    gate->open();
    EXPECT_EQ(waitFinal(1), 4);
    // A cancelled sub-test carries the same error, 200, as one that passed; only the status
    // distinguishes them.
    EXPECT_EQ(TapeCheck::GetSubtestError(1), 200);
    EXPECT_EQ(run(1, 1), std::make_pair(0, 200)); // free again
}

TEST_F(InterfaceTest, AThreadThatCannotStartLeavesAFinalStatus)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("S1"));
    TapeCheck::InitVornDiagDLL();
    // Thread creation goes through a replaceable hook. It is restored before the last run, which
    // needs a real thread.
    auto saved = TapeCheck::startDetachedThread;
    TapeCheck::startDetachedThread = [](void* (*)(void*), void*) { return false; };
    int handle = 0;
    EXPECT_EQ(TapeCheck::StartSubTest(1, 1, 0, &handle), 0);
    TapeCheck::startDetachedThread = saved;
    int percent = 0;
    // The record must not stay at running, or a caller polling it would wait forever. The start
    // itself returns 0, and the record holds status 2 with error 203.
    EXPECT_EQ(TapeCheck::GetSubTestStatus(1, &percent), 2);
    EXPECT_EQ(TapeCheck::GetSubtestError(1), 203);
    EXPECT_FALSE(getContinueFlag(1));
    EXPECT_EQ(run(1, 1), std::make_pair(0, 200));
}

TEST_F(InterfaceTest, StartReturnsOnceTheThreadRuns)
{
    addHost(0);
    std::shared_ptr<TapeSim::LtoDrive> drive;
    auto gate = addGatedDrive(&drive);
    TapeCheck::InitVornDiagDLL();
    // Holding the thread here keeps the sub-test from finishing before its running status is read.
    gate->close(0x00); // wait4Ready's first TEST UNIT READY waits
    int handle = 0;
    ASSERT_EQ(TapeCheck::StartSubTest(1, 1, 0, &handle), 1);
    EXPECT_EQ(getStatus(1), 1); // never 3 once StartSubTest returned
    gate->open();
    EXPECT_EQ(waitFinal(1), 0);
}

TEST_F(InterfaceTest, CleanupStopsRunningSubTestsAndWaitsForThem)
{
    addHost(0);
    std::shared_ptr<TapeSim::LtoDrive> drive;
    auto gate = addGatedDrive(&drive);
    TapeCheck::InitVornDiagDLL();
    // At this scale the 120 s bound lasts 1.2 s of real time, well beyond the 60 ms pause below,
    // so Cleanup cannot give up before the check.
    TapeSim::bus().setTimeScale(0.01); // Cleanup's bound of 120 s takes long enough
    gate->close(0x0A);                 // the first WRITE waits
    int handle = 0;
    ASSERT_EQ(TapeCheck::StartSubTest(6, 1, 3, &handle), 1);
    gate->waitUntilBlocked();
    std::atomic<bool> done{false};
    std::thread cleanup(
        [&]
        {
            TapeCheck::CleanupVornDiagDLL();
            done = true;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(done.load()); // still waiting for the blocked sub-test
    // The gate has to open before the join, because Cleanup is waiting for the thread that the
    // gate holds.
    gate->open();
    cleanup.join();
    EXPECT_EQ(TapeCheck::liveThreads.load(), 0);
    int percent = 0;
    EXPECT_EQ(TapeCheck::GetSubTestStatus(1, &percent), 4);
    EXPECT_EQ(TapeCheck::GetSubtestError(1), 200);
    EXPECT_TRUE(drive->compression()); // put back before the thread ended
    EXPECT_EQ(drive->bufferedMode(), 1);
}

} // namespace
