/*
 * Checks the way from discovery XML to pending test requests. Small string helpers nest devices
 * and tests in three ways: view 0 by connection, 1 by device, 2 by test. buildSelectionTree()
 * turns one such document into a flat list of items linked by index, and SelectionBook ticks those
 * items, keeps the selected rows and passes each device and test pair to PendingRequests. The pair
 * key, device then test as in SB!1~T1, carries a choice from one view to the next.
 * PendingRequestIndex is also tested alone at the end.
 */
#include "gui/xml/SelectionTree.h"
#include "gui/xml/PendingRequestIndex.h"

#include <gtest/gtest.h>

using namespace ZorbixGui;

namespace
{
// Opens the tree element, so each document built on it has to append the closing tag. It stands
// before them because strings at namespace scope in one file are initialised in order.
const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree>";

// The packageKey is the key with a P in front, and it comes back as HELP_KEY: T1 gives PT1.
std::string test(const std::string& key, const std::string& name, const std::string& extra = "")
{
    return "<test><_Key>" + key + "</_Key><packageKey>P" + key + "</packageKey>" + extra +
           "<testName>" + name + "</testName></test>";
}

// The key serves as the location too, so a click on a test under SB!1 is expected to yield SB!1.
std::string device(const std::string& key, const std::string& name, const std::string& kids = "")
{
    return "<device><_Key>" + key + "</_Key><deviceLocation>" + key +
           "</deviceLocation><deviceName>" + name + "</deviceName>" + kids + "</device>";
}

// By device: D1 with T1 and T2 (an alert), D2 without tests, D3 with T1.
const std::string BY_DEVICE =
    HEAD +
    device("SB!1", "Disk 1",
           test("T1", "Read") +
               test("T2", "Write", "<testAlertString>Data loss</testAlertString>")) +
    device("SB!2", "Disk 2") + device("SB!3", "Disk 3", test("T1", "Read")) + "</tree>";

std::string testWith(const std::string& key, const std::string& name, const std::string& devices)
{
    return "<test><_Key>" + key + "</_Key><packageKey>P" + key + "</packageKey><testName>" + name +
           "</testName>" + devices + "</test>";
}

// Holds the same three pairs as the device document: SB!1~T1, SB!3~T1 and SB!1~T2. Disk 2 has no
// tests and so has no place here.
const std::string BY_TEST =
    HEAD + testWith("T1", "Read", device("SB!1", "Disk 1") + device("SB!3", "Disk 3")) +
    testWith("T2", "Write", device("SB!1", "Disk 1")) + "</tree>";

// By connection: Board holds Disk 1 and a hub whose only child has no tests.
const std::string BY_CONNECTION = HEAD +
                                  device("SB", "Board",
                                         device("SB!1", "Disk 1", test("T1", "Read")) +
                                             device("SB!H", "Hub", device("SB!H!E", "Empty"))) +
                                  device("X", "Loose") + "</tree>";

struct Request
{
    // addRequest() fills these by position, so the order must stay test key, device key, test
    // name, device name.
    std::string testKey, deviceKey, testName, deviceName;
};

struct Pending : PendingRequests
{
    PendingRequestIndex<Request> index{[](const Request& r)
                                       { return pairKeyOf(r.deviceKey, r.testKey); }};
    bool hasRequest(const std::string& t, const std::string& d) override
    {
        return index.hasPair(pairKeyOf(d, t));
    }
    void addRequest(const std::string& t, const std::string& d, const std::string& tn,
                    const std::string& dn) override
    {
        index.add({t, d, tn, dn});
    }
    void removeRequest(const std::string& pairKey) override { index.removePair(pairKey); }
    // Lists requests in the order they were added, as in SB!1~T1=Disk 1/Read, so one comparison
    // covers order, keys and names.
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        for (const Request& r : index.all())
        {
            out.push_back(pairKeyOf(r.deviceKey, r.testKey) + "=" + r.deviceName + "/" +
                          r.testName);
        }
        return out;
    }
};

struct Fixture
{
    Pending pending;
    // One list for rows added (+), rows removed (-) and tab changes, so their order against each
    // other can be checked.
    std::vector<std::string> events;
    DiscoveryDocuments docs;
    SelectionBook book;
    bool buttons = false;

    Fixture()
        : book(pending,
               SelectionView{[this](const SelectedRow& r) { events.push_back("+" + r.label); },
                             [this](const std::string& k) { events.push_back("-" + k); },
                             [this](int tab) { events.push_back("tab" + std::to_string(tab)); },
                             [this](bool on) { buttons = on; }},
               nullptr)
    {
        // getXML() takes the view number: 0 returns this document, 1 the device one and 2 the test
        // one.
        docs.setConnectedDeviceXML(BY_CONNECTION);
        docs.setDeviceXML(BY_DEVICE);
        docs.setTestXML(BY_TEST);
    }

    // A text can occur twice, as Read does under Disk 1 and Disk 3; without a parent the first
    // match wins. A miss records a failure and returns -1, on which item() throws through at().
    int find(const std::string& text, int parent = -2) const
    {
        const auto& items = book.model().items;
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (items[i].text == text && (parent == -2 || items[i].parent == parent))
            {
                return static_cast<int>(i);
            }
        }
        ADD_FAILURE() << "no item " << text;
        return -1;
    }
    const SelectionItem& item(int id) const { return book.model().items.at(id); }
    void click(int id)
    {
        // The toolkit flips the mark, then the handler runs.
        book.toggle(id, !item(id).checked);
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const auto& r : book.selectedRows())
        {
            out.push_back(r.pairKey + (r.tip.empty() ? "" : " !" + r.tip));
        }
        return out;
    }
};

using Strings = std::vector<std::string>;
} // namespace

TEST(SelectionTreeBuildTest, DeviceViewItems)
{
    SelectionTreeModel model;
    ASSERT_TRUE(buildSelectionTree(BY_DEVICE, 1, model, nullptr));
    ASSERT_EQ(model.roots.size(), 3u);
    const SelectionItem& d1 = model.items[model.roots[0]];
    EXPECT_EQ(d1.text, "Disk 1");
    EXPECT_EQ(d1.image, "deviceok");
    EXPECT_FALSE(d1.expanded) << "only a device expands its parent";
    EXPECT_FALSE(d1.disabled);
    // A device borrows the help key of its first test, PT1 and not PT2.
    EXPECT_EQ(d1.get("HELP_KEY"), "PT1");
    // The list holds the type and the document's own fields; HELP_KEY answers to get() without
    // appearing here.
    EXPECT_EQ(d1.names, (Strings{"_Type", "_Key", "deviceLocation", "deviceName"}));
    ASSERT_EQ(d1.children.size(), 2u);
    const SelectionItem& t1 = model.items[d1.children[0]];
    const SelectionItem& t2 = model.items[d1.children[1]];
    EXPECT_EQ(t1.text, "Read");
    EXPECT_EQ(t1.image, "testok");
    EXPECT_EQ(t1.get("_Type"), "test");
    EXPECT_EQ(t2.image, "testwarn");
    EXPECT_EQ(t2.get("TIP_TEXT"), "Data loss");
    EXPECT_EQ(t2.get("HELP_KEY"), "PT2");
    const SelectionItem& d2 = model.items[model.roots[1]];
    EXPECT_TRUE(d2.disabled);
    EXPECT_EQ(d2.get("checkDisabled"), "true");
    EXPECT_EQ(t1.get("checkDisabled"), "");
}

TEST(SelectionTreeBuildTest, TestViewDevicesInheritTheHelpKeyAndNothingIsDisabled)
{
    SelectionTreeModel model;
    ASSERT_TRUE(buildSelectionTree(BY_TEST, 2, model, nullptr));
    const SelectionItem& t1 = model.items[model.roots[0]];
    EXPECT_FALSE(t1.expanded);
    ASSERT_EQ(t1.children.size(), 2u);
    // Here the help key travels down, from the test to the devices below it. These devices have no
    // children, yet the rule that disables empty ones does not apply in view 2.
    EXPECT_EQ(model.items[t1.children[0]].get("HELP_KEY"), "PT1");
    EXPECT_FALSE(model.items[t1.children[1]].disabled);
}

TEST(SelectionTreeBuildTest, ConnectionViewDisablesDevicesWithoutTestsBelow)
{
    SelectionTreeModel model;
    ASSERT_TRUE(buildSelectionTree(BY_CONNECTION, 0, model, nullptr));
    EXPECT_TRUE(model.items[model.roots[0]].expanded) << "a child device opens its parent";
    // Keying by text works because no name repeats in this document. Hub has a child and is
    // disabled all the same, since Empty below it is disabled; Board stays enabled through Disk 1.
    std::map<std::string, bool> disabled;
    for (const auto& i : model.items)
    {
        disabled[i.text] = i.disabled;
    }
    EXPECT_EQ(disabled, (std::map<std::string, bool>{{"Board", false},
                                                     {"Disk 1", false},
                                                     {"Hub", true},
                                                     {"Empty", true},
                                                     {"Read", false},
                                                     {"Loose", true}}));
}

TEST(SelectionTreeBuildTest, AbsentAndMalformedDocuments)
{
    std::vector<std::pair<DebugLevel, std::string>> log;
    DebugPrinter printer = [&](DebugLevel l, const std::string& m) { log.emplace_back(l, m); };
    SelectionTreeModel model;
    // Having no document at all is a failure: false is returned and one error is logged.
    EXPECT_FALSE(buildSelectionTree(std::nullopt, 1, model, printer));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::make_pair(DebugLevel::DIAG_ERROR,
                                     std::string("Caught NullPointerException in TreeParser")));
    log.clear();
    // The text breaks off inside a tag. What was read before still counts: the result is true, A
    // stays, and it is even disabled for having no tests.
    EXPECT_TRUE(buildSelectionTree(HEAD + device("A", "Kept") + "<device><_Key>B</_Key", 1, model,
                                   printer));
    ASSERT_GE(model.items.size(), 1u);
    EXPECT_EQ(model.items[0].text, "Kept");
    EXPECT_TRUE(model.items[0].disabled);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].second, "Caught Exception from Sax Parser");
    EXPECT_EQ(log[1].first, DebugLevel::DIAG_INFORMATION);
}

TEST(SelectionBookTest, DeviceInDeviceView)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    int d1 = f.find("Disk 1");
    f.click(d1);
    EXPECT_TRUE(f.item(d1).checked);
    EXPECT_TRUE(f.item(f.item(d1).children[0]).checked);
    EXPECT_TRUE(f.item(f.item(d1).children[1]).checked);
    EXPECT_TRUE(f.item(d1).expanded);
    EXPECT_EQ(f.rows(), (Strings{"SB!1~T1", "SB!1~T2 !Data loss"}));
    EXPECT_EQ(f.pending.keys(), (Strings{"SB!1~T1=Disk 1/Read", "SB!1~T2=Disk 1/Write"}));
    // Tab 1 is chosen once, before the first row is added, even though the click adds two rows.
    EXPECT_EQ(f.events, (Strings{"tab1", "+Disk 1 - Read", "+Disk 1 - Write"}));
    EXPECT_TRUE(f.buttons);

    f.click(d1);
    EXPECT_FALSE(f.item(f.item(d1).children[0]).checked);
    EXPECT_EQ(f.rows(), Strings{});
    EXPECT_EQ(f.pending.keys(), Strings{});
    EXPECT_FALSE(f.buttons);
}

TEST(SelectionBookTest, TestInDeviceViewChecksTheDeviceWhenAllAre)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    int d1 = f.find("Disk 1");
    int read = f.find("Read", d1);
    int write = f.find("Write", d1);
    // A device's mark follows its children: one of two tests leaves it clear, both set it, and
    // clearing one takes it away without touching the other test.
    f.click(read);
    EXPECT_FALSE(f.item(d1).checked);
    EXPECT_EQ(f.rows(), Strings{"SB!1~T1"});
    f.click(write);
    EXPECT_TRUE(f.item(d1).checked);
    EXPECT_EQ(f.rows(), (Strings{"SB!1~T1", "SB!1~T2 !Data loss"}));
    f.click(read);
    EXPECT_FALSE(f.item(d1).checked);
    EXPECT_EQ(f.rows(), Strings{"SB!1~T2 !Data loss"});
    EXPECT_EQ(f.pending.keys(), Strings{"SB!1~T2=Disk 1/Write"});
}

TEST(SelectionBookTest, TestView)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(2), 2));
    int t1 = f.find("Read");
    f.click(t1);
    EXPECT_EQ(f.rows(), (Strings{"SB!1~T1", "SB!3~T1"}));
    EXPECT_TRUE(f.item(t1).expanded);
    f.click(t1);
    EXPECT_EQ(f.rows(), Strings{});
    EXPECT_FALSE(f.item(t1).expanded) << "devices under a test do not keep it open";

    int disk1 = f.find("Disk 1", t1);
    int disk3 = f.find("Disk 3", t1);
    f.click(disk1);
    EXPECT_FALSE(f.item(t1).checked);
    EXPECT_EQ(f.rows(), Strings{"SB!1~T1"});
    f.click(disk3);
    EXPECT_TRUE(f.item(t1).checked);
    EXPECT_EQ(f.rows(), (Strings{"SB!1~T1", "SB!3~T1"}));
    EXPECT_EQ(f.pending.keys(), (Strings{"SB!1~T1=Disk 1/Read", "SB!3~T1=Disk 3/Read"}));
}

TEST(SelectionBookTest, ConnectionViewSpreadsThroughNestedDevices)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(0), 0));
    int board = f.find("Board");
    f.click(board);
    // The tick passes from Board through Disk 1 to its test and steps over the disabled Hub.
    EXPECT_EQ(f.rows(), Strings{"SB!1~T1"});
    EXPECT_FALSE(f.item(f.find("Hub")).checked);
    EXPECT_TRUE(f.item(f.find("Disk 1")).checked);
    EXPECT_TRUE(f.item(board).expanded);
    // Clearing the lowest item works upwards through both levels, Disk 1 and Board.
    f.click(f.find("Read"));
    EXPECT_FALSE(f.item(board).checked);
    EXPECT_FALSE(f.item(f.find("Disk 1")).checked);
    EXPECT_EQ(f.rows(), Strings{});
}

TEST(SelectionBookTest, DisabledItemIsUncheckedAtOnce)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    // Empties the list of changes left by building, so that the last check sees d2 alone.
    f.book.takeChangedItems();
    int d2 = f.find("Disk 2");
    f.book.toggle(d2, true);
    EXPECT_FALSE(f.item(d2).checked);
    EXPECT_EQ(f.events, Strings{});
    // The toolkit has already drawn the tick, so the item must be reported as changed for the view
    // to take it off again.
    EXPECT_EQ(f.book.takeChangedItems(), std::vector<int>{d2});
}

TEST(SelectionBookTest, OnePairTickedInTwoViewsIsOneRequest)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    f.click(f.find("Read", f.find("Disk 3")));
    EXPECT_EQ(f.book.changeView(2, f.docs), SelectionBook::ViewChange::Built);
    int t1 = f.find("Read");
    int disk3 = f.find("Disk 3", t1);
    // The mark comes from the pending pair SB!3~T1. Disk 1 is not ticked, so the test itself stays
    // clear but is opened to show the tick below.
    EXPECT_TRUE(f.item(disk3).checked);
    EXPECT_FALSE(f.item(t1).checked);
    EXPECT_TRUE(f.item(t1).expanded);
    // Ticking the whole test now adds only the pair that was not yet pending.
    f.click(t1);
    // SB!3~T1 keeps its first place; a second entry for it would mean a duplicate request.
    EXPECT_EQ(f.pending.keys(), (Strings{"SB!3~T1=Disk 3/Read", "SB!1~T1=Disk 1/Read"}));
    EXPECT_EQ(f.rows(), (Strings{"SB!3~T1", "SB!1~T1"}));

    EXPECT_EQ(f.book.changeView(0, f.docs), SelectionBook::ViewChange::Built);
    // View 0 has no item for SB!3~T1, yet the pair stays pending and its mark returns in view 1
    // further down.
    EXPECT_TRUE(f.item(f.find("Disk 1")).checked);
    EXPECT_TRUE(f.item(f.find("Board")).checked) << "its enabled child is checked";
    EXPECT_TRUE(f.item(f.find("Board")).expanded);
    EXPECT_FALSE(f.item(f.find("Hub")).checked) << "all children disabled in view 0";

    EXPECT_EQ(f.book.changeView(1, f.docs), SelectionBook::ViewChange::Built);
    EXPECT_TRUE(f.item(f.find("Disk 3")).checked);
    EXPECT_FALSE(f.item(f.find("Disk 1")).checked);
    EXPECT_TRUE(f.item(f.find("Read", f.find("Disk 1"))).checked);
    EXPECT_FALSE(f.item(f.find("Write")).checked);
    EXPECT_EQ(f.book.changeView(1, f.docs), SelectionBook::ViewChange::Unchanged);
}

TEST(SelectionBookTest, FailedViewChangeKeepsTheOldView)
{
    Fixture f;
    DiscoveryDocuments partial;
    // Only the device document is set, so view 2 has nothing to build from.
    partial.setDeviceXML(BY_DEVICE);
    ASSERT_TRUE(f.book.build(partial.getXML(1), 1));
    size_t before = f.book.model().items.size();
    EXPECT_EQ(f.book.changeView(2, partial), SelectionBook::ViewChange::Failed);
    EXPECT_EQ(f.book.lastBuiltView(), 1);
    EXPECT_EQ(f.book.view(), 1);
    EXPECT_EQ(f.book.model().items.size(), before);
}

TEST(SelectionBookTest, SelectAllSkipsDisabledAndRemoveAllClears)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    f.book.setAll(true);
    EXPECT_EQ(f.rows(), (Strings{"SB!1~T1", "SB!1~T2 !Data loss", "SB!3~T1"}));
    EXPECT_FALSE(f.item(f.find("Disk 2")).checked);
    EXPECT_TRUE(f.item(f.find("Disk 3")).checked);
    f.book.setAll(false);
    EXPECT_EQ(f.rows(), Strings{});
    EXPECT_EQ(f.pending.keys(), Strings{});
    EXPECT_FALSE(f.buttons);
}

TEST(SelectionBookTest, ClearSelectionAfterQueueing)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    f.book.setAll(true);
    f.book.takeChangedItems();
    f.pending.index.clear(); // the queueing took them
    // Marks and rows go even though the pending list is already empty, so clearing must not rely
    // on finding the pairs there.
    f.book.clearSelection();
    EXPECT_EQ(f.rows(), Strings{});
    EXPECT_FALSE(f.item(f.find("Disk 1")).checked);
    EXPECT_EQ(f.book.takeChangedItems().size(), 5u) << "two devices and three tests were ticked";
    // A pair can be chosen again.
    f.click(f.find("Disk 3"));
    EXPECT_EQ(f.rows(), Strings{"SB!3~T1"});
    EXPECT_EQ(f.pending.keys(), Strings{"SB!3~T1=Disk 3/Read"});
}

TEST(SelectionBookTest, ClickLocations)
{
    Fixture f;
    ASSERT_TRUE(f.book.build(f.docs.getXML(1), 1));
    EXPECT_EQ(f.book.locationForClick(f.find("Write")).value(), "SB!1");
    EXPECT_EQ(f.book.locationForClick(f.find("Disk 3")).value(), "SB!3");
    // An index outside the tree and, further down, a device without a location both give no value.
    EXPECT_FALSE(f.book.locationForClick(999).has_value());
    // Building again replaces the model, so index 0 is now the device N.
    ASSERT_TRUE(f.book.build(HEAD + "<device><deviceName>N</deviceName></device></tree>", 1));
    EXPECT_FALSE(f.book.locationForClick(0).has_value());
}

TEST(PendingRequestIndexTest, OrderAndPairs)
{
    // The first letter is the pair key, which lets a1 and a2 share one.
    PendingRequestIndex<std::string> index([](const std::string& s) { return s.substr(0, 1); });
    index.add("a1");
    index.add("b1");
    index.add("a2");
    EXPECT_TRUE(index.hasPair("a"));
    EXPECT_EQ(index.front(), "a1");
    // Removes a1 alone, the first match; a2 still holds the pair, so hasPair("a") stays true until
    // clear().
    EXPECT_TRUE(index.removePair("a"));
    EXPECT_EQ(index.all(), (Strings{"b1", "a2"}));
    index.removeAt(0);
    EXPECT_EQ(index.all(), Strings{"a2"});
    EXPECT_TRUE(index.hasPair("a"));
    EXPECT_FALSE(index.hasPair("b"));
    EXPECT_FALSE(index.removePair("b"));
    index.removeAt(5);
    EXPECT_EQ(index.size(), 1u);
    index.clear();
    EXPECT_FALSE(index.hasPair("a"));
}
