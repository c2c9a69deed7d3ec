// iMutex and the sub-test status table.
#include "ModuleGlobals.h"
#include "StatusSubtests.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

// The status table is global, so both hooks overwrite every slot with a value-initialized record;
// no test sees values left by an earlier one.
class StatusTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (StatusSubtest& record : StatusSubtests)
            record = StatusSubtest{};
    }
    void TearDown() override { SetUp(); }
};

TEST_F(StatusTableTest, ClearKeepsDeviceNumbers)
{
    EXPECT_EQ(getStatus(7), 0);
    setDeviceNumber(7, 7);
    setStatus(7, 2);
    setLastError(7, 231);
    setPercentComplete(7, 55);
    setContinueFlag(7, true);
    setTimeOfWork(7, 12.5);
    EXPECT_EQ(getTimeOfWork(7), 12.5);
    // A cleared record differs from a fresh one: its status becomes -1, where a value-initialized
    // status is 0. Slots 0 and 200 were not written here, so they show that the clear reaches
    // beyond used records.
    ClearSubTestData();
    for (int i : {0, 7, 200})
    {
        EXPECT_EQ(getStatus(i), -1);
        EXPECT_EQ(getPercentComplete(i), -1);
        EXPECT_EQ(getLastError(i), 0);
        EXPECT_FALSE(getContinueFlag(i));
        EXPECT_EQ(getTimeOfWork(i), 0.0);
    }
    EXPECT_EQ(getDeviceNumber(7), 7);
}

TEST_F(StatusTableTest, FinishSubtestWritesTheFinalValues)
{
    setContinueFlag(5, true);
    setStatus(5, 1);
    setPercentComplete(5, 40);
    FinishSubtest(5, 2, 204);
    EXPECT_EQ(getPercentComplete(5), 100);
    EXPECT_EQ(getLastError(5), 204);
    EXPECT_FALSE(getContinueFlag(5));
    EXPECT_EQ(getStatus(5), 2);
    EXPECT_EQ(getStatus(4), 0); // other records untouched
}

TEST_F(StatusTableTest, FinishWritesPercentAndErrorBeforeTheStatus)
{
    // A reader that sees a record's final status also sees its final error and percentage.
    for (int i = 10; i < 200; ++i)
    {
        // Status 0 is the final value the reader looks for and also what a fresh record holds, so
        // without this step untouched records would count as bad.
        setStatus(i, 1);
        setLastError(i, 0);
        setPercentComplete(i, 0);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader(
        [&]
        {
            while (!stop)
            {
                for (int i = 10; i < 200; ++i)
                {
                    // The status must be read first: an error or percentage read before it could
                    // be old even when the writer keeps the right order.
                    if (getStatus(i) == 0 &&
                        (getLastError(i) != 200 || getPercentComplete(i) != 100))
                        ++bad;
                }
            }
        });
    for (int i = 10; i < 200; ++i)
        FinishSubtest(i, 0, 200);
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(getStatus(199), 0);
}

} // namespace
