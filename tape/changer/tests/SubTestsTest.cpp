// The eight sub-tests over the simulated library: their commands, moves, percentages and
// every failure they report.
#include "ChangerWorld.h"

#include <algorithm>
#include <mutex>

namespace changertest
{
namespace
{

// Runs sub-tests by number through the module's own interface against a simulated library, then
// compares status, percentage and error code with the commands the bus logged and the places the
// cartridges ended up in. A test builds the library, changes it or queues faults, attaches it to
// the bus, and calls run, which yields an Outcome. Where a test counts commands over the whole
// log, it first lets deviceNumber finish and clears the log. Loops over rows reset the bus, call
// InitVornDiagDLL and make a new library before each build, so that one row's state does not reach
// the next.
class SubTestsTest : public ChangerWorld
{
protected:
    // Attaches the library behind a probe that notes, before each MOVE MEDIUM, whether the
    // library is reserved and the sub-test's percentage at that moment.
    void attachWithProbe()
    {
        // The probe wraps the library rather than replacing it, so commands still reach the
        // simulation while the callback sees the state just ahead of them.
        attach(std::make_shared<Probe>(library,
                                       [this](const Command& c)
                                       {
                                           // 0xA5 is MOVE MEDIUM. Other opcodes are ignored, so
                                           // both vectors gain exactly one entry per move command,
                                           // retries included.
                                           if (c.opcode() != 0xA5)
                                           {
                                               return;
                                           }
                                           // Keeps the two vectors in step with each other: entry
                                           // i of both describes the same move.
                                           std::lock_guard<std::mutex> lock(m_probeMutex);
                                           reservedAtMove.push_back(library->reserved());
                                           // The list behind gpKELDFirst belongs to the module and
                                           // is read under the module's own mutex. The head entry
                                           // is taken to be the running sub-test, which holds
                                           // while one sub-test runs at a time. An empty list is
                                           // recorded as -1, a value no real percentage has.
                                           pthread_mutex_lock(&gcsMainCriticalSection);
                                           percentAtMove.push_back(
                                               gpKELDFirst != nullptr ? gpKELDFirst->percent : -1);
                                           pthread_mutex_unlock(&gcsMainCriticalSection);
                                       }));
    }
    // Gives the library's commands in the order they were sent, so a test can compare a whole
    // sequence and not just totals.
    std::vector<int> opcodes() const
    {
        std::vector<int> out;
        for (const LoggedCommand& c : bus().commandsTo(LIBRARY_NODE))
        {
            out.push_back(c.opcode());
        }
        return out;
    }
    // Counts commands sent, not commands that succeeded: a move tried four times counts as four.
    size_t count(int opcode) const { return libraryCommands(opcode).size(); }

    std::mutex m_probeMutex;
    std::vector<bool> reservedAtMove;
    std::vector<int> percentAtMove;
};

// Builds a fault that answers the given opcode with sense data and does not wear off, because
// times is -1. That matters since a failing command is tried four times; a fault that ran out
// earlier would let a retry succeed. Callers may set skip to let the first matching commands
// through.
Fault always(int opcode, Bytes sense = fixedSense(SK_HARDWARE_ERROR, 0x40, 0x00))
{
    Fault f;
    f.opcode = opcode;
    f.times = -1;
    f.sense = std::move(sense);
    return f;
}

TEST_F(SubTestsTest, CommunicationAndSelfTestPass)
{
    // The expected bytes differ by product for the same sub-test. In SEND DIAGNOSTIC (0x1D) bit
    // 0x04 of byte 1 asks for the self-test and 0x10 is the page format bit, which the two j
    // products must not be sent.
    struct Row
    {
        const char* product;
        int testId;
        Bytes cdb;
    } rows[] = {
        {"SIMLIB 8000", 1, {0x12, 0, 0, 0, 0x60, 0}},  {"SIMLIB 8000", 3, {0x1D, 0x14, 0, 0, 0, 0}},
        {"Rondel M60", 3, {0x1D, 0x14, 0, 0, 0, 0}},   {"Rondel j460", 3, {0x1D, 0x04, 0, 0, 0, 0}},
        {"Rondel j9300", 3, {0x1D, 0x04, 0, 0, 0, 0}},
    };
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>(row.product);
        build(4, 1);
        attach();
        deviceNumber();
        // The scan behind deviceNumber sends commands of its own. Dropping them here is what makes
        // the expected log size of exactly one meaningful.
        bus().clearCommands();
        Outcome o = run(row.testId);
        EXPECT_EQ(0, o.status) << row.product;
        EXPECT_EQ(100, o.percent) << row.product;
        EXPECT_EQ(400, o.error) << row.product;
        std::vector<LoggedCommand> log = bus().commandsTo(LIBRARY_NODE);
        ASSERT_EQ(1u, log.size()) << row.product;
        EXPECT_EQ(row.cdb, log[0].cdb) << row.product;
        EXPECT_EQ(140000u, log[0].timeoutMs);
        // The descriptor opened for the sub-test must be closed again by the time its outcome is
        // available.
        EXPECT_EQ(0, bus().openDescriptors());
    }
}

TEST_F(SubTestsTest, CommunicationAndSelfTestFailures)
{
    // Two ways for a command to fail without sense data: the request itself fails with EIO, or it
    // completes with a host status saying the target was not reached. Both must end in 407, while
    // a command answered with sense ends in 410.
    Fault refused;
    refused.times = -1;
    refused.requestErrno = EIO;
    Fault noConnect;
    noConnect.times = -1;
    noConnect.hostStatus = 0x01; // DID_NO_CONNECT
    struct Row
    {
        int testId;
        Fault fault;
        int error;
    } rows[] = {
        {1, always(0x12), 410}, {3, always(0x1D), 410}, {1, refused, 407}, {3, noConnect, 407}};
    build(4, 1);
    attach();
    deviceNumber();
    for (Row& row : rows)
    {
        // The faults here never expire, so the previous row's fault would still be active without
        // this.
        bus().clearFaults();
        bus().clearCommands();
        // The refused and noConnect faults carry no opcode of their own; it is filled in from the
        // sub-test, 0x12 for number 1 and 0x1D for number 3.
        row.fault.opcode = row.testId == 1 ? 0x12 : 0x1D;
        bus().addFault(row.fault);
        Outcome o = run(row.testId);
        EXPECT_EQ(2, o.status);
        EXPECT_EQ(row.error, o.error) << row.testId;
        // One first try and three retries, for sense errors and transport errors alike.
        EXPECT_EQ(4u, bus().commandsTo(LIBRARY_NODE).size());
    }
}

TEST_F(SubTestsTest, OpeningFailures)
{
    build(4, 1);
    // The node is described by hand here instead of through attach. Type 0x08 is the SCSI device
    // type of a medium changer, which lets the scan number it as device 1.
    NodeSpec node;
    node.path = LIBRARY_NODE;
    node.address = {HOST, CHANNEL, LIBRARY_ID, 0};
    node.scsiType = 0x08;
    node.device = library;
    bus().addNode(node);
    int device = deviceNumber();
    ASSERT_EQ(1, device);
    // The order matters: the device has to be numbered while the node exists. Afterwards number 1
    // is still known but cannot be opened, giving 405, whereas 42 was never given out and yields
    // 404.
    bus().removeNode(LIBRARY_NODE); // the node went away after the scan
    for (int testId : {1, 2, 3, 8, 9, 10, 11, 12})
    {
        int handle = 0;
        // 0x100 is a drive element address, which matters for sub-test 12; the same value is
        // handed to the others, and they fail at opening before it could make a difference.
        int parameter = 0x100;
        ASSERT_EQ(1, StartSubTest(testId, device, &parameter, &handle));
        EXPECT_EQ(405, waitFor(handle).error) << testId;
        ASSERT_EQ(1, StartSubTest(testId, 42, &parameter, &handle));
        EXPECT_EQ(404, waitFor(handle).error) << testId;
    }
}

TEST_F(SubTestsTest, RamTestPutsTheOldContentsBack)
{
    build(4, 1);
    // Sixteen distinct bytes that differ from the test pattern, so a restore that was skipped,
    // shifted or cut short would show in the final comparison.
    const Bytes old = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                       0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    library->setBuffer(old);
    attach();
    deviceNumber();
    bus().clearCommands();
    Outcome o = run(2);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(100, o.percent);
    EXPECT_EQ(400, o.error);
    EXPECT_EQ(old, library->buffer());
    // The sequence reads: reserve (0x16), two TEST UNIT READY, read the old contents (0x3C), write
    // the pattern (0x3B), two more TEST UNIT READY, read back, write the old contents, release
    // (0x17). The old contents must be read before the first write, or there would be nothing to
    // restore.
    EXPECT_EQ((std::vector<int>{0x16, 0x00, 0x00, 0x3C, 0x3B, 0x00, 0x00, 0x3C, 0x3B, 0x17}),
              opcodes());
    std::vector<LoggedCommand> writes = libraryCommands(0x3B);
    const Bytes pattern = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                           0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    // The first of the two writes carries the pattern; the second is the restore, which the buffer
    // comparison above covers. Only the leading 16 bytes are compared, so the transfer may be
    // longer.
    EXPECT_EQ(pattern, Bytes(writes[0].dataOut.begin(), writes[0].dataOut.begin() + 16));
    EXPECT_FALSE(library->reserved());
}

TEST_F(SubTestsTest, RamTestFailures)
{
    Fault refusedRead;
    refusedRead.opcode = 0x3C;
    refusedRead.times = -1;
    refusedRead.requestErrno = EIO;
    // With skip at 1 the initial read of the old contents succeeds and the fault strikes the
    // read-back, which separates 417 from 415.
    Fault secondRead = always(0x3C);
    secondRead.skip = 1;
    // Lets the pattern write through and fails the write that restores the old contents. It ends
    // in the same code as a failed pattern write, 416.
    Fault restore = always(0x3B);
    restore.skip = 1;
    struct Row
    {
        const char* name;
        std::vector<Fault> faults;
        bool broken;
        bool otherReserved;
        int error;
        bool released;
    } rows[] = {
        {"first read", {always(0x3C)}, false, false, 415, true},
        {"first read refused", {refusedRead}, false, false, 407, true},
        {"pattern write", {always(0x3B)}, false, false, 416, true},
        {"read back", {secondRead}, false, false, 417, true},
        {"differs", {}, true, false, 418, true},
        {"restore", {restore}, false, false, 416, true},
        {"reserve conflict", {}, false, true, 408, false},
    };
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        build(4, 1);
        library->setBrokenBuffer(row.broken);
        library->setReservedByOther(row.otherReserved);
        attach();
        deviceNumber();
        for (const Fault& f : row.faults)
        {
            bus().addFault(f);
        }
        Outcome o = run(2);
        EXPECT_EQ(2, o.status) << row.name;
        EXPECT_EQ(row.error, o.error) << row.name;
        // A release is due exactly once when the reserve succeeded, even though the test failed
        // later. In the conflict row nothing was reserved, so no release may be sent.
        EXPECT_EQ(row.released, count(0x17) == 1) << row.name;
    }
}

TEST_F(SubTestsTest, RamTestPassesAtOnceForTableClasses)
{
    for (const char* product : {"Rondel M60", "Rondel j460", "Rondel j9300"})
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>(product);
        build(4, 1);
        attach();
        deviceNumber();
        bus().clearCommands();
        // Taken after the scan, which opens nodes itself, so that the later comparison sees just
        // what the sub-test opened.
        size_t opens = bus().opens().size();
        Outcome o = run(2);
        EXPECT_EQ(0, o.status) << product;
        EXPECT_EQ(100, o.percent) << product;
        EXPECT_TRUE(bus().commands().empty()) << product;
        EXPECT_EQ(opens, bus().opens().size()) << product << ": no node opened";
    }
}

TEST_F(SubTestsTest, InventoryRescansAndChecksEverySlotAndMailbox)
{
    build(6, 2, 2, 2, {true});
    attach();
    deviceNumber();
    bus().clearCommands();
    Outcome o = run(8);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(100, o.percent);
    std::vector<LoggedCommand> rescans = libraryCommands(0xE7);
    // Eight is six slots plus two mailboxes. The two drives, one of them loaded, get no rescan.
    ASSERT_EQ(8u, rescans.size());
    for (const LoggedCommand& c : rescans)
    {
        EXPECT_EQ(10u, c.cdb.size());
        EXPECT_EQ(0x80, c.cdb[9]);
        EXPECT_EQ(0x01, c.cdb[7]);
        EXPECT_EQ(420000u, c.timeoutMs);
    }
    EXPECT_TRUE(libraryCommands(0xA5).empty()) << "an inventory moves nothing";
}

TEST_F(SubTestsTest, InventoryFailures)
{
    struct Row
    {
        const char* name;
        std::function<void()> arrange;
        int error;
        int percent;
    } rows[] = {
        {"rescan", [] { bus().addFault(always(0xE7)); }, 438, -1},
        {"label changed",
         [this]
         {
             // This row attaches the library itself, behind a probe that changes the label of slot
             // 0x1001 as a rescan arrives. The sub-test then finds a different label than before
             // and ends with 438, the same code as a rescan that fails outright.
             attach(std::make_shared<Probe>(library,
                                            [this](const Command& c)
                                            {
                                                if (c.opcode() == 0xE7)
                                                {
                                                    library->setTag(0x1001, "SWAPPED");
                                                }
                                            }));
         },
         438, -1},
        {"inventory", [] { bus().addFault(always(0x07)); }, 437, 100},
    };
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        build(6, 2);
        row.arrange();
        // An arrange function may already have put the library on the bus behind its probe;
        // attaching again would bypass that probe.
        if (bus().deviceAt(LIBRARY_NODE) == nullptr)
        {
            attach();
        }
        Outcome o = run(8);
        EXPECT_EQ(2, o.status) << row.name;
        EXPECT_EQ(row.error, o.error) << row.name;
        if (row.percent >= 0)
        {
            EXPECT_EQ(row.percent, o.percent) << row.name;
        }
    }
}

// A parameter of 0 leaves the number of repeats to the sub-test; the third field is the number it
// must arrive at.
struct RepeatRow
{
    int fullSlots;
    int parameter;
    int repeats;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const RepeatRow& row, std::ostream* os)
{
    *os << row.fullSlots << " full, parameter " << row.parameter;
}

class SlotToSlotRepeats : public SubTestsTest, public ::testing::WithParamInterface<RepeatRow>
{
};

TEST_P(SlotToSlotRepeats, MovesEveryCartridgeBack)
{
    const RepeatRow row = GetParam();
    build(20, row.fullSlots);
    attachWithProbe();
    auto before = placement();
    Outcome o = run(9, row.parameter);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(400, o.error);
    EXPECT_EQ(100, o.percent);
    // An iteration is two moves, there and back, so 7 repeats give 14 moves. A retry would raise
    // the count and fail the test.
    EXPECT_EQ(static_cast<size_t>(2 * row.repeats), count(0xA5));
    EXPECT_EQ(before, placement());
    EXPECT_EQ(static_cast<size_t>(row.repeats), count(0x16));
    EXPECT_EQ(static_cast<size_t>(row.repeats), count(0x17));
    // all_of is true for an empty range, so this relies on the move count checked above, which
    // shows that there were moves to sample.
    EXPECT_TRUE(std::all_of(reservedAtMove.begin(), reservedAtMove.end(), [](bool r) { return r; }))
        << "the reservation is held across both moves";
    EXPECT_FALSE(library->reserved());
}

// A given parameter is capped by the full slots: 20 with 3 full gives 3, and 7 with 12 full stays
// 7. With 0, few cartridges give one repeat each (5 gives 5, 1 gives 1), but 6 and 12 both give
// 10. With 6 full slots, therefore, there are more repeats than cartridges.
INSTANTIATE_TEST_SUITE_P(Counts, SlotToSlotRepeats,
                         ::testing::Values(RepeatRow{3, 20, 3}, RepeatRow{12, 0, 10},
                                           RepeatRow{12, 7, 7}, RepeatRow{5, 0, 5},
                                           RepeatRow{6, 0, 10}, RepeatRow{1, 0, 1}));

TEST_F(SubTestsTest, SlotToSlotPercentagesWithTwoRepeats)
{
    build(6, 2);
    attachWithProbe();
    Outcome o = run(9);
    EXPECT_EQ(0, o.status);
    // Two repeats of two moves make four steps of 25. The probe samples before a move, so the
    // first value is 0 and 100 appears only in the final outcome.
    EXPECT_EQ((std::vector<int>{0, 25, 50, 75}), percentAtMove);
    EXPECT_EQ(100, o.percent);
}

TEST_F(SubTestsTest, SlotToSlotMovesSlotsAndMailboxesAlike)
{
    build(2, 2, 2, 1);
    // Slots full, mailboxes empty: every move goes to a mailbox and back.
    attach();
    Outcome o = run(9);
    EXPECT_EQ(0, o.status);
    for (const LoggedCommand& c : libraryCommands(0xA5))
    {
        // In MOVE MEDIUM the source address is in bytes 4 and 5 and the destination in bytes 6 and
        // 7, high byte first. Slots start at 0x1000 and mailboxes at 0x10, so exactly one end of
        // each move must be at or above 0x1000.
        int from = static_cast<int>(getBe(c.cdb, 4, 2));
        int to = static_cast<int>(getBe(c.cdb, 6, 2));
        EXPECT_TRUE((from >= 0x1000) != (to >= 0x1000)) << std::hex << from << "->" << to;
    }
}

TEST_F(SubTestsTest, CancelAfterTheCurrentIteration)
{
    build(12, 8);
    int moves = 0;
    attach(std::make_shared<Probe>(library,
                                   [&](const Command& c)
                                   {
                                       if (c.opcode() == 0xA5 && ++moves == 2)
                                       {
                                           // During the second move of the first iteration.
                                           pthread_mutex_lock(&gcsMainCriticalSection);
                                           // The handle is copied under the module's mutex, and
                                           // the mutex is released before CancelSubTest is called.
                                           int h = gpKELDFirst->handle;
                                           pthread_mutex_unlock(&gcsMainCriticalSection);
                                           CancelSubTest(&h);
                                       }
                                   }));
    auto before = placement();
    Outcome o = run(9);
    EXPECT_EQ(2, o.status);
    EXPECT_EQ(402, o.error);
    EXPECT_EQ(2u, count(0xA5)) << "both moves of the iteration are done";
    EXPECT_EQ(before, placement());
    // Eight full slots lead to ten repeats, so one finished iteration is 10 percent. The cancel
    // takes effect after the return move, which is why the cartridges are back in place.
    EXPECT_EQ(10, o.percent);
    EXPECT_FALSE(library->reserved());
}

// One library layout, one disturbance and the outcome they must lead to. The first five counts and
// lists go to build; arrange may be null when the layout alone causes the failure.
struct FailureRow
{
    const char* name;
    int testId;
    int slots;
    int fullSlots;
    int mailboxes;
    int drives;
    std::vector<bool> fullDrives;
    std::vector<std::string> fullMailboxes; // tags of the first mailboxes
    std::function<void(SimLibrary&)> arrange;
    int parameter;
    int error;
    int percent; // -1: not checked
};

void PrintTo(const FailureRow& row, std::ostream* os)
{
    *os << row.name;
}

class MovementFailures : public SubTestsTest, public ::testing::WithParamInterface<FailureRow>
{
};

// Builds the row's library, fills the mailboxes from 0x10 upwards, applies the disturbance before
// the library is attached, then runs the sub-test. Besides the code, it requires that a failed run
// leaves neither a reservation nor an open descriptor behind.
TEST_P(MovementFailures, EndsWithItsCode)
{
    const FailureRow& row = GetParam();
    build(row.slots, row.fullSlots, row.mailboxes, row.drives, row.fullDrives);
    for (size_t i = 0; i < row.fullMailboxes.size(); ++i)
    {
        library->setTag(0x10 + static_cast<int>(i), row.fullMailboxes[i]);
    }
    if (row.arrange)
    {
        row.arrange(*library);
    }
    attach();
    Outcome o = run(row.testId, row.parameter);
    EXPECT_EQ(2, o.status);
    EXPECT_EQ(row.error, o.error);
    if (row.percent >= 0)
    {
        EXPECT_EQ(row.percent, o.percent);
    }
    if (count(0x16) > 0)
    {
        EXPECT_FALSE(library->reserved()) << "a successful reserve is always released";
    }
    EXPECT_EQ(0, bus().openDescriptors());
}

void failMoves(SimLibrary&)
{
    bus().addFault(always(0xA5));
}

// Differs from failMoves in that no sense data comes back. The same move therefore ends in the
// general code 407 instead of the sub-test's own move error, such as 442.
void refuseMoves(SimLibrary&)
{
    Fault f;
    f.opcode = 0xA5;
    f.times = -1;
    f.requestErrno = EIO;
    bus().addFault(f);
}

// One move is reported as done although the cartridge stays put. The command succeeds, so the
// sub-test can notice this only by looking at the elements afterwards. The move still counts
// towards progress: with two repeats planned, the error comes at 25 percent.
void phantomMove(SimLibrary& l)
{
    l.setPhantomMoves(1);
}

void conflict(SimLibrary& l)
{
    l.setReservedByOther(true);
}

// Puts a cartridge in element 1, the picker. Sub-tests 9, 10 and 12 must then end with 460.
void fullPicker(SimLibrary& l)
{
    l.setTag(1, "INHAND");
}

void failInventory(SimLibrary&)
{
    bus().addFault(always(0x07));
}

std::vector<std::string> tags(int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
    {
        out.push_back("MB" + std::to_string(i));
    }
    return out;
}

// The same disturbance has a different code depending on the sub-test: a failed move is 442 for 9
// and 11, 449 for 10 and 456 for 12. Refused commands (407), a reservation conflict (408) and a
// full picker (460) share one code. For sub-test 12 the parameter is the drive's element address:
// 0x100 is the first drive, while 0x1000 is a slot and so gives 454.
INSTANTIATE_TEST_SUITE_P(
    Table, MovementFailures,
    ::testing::Values(
        FailureRow{"s2s all full", 9, 4, 4, 2, 1, {}, tags(2), nullptr, 0, 440, 100},
        FailureRow{"s2s none full", 9, 4, 0, 2, 1, {}, {}, nullptr, 0, 441, -1},
        FailureRow{"s2s move fails", 9, 6, 2, 1, 1, {}, {}, failMoves, 0, 442, 0},
        FailureRow{"s2s move refused", 9, 6, 2, 1, 1, {}, {}, refuseMoves, 0, 407, 0},
        FailureRow{"s2s nothing moved", 9, 6, 2, 1, 1, {}, {}, phantomMove, 0, 444, 25},
        FailureRow{"s2s conflict", 9, 6, 2, 1, 1, {}, {}, conflict, 0, 408, 0},
        FailureRow{"s2s picker full", 9, 6, 2, 1, 1, {}, {}, fullPicker, 0, 460, -1},
        FailureRow{"s2s inventory", 9, 6, 2, 1, 1, {}, {}, failInventory, 0, 439, -1},
        FailureRow{"s2d nothing anywhere", 10, 4, 0, 1, 2, {}, {}, nullptr, 0, 448, -1},
        FailureRow{"s2d all full", 10, 2, 2, 1, 1, {true}, tags(1), nullptr, 0, 447, -1},
        FailureRow{"s2d drives loaded", 10, 4, 2, 1, 2, {true, true}, {}, nullptr, 0, 694, -1},
        FailureRow{"s2d store full", 10, 2, 2, 1, 2, {true}, tags(1), nullptr, 0, 447, -1},
        FailureRow{"s2d move fails", 10, 4, 2, 1, 1, {}, {}, failMoves, 0, 449, 0},
        FailureRow{"s2d nothing moved", 10, 4, 2, 1, 1, {}, {}, phantomMove, 0, 451, 25},
        FailureRow{"s2d conflict", 10, 4, 2, 1, 1, {}, {}, conflict, 0, 408, 0},
        FailureRow{"s2d inventory", 10, 4, 2, 1, 1, {}, {}, failInventory, 0, 446, -1},
        FailureRow{"s2d picker full", 10, 4, 2, 1, 1, {}, {}, fullPicker, 0, 460, -1},
        FailureRow{"s2ie no mailbox", 11, 4, 2, 0, 1, {}, {}, nullptr, 0, 459, -1},
        FailureRow{"s2ie mailboxes full", 11, 4, 2, 2, 1, {}, tags(2), nullptr, 0, 459, -1},
        FailureRow{"s2ie slots full", 11, 2, 2, 2, 1, {}, tags(1), nullptr, 0, 440, -1},
        FailureRow{"s2ie nothing to move", 11, 4, 0, 1, 1, {}, {}, nullptr, 0, 441, -1},
        FailureRow{"s2ie move fails", 11, 4, 2, 2, 1, {}, {}, failMoves, 0, 442, 0},
        FailureRow{"s2ie nothing moved", 11, 4, 2, 2, 1, {}, {}, phantomMove, 0, 444, 25},
        FailureRow{"s2ie conflict", 11, 4, 2, 2, 1, {}, {}, conflict, 0, 408, 0},
        FailureRow{"s2ie inventory", 11, 4, 2, 2, 1, {}, {}, failInventory, 0, 439, -1},
        FailureRow{"eject no such drive", 12, 4, 2, 1, 1, {true}, {}, nullptr, 0x1000, 454, 100},
        FailureRow{"eject empty drive", 12, 4, 2, 1, 1, {false}, {}, nullptr, 0x100, 458, 100},
        FailureRow{
            "eject nowhere to go", 12, 2, 2, 1, 1, {true}, tags(1), nullptr, 0x100, 455, 100},
        FailureRow{"eject move fails", 12, 4, 2, 1, 1, {true}, {}, failMoves, 0x100, 456, -1},
        FailureRow{"eject move refused", 12, 4, 2, 1, 1, {true}, {}, refuseMoves, 0x100, 407, -1},
        FailureRow{"eject nothing moved", 12, 4, 2, 1, 1, {true}, {}, phantomMove, 0x100, 457, -1},
        FailureRow{"eject conflict", 12, 4, 2, 1, 1, {true}, {}, conflict, 0x100, 408, -1},
        FailureRow{"eject inventory", 12, 4, 2, 1, 1, {true}, {}, failInventory, 0x100, 453, -1},
        FailureRow{"eject picker full", 12, 4, 2, 1, 1, {true}, {}, fullPicker, 0x100, 460, -1}),
    [](const ::testing::TestParamInfo<FailureRow>& info)
    {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in parameter names, so spaces
        // must go. Row names must also stay unique.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(SubTestsTest, MovesThatTheLibraryRefuses)
{
    // Someone changes the library by hand after the inventory: the library then refuses the
    // first move (source empty or destination full) and the sub-test reports it.
    struct Row
    {
        const char* name;
        int testId;
        bool emptySource; // else fill the destination
        int error;
    } rows[] = {{"s2s source empty", 9, true, 442},
                {"s2s destination full", 9, false, 442},
                {"s2d source empty", 10, true, 449},
                {"s2d destination full", 10, false, 449},
                {"s2ie destination full", 11, false, 442}};
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        driveDevices.clear();
        build(6, 2, 2, 1);
        bool done = false;
        attach(std::make_shared<Probe>(
            library,
            [&](const Command& c)
            {
                // The change is made once, just before the first try reaches the library. The
                // retries then meet the same altered state, so all four tries fail.
                if (c.opcode() == 0xA5 && !done)
                {
                    done = true;
                    // Takes the address from the command itself, because the test cannot know
                    // beforehand which elements the sub-test picks: bytes 4 and 5 name the source,
                    // 6 and 7 the destination.
                    int at = static_cast<int>(getBe(c.cdb, row.emptySource ? 4 : 6, 2));
                    library->setTag(at, row.emptySource ? "" : "INTRUDER");
                }
            }));
        Outcome o = run(row.testId);
        EXPECT_EQ(2, o.status) << row.name;
        EXPECT_EQ(row.error, o.error) << row.name;
        EXPECT_EQ(4u, count(0xA5)) << row.name << ": four tries of the first move";
        EXPECT_FALSE(library->reserved()) << row.name;
        EXPECT_EQ(1u, count(0x17)) << row.name << ": released once";
    }
}

TEST_F(SubTestsTest, SlotToDrivePutsEveryCartridgeBack)
{
    // Starts with an empty first drive and a loaded second one, so cartridges have to move both
    // out of slots and out of a drive.
    build(8, 4, 1, 2, {false, true});
    attachWithProbe();
    auto before = placement();
    Outcome o = run(10);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(100, o.percent);
    // R = 4 full slots + 1 full drive.
    EXPECT_EQ(10u, count(0xA5));
    EXPECT_EQ(before, placement());
    for (const LoggedCommand& c : libraryCommands(0xA5))
    {
        int from = static_cast<int>(getBe(c.cdb, 4, 2));
        int to = static_cast<int>(getBe(c.cdb, 6, 2));
        // Drive elements lie in 0x100 to 0x1FF here. The comparison is an exclusive or: a move
        // between two drives fails it just like one that touches no drive.
        EXPECT_TRUE((from >= 0x100 && from < 0x200) != (to >= 0x100 && to < 0x200))
            << "every move has a drive at one end";
    }
    EXPECT_TRUE(
        std::all_of(reservedAtMove.begin(), reservedAtMove.end(), [](bool r) { return r; }));
    EXPECT_FALSE(library->reserved());
    // A drive gave its cartridge only after it was unloaded on its own node.
    EXPECT_GE(driveDevices[0]->unloads() + driveDevices[1]->unloads(), 1);
}

TEST_F(SubTestsTest, SlotToDriveWrapsAroundToTheFullDrive)
{
    // No cartridge in any slot: only the first drive's cartridge can move, whichever drive
    // the random choice starts from.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        driveDevices.clear();
        build(4, 0, 1, 3, {true, false, false});
        attach();
        auto before = placement();
        Outcome o = run(10);
        EXPECT_EQ(0, o.status) << attempt;
        EXPECT_EQ(2u, count(0xA5));
        EXPECT_EQ(before, placement());
        // The high byte tells the kinds apart: 0x01 for a drive such as 0x100, 0x10 for a slot
        // such as 0x1000 and 0x00 for a mailbox such as 0x10.
        EXPECT_EQ(0x01, getBe(libraryCommands(0xA5)[0].cdb, 4, 2) >> 8) << "from the drive";
    }
}

TEST_F(SubTestsTest, SlotToMailboxAlternatesDirections)
{
    build(6, 2, 3, 1);
    library->setTag(0x10, "MAIL0");
    attachWithProbe();
    auto before = placement();
    Outcome o = run(11);
    EXPECT_EQ(0, o.status);
    EXPECT_EQ(100, o.percent);
    std::vector<LoggedCommand> moves = libraryCommands(0xA5);
    ASSERT_EQ(6u, moves.size()); // R = 2 full slots + 1 full mailbox
    bool firstToMailbox = getBe(moves[0].cdb, 6, 2) < 0x100;
    EXPECT_TRUE(firstToMailbox) << "the first iteration goes from a slot to a mailbox";
    // Index 2 is the first move of the second iteration; index 1 is the return move of the first.
    // Mailbox addresses lie below 0x100.
    bool secondToMailbox = getBe(moves[2].cdb, 6, 2) < 0x100;
    EXPECT_FALSE(secondToMailbox) << "the second comes from a mailbox";
    EXPECT_EQ(before, placement());
    EXPECT_EQ(3u, count(0x17));
}

TEST_F(SubTestsTest, NoReservationForJClasses)
{
    for (const char* product : {"Rondel j460", "Rondel j9300"})
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>(product);
        driveDevices.clear();
        build(6, 2, 2, 2, {true, false});
        attach();
        for (int testId : {9, 10, 11})
        {
            Outcome o = run(testId);
            EXPECT_EQ(0, o.status) << product << " " << testId << ": " << o.error;
        }
        EXPECT_EQ(0, run(12, 0x100).status);
        // Covers the 6-byte and the 10-byte forms of reserve and release. The counts are unsigned,
        // so a sum of zero means that none of the four was sent.
        EXPECT_EQ(0u, count(0x16) + count(0x17) + count(0x56) + count(0x57)) << product;
        EXPECT_EQ(0u, count(0x07)) << product << ": no INITIALIZE ELEMENT STATUS";
    }
}

// The recorded source element is preferred when it is free. Without one, the last empty slot is
// taken: 0x1003 of four. In the final row the recorded slot 0x1001 is full, as is the other slot,
// and mailbox 0x10 holds a cartridge, so the choice falls on mailbox 0x11.
TEST_F(SubTestsTest, EjectDestinations)
{
    struct Row
    {
        const char* name;
        int slots;
        int fullSlots;
        int mailboxes;
        int source; // the drive's recorded source element, -1 none
        std::vector<std::string> mailboxTags;
        int destination;
    } rows[] = {
        {"back to its mailbox", 4, 1, 2, 0x11, {}, 0x11},
        {"to its slot", 4, 1, 2, 0x1002, {}, 0x1002},
        {"last empty slot", 4, 1, 2, -1, {}, 0x1003},
        {"first empty mailbox when slots are full", 2, 2, 3, 0x1001, {"X"}, 0x11},
    };
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        driveDevices.clear();
        // Built without drives, because the drive is added by hand below with a chosen source
        // element.
        build(row.slots, row.fullSlots, row.mailboxes, 0);
        for (size_t i = 0; i < row.mailboxTags.size(); ++i)
        {
            library->setTag(0x10 + static_cast<int>(i), row.mailboxTags[i]);
        }
        Element d;
        d.kind = ElementKind::Drive;
        d.address = 0x100;
        d.target = 5;
        d.tag = "EJECTME";
        d.source = row.source;
        library->addElement(d);
        auto drive = std::make_shared<SimLibraryDrive>();
        // The drive starts out refusing removal, so the sub-test has to allow it (0x1E) before the
        // unload (0x1B); the expected order below depends on this.
        drive->setPreventRemoval(true);
        library->linkDrive(0x100, drive);
        bus().addGeneric(5, {HOST, CHANNEL, 5, 0}, 0x01, drive);
        attach();
        deviceNumber();
        bus().clearCommands();
        Outcome o = run(12, 0x100);
        EXPECT_EQ(0, o.status) << row.name;
        EXPECT_EQ(100, o.percent) << row.name;
        EXPECT_EQ("EJECTME", library->element(row.destination).tag) << row.name;
        EXPECT_FALSE(library->element(0x100).full()) << row.name;
        std::vector<int> toDrive;
        for (const LoggedCommand& c : bus().commandsTo("/dev/sg5"))
        {
            toDrive.push_back(c.opcode());
        }
        EXPECT_EQ((std::vector<int>{0x1E, 0x1B}), toDrive) << row.name;
        EXPECT_FALSE(library->reserved());
    }
}

// An element is matched to a tape node by its target number, and only when that id is marked
// valid, the node is on the library's host and its type is 0x01, tape. The last three rows break
// one condition each and expect that nothing is sent to the node at target 5.
TEST_F(SubTestsTest, DriveElementsAreTiedOnlyToTheirTapeDevice)
{
    struct Row
    {
        const char* name;
        bool idValid;
        uint8_t nodeType;
        int nodeHost;
        bool tied;
    } rows[] = {
        {"valid id, tape device", true, 0x01, HOST, true},
        {"id not valid", false, 0x01, HOST, false},
        {"a disk at that target", true, 0x00, HOST, false},
        {"another host", true, 0x01, HOST + 1, false},
    };
    for (const Row& row : rows)
    {
        bus().reset();
        InitVornDiagDLL();
        library = std::make_shared<SimLibrary>();
        build(4, 1, 1, 0);
        Element d;
        d.kind = ElementKind::Drive;
        d.address = 0x100;
        d.target = 5;
        d.idValid = row.idValid;
        d.tag = "EJECTME";
        library->addElement(d);
        auto drive = std::make_shared<SimLibraryDrive>();
        library->linkDrive(0x100, drive);
        // Wraps the drive so that it presents itself with the row's type, keeping the device in
        // agreement with the type given to the node.
        auto typed = std::make_shared<Typed>(drive, row.nodeType);
        bus().addGeneric(5, {row.nodeHost, CHANNEL, 5, 0}, row.nodeType, typed);
        attach();
        deviceNumber();
        bus().clearCommands();
        Outcome o = run(12, 0x100);
        bool sent = !bus().commandsTo("/dev/sg5").empty();
        EXPECT_EQ(row.tied, sent) << row.name;
        // Without the unload the library cannot take the threaded cartridge.
        EXPECT_EQ(row.tied ? 400 : 456, o.error) << row.name;
    }
}

} // namespace
} // namespace changertest
