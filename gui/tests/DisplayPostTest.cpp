/*
 * Checks how postToDisplay and postToDisplayAndWait hand work from any thread to a display thread.
 * TestDisplay installs a poster that only queues, and each test decides when the queued tasks run
 * by calling runPending on its own thread. The poster is set globally, so a test must install the
 * one it needs before it posts.
 */
#include "gui/ui/DisplayPost.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

using namespace ZorbixGui;

namespace
{

// A display thread of the test's own: runs handed tasks in order until stopped.
class TestDisplay
{
public:
    TestDisplay()
    {
        setDisplayPoster(
            [this](DisplayTask task)
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_tasks.push_back(std::move(task));
                m_changed.notify_all();
            });
    }
    // The poster captures this, so it has to be cleared before the mutex and the queue are
    // destroyed.
    ~TestDisplay() { setDisplayPoster(nullptr); }

    // Runs what was handed over so far, on the calling thread.
    int runPending()
    {
        int ran = 0;
        for (;;)
        {
            DisplayTask task;
            {
                // The lock covers only taking the task. The task itself runs unlocked, because one
                // that posts again would lock m_mutex a second time in the poster.
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_tasks.empty())
                    return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }
    void waitForTasks(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers tasks queued before the wait began.
        m_changed.wait(lock, [&] { return m_tasks.size() >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<DisplayTask> m_tasks;
};

} // namespace

TEST(DisplayPost, HandsTasksToTheDisplayThreadInOrder)
{
    TestDisplay display;
    std::vector<int> seen;
    std::thread worker(
        []
        {
            for (int i = 0; i < 3; ++i)
                postToDisplay([i] { (void)i; });
        });
    // Joining first puts the worker's three tasks ahead of the two below, hence 3 + 2 = 5 runs.
    worker.join();
    postToDisplay([&] { seen.push_back(1); });
    postToDisplay([&] { seen.push_back(2); });
    EXPECT_EQ(display.runPending(), 5);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(DisplayPost, AWaitingWorkerReturnsWhenTheTaskRan)
{
    TestDisplay display;
    bool done = false;
    bool answer = false;
    std::thread worker([&] { answer = postToDisplayAndWait([&] { done = true; }); });
    // Without this wait runPending could find an empty queue and return, and join would then hang
    // on a worker nobody answers.
    display.waitForTasks(1);
    display.runPending();
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(answer);
}

TEST(DisplayPost, TheEndOfTheLoopReleasesWaitersAndDropsTasks)
{
    TestDisplay display;
    bool ran = false;
    bool answer = true;
    // answer starts as true so that the false expected below must come from the call.
    std::thread worker([&] { answer = postToDisplayAndWait([&] { ran = true; }); });
    display.waitForTasks(1);
    endDisplayHandoffs();
    worker.join();
    EXPECT_FALSE(answer);
    postToDisplay([&] { ran = true; });
    display.runPending(); // the display runs what was queued: the tasks do nothing now
    EXPECT_FALSE(ran);
    EXPECT_TRUE(displayHandoffsEnded());
}

TEST(DisplayPost, WithoutADisplayNothingRunsAndNoOneWaits)
{
    setDisplayPoster(nullptr);
    bool ran = false;
    postToDisplay([&] { ran = true; });
    EXPECT_FALSE(postToDisplayAndWait([&] { ran = true; }));
    EXPECT_FALSE(ran);
}
