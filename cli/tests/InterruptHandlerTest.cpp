/*
 * Sends real SIGINTs to the test process and checks how InterruptHandler hands them to a work
 * function on a thread of its own. recordWork runs on that thread and notes each signal in a
 * Record, which it reaches through s_record because the work is a plain function pointer without
 * context. The tests wait on the record's condition variable, and holdWork lets them keep the work
 * unfinished. Signal actions belong to the process and masks to the thread, so the fixture resets
 * both after each test.
 */
#include "InterruptHandler.h"

#include "CliException.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using VornDiags::BriskCli::CliException;
using VornDiags::BriskCli::InterruptHandler;

namespace
{

// What the interrupt thread was given, and on which thread.
struct Record
{
    // Held for the fields below once the interrupt thread may be running.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> signals;
    std::vector<std::thread::id> threads;
    bool holdWork = false; // the work waits until released
    bool workStarted = false;
    bool workDone = false;
};
Record* s_record = nullptr;

void recordWork(int signalNumber)
{
    std::unique_lock<std::mutex> lock(s_record->mutex);
    s_record->signals.push_back(signalNumber);
    s_record->threads.push_back(std::this_thread::get_id());
    s_record->workStarted = true;
    s_record->changed.notify_all();
    // Waiting releases the mutex, so a test can read the record and clear holdWork while the work
    // is still in hand.
    s_record->changed.wait(lock, [] { return !s_record->holdWork; });
    s_record->workDone = true;
    s_record->changed.notify_all();
}

class InterruptHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_record = &m_record;
        // Sets a known starting action, which install() is expected to return as the previous one.
        signal(SIGINT, SIG_DFL);
        InterruptHandler::setWork(&recordWork);
    }
    void TearDown() override
    {
        // Stopped before s_record is cleared, because recordWork follows that pointer.
        m_handler.stop();
        InterruptHandler::setWork(nullptr);
        s_record = nullptr;
        sigset_t interrupt;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        // Unblocked before the default action is restored: a SIGINT still pending is delivered
        // here, where after stop() it is ignored, while under SIG_DFL it would end the process.
        pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
        signal(SIGINT, SIG_DFL);
    }

    // Waits, with a generous bound, until the work has seen count interrupts.
    bool waitForSignals(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_record.mutex);
        return m_record.changed.wait_for(lock, std::chrono::seconds(30),
                                         [&] { return m_record.signals.size() >= count; });
    }

    Record m_record;
    InterruptHandler m_handler;
};

} // namespace

TEST_F(InterruptHandlerTest, EveryInterruptReachesTheInterruptThreadInOrder)
{
    EXPECT_EQ(SIG_DFL, m_handler.install());
    for (size_t n = 1; n <= 3; ++n)
    {
        // Sent one at a time, since standard signals do not queue: a second SIGINT raised while
        // one is pending would merge with it and the count would fall short.
        ASSERT_EQ(0, kill(getpid(), SIGINT));
        ASSERT_TRUE(waitForSignals(n)) << "interrupt " << n << " was not handled";
    }
    std::lock_guard<std::mutex> lock(m_record.mutex);
    EXPECT_EQ((std::vector<int>{SIGINT, SIGINT, SIGINT}), m_record.signals);
    for (const std::thread::id& id : m_record.threads)
    {
        EXPECT_NE(std::this_thread::get_id(), id);
        EXPECT_EQ(m_record.threads.front(), id);
    }
}

TEST_F(InterruptHandlerTest, ThreadsStartedAfterInstallLeaveTheInterruptAlone)
{
    m_handler.install();
    sigset_t mask;
    // With a null set the call changes nothing and just reports the mask, which a new thread
    // inherits from the thread that creates it.
    std::thread([&mask] { pthread_sigmask(SIG_BLOCK, nullptr, &mask); }).join();
    EXPECT_EQ(1, sigismember(&mask, SIGINT));
}

TEST_F(InterruptHandlerTest, AfterStopAnInterruptIsIgnored)
{
    m_handler.install();
    ASSERT_EQ(0, kill(getpid(), SIGINT));
    ASSERT_TRUE(waitForSignals(1));
    m_handler.stop();
    // A second stop must do no harm; TearDown calls it once more.
    m_handler.stop();
    // Still running: the interrupt neither ends the process nor reaches the work.
    ASSERT_EQ(0, kill(getpid(), SIGINT));
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // Lets a SIGINT that is blocked and pending be delivered now, before the count is checked.
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
    std::lock_guard<std::mutex> lock(m_record.mutex);
    EXPECT_EQ(1u, m_record.signals.size());
}

TEST_F(InterruptHandlerTest, WaitUntilIdleWaitsForTheInterruptInHand)
{
    m_record.holdWork = true;
    m_handler.install();
    ASSERT_EQ(0, kill(getpid(), SIGINT));
    ASSERT_TRUE(waitForSignals(1));

    std::atomic<bool> waiting{false};
    std::atomic<bool> idle{false};
    bool doneWhenIdle = false;
    std::thread waiter(
        [&]
        {
            waiting = true;
            InterruptHandler::waitUntilIdle();
            std::lock_guard<std::mutex> lock(m_record.mutex);
            // Read under the lock after the wait has returned, so it is true only if the work had
            // finished by then; join() makes it visible to the test.
            doneWhenIdle = m_record.workDone;
            idle = true;
        });
    while (!waiting.load())
        std::this_thread::yield();
    // Gives a waiter that does not wait the chance to return early.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    {
        std::lock_guard<std::mutex> lock(m_record.mutex);
        EXPECT_FALSE(idle.load());
        m_record.holdWork = false;
        m_record.changed.notify_all();
    }
    waiter.join();
    EXPECT_TRUE(doneWhenIdle);
}

TEST_F(InterruptHandlerTest, InstallingTwiceIsRefused)
{
    m_handler.install();
    EXPECT_THROW(m_handler.install(), CliException);
}

TEST(InterruptWork, OnlyTheInterruptSignalsPrintTheAbortMessage)
{
    testing::internal::CaptureStdout();
    // Called directly on the test's thread, with no signal sent and no handler installed.
    InterruptHandler::handleInterrupt(SIGUSR1);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    // No job is registered: the message alone.
    for (const int number : {SIGINT, SIGTERM})
    {
        testing::internal::CaptureStdout();
        InterruptHandler::handleInterrupt(number);
        EXPECT_EQ("Aborting. Please wait...\n", testing::internal::GetCapturedStdout()) << number;
    }
}
