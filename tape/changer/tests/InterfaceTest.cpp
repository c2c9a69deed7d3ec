// The exported calls: handles, parameters, refusals, unknown handles, cancel and cleanup.
#include "ChangerWorld.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace changertest
{
namespace
{

// Adds a gate to the simulated library. A test starts a sub-test, waits for entered, acts while
// the request is outstanding, then sets released. A test that holds the inventory has to release
// it, or the sub-test's thread keeps looping.
class InterfaceTest : public ChangerWorld
{
protected:
    // Holds every READ ELEMENT STATUS until released, so a sub-test stays running.
    void holdInventory()
    {
        attach(std::make_shared<Probe>(library,
                                       [this](const Command& c)
                                       {
                                           // Other opcodes pass at once, so a held sub-test stops
                                           // exactly at its READ ELEMENT STATUS.
                                           if (c.opcode() == 0xB8)
                                           {
                                               // Set before the loop, so a test that sees it knows
                                               // the request is under way and has not been
                                               // answered.
                                               entered = true;
                                               while (!released)
                                               {
                                                   std::this_thread::sleep_for(
                                                       std::chrono::milliseconds(1));
                                               }
                                           }
                                       }));
    }
    // Both flags are atomic because the sub-test's thread and the test's thread share them without
    // a lock. Neither is reset, so once released, later inventories in the same test run through.
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

TEST_F(InterfaceTest, GetDllVersionWritesEightBytesWithoutNul)
{
    char out[16];
    // The 0xFF fill makes a write past the eighth byte visible, a terminating NUL included.
    std::memset(out, 0xFF, sizeof out);
    GetDllVersion(out);
    EXPECT_EQ(0, std::memcmp(out, "00050003", 8));
    for (int i = 8; i < 16; ++i)
    {
        // The cast keeps the comparison right where char is signed: out[i] is then -1, not 255.
        EXPECT_EQ(static_cast<char>(0xFF), out[i]) << "byte " << i;
    }
    EXPECT_STREQ("0005", verMajor);
    EXPECT_STREQ("0003", verMinor);
}

TEST_F(InterfaceTest, UnknownHandles)
{
    for (int handle : {0, -1, 1, 99})
    {
        // Starts at a value no call returns here, which proves that an unknown handle overwrites
        // it with 0.
        int percent = 55;
        EXPECT_EQ(3, GetSubTestStatus(handle, &percent)) << handle;
        EXPECT_EQ(0, percent) << handle;
        EXPECT_EQ(403, GetSubtestError(handle)) << handle;
        EXPECT_EQ(3, CancelSubTest(&handle)) << handle;
    }
    EXPECT_EQ(3, CancelSubTest(nullptr));
    EXPECT_EQ(3, GetSubTestStatus(1, nullptr));
}

TEST_F(InterfaceTest, KeysCountFromOneAndUnknownTestIdsUseOneUp)
{
    build(4, 1);
    attach();
    int device = deviceNumber();
    ASSERT_EQ(1, device);
    struct Row
    {
        // Start results: 1 is started, 2 is an unknown test id. The first row takes key 1, the
        // four unknown ids use up 2 to 5 while handing back handle 0, and so the next real start
        // gets 6.
        int testId;
        int result;
        int handle;
    } rows[] = {{1, 1, 1}, {0, 2, 0}, {4, 2, 0}, {13, 2, 0}, {-1, 2, 0}, {3, 1, 6}, {8, 1, 7}};
    for (const Row& row : rows)
    {
        // A value that is no key shows that a refused start writes 0 instead of leaving the
        // variable alone.
        int handle = -5;
        int parameter = 0;
        EXPECT_EQ(row.result, StartSubTest(row.testId, device, &parameter, &handle)) << row.testId;
        EXPECT_EQ(row.handle, handle) << row.testId;
        if (handle > 0)
        {
            // Each sub-test has to end before the next row, because a device that is still busy
            // refuses a second start.
            EXPECT_EQ(0, waitFor(handle).status) << row.testId;
        }
    }
    // Records stay answerable after they finished.
    int percent = 0;
    EXPECT_EQ(0, GetSubTestStatus(1, &percent));
    EXPECT_EQ(100, percent);
    EXPECT_EQ(400, GetSubtestError(1));
    ASSERT_EQ(1, InitVornDiagDLL());
    EXPECT_EQ(3, GetSubTestStatus(1, &percent)) << "records are gone after Init";
    int handle = 0;
    int parameter = 0;
    ASSERT_EQ(1, StartSubTest(1, deviceNumber(), &parameter, &handle));
    EXPECT_EQ(1, handle) << "Init starts the keys again";
    waitFor(handle);
}

TEST_F(InterfaceTest, ParameterIsKeptUpTo25000)
{
    build(4, 1);
    attach();
    int device = deviceNumber();
    struct Row
    {
        // When null is set the call gets no parameter pointer at all, and the record keeps 0.
        // 25000 is the last value kept; 25001, -1 and 1 << 30 are stored as 0 without refusing the
        // start.
        bool null;
        int value;
        int kept;
    } rows[] = {{false, 0, 0},  {false, 7, 7}, {false, 25000, 25000}, {false, 25001, 0},
                {false, -1, 0}, {true, 0, 0},  {false, 1 << 30, 0}};
    for (const Row& row : rows)
    {
        int value = row.value;
        int handle = 0;
        // The inventory sub-test of a device id that does not exist keeps the record simple.
        ASSERT_EQ(1, StartSubTest(8, device + 100, row.null ? nullptr : &value, &handle));
        EXPECT_EQ(404, waitFor(handle).error);
        // The pointer leads into the shared list of records, so the lookup and the read of its
        // field happen under the same lock.
        pthread_mutex_lock(&gcsMainCriticalSection);
        const KELDTest_struct* t = FindTestByHandle(handle);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(row.kept, t->parameter) << row.value;
        pthread_mutex_unlock(&gcsMainCriticalSection);
    }
}

TEST_F(InterfaceTest, SecondStartOnABusyDeviceIsRefused)
{
    build(4, 1);
    holdInventory();
    int device = deviceNumber();
    int first = 0;
    int parameter = 0;
    ASSERT_EQ(1, StartSubTest(8, device, &parameter, &first));
    // Without this wait the checks below could run before the sub-test has sent its request.
    ASSERT_TRUE(TestSupport::eventually([&] { return entered.load(); }));
    int second = -1;
    // 0 means busy, as opposed to 2 for an unknown test id, and the handle is set to 0 as well.
    EXPECT_EQ(0, StartSubTest(9, device, &parameter, &second));
    EXPECT_EQ(0, second);
    // Status and cancel answer while the inventory's request is outstanding.
    int percent = -1;
    EXPECT_EQ(1, GetSubTestStatus(first, &percent));
    EXPECT_EQ(0, percent);
    EXPECT_EQ(400, GetSubtestError(first));
    EXPECT_EQ(0, InitVornDiagDLL()) << "Init refuses while a sub-test runs";
    // The gate has to open before waitFor, since the sub-test cannot finish while its request is
    // held.
    released = true;
    EXPECT_EQ(0, waitFor(first).status);
    int third = 0;
    EXPECT_EQ(1, StartSubTest(1, device, &parameter, &third));
    EXPECT_EQ(2, third) << "the refused call used no key";
    waitFor(third);
}

TEST_F(InterfaceTest, CancelEndsAMovementWith402)
{
    build(12, 8);
    holdInventory();
    int device = deviceNumber();
    int handle = 0;
    int parameter = 0;
    ASSERT_EQ(1, StartSubTest(9, device, &parameter, &handle));
    ASSERT_TRUE(TestSupport::eventually([&] { return entered.load(); }));
    // 4 is the answer for a sub-test that is still running; an unknown handle gives 3. The order
    // matters: the cancel is recorded while the inventory is held, so the sub-test meets it after
    // the inventory and before it moves anything.
    EXPECT_EQ(4, CancelSubTest(&handle));
    released = true;
    Outcome o = waitFor(handle);
    EXPECT_EQ(2, o.status);
    EXPECT_EQ(402, o.error);
    EXPECT_TRUE(libraryCommands(0xA5).empty()) << "cancelled before the first move";
}

TEST_F(InterfaceTest, CleanupStopsRunningSubTestsAndFreesEverything)
{
    build(12, 8);
    holdInventory();
    int device = deviceNumber();
    int handle = 0;
    int parameter = 0;
    ASSERT_EQ(1, StartSubTest(10, device, &parameter, &handle));
    ASSERT_TRUE(TestSupport::eventually([&] { return entered.load(); }));
    // Cleanup blocks the test's own thread until the sub-test ends, so another thread has to open
    // the gate.
    std::thread releaser(
        [&]
        {
            // Cleanup has cleared the continue flag by the time its first walk slept.
            TestSupport::eventually([&] { return !bus().sleeps().empty(); });
            released = true;
        });
    EXPECT_EQ(1, CleanupVornDiagDLL());
    // Joined before the checks, and because the thread's lambda refers to this fixture.
    releaser.join();
    EXPECT_EQ(nullptr, gpKELDFirst);
    EXPECT_EQ(nullptr, gpKELDDevFirst);
    EXPECT_EQ(0, bus().openDescriptors());
    EXPECT_TRUE(libraryCommands(0xA5).empty());
    int percent = 0;
    // Cleanup discarded the record, so a handle that was good before is now unknown.
    EXPECT_EQ(3, GetSubTestStatus(handle, &percent));
}

TEST_F(InterfaceTest, CleanupWaitIsBounded)
{
    build(12, 8);
    holdInventory();
    int device = deviceNumber();
    int handle = 0;
    int parameter = 0;
    ASSERT_EQ(1, StartSubTest(9, device, &parameter, &handle));
    ASSERT_TRUE(TestSupport::eventually([&] { return entered.load(); }));
    // The sub-test hangs in a request: Cleanup gives up after its bounded wait.
    EXPECT_EQ(1, CleanupVornDiagDLL());
    // The gate stays shut, so every walk finds the sub-test running and sleeps once; the count of
    // sleeps is therefore the full limit.
    EXPECT_EQ(static_cast<size_t>(changer::CLEANUP_WALKS), bus().sleeps().size());
    EXPECT_EQ(nullptr, gpKELDFirst);
    EXPECT_EQ(nullptr, gpKELDDevFirst);
    int percent = 0;
    EXPECT_EQ(3, GetSubTestStatus(handle, &percent));
    EXPECT_EQ(0, InitVornDiagDLL()) << "the abandoned sub-test still runs";
    released = true;
    // Once it has ended, Init takes up again and frees what was set aside.
    EXPECT_TRUE(TestSupport::eventually([] { return InitVornDiagDLL() == 1; }));
    EXPECT_EQ(0, bus().openDescriptors());
}

TEST_F(InterfaceTest, CleanupWithNothingRunningSleepsOnce)
{
    EXPECT_EQ(1, CleanupVornDiagDLL());
    // One 100 ms pause is made even when the list is empty. The bus records the sleeps, so the
    // test can count them.
    ASSERT_EQ(1u, bus().sleeps().size());
    EXPECT_EQ(std::chrono::milliseconds(100), bus().sleeps()[0]);
}

TEST_F(InterfaceTest, NullArgumentsAreRefused)
{
    EXPECT_EQ(0, GetUniqueDeviceNum(nullptr));
    EXPECT_EQ(0, GetDeviceScsiAddress(1, nullptr));
    GetDllVersion(nullptr);
    build(4, 1);
    attach();
    int parameter = 0;
    EXPECT_EQ(1, StartSubTest(1, deviceNumber(), &parameter, nullptr));
    // With no handle returned, the test relies on the first start having key 1. Polling ends when
    // the sub-test has an error other than 400 or has finished with status 0; the null percent
    // pointer must be accepted on the way.
    EXPECT_TRUE(TestSupport::eventually(
        [] { return GetSubtestError(1) != 400 || GetSubTestStatus(1, nullptr) == 0; }));
}

} // namespace
} // namespace changertest
