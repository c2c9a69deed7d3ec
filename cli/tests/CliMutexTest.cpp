#include "CliMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

// Waits up to a generous bound for flag; true when it was seen set.
bool waitFor(const std::atomic<bool>& flag, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!flag.load())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST(CliMutex, ExcludesOtherThreads)
{
    CliMutex mutex;
    long counter = 0; // guarded by mutex only
    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t)
        workers.emplace_back(
            [&]()
            {
                for (int i = 0; i < 20000; ++i)
                {
                    mutex.lock();
                    ++counter;
                    mutex.unlock();
                }
            });
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(8 * 20000, counter);
}

TEST(CliMutex, UnlockFromAnotherThreadLeavesItLocked)
{
    CliMutex mutex;
    mutex.lock();

    std::atomic<bool> acquired{false};
    std::thread other(
        [&]()
        {
            mutex.unlock(); // not the owner: ignored
            mutex.lock();
            acquired = true;
            mutex.unlock();
        });

    // Had the stray unlock worked, the other thread would take the mutex at once.
    EXPECT_FALSE(waitFor(acquired, std::chrono::milliseconds(300)));
    mutex.unlock();
    EXPECT_TRUE(waitFor(acquired, std::chrono::seconds(30)));
    other.join();
}

TEST(CliMutex, RelockAndUnlockAfterRelease)
{
    CliMutex mutex;
    for (int i = 0; i < 3; ++i)
    {
        mutex.lock();
        mutex.unlock();
    }
    mutex.unlock(); // not held by anyone: ignored
    std::atomic<bool> done{false};
    std::thread other(
        [&]()
        {
            mutex.lock();
            mutex.unlock();
            done = true;
        });
    EXPECT_TRUE(waitFor(done, std::chrono::seconds(30)));
    other.join();
}
