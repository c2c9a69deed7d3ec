// The object factory and the object manager over the in-memory machine.
#include "TempDir.h"
#include "ZrmTestSupport.h"

#include "zrm/KeyOrder.h"
#include "zrm/ObjectFactory.h"
#include "zrm/ObjectManager.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

using namespace ZrmTest;
using ZRMInterface::InterfaceManager;
using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;

namespace
{

// An empty parent leaves parentLocation unset rather than empty, and the device is then keyed by
// its location alone: "Shared" instead of "Board!Shared".
Sim::Device device(int id, const std::string& parent, const std::string& location,
                   const std::string& name = "DEV")
{
    Sim::Device d;
    d.id = id;
    if (!parent.empty())
        d.parentLocation = parent;
    d.location = location;
    d.name = name;
    d.deviceClass = "memory";
    return d;
}

// Devices get the ids 1 to n and the locations baseName_1 to baseName_n under "Board", so the
// first device of "disk" has the key "Board!disk_1". The package has no tests; each test adds what
// it needs.
Sim::Package package(const std::string& baseName, int devices)
{
    Sim::Package p;
    p.baseName = baseName;
    p.name = baseName + "_NAME";
    p.deviceClass = "memory";
    for (int i = 1; i <= devices; ++i)
        p.devices.push_back(device(i, "Board", baseName + "_" + std::to_string(i)));
    return p;
}

Sim::Machine machine(std::vector<Sim::Package> packages)
{
    Sim::Machine m;
    m.packages = std::move(packages);
    return m;
}

// ---- small rules

TEST(Numbers, ReadDecimalLikeStrtolWithin32Bits)
{
    // Leading blanks and a sign are accepted, reading stops at the first character that is no
    // digit, and a text without digits gives 0. Values outside 32 bits are held at the nearest
    // limit. The last case tells this from plain truncation, which would turn 4294967295 into -1.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"42", 42},
        {"  42", 42},
        {"+7", 7},
        {"-3x", -3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"4294967295", INT32_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRMEngine::readDecimal(c.first), c.second) << c.first;
}

TEST(Language, CodesThatBecomeAttributeNames)
{
    // Accepted are two or three lowercase letters, optionally followed by an underscore or hyphen
    // and exactly two capitals. Everything else becomes "en" as a whole; nothing is trimmed or
    // changed in case, so "DE" does not become "de". Characters such as "<" or a line break
    // therefore cannot get into the markup through a language code.
    const std::pair<const char*, const char*> cases[] = {
        {"en", "en"},    {"de", "de"},     {"deu", "deu"}, {"pt_BR", "pt_BR"}, {"pt-BR", "pt-BR"},
        {"", "en"},      {"d", "en"},      {"dddd", "en"}, {"DE", "en"},       {"De", "en"},
        {"de_br", "en"}, {"de_BRX", "en"}, {"de_B", "en"}, {"de.BR", "en"},    {"de\n", "en"},
        {"../x", "en"},  {"lang", "en"},   {"de_", "en"},  {"_tag", "en"},     {"fr<", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZRMEngine::checkedLanguage(c.first), c.second) << c.first;
}

TEST(UDGreater, ByteOrder)
{
    struct Case
    {
        std::string a, b;
        bool result;
    };
    // Despite the name, true means that the first text comes before the second. A prefix comes
    // before the longer text, equal texts give false both ways, as a sort's comparison needs, and
    // bytes count as unsigned, which puts 0xC3 after "z".
    const Case cases[] = {
        {"abc", "abcd", true},   {"abcd", "abc", false},   {"abc", "abc", false},
        {"b", "aaaa", false},    {"aaaa", "b", true},      {"", "a", true},
        {"a", "", false},        {"Z", "_", true},         {"_", "a", true},
        {"z", "\xC3\xA9", true}, {"\xC3\xA9", "z", false}, {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZRMEngine::UDGreater(c.a, c.b), c.result) << c.a << " / " << c.b;
}

// With three packages, package k ends at k * 100 / 3 in whole numbers: 33, 66, 100. Its devices
// share the 33 points of a package, again rounded down: four devices add 8 each, giving 8, 16, 24,
// 32, and two add 16 each, giving 82 and 98 from 66. The end of each package makes up for what
// rounding lost.
TEST(DeviceCreationProgress, TraceOverPackagesOfFourNoneAndTwoDevices)
{
    std::atomic<std::int32_t> value{-1};
    std::vector<std::int32_t> trace;
    ZRMEngine::DeviceCreationProgress progress(value, 3);
    // Creating the object already moves the value from -1, not begun, to 0.
    EXPECT_EQ(value.load(), 0);
    const std::size_t devices[] = {4, 0, 2};
    for (std::int32_t k = 1; k <= 3; ++k)
    {
        // A package without devices is started with 0 and must not lead to a division by it. It
        // adds no device step, and its end alone moves the value from 33 to 66.
        progress.startPackage(devices[k - 1]);
        for (std::size_t d = 0; d < devices[k - 1]; ++d)
        {
            progress.deviceCreated();
            trace.push_back(value.load());
        }
        // The package number counts from 1, unlike the index into the device counts.
        progress.endPackage(k);
        trace.push_back(value.load());
    }
    EXPECT_EQ(trace, (std::vector<std::int32_t>{8, 16, 24, 32, 33, 66, 82, 98, 100}));

    // Later builds leave 100 alone.
    ZRMEngine::DeviceCreationProgress again(value, 7);
    again.startPackage(1);
    again.deviceCreated();
    again.endPackage(1);
    EXPECT_EQ(value.load(), 100);

    // Without packages no later step could bring the value to 100, so the constructor has to.
    std::atomic<std::int32_t> none{-1};
    ZRMEngine::DeviceCreationProgress empty(none, 0);
    EXPECT_EQ(none.load(), 100);
}

// ---- factory

class Factory : public Library
{
};

TEST_F(Factory, CharacteristicGaps)
{
    Sim::Package p = package("disk", 1);
    // Two of the four characteristics must leave no trace: the third, whose name contains
    // "className" in exactly this case, and the fourth, which has no value. "ClassName" with a
    // capital stays.
    p.devices[0].characteristics = {
        {"Size", "1 TB"}, {"ClassName", "Disk"}, {"deviceclassNameX", "x"}, {"Speed", {}}};
    start(machine({p}));
    const LocalizeBase d = m_facade->getDeviceMap().getObject("Board!disk_1");
    ASSERT_FALSE(d.isEmpty());
    EXPECT_EQ(d.getAttribute("Dev_Char_V_1"), "1 TB");
    EXPECT_EQ(d.getAttribute("Dev_Char_V_2"), "Disk");
    EXPECT_EQ(d.getLocalizeAttribute("Dev_Char_N_2").getLocalString(""), "ClassName");
    for (const char* absent : {"Dev_Char_V_3", "Dev_Char_V_4"})
        EXPECT_EQ(d.getAttribute(absent), "");
    // The name attributes have to be missing too, not just the values, or a label without a value
    // would be shown.
    for (const char* absent : {"Dev_Char_N_3", "Dev_Char_N_4"})
        EXPECT_TRUE(d.getLocalizeAttribute(absent).isEmpty());
    const std::string xml = d.toXML("");
    // The order attribute counts from 0 while the element names count from 1. The next element
    // follows directly, which shows that nothing was written for the characteristics left out.
    EXPECT_NE(xml.find("<Dev_Char_N_1 order=\"0\">Size</Dev_Char_N_1><Dev_Char_N_2 "
                       "order=\"1\">ClassName</Dev_Char_N_2><deviceAdditionalInformation>"),
              std::string::npos)
        << xml;
}

// Devices of different packages share one map, so equal keys meet. A later device replaces the
// earlier one, except when its type is 0: then it is entered only if its key is still free, as
// "Other" is in the last case.
TEST_F(Factory, DeviceReportedByTwoPackages)
{
    struct Case
    {
        const char* what;
        int secondType;
        std::string secondLocation;
        std::string sharedName; // name of the device under key "Shared"
        std::size_t count;
    };
    const Case cases[] = {
        {"second replaces", 1, "Shared", "SECOND", 1},
        {"type 0 keeps the first", 0, "Shared", "FIRST", 1},
        {"type 0 enters under a new key", 0, "Other", "FIRST", 2},
    };
    for (const Case& c : cases)
    {
        Sim::Package first = package("first", 0), second = package("second", 0);
        // Both devices have no parent, so their locations alone decide whether the keys collide.
        first.devices = {device(1, "", "Shared", "FIRST")};
        second.devices = {device(1, "", c.secondLocation, "SECOND")};
        second.devices[0].type = c.secondType;
        start(machine({first, second}));
        const Map devices = m_facade->getDeviceMap();
        EXPECT_EQ(devices.getObjectCount(), c.count) << c.what;
        EXPECT_EQ(devices.getObject("Shared").getLocalizeAttribute("deviceName").getLocalString(""),
                  c.sharedName)
            << c.what;
        // Ends the library within the loop, so the next case builds its maps from its own machine.
        stop();
    }
}

// The token LoadWarning is passed on unchanged as testAlert, but the warning text is taken over
// only if that token is exactly "true". A trailing blank or a capital is enough to leave the text
// out, and so is a missing LoadWarning.
TEST_F(Factory, LoadWarnings)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> tokens;
        std::string alert;
        bool alertString;
    };
    const Case cases[] = {
        {"warning", {{"LoadWarning", "true"}, {"LoadWarningString", "WARN"}}, "true", true},
        {"trailing blank",
         {{"LoadWarning", "true "}, {"LoadWarningString", "WARN"}},
         "true ",
         false},
        {"capitalised", {{"LoadWarning", "True"}, {"LoadWarningString", "WARN"}}, "True", false},
        {"no warning text", {{"LoadWarning", "true"}}, "true", false},
        {"no warning", {{"LoadWarningString", "WARN"}}, "", false},
    };
    for (const Case& c : cases)
    {
        Sim::Package p = package("tape", 1);
        Sim::Test t;
        t.id = 3;
        t.name = "T";
        t.tokens = c.tokens;
        p.tests = {t};
        start(machine({p}));
        const LocalizeBase test = m_facade->getTestMap().getObject("tape__3");
        // The key joins the package's base name and the test's id, so test 3 of "tape" is
        // "tape__3".
        ASSERT_FALSE(test.isEmpty()) << c.what;
        EXPECT_EQ(test.getAttribute("testAlert"), c.alert) << c.what;
        EXPECT_EQ(test.getLocalizeAttribute("testAlertString").getLocalString(""),
                  c.alertString ? "WARN" : "")
            << c.what;
        // An attribute that is missing and one with an empty text both read as "", so the check
        // for emptiness is what tells them apart.
        EXPECT_EQ(test.getLocalizeAttribute("testAlertString").isEmpty(), !c.alertString) << c.what;
        stop();
    }
}

// Lists and texts that the controller gives as null have to act like empty ones. The package
// without a name keeps an empty element in its XML, and the device without location and parent is
// still entered.
TEST_F(Factory, NullListsAndTextsCountAsNone)
{
    Sim::Package p = package("cpu", 2);
    p.name.reset();
    p.devices[0].location.reset();
    p.devices[0].parentLocation.reset();
    Sim::Test t;
    t.id = 1;
    t.deviceIds = {1, 2};
    // The test names devices 1 and 2, but its list of valid devices comes back as null, so it gets
    // no links at all.
    t.nullValidDeviceIdList = true;
    p.tests = {t};
    Sim::Package q = package("net", 1);
    q.nullTestIdList = true;
    q.nullDeviceIdList = true;
    start(machine({p, q}));
    const Map packages = m_facade->getPackageMap();
    EXPECT_EQ(packages.getObject("cpu").toXML(""),
              "<package><_Key>cpu</_Key><packageFileBaseName>cpu</packageFileBaseName>"
              "<packageIndex>1</packageIndex><packageDescription></packageDescription>"
              "<packageName></packageName></package>");
    // The one test and the two devices below all come from "cpu"; "net" adds none, as both of its
    // lists are null.
    EXPECT_EQ(m_facade->getTestMap().getObjectCount(), 1u);
    const Map devices = m_facade->getDeviceMap();
    EXPECT_EQ(devices.getObjectCount(), 2u); // a device without location is keyed ""
    EXPECT_FALSE(devices.getObject("").isEmpty());
    EXPECT_TRUE(m_facade->getTestOnDeviceMap().isEmpty());
}

// ---- object manager

class Manager : public Library
{
};

TEST_F(Manager, StoredMapsAreServedWithoutControllerCalls)
{
    Sim::Package p = package("memory", 2);
    Sim::Test t;
    t.id = 1;
    t.deviceIds = {1, 2};
    p.tests = {t};
    start(machine({p}));
    // Building the links once, before the record of calls is cleared, makes sure that the three
    // maps read next can come from the store.
    m_facade->getTestOnDeviceMap();
    controller().clearCalls();

    const Map packages = m_facade->getPackageMap();
    const Map tests = m_facade->getTestMap();
    const Map links = m_facade->getTestOnDeviceMap();
    EXPECT_EQ(packages.getObjectCount(), 1u);
    EXPECT_EQ(tests.getObjectCount(), 1u);
    EXPECT_EQ(links.getObjectCount(), 2u);
    EXPECT_TRUE(controller().calls().empty());

    // The device map is read again at every call.
    m_facade->getDeviceMap();
    const auto calls = controller().calls();
    // One package means one device list for each reading of the map.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "getDeviceIdList"), 1);
}

// Every link is the model's own association of its test and device, also for a test on many
// devices and for a device that is missing from the device map (then linked without a key).
TEST_F(Manager, LinksAreTheAssociationsOfTheModel)
{
    Sim::Package disk = package("disk", 4);
    disk.devices[3].parentLocation.reset(); // keyed by its location alone
    Sim::Test first, second;
    first.id = 1;
    first.deviceIds = {1, 2, 3, 4};
    second.id = 10;
    second.deviceIds = {4, 2, 1};
    disk.tests = {first, second};
    Sim::Package net = package("net", 2);
    Sim::Test third;
    third.id = 2;
    third.deviceIds = {1, 2};
    net.tests = {third};
    start(machine({disk, net}));
    // The numbers are the package's index and the device's id: device 1 of "net" is gone from the
    // device map, although test net__2 still lists it.
    controller().hideDevice(2, 1);

    const Map tests = m_facade->getTestMap();
    const Map devices = m_facade->getDeviceMap();
    Map expected("testOnDeviceMap");
    const struct
    {
        const char* test;
        const char* device; // "" when the device map lacks it
        const char* index;
    } links[] = {
        {"disk__1", "Board!disk_1", "1"},  {"disk__1", "Board!disk_2", "2"},
        {"disk__1", "Board!disk_3", "3"},  {"disk__1", "disk_4", "4"},
        {"disk__10", "disk_4", "4"},       {"disk__10", "Board!disk_2", "2"},
        {"disk__10", "Board!disk_1", "1"}, {"net__2", "", "1"},
        {"net__2", "Board!net_2", "2"},
    };
    for (const auto& link : links)
    {
        // The expected links are built with the model's own constructor from the objects in the
        // maps. For the hidden device the lookup finds nothing, so the link is made with an empty
        // device and its key is that of the test.
        ZRMInterface::TestOnDevice object(ZRMInterface::Test(tests.getObject(link.test)),
                                          ZRMInterface::Device(devices.getObject(link.device)),
                                          "testOnDevice");
        // The constructor does not get the device's index, so it is set separately. It stays known
        // for the hidden device too, as "1".
        object.setAttribute("deviceIndexInPackage", link.index);
        expected.setObject(object);
    }
    const Map built = m_facade->getTestOnDeviceMap();
    // Four, three and two links, with no two keys alike; equal keys would have merged and lowered
    // the count.
    EXPECT_EQ(built.getObjectCount(), 9u);
    EXPECT_EQ(built.toXML(""), expected.toXML(""));
}

// Links are entered by key in byte order, links of equal keys in the order they came in,
// whatever the runs (one per test's device list) they came in.
TEST(KeyOrder, ByKeyThenByArrival)
{
    // The order lists input positions, not ranks: for b, a, c the result 1, 0, 2 says that the key
    // at position 1 comes first. The separator has no special meaning, so keys starting with
    // "disk__10" come before those with "disk__1__", because "0" is a smaller byte than an
    // underscore.
    const struct
    {
        const char* name;
        std::vector<std::string> keys;
        std::vector<std::size_t> order;
    } cases[] = {
        {"none", {}, {}},
        {"one", {"t__1__a"}, {0}},
        {"in order", {"t__1__a", "t__1__b", "t__2__a"}, {0, 1, 2}},
        {"out of order within a run", {"t__1__b", "t__1__a", "t__1__c"}, {1, 0, 2}},
        {"descending", {"d", "c", "b", "a"}, {3, 2, 1, 0}},
        {"equal keys in one run", {"t__1__", "t__1__", "t__1__a"}, {0, 1, 2}},
        {"equal keys across runs", {"t__1__a", "t__1__b", "t__1__a", "t__1__b"}, {0, 2, 1, 3}},
        {"equal keys in three runs", {"k", "j", "k", "j", "k"}, {1, 3, 0, 2, 4}},
        {"equal keys ending two runs", {"b", "c", "a", "b"}, {2, 0, 3, 1}},
        {"runs apart, the later first", {"b1", "b2", "a1", "a2"}, {2, 3, 0, 1}},
        {"test key a prefix of another",
         {"disk__1__x", "disk__1__y", "disk__10__x", "disk__10__y"},
         {2, 3, 0, 1}},
        {"separator inside keys", {"t__1__a__b", "t__1__a", "t__1__a_", "t__1__a__"}, {1, 2, 3, 0}},
        {"empty keys", {"b", "", "a", ""}, {1, 3, 2, 0}},
        {"odd number of runs", {"c", "a", "b", "a", "d", "c"}, {1, 3, 2, 0, 5, 4}},
        {"unsigned bytes", {"\xC3\xA9", "a", "\x7F"}, {1, 2, 0}},
    };
    for (const auto& c : cases)
    {
        std::vector<const std::string*> keys;
        for (const std::string& key : c.keys)
            keys.push_back(&key);
        EXPECT_EQ(ZRMEngine::keyOrder(keys), c.order) << c.name;
    }

    // Many runs of every length, with repeats: as a full sort by key and arrival orders them.
    std::vector<std::string> texts;
    // A fixed start value with wrapping unsigned arithmetic gives the same keys in every run, so a
    // failure can be repeated. At most 16 * 8 = 128 different keys among 2000 entries make repeats
    // certain.
    unsigned int state = 12345;
    for (int i = 0; i < 2000; ++i)
    {
        state = state * 1103515245u + 12345u;
        texts.push_back("p__" + std::to_string(state >> 24 & 15) + "__" +
                        std::to_string(state >> 16 & 7));
    }
    // The pointers are taken only after the list of texts is full, since growing it could move the
    // strings.
    std::vector<const std::string*> keys;
    for (const std::string& text : texts)
        keys.push_back(&text);
    std::vector<std::size_t> sorted(keys.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
        sorted[i] = i;
    // Sorting does not keep equal elements in order by itself. Comparing the positions when the
    // keys are equal makes the arrival order part of the expected result.
    std::sort(sorted.begin(), sorted.end(),
              [&](std::size_t a, std::size_t b)
              { return *keys[a] < *keys[b] || (*keys[a] == *keys[b] && a < b); });
    EXPECT_EQ(ZRMEngine::keyOrder(keys), sorted);
}

// Of links with equal keys (devices missing from the device map) the last one listed stays,
// wherever in its test's list it comes; device keys may hold the separator.
TEST_F(Manager, LinksInKeyOrderTheLastOfEqualKeysStaying)
{
    Sim::Package net = package("net", 0);
    // The controller lists a test's devices in the order of the package's devices.
    net.devices = {device(5, "Board", "h5"), device(1, "Board", "x__y"), device(4, "Board", "h4"),
                   device(2, "Board", "x"), device(3, "Board", "a")};
    Sim::Test first, tenth;
    first.id = 1;
    first.deviceIds = {1, 2, 3, 4, 5};
    tenth.id = 10;
    tenth.deviceIds = {3, 4, 5};
    net.tests = {first, tenth};
    start(machine({net}));
    // Devices 4 and 5 lose their keys, so in each test their two links share the test's key. Test
    // 1 is left with four links out of five and test 10 with two out of three.
    controller().hideDevice(1, 4);
    controller().hideDevice(1, 5);

    const Map built = m_facade->getTestOnDeviceMap();
    // A link to a device without a key has the key of its test.
    const char* const keys[] = {"net__1",          "net__10",         "net__10__Board!a",
                                "net__1__Board!a", "net__1__Board!x", "net__1__Board!x__y"};
    // Both shared keys show index 4, because device 4 is listed after device 5 and its link
    // replaces the earlier one. The index is the device's id, not its place in the list: "Board!a"
    // is listed fifth and has 3.
    const char* const indexes[] = {"4", "4", "3", "3", "2", "1"};
    ASSERT_EQ(built.getObjectCount(), 6u);
    for (std::int32_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(built.getObject(i).getKeyValue(), keys[i]);
        EXPECT_EQ(built.getObject(i).getAttribute("deviceIndexInPackage"), indexes[i]) << keys[i];
    }
}

// A stored map without objects counts as not built yet. Each round therefore asks the controller
// again, once for the single package, where a map with objects would be served without a call.
TEST_F(Manager, StoredMapWithoutObjectsIsRebuilt)
{
    start(machine({package("empty", 0)}));
    for (int i = 0; i < 2; ++i)
    {
        controller().clearCalls();
        EXPECT_TRUE(m_facade->getTestMap().isEmpty());
        const auto calls = controller().calls();
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "getTestIdList"), 1);
    }
}

TEST_F(Manager, MapsHandedOutAreCopies)
{
    start(machine({package("memory", 1)}));
    ZRMEngine::ObjectManager* manager = ZRMEngine::ObjectManager::getInstance("de");
    // This copy is taken before the stored map is replaced, and must keep its device afterwards.
    // Code that holds a map is thus not affected by a later rebuild.
    const Map before = manager->getDeviceMap(false);
    ASSERT_EQ(before.getObjectCount(), 1u);
    Map replacement("deviceMap");
    // The map is stored under its tag, so this empty one takes the place of the device map.
    manager->setMap(replacement);
    EXPECT_EQ(before.getObjectCount(), 1u);
    EXPECT_TRUE(manager->getMap("deviceMap").isEmpty());
    EXPECT_EQ(manager->getMap("deviceMap").getTag(), "deviceMap");

    // An unknown name gives an empty map instead of a failure. Its empty tag tells it from a map
    // that is stored but has no objects, which keeps its tag.
    const Map missing = manager->getMap("noSuchMap");
    EXPECT_EQ(missing.getTag(), "");
    EXPECT_EQ(missing.getObjectCount(), 0u);
}

TEST_F(Manager, DeviceCreationProgressDuringTheBuild)
{
    start(machine({package("a", 4), package("b", 0), package("c", 2)}));
    // Starting the library does not build the device map; -1 stands until the first build begins.
    EXPECT_EQ(m_facade->getDeviceCreationProgress(), -1);
    std::vector<std::int32_t> seen;
    // The hook reads the progress from inside the build, so reading it must not wait for the build
    // to end. It sees the value before each call takes effect, which is why 32 and 98 are missing:
    // after a package's last device, no device call comes before the package is ended.
    controller().onCall(
        [&](const std::string& name)
        {
            if (name == "getDevice" || name == "getDeviceIdList")
                seen.push_back(m_facade->getDeviceCreationProgress());
        });
    m_facade->getDeviceMap();
    controller().onCall(nullptr);
    // Before each package's list and each device: 0 0 8 16 24 | 33 | 66 66 82.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 0, 8, 16, 24, 33, 66, 66, 82}));
    EXPECT_EQ(m_facade->getDeviceCreationProgress(), 100);
    m_facade->getDeviceMap();
    EXPECT_EQ(m_facade->getDeviceCreationProgress(), 100);
}

// Without the enumeration the start consists of three calls, and their order counts: the
// controller is initialized before the callbacks are registered.
TEST_F(Manager, StartAndShutDown)
{
    start(machine({package("memory", 1)}), "en", false);
    const auto calls = controller().calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"initialize", "registerForDiagResults",
                                               "registerForDiagEvents"}));
    EXPECT_EQ(journalLines("initialize").size(), 1u);
    EXPECT_NE(journalLines("initialize \"tessel.cfg\"").size(), 0u);
    // Deleting the facade is what shuts the controller down, and this has to happen exactly once.
    delete InterfaceManager::getInstance("en");
    EXPECT_EQ(journalLines("shutDown").size(), 1u);
}

// The language of the first creation holds until the library is stopped. Later requests for "en"
// or "fr" get the same German instances, and the tree asked for in English still shows the German
// device name.
TEST_F(Manager, FirstLanguageWins)
{
    Sim::Package p = package("memory", 1);
    p.devices[0].name = "DIMM_NAME";
    p.strings["en"]["DIMM_NAME"] = "Memory module";
    p.strings["de"]["DIMM_NAME"] = "Speichermodul";
    start(machine({p}), "de");
    EXPECT_EQ(InterfaceManager::getInstance("en"), m_facade);
    EXPECT_EQ(ZRMEngine::ObjectFactory::getInstance("fr")->getLanguage(), "de");
    const std::string tree = InterfaceManager::getXMLDeviceTestTree("en");
    EXPECT_NE(tree.find("<deviceName>Speichermodul</deviceName>"), std::string::npos) << tree;
    // Only a stop lets the language be chosen anew; without it the second start would still find
    // "de".
    stop();

    // A code that is no language falls back to English.
    start(machine({p}), "DE\"><x");
    // Asking for "de" does not change anything either: the rejected code has already settled the
    // language as "en", and the device name comes from the English strings.
    EXPECT_EQ(ZRMEngine::ObjectFactory::getInstance("de")->getLanguage(), "en");
    EXPECT_EQ(m_facade->getDeviceMap()
                  .getObject("Board!memory_1")
                  .getLocalizeAttribute("deviceName")
                  .getLocalString(""),
              "Memory module");
}

// A failed start still yields a facade. The error stays readable through getInitializeResult, and
// the maps are empty, so a caller can go on asking without checking first.
TEST(ControllerStart, FailureIsKeptAndQueryable)
{
    const TempDir dir;
    const WorkingDirectory inside(dir.path()); // no tessel.cfg here
    Sim::reset();
    InterfaceManager* facade = InterfaceManager::getInstance("en");
    EXPECT_NE(facade->getInitializeResult(), 0);
    EXPECT_TRUE(facade->getPackageMap().isEmpty());
    // This test uses no fixture, so it removes the facade itself; otherwise the failed instance
    // would be handed to the next one that asks.
    delete facade;
}

} // namespace
