/*
 * Exercises SessionManager through a fixture that gives every test a session of its own. A request
 * moves from the pending list to the queued map, gains a report and table rows, and leaves once
 * its report is marked done. The queued and completed counters are kept apart from those maps, so
 * removing a finished test leaves them as they were. The last test drives the same calls from
 * three threads and checks the totals after all have joined.
 */
#include "FakeLibrary.h"

#include "gui/ui/SessionManager.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ZorbixGui;

namespace
{

// A widget row that counts its disposals.
class CountingRow : public SessionRow
{
public:
    bool isDisposed() const override { return m_disposals > 0; }
    // Repeated calls add up instead of being ignored, so a row disposed twice shows 2 and fails
    // the expectations of exactly 1.
    void dispose() override { ++m_disposals; }
    int disposals() const { return m_disposals; }

private:
    int m_disposals = 0;
};

class SessionTest : public ::testing::Test
{
protected:
    // Runs after the fixture's members are built, so the session is already constructed when the
    // fake library is installed.
    void SetUp() override { FakeLibrary::install(); }

    // Each call makes a new object. Two requests with the same test and device are therefore
    // different pointers, which lets the tests tell a match by content from a match by identity.
    static SessionManager::RequestPtr request(const std::string& test, const std::string& device)
    {
        return std::make_shared<Request>(test, device);
    }
    // A null done leaves the attribute unset, which stands for a test that is still running;
    // "true" makes the collection eligible for the sweep of completed tests.
    static SessionManager::CollectionPtr collection(const std::string& id, const char* done)
    {
        auto reports = std::make_shared<ReportCollection>();
        reports->setAttribute("_Key", id);
        if (done != nullptr)
            reports->setAttribute("done", done);
        return reports;
    }

    SessionManager session;
};

} // namespace

TEST_F(SessionTest, CountersCountCompletionsExactly)
{
    // Steps: q queued, c completed: running while c < q, running count q - c.
    struct Step
    {
        // Both are increments made in this step, while the expected values follow the running
        // totals. After the third step 2 are queued and 0 completed, so 2 run; the fourth gives 2
        // - 1 = 1 and the fifth 2 - 2 = 0.
        int queue;
        int complete;
        bool running;
        int runningCount;
    } steps[] = {
        {0, 0, false, 0}, {1, 0, true, 1}, {1, 0, true, 2}, {0, 1, true, 1}, {0, 1, false, 0},
    };
    for (const Step& step : steps)
    {
        for (int i = 0; i < step.queue; ++i)
            session.incrementQueuedCount();
        for (int i = 0; i < step.complete; ++i)
            session.incrementCompletedCount();
        EXPECT_EQ(session.isTestStillRunning(), step.running);
        EXPECT_EQ(session.getRunningTestCount(), step.runningCount);
    }
    EXPECT_EQ(session.getCompletedCount(), 2);
    session.incrementJobGroupCount();
    session.incrementJobGroupCount();
    EXPECT_EQ(session.getJobGroupCount(), 2);
    session.clearJobGroupCount();
    EXPECT_EQ(session.getJobGroupCount(), 0);
    // Larger than a 32-bit integer can hold (2147483647 at most when signed), so a narrower field
    // or return type would fail here.
    session.setStartTime(1234567890123);
    EXPECT_EQ(session.getStartTime(), 1234567890123);
}

TEST_F(SessionTest, PendingRequests)
{
    auto first = request("t1", "d1");
    auto second = request("t2", "d1");
    session.addPendingRequest(first);
    session.addPendingRequest(second);
    EXPECT_EQ(session.getPendingReqSize(), 2);
    EXPECT_EQ(session.popPendingRequest(), first);
    EXPECT_EQ(session.popPendingRequest(), first); // it stays until removed
    // A newly made request is found, so the lookup compares test and device, not the pointer. The
    // next line changes just the device and must miss.
    EXPECT_TRUE(session.hasRequestQueued(*request("t2", "d1")));
    EXPECT_FALSE(session.hasRequestQueued(*request("t2", "d2")));
    // Removal is by position: index 0 drops the first request and the second moves to the front.
    session.removePendingRequest(0);
    EXPECT_EQ(session.popPendingRequest(), second);
    session.removePendingRequest(5); // out of range: nothing
    EXPECT_EQ(session.getPendingReqSize(), 1);

    // Queued and no longer pending: not "queued" in the sense of the pending list.
    session.addQueuedRequest("3", first);
    EXPECT_FALSE(session.hasRequestQueued(*request("t1", "d1")));
    session.removeAllPendingRequest();
    EXPECT_EQ(session.getPendingReqSize(), 0);
    // An empty list yields a null pointer, which callers have to check before use.
    EXPECT_EQ(session.popPendingRequest(), nullptr);
    EXPECT_TRUE(session.getAllPendingRequests().empty());
}

TEST_F(SessionTest, PendingPairsAreRemovedByKeyAndPositionAlike)
{
    // a and b share a device, a and c share a test. A lookup that used only half of the pair would
    // hit the wrong request.
    auto a = request("t1", "d1");
    auto b = request("t2", "d1");
    auto c = request("t1", "d2");
    for (const auto& r : {a, b, c})
        session.addPendingRequest(r);
    EXPECT_TRUE(session.removePendingPair("d1~t2"));
    EXPECT_FALSE(session.removePendingPair("d1~t2")) << "already gone";
    EXPECT_FALSE(session.removePendingPair("t1~d1")) << "device key first";
    // Compares pointers in order: the survivors are the same objects and keep their sequence.
    EXPECT_EQ(session.getAllPendingRequests(), (std::vector<SessionManager::RequestPtr>{a, c}));
    EXPECT_FALSE(session.hasRequestQueued(*request("t2", "d1")));
    // A removal by position forgets the pair too.
    session.removePendingRequest(1);
    // With b gone the list is {a, c}, so position 1 was c. The pair is known by key as well as by
    // position, and both views have to drop it together.
    EXPECT_FALSE(session.hasRequestQueued(*request("t1", "d2")));
    EXPECT_TRUE(session.hasRequestQueued(*request("t1", "d1")));
    session.addPendingRequest(request("t1", "d2"));
    EXPECT_TRUE(session.hasRequestQueued(*request("t1", "d2")));
    EXPECT_EQ(session.getPendingReqSize(), 2);
}

TEST_F(SessionTest, JobGroups)
{
    auto early = request("t1", "d1");
    auto late = request("t2", "d1");
    session.addQueuedRequest("1", early);
    session.addToCurrentJobGroupList("1");
    // Empties only the view of the current group. Request 1 stays reachable through
    // getQueuedRequest and still counts towards the total of 2.
    session.removePrevQueuedRequest(); // a new job group starts
    session.addQueuedRequest("2", late);
    session.addToCurrentJobGroupList("2");
    EXPECT_EQ(session.getCurrentQueuedRequest("1"), nullptr);
    EXPECT_EQ(session.getCurrentQueuedRequest("2"), late);
    EXPECT_EQ(session.getQueuedRequest("1"), early);
    EXPECT_EQ(session.getCurrentJobGroup(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(session.getNumberOfQueuedRequests(), 2);
    // The answer comes from the progress map, not from the current group list: "2" is already in
    // that list, yet the check is false until a progress value is set and false again after the
    // map is cleared.
    EXPECT_FALSE(session.checkIfCurrentJobGroup("2"));
    session.setJobGroupProgress("2", 40);
    EXPECT_TRUE(session.checkIfCurrentJobGroup("2"));
    EXPECT_EQ(session.getJobGroupHashMap().at("2"), 40);
    session.clearJobGroupHashMap();
    EXPECT_FALSE(session.checkIfCurrentJobGroup("2"));
}

TEST_F(SessionTest, RemovalDisposesRowsOnceAndKeepsTheCounters)
{
    auto doneRow = std::make_shared<CountingRow>();
    auto doneTop = std::make_shared<CountingRow>();
    auto runningRow = std::make_shared<CountingRow>();
    session.addQueuedRequest("1", request("t1", "d"));
    session.addQueuedRequest("2", request("t2", "d"));
    session.addReport("1", collection("1", "true"));
    session.addReport("2", collection("2", nullptr));
    session.addStatusTblEntry("1", doneRow);
    session.addStatusTblEntry("2", runningRow);
    // The null slot stands for a tree row not created yet; removal has to step over it.
    session.addReportTblEntry("1", {doneTop, nullptr});
    session.incrementQueuedCount();
    session.incrementQueuedCount();
    session.incrementCompletedCount();

    session.removeAllCompletedTestFromSession(session.getAllReport());
    EXPECT_EQ(doneRow->disposals(), 1);
    EXPECT_EQ(doneTop->disposals(), 1);
    EXPECT_EQ(runningRow->disposals(), 0);
    EXPECT_EQ(session.getQueuedRequest("1"), nullptr);
    EXPECT_EQ(session.getReport("1"), nullptr);
    EXPECT_EQ(session.getStatusTblEntry("1"), nullptr);
    EXPECT_FALSE(session.getReportTblEntry("1"));
    EXPECT_NE(session.getQueuedRequest("2"), nullptr);
    EXPECT_NE(session.getReport("2"), nullptr);
    // The counters survive the removal. The running count is queued minus completed, here 2 - 1 =
    // 1, which is the test still in the session.
    EXPECT_EQ(session.getQueuedCount(), 2);
    EXPECT_EQ(session.getCompletedCount(), 1);

    // A row that its widget already disposed is not disposed again.
    runningRow->dispose();
    // Removal by id does not ask for the done attribute: report 2 never had it, and its request
    // goes all the same.
    session.removeCompletedTestFromSession("2");
    EXPECT_EQ(runningRow->disposals(), 1);
    EXPECT_EQ(session.getNumberOfQueuedRequests(), 0);
    session.removeCompletedTestFromSession(""); // nothing
}

TEST_F(SessionTest, ReportTreeSlotsAndDetails)
{
    session.addReportTblEntry("4", SessionManager::ReportTreeEntry(3));
    auto row = std::make_shared<CountingRow>();
    // The entry has three slots, so index 2 is the last valid one and 3 is refused. An unknown id
    // is refused too.
    EXPECT_TRUE(session.setReportTblSlot("4", 2, row));
    EXPECT_FALSE(session.setReportTblSlot("4", 3, row));
    EXPECT_FALSE(session.setReportTblSlot("5", 0, row));
    EXPECT_EQ(session.getReportTblEntry("4")->at(2), row);
    session.addDetails("dev", {{"Name", "Disk"}});
    session.addAdditionalDeviceEntries("dev", {{"Serial", "1"}, {"Asset Tag", "2"}});
    EXPECT_EQ(session.getDetails("dev")->at("Name"), "Disk");
    // Serial was passed first but Asset Tag comes out first: the entries are ordered by key, not
    // by insertion.
    EXPECT_EQ(session.getAdditionalDeviceEntries("dev")->begin()->first, "Asset Tag");
    EXPECT_FALSE(session.getDetails("other"));
}

// The display, queueing and status threads use the session at once.
TEST_F(SessionTest, SafeFromSeveralThreads)
{
    std::thread queueing(
        [this]
        {
            for (int i = 1; i <= 500; ++i)
            {
                const std::string id = std::to_string(i);
                // The request goes in before its report. Once the report is visible the status
                // thread may mark it done and the display thread may sweep it; a request added
                // after that sweep would stay behind and spoil the final count of 0.
                session.addQueuedRequest(id, request("t", id));
                session.addReport(id, collection(id, nullptr));
                session.addToCurrentJobGroupList(id);
                // Comes after addReport, so the completed count can briefly run ahead of the
                // queued one. Exact totals are checked only after the joins.
                session.incrementQueuedCount();
            }
        });
    std::thread status(
        [this]
        {
            for (int i = 1; i <= 500; ++i)
            {
                const std::string id = std::to_string(i);
                SessionManager::CollectionPtr reports;
                // The wait ends because ids are added in turn and no report can be swept before
                // this thread marks it done. The shared pointer then keeps the collection alive
                // even if the display removes it from the session.
                while ((reports = session.getReport(id)) == nullptr)
                    std::this_thread::yield();
                session.setJobGroupProgress(id, 100);
                reports->setAttribute("done", "true"); // from now on the display may remove it
                session.incrementCompletedCount();
            }
        });
    std::thread display(
        [this]
        {
            for (int i = 0; i < 200; ++i)
            {
                // These results are dropped on purpose, as they depend on timing; the calls are
                // here to read while the other threads write.
                session.isTestStillRunning();
                session.getAllQueuedRequest();
                session.removeAllCompletedTestFromSession(session.getAllReport());
            }
        });
    queueing.join();
    status.join();
    display.join();
    // The display thread may finish its 200 rounds before the last tests are done, so one more
    // sweep after the joins is needed to reach an empty session.
    session.removeAllCompletedTestFromSession(session.getAllReport());
    EXPECT_EQ(session.getNumberOfQueuedRequests(), 0);
    EXPECT_FALSE(session.isTestStillRunning());
    EXPECT_EQ(session.getQueuedCount(), 500);
    EXPECT_EQ(session.getCompletedCount(), 500);
}
