// Drive generation, the maker's-drive check, the durations and wait4Ready's branches.
#include "TapeMachine.h"

#include <cstring>

namespace
{

using TapeSim::bus;
using TapeTest::vornDrive;

// Runs the drive checks against simulated drives and compares their results, the commands they
// sent and their log lines.
class DriveChecksTest : public TapeTest::TapeMachineTest
{
protected:
    // Opens a target on a drive with this identity at /dev/sg0.
    std::shared_ptr<TapeSim::LtoDrive> open(const TapeSim::LtoDrive::Identity& id, ScsiTarget& t)
    {
        // The loops below open one drive after another at the same address, so each call starts
        // from a reset bus.
        bus().reset();
        bus().setTimeScale(0);
        auto drive = addDrive(0, {0, 0, 1, 0}, id);
        EXPECT_EQ(t.openDevice(0, 0, 0, 0, "/dev/sg0"), CMD_OK);
        // Drops what was recorded while opening, so the command lists compared later hold only
        // what the function under test sent.
        bus().clearCommands();
        return drive;
    }
};

// X-TD2-HH3 carries both marks and shows that generation 3 wins over 2. ULTRIUM-TD4 shows that a
// name with neither mark counts as generation 1.
TEST_F(DriveChecksTest, GenerationFromTheModelName)
{
    struct Case
    {
        const char* model;
        int generation;
    } cases[] = {{"ULTRIUM-TD3", 3}, {"ULTRIUM-HH3", 3}, {"ULTRIUM-TD2", 2}, {"ULTRIUM-HH2", 2},
                 {"3580-TD", 1},     {"ULTRIUM-TD1", 1}, {"X-TD2-HH3", 3},   {"ULTRIUM-TD4", 1}};
    for (const Case& c : cases)
    {
        ScsiTarget t;
        t.setModelName(c.model);
        EXPECT_EQ(getGenerationOfDrive(&t), c.generation) << c.model;
    }
    EXPECT_TRUE(logHas("MAIN0000D getGenerationOfDrive: 3"));
}

TEST_F(DriveChecksTest, TheMakersDrives)
{
    struct Case
    {
        const char* what;
        std::string product;
        std::uint8_t byte41;
        std::string pageMark;
        int markOffset;      // in a 14-byte buffer 3, -1: none
        bool descriptorZero; // buffer 3 of length 0
        bool accepted;
        // 12h is INQUIRY and 3Ch READ BUFFER. The buffer is read in two steps, descriptor and then
        // data, so a descriptor of length 0 ends the check after one 3Ch. A mark found by INQUIRY
        // makes both unnecessary.
        std::vector<std::uint8_t> ops; // the commands it took
    } cases[] = {
        {"gen 3 by byte 41", "ULTRIUM-TD3", VORN_GENERATION3_MARK, "", -1, false, true, {0x12}},
        {"gen 3 other byte 41", "ULTRIUM-TD3", 0x11, "", -1, false, false, {0x12, 0x3C, 0x3C}},
        {"gen 2 by page DC", "ULTRIUM-TD2", 0, VORN_MAKER_MARK, -1, false, true, {0x12}},
        {"gen 2 other page DC, buffer decides",
         "ULTRIUM-HH2",
         0,
         "ABCD",
         3,
         false,
         true,
         {0x12, 0x3C, 0x3C}},
        {"mark at offset 4 of 14 bytes", "ULTRIUM-TD1", 0, "", 4, false, false, {0x12, 0x3C, 0x3C}},
        {"buffer length 0", "ULTRIUM-TD1", 0, "", -1, true, false, {0x12, 0x3C}},
    };
    for (const Case& c : cases)
    {
        auto id = vornDrive("S", c.product);
        id.byte41 = c.byte41;
        id.makerMark = c.pageMark;
        ScsiTarget t;
        auto drive = open(id, t);
        TapeSim::Bytes buffer(c.descriptorZero ? 0 : 14, 0);
        // Offset 3 puts the mark in bytes 3 to 6 and is accepted, while offset 4 is refused: in a
        // buffer of 14 bytes the place must match exactly.
        if (c.markOffset >= 0)
            std::memcpy(buffer.data() + c.markOffset, "VORN", 4);
        drive->setBuffer(3, {buffer, true});
        EXPECT_EQ(isVornDrive(&t), c.accepted) << c.what;
        EXPECT_EQ(opcodesTo("/dev/sg0"), c.ops) << c.what;
        t.closeDevice();
    }
    EXPECT_TRUE(logHas("MAIN0000D Unsupported OEM specific byte41 11"));
    EXPECT_TRUE(logHas("MAIN0000D Buff descriptor Check fails"));
    EXPECT_TRUE(logHas("MAIN0000D BufferLength 14"));
}

// Page DCh is missing here, so the mark in the buffer has to decide. In this buffer of 32 bytes it
// is at offset 20, not at 3 as in the one of 14.
TEST_F(DriveChecksTest, AFailingPageDcFallsBackToTheBuffer)
{
    auto id = vornDrive("S", "ULTRIUM-TD2");
    id.pageDC = false;
    ScsiTarget t;
    auto drive = open(id, t);
    TapeSim::Bytes buffer(32, 0);
    std::memcpy(buffer.data() + 20, "VORN", 4);
    drive->setBuffer(3, {buffer, true});
    EXPECT_TRUE(isVornDrive(&t));
    bool logged = false;
    // Both parts must occur in the same message; the text between them is left open.
    for (const auto& m : logMessages())
        logged = logged || (m.find("isVornDrive:") != std::string::npos &&
                            m.find(":VornDiag - Page 0xDC not supported") != std::string::npos);
    EXPECT_TRUE(logged);
    t.closeDevice();
}

// The drives are added in the order of their generations, so device number g + 1 is also the
// generation, and each row holds one value per generation.
TEST_F(DriveChecksTest, DurationsByGeneration)
{
    addHost(0);
    addDrive(0, {0, 0, 1, 0}, vornDrive("G1", "ULTRIUM-TD1"));
    addDrive(1, {0, 0, 2, 0}, vornDrive("G2", "ULTRIUM-TD2"));
    addDrive(2, {0, 0, 3, 0}, vornDrive("G3", "ULTRIUM-TD3"));
    TapeCheck::InitVornDiagDLL();
    // Stops the test here, as the device numbers below mean nothing unless all three drives are
    // listed.
    ASSERT_EQ(listOfDevices.size(), 3u);
    struct Case
    {
        int key;
        float values[3];
    } cases[] = {{1, {0.5f, 0.5f, 0.5f}}, {3, {20, 15, 15}},
                 {4, {18.19f, 10, 10}},   {6, {0.0041666f, 0.00178f, 0.00267f}},
                 {7, {30, 5, 5}},         {0x1000, {8, 8, 16}},
                 {0x1001, {15, 35, 80}},  {0x1002, {609, 609, 680}},
                 {0x1004, {6, 8, 8}},     {0x1005, {384, 512, 704}},
                 {0, {0, 0, 0}},          {8, {0, 0, 0}},
                 {0x1003, {0, 0, 0}}};
    for (const Case& c : cases)
    {
        for (int g = 0; g < 3; ++g)
        {
            // The comparison is exact. 18.19f widened to double is not the double 18.19, so the
            // function has to return a widened float as well.
            EXPECT_EQ(getTestDuration(g + 1, c.key), static_cast<double>(c.values[g]))
                << c.key << " gen " << g + 1;
        }
    }
    // Only three drives are listed, so device 4 has no generation and its duration is 0.
    EXPECT_EQ(getTestDuration(4, 1), 0.0);
    EXPECT_TRUE(logHas("MAIN0003D Drive Generation is 3"));
}

// The cases fall into three groups: sense data that make wait4Ready sleep a second between tries,
// those that end it after one try, and those it retries without a sleep. It gives up after 150
// tries.
TEST_F(DriveChecksTest, WaitForReadyBranches)
{
    struct Case
    {
        const char* what;
        std::uint8_t key, asc, ascq;
        int tries;  // TEST UNIT READYs sent
        int sleeps; // one-second sleeps
    } cases[] = {
        {"becoming ready", 2, 0x04, 0x01, 150, 150},
        {"load in progress", 2, 0x04, 0x00, 150, 150},
        {"not self-configured", 2, 0x3E, 0x00, 150, 150},
        {"initializing command required", 2, 0x04, 0x02, 1, 0},
        {"medium not present", 2, 0x3A, 0x00, 1, 0},
        {"unit attention", 6, 0x29, 0x00, 150, 0},
        {"other not ready", 2, 0x04, 0x03, 150, 0},
    };
    for (const Case& c : cases)
    {
        ScsiTarget t;
        open(vornDrive("S"), t);
        TapeSim::Fault f;
        f.opcode = 0x00;
        // The fault has to last for all 150 tries, so it is not limited to a number of uses.
        f.times = -1;
        f.sense = TapeSim::fixedSense(c.key, c.asc, c.ascq);
        bus().addFault(f);
        // Without the flag wait4Ready would return as cancelled before sending anything, as the
        // end of this test shows.
        setContinueFlag(3, true);
        // WAIT_DONE does not mean that the drive is ready: it is also the result when the tries
        // run out or the medium is missing.
        EXPECT_EQ(wait4Ready(3, &t), WAIT_DONE) << c.what;
        EXPECT_EQ(static_cast<int>(bus().commands().size()), c.tries) << c.what;
        EXPECT_EQ(static_cast<int>(bus().sleeps().size()), c.sleeps) << c.what;
        t.closeDevice();
    }
    ScsiTarget t;
    open(vornDrive("S"), t);
    // A lowered flag is noticed before the first TEST UNIT READY, so the command list stays empty
    // even though the drive is ready.
    setContinueFlag(3, false);
    EXPECT_EQ(wait4Ready(3, &t), WAIT_CANCELLED);
    EXPECT_TRUE(bus().commands().empty());
    setContinueFlag(3, true);
    EXPECT_EQ(wait4Ready(3, &t), WAIT_DONE);
    EXPECT_EQ(bus().commands().size(), 1u); // a ready drive: one try
    t.closeDevice();
}

} // namespace
