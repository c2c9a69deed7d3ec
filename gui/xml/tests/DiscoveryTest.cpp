/*
 * Exercises device discovery from fetched XML to stored views. runDiscovery takes its documents
 * from a DiscoverySource, whose operations are lambdas here, stores the results in
 * DiscoveryDocuments and reports each step to a DebugPrinter. The other tests cover the pieces
 * around that run: the store itself, the progress figure built from two phases, the decision on a
 * close request, and the parser that pairs test keys with capabilities. No hardware is involved,
 * so failures are produced by throwing from a lambda.
 */
#include "gui/xml/DiscoveryDocuments.h"
#include "gui/xml/DiscoverySteps.h"
#include "gui/xml/TestParser.h"
#include "gui/xml/XmlText.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace ZorbixGui;

TEST(DiscoveryDocumentsTest, ViewsAndCapabilities)
{
    DiscoveryDocuments docs;
    // Views 0 and 100 have no value until they are set, whereas a number that stands for no view
    // gives a fixed empty document.
    EXPECT_FALSE(docs.getXML(0).has_value());
    EXPECT_FALSE(docs.getXML(100).has_value());
    EXPECT_EQ(docs.getXML(3).value(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><empty></empty>");
    EXPECT_EQ(docs.getXML(-1).value(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><empty></empty>");
    docs.setConnectedDeviceXML("c");
    docs.setDeviceXML("d");
    docs.setTestXML("t");
    docs.setConfigXML("m");
    EXPECT_EQ(docs.getXML(0).value(), "c");
    EXPECT_EQ(docs.getXML(1).value(), "d");
    EXPECT_EQ(docs.getXML(2).value(), "t");
    EXPECT_EQ(docs.getXML(100).value(), "m");

    // An unknown test has no value, while a test stored with an empty text has one; callers can
    // tell the two apart.
    EXPECT_FALSE(docs.getCapabilities("T1").has_value());
    docs.setCapabilities("T1", "abort,suspend");
    docs.setCapabilities("T2", "");
    EXPECT_EQ(docs.getCapabilities("T1").value(), "abort,suspend");
    EXPECT_EQ(docs.getCapabilities("T2").value(), "");
}

TEST(EnumProgressMappingTest, TwoPhases)
{
    // Each phase fills half of the scale. The enumeration readings 0, 50, 100 show as 0, 25, 50;
    // the creation readings -1, 0, 40, 100 show as 50, 50, 70, 100, so a negative reading does not
    // pull the figure below 50.
    std::vector<int> enumeration = {0, 50, 100};
    std::vector<int> creation = {-1, 0, 40, 100};
    // These count the readings taken: each call of next() asks just one of the two sources, and
    // at() would throw on one reading too many.
    size_t e = 0, c = 0;
    EnumProgressMapping mapping;
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i)
    {
        shown.push_back(
            mapping.next([&] { return enumeration.at(e++); }, [&] { return creation.at(c++); }));
    }
    EXPECT_EQ(shown, (std::vector<int>{0, 25, 50, 50, 50, 70, 100}));
    EXPECT_EQ(e, 3u);
    EXPECT_EQ(c, 4u);
}

TEST(EnumProgressMappingTest, OddValuesTruncate)
{
    EnumProgressMapping mapping;
    // 99 / 2 is cut to 49, and the phase stays 1 until a reading of 100 arrives. In the second
    // phase 33 gives 50 + 16 = 66.
    EXPECT_EQ(mapping.next([] { return 99; }, [] { return 0; }), 49);
    EXPECT_EQ(mapping.phase(), 1);
    EXPECT_EQ(mapping.next([] { return 100; }, [] { return 0; }), 50);
    EXPECT_EQ(mapping.next([] { return 0; }, [] { return 33; }), 66);
}

TEST(EnumProgressMappingTest, ProgressLoopEndsWhenDone)
{
    std::vector<int> shown;
    std::vector<int> sleeps;
    int passes = 0;
    // The end condition turns true on its fourth call and is asked before each pass, so three
    // passes run. The first reads enumeration at 100 and shows 50; the next two read creation at
    // 40 and show 50 + 20 = 70. Every pass sleeps for 1000 ms, the last one included.
    runEnumProgress([&] { return passes++ == 3; }, [] { return 100; }, [] { return 40; },
                    [&](int p) { shown.push_back(p); }, [&](int ms) { sleeps.push_back(ms); });
    EXPECT_EQ(shown, (std::vector<int>{50, 70, 70}));
    EXPECT_EQ(sleeps, (std::vector<int>{1000, 1000, 1000}));
}

TEST(EnumCloseGuardTest, Questions)
{
    using D = EnumCloseGuard::Decision;
    // An Ask leaves the question open until answered() is called. Yes marks the guard as cancelled
    // and lets the next request close; completed() also leads to Close, but without counting as
    // cancelled.
    EnumCloseGuard g;
    EXPECT_EQ(g.closeRequested(), D::Ask);
    EXPECT_EQ(g.closeRequested(), D::Ignore) << "a second close while the question is open";
    g.answered(false);
    EXPECT_FALSE(g.done());
    EXPECT_EQ(g.closeRequested(), D::Ask)
        << "No keeps discovery running; the next close asks again";
    g.answered(true);
    EXPECT_TRUE(g.cancelled());
    EXPECT_EQ(g.closeRequested(), D::Close);

    EnumCloseGuard finished;
    finished.completed();
    EXPECT_EQ(finished.closeRequested(), D::Close) << "after discovery no question";
    EXPECT_FALSE(finished.cancelled());
}

namespace
{
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Collects the callbacks in a list of pairs instead of a map, so that order and repeated keys stay
// visible.
Pairs readTests(const std::string& doc)
{
    Pairs out;
    TestParser parser([&](const std::string& k, const std::string& c) { out.emplace_back(k, c); });
    parser.parse(doc);
    return out;
}
} // namespace

TEST(TestParserTest, Cases)
{
    struct Case
    {
        const char* what;
        std::string doc;
        // One pair for each test element in document order; a test without capabilities is still
        // reported, with an empty text.
        Pairs expected;
    } cases[] = {
        {"keys and capabilities",
         "<testMap><test><_Key>A</_Key><testCapabilities>abort suspend</testCapabilities>"
         "<testName>x</testName></test><test><_Key>B</_Key><testCapabilities>abort"
         "</testCapabilities></test></testMap>",
         {{"A", "abort suspend"}, {"B", "abort"}}},
        {"names in any case",
         "<TESTMAP><Test><_KEY>A</_KEY><TestCapabilities>suspend</TestCapabilities></Test>"
         "</TESTMAP>",
         {{"A", "suspend"}}},
        {"no capabilities element and an empty one",
         "<testMap><test><_Key>A</_Key></test><test><_Key>B</_Key><testCapabilities/></test>"
         "</testMap>",
         {{"A", ""}, {"B", ""}}},
        {"the key stays from the test before",
         "<testMap><test><_Key>A</_Key><testCapabilities>c1</testCapabilities></test>"
         "<test><testCapabilities>c2</testCapabilities></test></testMap>",
         {{"A", "c1"}, {"A", "c2"}}},
        {"escaped text",
         "<testMap><test><_Key>A&amp;B</_Key><testCapabilities>&lt;abort&gt;</testCapabilities>"
         "</test></testMap>",
         {{"A&B", "<abort>"}}},
        {"deeper elements are not fields",
         "<testMap><test><_Key>A</_Key><x><_Key>Z</_Key></x></test></testMap>",
         {{"A", ""}}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(readTests(c.doc), c.expected) << c.what;
    }
}

TEST(TestParserTest, UnreadableDocuments)
{
    EXPECT_THROW(readTests(""), XmlReadError);
    // The test element is complete, but the root is never closed, so the parse as a whole must
    // still fail.
    EXPECT_THROW(readTests("<testMap><test><_Key>A</_Key></test>"), XmlReadError);
    // The entity names a local file; the parser has to raise an error instead of putting that
    // file's text into a key.
    EXPECT_THROW(readTests("<!DOCTYPE t [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
                           "<testMap><test><_Key>&e;</_Key></test></testMap>"),
                 XmlReadError);
}

namespace
{
// The printer holds a pointer to this object, so a Recorder must outlive the run it is passed to
// and stay where it is.
struct Recorder
{
    std::vector<std::pair<DebugLevel, std::string>> records;
    DebugPrinter printer()
    {
        return [this](DebugLevel l, const std::string& m) { records.emplace_back(l, m); };
    }
};

// The lambdas below use this text without capturing it, which works because it has static storage.
const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>";
} // namespace

TEST(DiscoveryStepsTest, StoresViewsCapabilitiesAndLogsEachStep)
{
    // The child SB!2 comes before its parent SB, and the last device has no name, so both sorting
    // and name repair have work to do.
    const std::string dt = HEAD +
                           "<device><_Key>SB!2</_Key><deviceLocation>SB!2</deviceLocation>"
                           "<deviceName>Disk 2</deviceName><test><_Key>T</_Key></test></device>"
                           "<device><_Key>SB</_Key><deviceLocation>SB</deviceLocation>"
                           "<deviceName>Board</deviceName></device>"
                           "<device><_Key>SB</_Key><deviceLocation>SB</deviceLocation></device>"
                           "</tree>";
    const std::string td =
        HEAD + "<test><_Key>T</_Key><device><_Key>SB!2</_Key><deviceLocation>SB!2"
               "</deviceLocation><deviceName>Disk 2</deviceName></device></test></tree>";
    const std::string tm = "<testMap><test><_Key>T</_Key><testCapabilities>abort</"
                           "testCapabilities></test></testMap>";
    DiscoverySource source;
    bool enumerated = false;
    source.enumerateAll = [&] { enumerated = true; };
    source.getDeviceTestTree = [&] { return dt; };
    source.getTestDeviceTree = [&] { return td; };
    source.getTestObjects = [&] { return tm; };
    DiscoveryDocuments docs;
    Recorder log;
    runDiscovery(source, docs, log.printer());

    EXPECT_TRUE(enumerated);
    // Left without its closing tag so the expected views can close it at once or after a nested
    // device.
    const std::string board =
        "<device><_Key>SB</_Key><deviceLocation>SB</deviceLocation><deviceName>Board</deviceName>";
    const std::string disk = "<device><_Key>SB!2</_Key><deviceLocation>SB!2</deviceLocation>"
                             "<deviceName>Disk 2</deviceName><test><_Key>T</_Key></test></device>";
    const std::string unknown = "<device><_Key>SB</_Key><deviceLocation>SB</deviceLocation>"
                                "<deviceName>Unknown Device 1</deviceName></device>";
    // View 1 keeps the devices side by side in sorted order. View 0 nests them by location: SB!2
    // extends SB, so Disk 2 moves inside Board. The nameless device is called "Unknown Device 1"
    // in both and stays separate although it shares the key SB.
    EXPECT_EQ(docs.getXML(1).value(), HEAD + board + "</device>" + disk + unknown + "</tree>");
    EXPECT_EQ(docs.getXML(0).value(), HEAD + board + disk + "</device>" + unknown + "</tree>");
    EXPECT_EQ(docs.getXML(2).value(), td);
    EXPECT_EQ(docs.getCapabilities("T").value(), "abort");

    std::vector<std::string> headings;
    for (const auto& r : log.records)
    {
        // Records that start with "<" are the logged documents themselves. Of the others only the
        // first line counts; without a line break find() gives npos and the whole text is kept.
        if (r.second.rfind("<", 0) != 0)
        {
            headings.push_back(r.second.substr(0, r.second.find('\n')));
        }
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{
                  "ZRMENGINE DEVICETESTXML : ", "Issues for DEVICETESTXML : ",
                  "Missing device name node : ", "PREPROCESSED DEVICETESTXML : ",
                  "AFTER SORTING, DEVICETESTXML : ", "AFTER SORTING, DEVICETESTNESTEDXML : ",
                  "ZRMENGINE TESTDEVICEXML",
                  "PREPROCESSED TESTDEVICEXML : ", "AFTER SORTING, TESTDEVICEXML", "TESTXML"}));
    // These indexes count every record, including the documents that the headings list leaves out.
    EXPECT_EQ(log.records[2].first, DebugLevel::DIAG_ERROR);
    EXPECT_EQ(log.records[3].first, DebugLevel::DIAG_ERROR);
}

TEST(DiscoveryStepsTest, FailureStopsLaterStepsAndKeepsEarlierViews)
{
    DiscoverySource source;
    source.enumerateAll = [] {};
    source.getDeviceTestTree = [] { return HEAD + "</tree>"; };
    // The first tree has already been fetched and stored as views 0 and 1 when this fails.
    source.getTestDeviceTree = []() -> std::string { throw std::runtime_error("lost controller"); };
    bool testMapFetched = false;
    source.getTestObjects = [&]
    {
        testMapFetched = true;
        return std::string();
    };
    DiscoveryDocuments docs;
    Recorder log;
    // The run catches the failure itself and returns normally; the test learns of it only through
    // the missing view and the log.
    runDiscovery(source, docs, log.printer());
    EXPECT_TRUE(docs.getXML(0).has_value());
    EXPECT_TRUE(docs.getXML(1).has_value());
    EXPECT_FALSE(docs.getXML(2).has_value());
    EXPECT_FALSE(testMapFetched);
    // The size is unsigned, so subtracting 2 from a shorter list would wrap round to a huge index.
    ASSERT_GE(log.records.size(), 2u);
    EXPECT_EQ(
        log.records[log.records.size() - 2],
        std::make_pair(DebugLevel::DIAG_ERROR, std::string("Caught Exception in EnumThread")));
    EXPECT_EQ(log.records.back(),
              std::make_pair(DebugLevel::DIAG_INFORMATION, std::string("lost controller")));
}

TEST(DiscoveryStepsTest, EmptyTestMapIsLoggedAfterAllViewsAndLibraryErrorsPassThrough)
{
    struct MissingOperation : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };
    DiscoverySource source;
    source.enumerateAll = [] {};
    source.getDeviceTestTree = [] { return HEAD + "</tree>"; };
    source.getTestDeviceTree = [] { return HEAD + "</tree>"; };
    // The run fails on this empty text only in its last step, after view 2 has been stored.
    source.getTestObjects = [] { return std::string(); };
    // The pointer form of dynamic_cast gives null for other exception types, so only
    // MissingOperation is let through to the caller.
    source.passesThrough = [](const std::exception& e)
    { return dynamic_cast<const MissingOperation*>(&e) != nullptr; };
    DiscoveryDocuments docs;
    Recorder log;
    runDiscovery(source, docs, log.printer());
    EXPECT_TRUE(docs.getXML(2).has_value());
    EXPECT_EQ(log.records[log.records.size() - 2].second, "Caught Exception in EnumThread");

    // The same source is used again with only the last step changed; now the exception must leave
    // runDiscovery without the log entry for caught ones.
    source.getTestObjects = []() -> std::string { throw MissingOperation("getTestObjects"); };
    Recorder quiet;
    EXPECT_THROW(runDiscovery(source, docs, quiet.printer()), MissingOperation);
    for (const auto& r : quiet.records)
    {
        EXPECT_NE(r.second, "Caught Exception in EnumThread");
    }
}
