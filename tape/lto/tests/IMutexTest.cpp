// iMutex reports a deadlock and an unlock by a thread that does not hold it.  (Its own
// program: ThreadSanitizer rightly reports the foreign unlock this test makes on purpose.)
#include "iMutex.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST(IMutexTest, ReportsDeadlockAndForeignUnlock)
{
    iMutex mutex;
    ASSERT_TRUE(mutex.IsInitOk());
    EXPECT_EQ(mutex.Lock(), 0);
    EXPECT_EQ(mutex.Lock(), 2); // the caller holds it already
    int foreign = -1;
    std::thread other([&] { foreign = mutex.Unlock(); });
    other.join();
    EXPECT_EQ(foreign, 4); // not the owner
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(mutex.Unlock(), 4);
}

} // namespace
