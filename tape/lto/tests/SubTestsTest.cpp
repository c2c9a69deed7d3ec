// The sub-tests over a simulated drive: command sequences, outcomes, cancels and progress.
#include "SubTests.h"
#include "TapeMachine.h"

#include <cmath>

namespace
{

using TapeSim::bus;
using TapeSim::fixedSense;
using TapeTest::vornDrive;

// Builds a fault that answers one operation code with the given sense data. The skip value lets
// that many matching commands through first: in the buffer test, skip 2 on 0x3C passes the
// descriptor and the first data read and hits the read back.
TapeSim::Fault senseFault(int opcode, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq,
                          int skip = 0)
{
    TapeSim::Fault f;
    f.opcode = opcode;
    f.skip = skip;
    f.sense = fixedSense(key, asc, ascq);
    return f;
}

// Runs the sub-tests against one simulated drive that sits behind a gate. Tests set up and inspect
// the state through drive, and hold or alter commands in flight through gate; both point at the
// same device, so a change to one is seen through the other. Results come back as a pair of final
// status and error code: 0 with 200 for a pass, 2 with a specific code for a failure. A cancel
// ends with status 4 and error 200.
class SubTestsTest : public TapeTest::TapeMachineTest
{
protected:
    void SetUp() override
    {
        TapeMachineTest::SetUp();
        addHost(0);
        // The drive behind an open gate, so that tests can hold or change its commands.
        drive = std::make_shared<TapeSim::LtoDrive>(vornDrive("S1"));
        drive->insertCartridge();
        gate = std::make_shared<TapeTest::GatedDevice>(drive);
        // The device has to be on the bus before InitVornDiagDLL runs, because the list of devices
        // checked below is filled from what is found there.
        bus().addGeneric(0, {0, 0, 1, 0}, 1, gate);
        TapeCheck::InitVornDiagDLL();
        ASSERT_EQ(listOfDevices.size(), 1u);
        // Drops the commands sent during initialization, so that the sequences the tests compare
        // start with the sub-test's own first command.
        bus().clearCommands();
    }
    std::vector<std::uint8_t> ops() const { return opcodesTo("/dev/sg0"); }
    std::shared_ptr<TapeSim::LtoDrive> drive;
    std::shared_ptr<TapeTest::GatedDevice> gate;
};

TEST_F(SubTestsTest, Communication)
{
    EXPECT_EQ(run(1, 1), std::make_pair(0, 200));
    EXPECT_EQ(ops(), (std::vector<std::uint8_t>{0x00, 0x12}));
    EXPECT_TRUE(logHas("TSTS0001D Drive_Communication_Test uniqueKey  is 1"));
    EXPECT_TRUE(logHas("TSTS0001D Drive_Communication_Test IOs 1"));
    EXPECT_TRUE(logHas("TSTS0001D End of Test: Drive_Communication_Test"));
    bus().addFault(senseFault(0x12, 4, 0x44, 0));
    EXPECT_EQ(run(1, 1), std::make_pair(2, 210));
    EXPECT_TRUE(logHas("TSTS0001D Drive_Communication_Test Inquiry FAILED"));
}

TEST_F(SubTestsTest, BufferMemoryWritesReadsComparesAndPutsTheBufferBack)
{
    // The size shows up again in the commands below: 1000 is 0x03E8, the length in bytes 6 to 8 of
    // each data transfer. The falling values wrap after 256 bytes and differ from the test
    // pattern, so a missing write back would be noticed.
    TapeSim::Bytes original(1000);
    for (std::size_t i = 0; i < original.size(); ++i)
        original[i] = static_cast<std::uint8_t>(0xFF - i);
    drive->setBuffer(2, {original, true});
    EXPECT_EQ(run(2, 1), std::make_pair(0, 200));
    auto log = bus().commandsTo("/dev/sg0");
    std::vector<std::string> seq;
    for (const auto& c : log)
        seq.push_back(TapeTest::hex(c.cdb));
    EXPECT_EQ(seq, (std::vector<std::string>{
                       "00 00 00 00 00 00",
                       "3C 03 02 00 00 00 00 00 04 00",
                       "3C 02 02 00 00 00 00 03 E8 00",
                       "3B 02 02 00 00 00 00 03 E8 00",
                       "3C 02 02 00 00 00 00 03 E8 00",
                       "3B 02 02 00 00 00 00 03 E8 00",
                   }));
    // A plain byte counter would hold 0x80 here. The expected 0x00, next to 0x7F one byte earlier,
    // shows that the pattern starts over after 128 bytes.
    EXPECT_EQ(log[3].dataOut[0x80], 0x00);
    EXPECT_EQ(log[3].dataOut[0x7F], 0x7F);
    EXPECT_EQ(drive->buffer(2).data, original); // written back
    EXPECT_TRUE(logHas("TSTS0001D RAM_Test - Buffercapacity:1000"));
    EXPECT_TRUE(logHas("TSTS0001B RAM_Test: Buffercapacity (4 bytes):"));
    EXPECT_TRUE(logHas("TSTS0001D End of Test: RAM_Test"));
}

TEST_F(SubTestsTest, BufferMemoryFailures)
{
    // One failure per entry: arrange runs after the common buffer setup and may replace it, and a
    // null log means that no message is checked. The skip values follow the order of the 0x3C
    // commands: 0 is the descriptor, 1 the saving read, 2 the read back.
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::pair<int, int> result;
        const char* log;
    } cases[] = {
        {"no descriptor",
         [&] {
             drive->setBuffer(2, {TapeSim::Bytes(4096, 1), false});
         },
         {0, 200},
         "TSTS0001D RAM_Test - invalid data"},
        {"descriptor fails otherwise",
         [&] { bus().addFault(senseFault(0x3C, 4, 0x44, 0)); },
         {2, 214},
         nullptr},
        {"reading the data fails",
         [&] { bus().addFault(senseFault(0x3C, 3, 0x11, 0, 1)); },
         {2, 215},
         nullptr},
        {"write fails", [&] { bus().addFault(senseFault(0x3B, 4, 0x44, 0)); }, {2, 216}, nullptr},
        {"read back fails",
         [&] { bus().addFault(senseFault(0x3C, 3, 0x11, 0, 2)); },
         {2, 215},
         nullptr},
        {"short read back",
         [&]
         {
             TapeSim::Fault f;
             f.opcode = 0x3C;
             f.skip = 2;
             // The command itself succeeds but delivers 100 of the 512 bytes, so the sub-test must
             // report a comparison error (218) and not a read error (215).
             f.transfer = 100;
             bus().addFault(f);
         },
         {2, 218},
         "TSTS0001D RAM_TEST - Data corrupt level 1"},
    };
    for (const Case& c : cases)
    {
        bus().clearFaults();
        drive->setBuffer(2, {TapeSim::Bytes(512, 0x33), true});
        c.arrange();
        EXPECT_EQ(run(2, 1), c.result) << c.what;
        if (c.log)
        {
            EXPECT_TRUE(logHas(c.log)) << c.what;
        }
        // Selects the cases whose buffer content is compared: the failed write (216) and the short
        // read back (218). The case without a descriptor is left out because its arrange step
        // installs a different buffer of 4096 bytes.
        if (c.result != std::make_pair(2, 214) && c.result != std::make_pair(2, 215) &&
            std::string(c.what) != "no descriptor")
        {
            EXPECT_EQ(drive->buffer(2).data, TapeSim::Bytes(512, 0x33)) << c.what;
        }
    }
}

TEST_F(SubTestsTest, BufferMemoryFindsADifference)
{
    int reads = 0;
    gate->change = [&](const TapeSim::Command& c, TapeSim::Reply& r)
    {
        // The mode test comes before the increment, so the descriptor read (mode 3) is not
        // counted. The first data read supplies the bytes that are later written back and must
        // stay intact; only the second, the read back, gets one bit flipped. The size test keeps
        // index 77 in range.
        if (c.opcode() == 0x3C && (c.cdb[1] & 7) == 2 && ++reads == 2 && r.dataIn.size() > 77)
            r.dataIn[77] ^= 0x01;
    };
    drive->setBuffer(2, {TapeSim::Bytes(512, 0x33), true});
    EXPECT_EQ(run(2, 1), std::make_pair(2, 218));
    EXPECT_TRUE(logHas("TSTS0001D RAM_TEST - Data corrupt level 2 - position:77 capacity:512"));
    EXPECT_EQ(drive->buffer(2).data, TapeSim::Bytes(512, 0x33));
}

TEST_F(SubTestsTest, SelfTestAndLoad)
{
    EXPECT_EQ(run(3, 1), std::make_pair(0, 200));
    auto log = bus().commandsTo("/dev/sg0");
    EXPECT_EQ(TapeTest::hex(log.back().cdb), "1D 14 00 00 00 00");
    drive->setSelfTestFails(true);
    EXPECT_EQ(run(3, 1), std::make_pair(2, 220));

    bus().clearCommands();
    EXPECT_EQ(run(4, 1), std::make_pair(0, 200));
    EXPECT_EQ(TapeTest::hex(bus().commandsTo("/dev/sg0").back().cdb), "1B 00 00 00 01 00");
    // The same command failing with different sense data gives different errors: NOT READY leads
    // to 223, a hardware error to 224.
    drive->setLoadFails(TapeSim::SK_NOT_READY, 0x04, 0x03);
    EXPECT_EQ(run(4, 1), std::make_pair(2, 223));
    drive->setLoadFails(TapeSim::SK_HARDWARE_ERROR, 0x53, 0x00);
    EXPECT_EQ(run(4, 1), std::make_pair(2, 224));
}

TEST_F(SubTestsTest, MediaReady)
{
    EXPECT_EQ(run(5, 1), std::make_pair(0, 200));
    EXPECT_EQ(ops(), (std::vector<std::uint8_t>{0x00})); // no wait4Ready before it

    drive->removeCartridge();
    bus().clearCommands();
    // A missing cartridge is final at once: one TEST UNIT READY and no retry, unlike the drive
    // that is still becoming ready at the end of this test.
    EXPECT_EQ(run(5, 1), std::make_pair(2, 222));
    EXPECT_EQ(ops().size(), 1u);

    drive->insertCartridge(false, false);
    drive->becomeReadyAfter(0);
    bus().clearCommands();
    run(5, 1);                                    // the unit attention of the new cartridge
    EXPECT_EQ(run(5, 1), std::make_pair(2, 222)); // initializing command required

    drive->insertCartridge();
    bus().clearCommands();
    EXPECT_EQ(run(5, 1).first, 0); // a unit attention is retried
    // 100 not-ready answers outlast the sub-test's five tries, so it gives up with 221 after
    // exactly five commands.
    drive->becomeReadyAfter(100);
    bus().clearCommands();
    EXPECT_EQ(run(5, 1), std::make_pair(2, 221));
    EXPECT_EQ(ops().size(), 5u);
    EXPECT_TRUE(logHas("TSTS0001D Media_Ready_Test - SK:2 ASC:4 ASCQ;1"));
}

TEST_F(SubTestsTest, WaitForReadyGivesUpOrGoesOn)
{
    drive->becomeReadyAfter(1000, 0x04, 0x01);
    bus().clearCommands();
    EXPECT_EQ(run(1, 1), std::make_pair(0, 200)); // 150 tries, then the sub-test goes on
    // 150 TEST UNIT READYs plus the INQUIRY. The 1000 not-ready answers set above are more than
    // the wait will use up, so it ends by its own limit.
    EXPECT_EQ(ops().size(), 151u);
    EXPECT_EQ(ops().back(), 0x12);
    EXPECT_TRUE(logHas("TURW0000I Unit not ready, Media Load/Unload in progress"));
    drive->becomeReadyAfter(0);
    drive->removeCartridge();
    bus().clearCommands();
    EXPECT_EQ(run(1, 1), std::make_pair(0, 200));
    // Removed media ends the wait after a single try, and the sub-test still goes on to its
    // INQUIRY.
    EXPECT_EQ(ops(), (std::vector<std::uint8_t>{0x00, 0x12}));
    EXPECT_TRUE(logHas("TURW0000I Media is removed"));
    EXPECT_TRUE(logHas("CRDY0008B Test Unit Ready Sense Data 1: (32 bytes):"));
}

TEST_F(SubTestsTest, ACancelInWaitForReadyEndsTheSubTestAtOnce)
{
    drive->becomeReadyAfter(1000);
    // The order makes the cancel deterministic: the gate is closed before the start, the cancel
    // comes only once the command is held, and the gate opens after that. The sub-test therefore
    // meets the cancel right after this command, whatever the thread timing.
    gate->close(0x00);
    int handle = 0;
    ASSERT_EQ(TapeCheck::StartSubTest(1, 1, 0, &handle), 1);
    gate->waitUntilBlocked();
    TapeCheck::CancelSubTest(&handle);
    gate->open();
    EXPECT_EQ(waitFinal(1), 4);
    EXPECT_EQ(TapeCheck::GetSubtestError(1), 200);
    for (std::uint8_t op : ops())
        EXPECT_EQ(op, 0x00); // no INQUIRY after the cancel
}

TEST_F(SubTestsTest, ReadWriteWritesReadsAndRestores)
{
    // Sets known values before the run, since the sub-test changes both settings and has to bring
    // exactly these back at the end.
    drive->setCompression(true);
    drive->setBufferedMode(0);
    EXPECT_EQ(run(6, 1, 3), std::make_pair(0, 200));
    auto tape = drive->tape();
    // Three records and two filemarks. The operation codes below hold a single 0x10, so one
    // command writes both marks.
    ASSERT_EQ(tape.size(), 5u);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(tape[i].data.size(), 32768u);
        // Here the pattern runs through the full byte range: 300 & 0xFF is 44. A pattern that
        // restarted after 128 bytes would also give 44 at this index, so this check does not tell
        // the two apart.
        EXPECT_EQ(tape[i].data[300], 300 & 0xFF);
    }
    EXPECT_TRUE(tape[3].filemark);
    EXPECT_TRUE(tape[4].filemark);
    EXPECT_TRUE(drive->compression());
    EXPECT_EQ(drive->bufferedMode(), 0);
    // Reading the settings and switching them takes the codes up to the second 0x15, and 0x4D
    // fetches the capacity. Then come rewind, three writes, filemarks, rewind, three reads and
    // rewind. The last four codes put the two settings back, one 0x1A and 0x15 pair for each.
    std::vector<std::uint8_t> expected = {0x00, 0x1A, 0x1A, 0x1A, 0x15, 0x1A, 0x15, 0x4D,
                                          0x01, 0x0A, 0x0A, 0x0A, 0x10, 0x01, 0x08, 0x08,
                                          0x08, 0x01, 0x1A, 0x15, 0x1A, 0x15};
    EXPECT_EQ(ops(), expected);
    EXPECT_TRUE(logHas("TSTS0001I Read_Write_Test: Compression and TapeWriteImmediately is of"));
    EXPECT_TRUE(logHas("TSTS0001I Read_Write_Test: alloc length  is 36"));
    EXPECT_TRUE(logHas("TSTS0001I Read_Write_Test: Tape Capacity is 400000"));
    EXPECT_TRUE(logHas("TSTS0001I End of Test: Read_Write_Test"));
    EXPECT_TRUE(logHas("TSTS0001D Read_Write_Test Records2write are 3 "));
}

TEST_F(SubTestsTest, ReadWriteFailuresRestoreWhatWasChanged)
{
    struct Case
    {
        const char* what;
        TapeSim::Fault fault;
        std::pair<int, int> result;
        // A full run makes four: two to change the settings and two to restore them. If the first
        // change is rejected, nothing needs restoring and the count is 0. If the second is
        // rejected, the first change and its restore give 2.
        int modeSelects; // MODE SELECTs the drive accepted
        const char* log;
    } cases[] = {
        {"saving fails", senseFault(0x1A, 5, 0x24, 0), {2, 203}, 0, nullptr},
        {"write cache not switched", senseFault(0x15, 5, 0x26, 0), {2, 203}, 0, nullptr},
        {"compression not switched", senseFault(0x15, 5, 0x26, 0, 1), {2, 203}, 2, nullptr},
        {"rewind",
         senseFault(0x01, 3, 0x14, 0),
         {2, 227},
         4,
         "TSTS0001D Read_Write_Test Rewind Failed"},
        {"write",
         senseFault(0x0A, 3, 0x0C, 0, 1),
         {2, 228},
         4,
         "TSTS0001D Read_Write_Test Write cmd Failed"},
        {"filemarks",
         senseFault(0x10, 3, 0x0C, 0),
         {2, 228},
         4,
         "TSTS0001D Read_Write_Test Write FM cmd Failed"},
        {"second rewind",
         senseFault(0x01, 3, 0x14, 0, 1),
         {2, 227},
         4,
         "TSTS0001D Read_Write_Test Rewind 2 cmd Failed"},
        {"read",
         senseFault(0x08, 3, 0x11, 0, 2),
         {2, 230},
         4,
         "TSTS0001D Read_Write_Test Read cmd Failed"},
        {"third rewind",
         senseFault(0x01, 3, 0x14, 0, 2),
         {2, 227},
         4,
         "TSTS0001D Read_Write_Test Rewind 3 cmd Failed"},
    };
    for (const Case& c : cases)
    {
        bus().clearFaults();
        drive->setCompression(true);
        drive->setBufferedMode(0);
        bus().addFault(c.fault);
        // The drive's counter runs on over all cases, so each case is judged by the difference.
        int before = drive->modeSelects();
        EXPECT_EQ(run(6, 1, 3), c.result) << c.what;
        EXPECT_EQ(drive->modeSelects() - before, c.modeSelects) << c.what;
        EXPECT_TRUE(drive->compression()) << c.what;
        EXPECT_EQ(drive->bufferedMode(), 0) << c.what;
        if (c.log)
        {
            EXPECT_TRUE(logHas(c.log)) << c.what;
        }
    }
}

TEST_F(SubTestsTest, ReadWriteComparesWhatItReads)
{
    TapeSim::Fault shortRead;
    shortRead.opcode = 0x08;
    shortRead.skip = 1;
    // The second record comes back with 1000 bytes of 32768 and no error status, so the failure
    // must come from the comparison (231) and not from the read command (230).
    shortRead.transfer = 1000;
    bus().addFault(shortRead);
    EXPECT_EQ(run(6, 1, 3), std::make_pair(2, 231));
    EXPECT_TRUE(logHas("TSTS0001D Read_Write_Test Data Mismatch"));
}

TEST_F(SubTestsTest, ReadWriteRecordCounts)
{
    drive->setCapacityLog(1, 2); // a tiny tape: 2 MB
    // With -1 the count comes from the capacity: 2 * 32 - 100 is -36, which is raised to one
    // record. Any tape entry beyond that record is one of the two filemarks.
    EXPECT_EQ(run(6, 1, -1), std::make_pair(0, 200));
    EXPECT_EQ(drive->tape().size(), 1u + 2u); // 2 * 32 - 100 is below one record
    // Another negative count is not taken as a request for the capacity; it falls back to 500
    // records.
    EXPECT_EQ(run(6, 1, -7), std::make_pair(0, 200));
    EXPECT_EQ(drive->tape().size(), 500u + 2u);
    EXPECT_TRUE(logHas("TSTS0001D Read_Write_Test invalid record count -7, writing 500"));
    drive->setCapacityLog(0, 0); // no capacity: the fallback
    EXPECT_EQ(run(6, 1, 1), std::make_pair(0, 200));
    EXPECT_TRUE(logHas("TSTS0001I Read_Write_Test: Tape Capacity is 94000"));
}

TEST_F(SubTestsTest, ReadWriteTimeOfWorkOnAFirstGenerationDrive)
{
    // Removes the drive and module state that the fixture set up, so that the first-generation
    // drive is the only one found by the second initialization.
    resetModule();
    bus().reset();
    bus().setTimeScale(0.0005);
    addHost(0);
    auto first = addDrive(0, {0, 0, 1, 0}, vornDrive("G1", "ULTRIUM-TD1"));
    first->setCapacityLog(100000, 100000);
    TapeCheck::InitVornDiagDLL();
    ASSERT_EQ(listOfDevices.size(), 1u);
    EXPECT_EQ(getTestDuration(1, 0x1005), 384.0);
    EXPECT_EQ(getTestDuration(0, 0x1005), 0.0);
    EXPECT_EQ(run(6, 1, 0), std::make_pair(0, 200));
    EXPECT_NEAR(getTimeOfWork(1), 4.27, 0.01);
    EXPECT_TRUE(logHas("TSTS0001D READ_WRITE_TEST - 8 384 48"));
    // A parameter of 0 also writes 500 records, followed by the two filemarks.
    EXPECT_EQ(first->tape().size(), 502u);
}

TEST_F(SubTestsTest, CancelDuringTheWriteLoopRestoresTheSettings)
{
    drive->setCompression(true);
    drive->setBufferedMode(0);
    gate->close(0x0A);
    int handle = 0;
    ASSERT_EQ(TapeCheck::StartSubTest(6, 1, 10, &handle), 1);
    gate->waitUntilBlocked();
    TapeCheck::CancelSubTest(&handle);
    gate->open();
    EXPECT_EQ(waitFinal(1), 4);
    EXPECT_EQ(TapeCheck::GetSubtestError(1), 200);
    EXPECT_TRUE(drive->compression());
    EXPECT_EQ(drive->bufferedMode(), 0);
    // Ten records were requested, but the cancel arrives while the first write is held. That write
    // still completes, and neither another record nor a filemark follows.
    EXPECT_EQ(drive->tape().size(), 1u); // the one write in progress, then it stopped
    EXPECT_TRUE(logHas("TSTS0001D Read_Write_Test Cancelled 1"));
}

TEST_F(SubTestsTest, Erase)
{
    drive->setTape({{false, TapeSim::Bytes(10, 1)}, {true, {}}}, 1 << 20);
    // The last command is a read that is expected to fail, because nothing is left on the tape.
    // That is why a passing run still logs a failed read below.
    EXPECT_EQ(run(7, 1), std::make_pair(0, 200));
    EXPECT_TRUE(drive->tape().empty());
    EXPECT_EQ(ops(), (std::vector<std::uint8_t>{0x00, 0x01, 0x19, 0x08}));
    EXPECT_TRUE(logHas("TSTS0001B End of Test: Erase_Test read failed (32 bytes):"));
    EXPECT_TRUE(logHas("TSTS0001D End of Test: Erase_Test"));

    // A medium error is the wrong kind of read failure: it does not show that the tape is blank,
    // so the result is 234.
    bus().addFault(senseFault(0x08, 3, 0x11, 0));
    EXPECT_EQ(run(7, 1), std::make_pair(2, 234));
    EXPECT_TRUE(logHas("TSTS0001D End of Test: Erase_Test Sense Key Mismatch"));
    bus().addFault(senseFault(0x01, 3, 0x14, 0));
    EXPECT_EQ(run(7, 1), std::make_pair(2, 232));
    // The rewind fault from the previous run is used up, so this run gets past the rewind and
    // fails at the erase.
    bus().addFault(senseFault(0x19, 3, 0x14, 0));
    EXPECT_EQ(run(7, 1), std::make_pair(2, 233));
    // No fault is injected here; the drive itself refuses the erase, with the same result as the
    // injected one.
    drive->setWriteProtected(true);
    EXPECT_EQ(run(7, 1), std::make_pair(2, 233));
}

TEST_F(SubTestsTest, ProgressStepsOncePerSecond)
{
    const int h = 7;
    StatusSubtests[h] = StatusSubtest{};
    setContinueFlag(h, true);
    // Twenty seconds of work make each one-second step worth 100 / 20 = 5 percent.
    setTimeOfWork(h, 20.0);
    nextGeneration(h);
    std::vector<int> seen;
    std::mutex mutex;
    // The hook runs in the progress thread at each sleep, so it samples the percentage once per
    // step without real waiting. The 25th sample clears the continue flag, which lets the thread
    // end. The mutex guards the samples, as the test thread reads them later.
    bus().setSleepHook(
        [&](std::chrono::milliseconds)
        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back(getPercentComplete(h));
            if (seen.size() == 25)
                setContinueFlag(h, false);
        });
    startProgressThread(h);
    for (int i = 0; i < 20000 && TapeCheck::liveThreads.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The hook holds references to the local vector and mutex, so it is removed before the
    // assertions, which can leave the function early.
    bus().setSleepHook(nullptr);
    ASSERT_EQ(TapeCheck::liveThreads.load(), 0);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(seen.size(), 25u);
    std::vector<int> expected = {0};
    // The first two samples are both 0, since the counting starts one sleep later. Sample 2 is 5,
    // sample 21 reaches 5 * 20 = 100, and the remaining three stay at that limit.
    for (int k = 1; k < 25; ++k)
        expected.push_back(std::min(100, 5 * (k - 1)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(getPercentComplete(h), 100);
    EXPECT_TRUE(logHas("TSTS0007D Start of Test: Count_percentComplete Time of work is 20.000000"));
    EXPECT_TRUE(logHas("TSTS0007D End of Test: Count_percentComplete"));
}

TEST_F(SubTestsTest, ACancelIsSeenAtEveryCheckPoint)
{
    struct Case
    {
        const char* what;
        int test, parameter;
        int gated;               // the command during which the host cancels
        std::vector<int> absent; // operation codes that must not follow the cancel
        const char* log;
        int notReady; // TEST UNIT READYs answered NOT READY
    };
    // The parameter picks the check point in the read/write cases: with one record the cancel
    // falls after the last write, with two it falls inside the read loop. The buffer write case
    // lists no forbidden code, because a further 0x3B is needed to write the original data back.
    // Ten not-ready answers keep the media test retrying while it is cancelled.
    const std::vector<Case> cases = {
        {"buffer descriptor", 2, 0, 0x3C, {0x3B}, "TSTS0001D RAM_Test - Cancelled", 0},
        {"buffer write", 2, 0, 0x3B, {}, "TSTS0001D RAM_Test - Cancelled", 0},
        {"self test readiness", 3, 0, 0x00, {0x1D}, nullptr, 0},
        {"load readiness", 4, 0, 0x00, {0x1B}, nullptr, 5}, // no check after a ready drive
        {"media ready tries", 5, 0, 0x00, {}, nullptr, 10},
        {"last write", 6, 1, 0x0A, {0x10, 0x08}, "TSTS0001D Read_Write_Test Cancelled 2", 0},
        {"read loop", 6, 2, 0x08, {}, "TSTS0001D Read_Write_Test Cancelled 3", 0},
        {"erase rewind", 7, 0, 0x01, {0x19}, nullptr, 0},
        {"erase", 7, 0, 0x19, {0x08}, nullptr, 0},
    };
    for (const Case& c : cases)
    {
        // Every case starts from the same drive state, so the checks at the end of the loop can
        // compare against fixed values, also for sub-tests that do not touch them.
        drive->becomeReadyAfter(c.notReady);
        drive->setCompression(true);
        drive->setBufferedMode(1);
        drive->setBuffer(2, {TapeSim::Bytes(256, 0x44), true});
        gate->close(c.gated);
        int handle = 0;
        ASSERT_EQ(TapeCheck::StartSubTest(c.test, 1, c.parameter, &handle), 1) << c.what;
        gate->waitUntilBlocked();
        // Emptied while the command is held, so that commands sent before it cannot trip the check
        // for forbidden codes.
        bus().clearCommands();
        TapeCheck::CancelSubTest(&handle);
        gate->open();
        EXPECT_EQ(waitFinal(1), 4) << c.what;
        EXPECT_EQ(TapeCheck::GetSubtestError(1), 200) << c.what;
        for (std::uint8_t op : ops())
        {
            for (int absent : c.absent)
            {
                EXPECT_NE(op, absent) << c.what;
            }
        }
        if (c.log)
        {
            EXPECT_TRUE(logHas(c.log)) << c.what;
        }
        EXPECT_TRUE(drive->compression()) << c.what;
        EXPECT_EQ(drive->bufferedMode(), 1) << c.what;
        EXPECT_EQ(drive->buffer(2).data, TapeSim::Bytes(256, 0x44)) << c.what;
        // No operation code equals -1, so the gate holds nothing until the next case closes it on
        // its own command.
        gate->close(-1);
        gate->open();
    }
}

} // namespace
