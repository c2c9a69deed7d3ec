/*
 * Checks requests, reports and user rights against a fake library that runs in this process and
 * records the calls made to it. A test sets attributes on a Request, sends it through
 * InterfaceManager or the request's own methods, then reads from the recorded calls which
 * operation ran and which attribute values the library saw. The fixture installs the fake before
 * each of its tests, since these compare exact numbers of calls. The Report and ReportCollection
 * tests use plain objects and need no fixture.
 */
#include "FakeLibrary.h"

#include "gui/bridge/Report.h"
#include "gui/bridge/Request.h"
#include "gui/bridge/User.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

using namespace ZorbixGui;

namespace
{

class RequestTest : public ::testing::Test
{
protected:
    void SetUp() override { FakeLibrary::install(); }
};

// Stands in for the capability lookup that abortIfSupported is given. The answer is a
// comma-separated list, and a test it does not know has no capabilities.
std::string capsOf(const std::string& testKey)
{
    if (testKey == "abortable")
        return "abort,suspend";
    if (testKey == "plain")
        return "suspend";
    return "";
}

} // namespace

TEST_F(RequestTest, QueueSetsTheKeyFromTheIdAndTheLibraryReadsTheFourAttributes)
{
    Request request("t1", "root!disk0");
    request.setAttribute("runPasses", "3");
    request.setAttribute("quickMode", "false");
    FakeLibrary::setNextId(17);
    // The id returned by the library is also stored in the request as text, 17 as "17", which
    // later operations use to name the queued request.
    EXPECT_EQ(InterfaceManager::getInstance().queue(request), 17);
    EXPECT_EQ(request.getAttribute("_Key"), std::optional<std::string>("17"));

    FakeLibrary::setNextId(0);
    Request unknown("no-such-test", "nowhere");
    // An id of 0 is stored like any other, so "_Key" is "0" and not absent.
    EXPECT_EQ(InterfaceManager::getInstance().queue(unknown), 0);
    EXPECT_EQ(unknown.getAttribute("_Key"), std::optional<std::string>("0"));

    const auto calls = FakeLibrary::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, "queue");
    EXPECT_EQ(calls[0].read.at("testKey"), "t1");
    EXPECT_EQ(calls[0].read.at("deviceKey"), "root!disk0");
    EXPECT_EQ(calls[0].read.at("runPasses"), "3");
    EXPECT_EQ(calls[0].read.at("quickMode"), "false");
    // The fake notes "(none)" for an attribute that is not set. The key is missing here because
    // the library reads the request before the returned id is stored in it.
    EXPECT_EQ(calls[0].read.at("_Key"), "(none)");
    EXPECT_EQ(calls[1].read.at("runPasses"), "(none)");
}

TEST_F(RequestTest, AbortRule)
{
    // The rule these rows fix: a complete request answers true without a call. Otherwise the
    // library is called if the test can abort or has more than one pass. For example, "plain" with
    // 2 passes is aborted, while "plain" with 1 pass answers false. Passes that are not a number
    // do not count as several, and an empty "isComplete" counts as not complete.
    struct Case
    {
        const char* testKey;
        const char* isComplete;
        const char* runPasses;
        bool answer;
        bool libraryCalled;
    } cases[] = {
        {"plain", "true", "1", true, false},     // complete: nothing to abort
        {"plain", "false", "1", false, false},   // one pass, no abort capability
        {"plain", "false", "2", true, true},     // several passes
        {"abortable", "false", "1", true, true}, // the capability
        {"unknown", "false", "x", false, false}, // passes not a number
        {"unknown", "", "99", true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.testKey) + " " + c.isComplete + " " + c.runPasses);
        // Clears the calls of the previous row, so that the count below belongs to this row alone.
        FakeLibrary::reset();
        Request request(c.testKey, "dev");
        request.setAttribute("isComplete", c.isComplete);
        request.setAttribute("runPasses", c.runPasses);
        request.setAttribute("_Key", "5");
        EXPECT_EQ(request.abortIfSupported(&capsOf), c.answer);
        const auto calls = FakeLibrary::calls();
        ASSERT_EQ(calls.size(), c.libraryCalled ? 1u : 0u);
        if (c.libraryCalled)
        {
            EXPECT_EQ(calls[0].operation, "abort");
            EXPECT_EQ(calls[0].read.at("_Key"), "5");
        }
    }
}

TEST_F(RequestTest, SuspendAndResumeReadTheKey)
{
    Request request("t", "d");
    request.setAttribute("_Key", "9");
    request.suspend();
    request.resume();
    const auto calls = FakeLibrary::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, "suspend");
    EXPECT_EQ(calls[1].operation, "resume");
    EXPECT_EQ(calls[1].read.at("_Key"), "9");
}

TEST_F(RequestTest, EqualsComparesTestAndDeviceKeysOnly)
{
    Request a("t", "root!disk");
    Request b("t", "root!disk");
    // Passes, mode and key differ between the two requests on purpose; none of them may influence
    // the comparison.
    a.setAttribute("runPasses", "1");
    b.setAttribute("runPasses", "5");
    b.setAttribute("quickMode", "true");
    b.setAttribute("_Key", "12");
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(b.equals(a));
    EXPECT_TRUE(a.equals(a));
    Request otherDevice("t", "root!disk2");
    Request otherTest("t2", "root!disk");
    Request caseDiffers("T", "root!disk");
    EXPECT_FALSE(a.equals(otherDevice));
    EXPECT_FALSE(a.equals(otherTest));
    EXPECT_FALSE(a.equals(caseDiffers));
}

TEST_F(RequestTest, AttributesUnderTheRequestsLock)
{
    Request request("t", "d");
    std::vector<std::thread> threads;
    // Each thread writes an attribute of its own while all of them read a shared one, so the
    // container changes under concurrent readers. The last value each thread writes is 999, which
    // is what must be left afterwards.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&request, t]
            {
                for (int i = 0; i < 1000; ++i)
                {
                    request.setAttribute("a" + std::to_string(t), std::to_string(i));
                    request.getAttribute("testKey");
                }
            });
    // The threads hold a reference to the local request, so all must have ended before it is read
    // below and goes out of scope.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(request.getAttribute("a" + std::to_string(t)), std::optional<std::string>("999"));
    EXPECT_FALSE(request.getAttribute("absent"));
}

TEST_F(RequestTest, DocumentsPassThroughAndTheirTextsAreReleased)
{
    InterfaceManager& manager = InterfaceManager::getInstance();
    EXPECT_EQ(manager.getDeviceTestTree(), "<tree>device</tree>");
    EXPECT_EQ(manager.getTestDeviceTree(), "<tree>test</tree>");
    EXPECT_EQ(manager.getDeviceObjects(), "<deviceMap></deviceMap>");
    EXPECT_EQ(manager.getRequestObjects(), ""); // a null text reads as empty
    EXPECT_EQ(manager.getEnumerationProgress(), 40);
    // A negative progress value is passed on as it is, not raised to 0.
    EXPECT_EQ(manager.getDeviceCreationProgress(), -1);
    manager.initialize("de");
    const auto calls = FakeLibrary::calls();
    // The one recorded call is initialize; the document and progress queries above leave no entry
    // in the list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].read.at("language"), "de");
}

TEST(Report, ToXmlEscapesValues)
{
    Report empty;
    EXPECT_EQ(empty.toXML(), "");
    Report report;
    report.setAttribute("reportMessage", "a < b & \"c\" > d");
    report.setAttribute("_Key", "7__2__41");
    report.setAttribute("eventType", "error");
    // The elements come out in byte order of their names, not in the order they were set: "_"
    // sorts before "e", and "e" before "r". There is no enclosing element, which is why an empty
    // report gives an empty text.
    EXPECT_EQ(report.toXML(), "<_Key>7__2__41</_Key><eventType>error</eventType>"
                              "<reportMessage>a &lt; b &amp; &quot;c&quot; &gt; d</reportMessage>");
    EXPECT_EQ(report.getAttribute("eventType"), std::optional<std::string>("error"));
    EXPECT_FALSE(report.getAttribute("testResult"));
}

TEST(ReportCollection, HoldsAttributesAndReportsByKey)
{
    ReportCollection collection;
    collection.setAttribute("_Key", "7");
    Report report;
    report.setAttribute("passCount", "2");
    collection.addReport("41", report);
    collection.addReport("9", report);
    EXPECT_EQ(collection.getAttribute("_Key"), std::optional<std::string>("7"));
    EXPECT_FALSE(collection.getAttribute("done"));
    ASSERT_TRUE(collection.getReport("41"));
    EXPECT_EQ(collection.getReport("41")->getAttribute("passCount"),
              std::optional<std::string>("2"));
    EXPECT_FALSE(collection.getReport("8"));
    // Keys are text, so "41" stands before "9"; a caller that wants number order has to sort by
    // itself.
    EXPECT_EQ(collection.reportKeys(), (std::vector<std::string>{"41", "9"}));
}

TEST_F(RequestTest, UserRightsNeedNoLibraryOperation)
{
    User user;
    // The expected value follows the effective user id, so the test holds both for root and for an
    // ordinary user.
    EXPECT_EQ(user.hasAllRights(), ::geteuid() == 0);
    EXPECT_TRUE(FakeLibrary::calls().empty());
}
