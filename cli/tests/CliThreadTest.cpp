/*
 * Checks that a thread object runs its run() on a new thread, can be joined repeatedly or without
 * a start, and turns a failed creation into an exception. A replaceable creation function
 * simulates the failures.
 */
#include "CliThread.h"
#include "CliException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using VornDiags::BriskCli::CliException;
using VornDiags::BriskCli::CliThread;

namespace
{

// Written by the new thread and read by the test, hence the atomics. run() does not return until
// release is set, so join() must come after that.
struct Shared
{
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    std::atomic<pthread_t> runner{};
};

// Keeps no state of its own: everything travels through the argument.
class CountingThread : public CliThread
{
public:
    void run(void* argument) override
    {
        Shared* shared = static_cast<Shared*>(argument);
        shared->runner = pthread_self();
        while (!shared->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++shared->runs;
    }
};

// The replacement is a plain function without context, so the code to return reaches it through
// this static.
int s_lastCode = 0;
int failingCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return s_lastCode;
}

// Resets the creation function in its destructor, so later tests are not affected however the test
// is left.
class RestoreCreate
{
public:
    ~RestoreCreate() { CliThread::setCreateFunction(nullptr); }
};

} // namespace

TEST(CliThread, RunsOnItsOwnThreadWithTheArgumentAndJoins)
{
    Shared shared;
    CountingThread thread;
    thread.start(&shared);
    shared.release = true;
    thread.join();
    EXPECT_EQ(1, shared.runs.load());
    EXPECT_FALSE(pthread_equal(pthread_self(), shared.runner.load()));
    EXPECT_TRUE(pthread_equal(*thread.getHandle(), shared.runner.load()));
    thread.join(); // a second join does nothing
    EXPECT_EQ(1, shared.runs.load());
}

TEST(CliThread, JoinWithoutStartReturns)
{
    CountingThread thread;
    thread.join();
}

TEST(CliThread, EveryFailedCreationThrowsAndRunsNothing)
{
    RestoreCreate restore;
    CliThread::setCreateFunction(&failingCreate);
    // The codes POSIX names and codes it does not: each is a failure.
    for (int code : {EAGAIN, EPERM, EINVAL, ENOMEM, ENOSYS, -1, 4711})
    {
        SCOPED_TRACE(code);
        s_lastCode = code;
        Shared shared;
        // Set beforehand so that a thread started by mistake would finish and be counted.
        shared.release = true;
        CountingThread thread;
        try
        {
            thread.start(&shared);
            ADD_FAILURE() << "start did not throw";
        }
        catch (const CliException& e)
        {
            EXPECT_EQ("pthread_create() error in thread creation", e.getMessage());
            EXPECT_EQ(1, e.getCode());
        }
        thread.join(); // nothing was created: returns at once
        EXPECT_EQ(0, shared.runs.load());
    }
}
