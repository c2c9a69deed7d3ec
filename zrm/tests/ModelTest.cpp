/*
 * Checks the model objects built on the keyed ones: packages, tests, devices, the associations
 * between them, requests and reports. Keys are composed along that chain, so a package key becomes
 * part of a test key, then of a test-on-device key, which a request refers to. Reports add a
 * number from one counter shared by the whole process, and the tests that check these numbers
 * therefore reset it first. The last tests store model objects in maps, convert them back by
 * lookup and delete objects through their base class.
 */
#include "zrm/interface.h"

#include "XmlCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace ZRMInterface;

namespace
{

LocalizeBase object(const std::string& key, const std::string& tag)
{
    return LocalizeBase(key, tag);
}

// One row of the association table. The text in what names the generated test and is printed on
// failure, so it should differ from row to row.
struct AssociationCase
{
    const char* what;
    LocalizeBase first;
    LocalizeBase second;
    std::string xml; // of the association tagged "link"
};

// The key is the first key, then "__" and the second key if there is one; an empty first key still
// leaves the separator, as in "__17". Each party with a key adds an attribute named after its tag,
// such as testKey. With equal tags both parties use the same name and the second wins, so A and B
// leave only deviceKey B.
const AssociationCase ASSOCIATION_CASES[] = {
    {"two parties", object("memory__3", "test"), object("System Board!DIMM_A1", "device"),
     "<link><_Key>memory__3__System Board!DIMM_A1</_Key><deviceKey>System Board!DIMM_A1"
     "</deviceKey><testKey>memory__3</testKey></link>"},
    {"empty second party", object("memory__3", "test"), LocalizeBase::_EMPTY_LocalizeBase,
     "<link><_Key>memory__3</_Key><testKey>memory__3</testKey></link>"},
    {"second party without key", object("memory__3", "test"), object("", "device"),
     "<link><_Key>memory__3</_Key><testKey>memory__3</testKey></link>"},
    {"empty first party", LocalizeBase::_EMPTY_LocalizeBase, object("17", "request"),
     "<link><_Key>__17</_Key><requestKey>17</requestKey></link>"},
    {"both empty", LocalizeBase::_EMPTY_LocalizeBase, LocalizeBase::_EMPTY_LocalizeBase,
     "<link></link>"},
    {"same tags", object("A", "device"), object("B", "device"),
     "<link><_Key>A__B</_Key><deviceKey>B</deviceKey></link>"},
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter, so it
// has to stay in the namespace of AssociationCase.
void PrintTo(const AssociationCase& c, std::ostream* out)
{
    *out << c.what;
}

class AssociationRule : public ::testing::TestWithParam<AssociationCase>
{
};

TEST_P(AssociationRule, KeyAndLinks)
{
    const AssociationCase& c = GetParam();
    EXPECT_EQ(Association(c.first, c.second, "link").toXML(""), c.xml) << c.what;
}

// The descriptions contain spaces, which GoogleTest does not accept in test names, so caseName has
// to turn them into valid ones.
INSTANTIATE_TEST_SUITE_P(Table, AssociationRule, ::testing::ValuesIn(ASSOCIATION_CASES),
                         [](const ::testing::TestParamInfo<AssociationCase>& info)
                         { return TestSupport::caseName(info.param.what); });

TEST(ModelObjects, PackageDeviceAndTest)
{
    const Package package("memory", "package");
    EXPECT_EQ(package.toXML(""),
              "<package><_Key>memory</_Key><packageFileBaseName>memory</packageFileBaseName>"
              "</package>");

    const Device device("System Board!DIMM_A1", "device");
    // The location is the whole key, including the part before the exclamation mark.
    EXPECT_EQ(device.getAttribute("deviceLocation"), "System Board!DIMM_A1");
    EXPECT_EQ(Device("DIMM_A1", "device").getAttribute("deviceLocation"), "DIMM_A1");

    // Inside a TEST body the plain name Test means GoogleTest's own base class, so the model class
    // needs its namespace in front.
    const ZRMInterface::Test test("3", package, "test");
    EXPECT_EQ(test.toXML(""), "<test><_Key>memory__3</_Key><packageKey>memory</packageKey>"
                              "<testIndexInPackage>3</testIndexInPackage></test>");

    // Unlike an association, a test keeps the separator when its second part is empty: "memory__"
    // and not "memory".
    const ZRMInterface::Test noNumber("", package, "test");
    EXPECT_EQ(noNumber.getKeyValue(), "memory__");
    EXPECT_EQ(noNumber.getAttribute("testIndexInPackage"), "");

    const ZRMInterface::Test noPackage("7", Package("", ""), "test");
    EXPECT_EQ(noPackage.getKeyValue(), "__7");
    EXPECT_EQ(noPackage.getAttribute("packageKey"), "");
}

TEST(ModelObjects, DeviceClassOfDeviceAndParent)
{
    // The class takes its key from the text in the name's own language, and the name itself
    // becomes a localized attribute called className.
    String name("en", "className");
    name.setLocalString("", "Memory");
    const DeviceClass deviceClass(name, "deviceClass");
    EXPECT_EQ(deviceClass.toXML(""),
              "<deviceClass><_Key>Memory</_Key><className>Memory</className></deviceClass>");

    const Device dimm("Board!DIMM", "device");
    EXPECT_EQ(ClassOfDevice(deviceClass, dimm, "classOfDevice").getKeyValue(),
              "Memory__Board!DIMM");
    const ParentOfDevice parent(Device("Board", "device"), dimm, "parentOfDevice");
    EXPECT_EQ(parent.getKeyValue(), "Board__Board!DIMM");
    // Both parties are tagged "device", so deviceKey holds the child. The parent can only be read
    // from the combined key.
    EXPECT_EQ(parent.getAttribute("deviceKey"), "Board!DIMM");
}

TEST(ModelObjects, TestOnDeviceAndRequest)
{
    const ZRMInterface::Test test("3", Package("memory", "package"), "test");
    const TestOnDevice onDevice(test, Device("System Board!DIMM_A1", "device"), "testOnDevice");
    // The test key already contains a separator, so this key has three parts from two joins.
    // Splitting it at the first "__" would not give back the test key.
    EXPECT_EQ(onDevice.getKeyValue(), "memory__3__System Board!DIMM_A1");
    EXPECT_EQ(onDevice.getAttribute("testKey"), "memory__3");
    EXPECT_EQ(onDevice.getAttribute("deviceKey"), "System Board!DIMM_A1");

    // A request uses the given number alone as its key and refers to the test on the device
    // through testOnDeviceKey. The other elements are defaults that every new request starts with.
    const Request request(onDevice, "17", "request");
    EXPECT_EQ(request.toXML(""),
              "<request><_Key>17</_Key>"
              "<diagnosticStatus>unknown</diagnosticStatus>"
              "<haltOnError>true</haltOnError>"
              "<isComplete>false</isComplete>"
              "<logEvents>true</logEvents>"
              "<passCount>1</passCount>"
              "<percentComplete>0</percentComplete>"
              "<quickMode>true</quickMode>"
              "<reportStatus>true</reportStatus>"
              "<requestStatus>unknown</requestStatus>"
              "<runPasses>1</runPasses>"
              "<runSeconds>-1</runSeconds>"
              "<sequenceKey>17</sequenceKey>"
              "<stressMode>false</stressMode>"
              "<testOnDeviceKey>memory__3__System Board!DIMM_A1</testOnDeviceKey>"
              "</request>");

    // Without a number the request falls back to the key of the test on the device, and no
    // sequenceKey is stored.
    const Request unkeyed(onDevice, "", "request");
    EXPECT_EQ(unkeyed.getKeyValue(), "memory__3__System Board!DIMM_A1");
    EXPECT_EQ(unkeyed.getAttribute("sequenceKey"), "");
    EXPECT_EQ(unkeyed.getAttribute("runPasses"), "1");
    EXPECT_EQ(unkeyed.getAttributeCount(), 15u); // tag, key, testOnDeviceKey, 12 defaults
}

TEST(ReportSequence, KeysAndReset)
{
    const TestOnDevice onDevice(ZRMInterface::Test("3", Package("memory", "package"), "test"),
                                Device("System Board!DIMM_A1", "device"), "testOnDevice");
    const Request request(onDevice, "17", "request");
    // The counter outlives a single test, so without this reset the numbers would depend on which
    // tests ran before.
    Report::resetSequence();
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Report(request, "1", "report").getKeyValue(), "17__1__" + std::to_string(i));
    // The counter runs on when the pass changes: this is the fifth report, so pass 2 gives
    // sequenceKey "2__5" and the key "17__2__5".
    const Report fifth(request, "2", "report");
    EXPECT_EQ(fifth.toXML(""), "<report><_Key>17__2__5</_Key><passCount>2</passCount>"
                               "<requestKey>17</requestKey><sequenceKey>2__5</sequenceKey>"
                               "</report>");
    // Constructing a report takes a number even when its key is not checked. The checks cover 9 to
    // 11, where the number grows to two digits without any padding.
    for (int i = 6; i <= 12; ++i)
    {
        const std::string key = Report(request, "1", "report").getKeyValue();
        if (i >= 9 && i <= 11)
        {
            EXPECT_EQ(key, "17__1__" + std::to_string(i));
        }
    }
    Report::resetSequence();
    EXPECT_EQ(Report(request, "3", "report").getKeyValue(), "17__3__1");

    // A report for a request that a map lookup missed.
    const Report orphan(Request(LocalizeBase::_EMPTY_LocalizeBase), "1", "report");
    // The empty request key still leaves its separator in front. The number is 2 because the
    // report above took 1 after the reset.
    EXPECT_EQ(orphan.getKeyValue(), "__1__2");
    EXPECT_EQ(orphan.getAttribute("requestKey"), "");
    EXPECT_EQ(orphan.getAttribute("sequenceKey"), "1__2");
}

TEST(ReportSequence, ConcurrentReportsTakeDistinctNumbers)
{
    constexpr int THREADS = 8;
    constexpr int PER_THREAD = 2000;
    const Request request(TestOnDevice(LocalizeBase::_EMPTY_LocalizeBase), "5", "request");
    Report::resetSequence();
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own inner vector, so no lock is needed.
    std::vector<std::vector<int>> taken(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < PER_THREAD; ++i)
                {
                    const std::string key = Report(request, "1", "report").getKeyValue();
                    // The number follows the last underscore: "5__1__37" gives 37.
                    taken[t].push_back(std::stoi(key.substr(key.rfind('_') + 1)));
                }
            });
    for (auto& thread : threads)
        thread.join();
    std::vector<int> all;
    for (const auto& numbers : taken)
        all.insert(all.end(), numbers.begin(), numbers.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(THREADS * PER_THREAD));
    // After sorting, 8 threads with 2000 reports each must yield exactly 1 to 16000. A number
    // taken twice or skipped shifts a value away from its index plus one.
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], static_cast<int>(i) + 1);
}

TEST(Conversions, MapObjectsServeAsModelObjects)
{
    Map tests("testMap"), devices("deviceMap");
    ZRMInterface::Test test("10", Package("disk", "package"), "test");
    test.setAttribute("testCapabilities", "abort");
    String name("en", "testName");
    name.setLocalString("", "Read");
    test.setLocalizeAttribute(name);
    tests.setObject(test);
    Device device("Bay 1", "device");
    device.setAttribute("deviceStatusCode", "0", 2);
    devices.setObject(device);

    // The map returns a LocalizeBase, from which the model object is built again. Equal XML shows
    // that plain and localized attributes survive the round trip.
    const ZRMInterface::Test fromMap(tests.getObject("disk__10"));
    EXPECT_EQ(fromMap.toXML(""), test.toXML(""));
    const Device deviceFromMap(devices.getObject("Bay 1"));
    EXPECT_EQ(deviceFromMap.toXML(""), device.toXML(""));

    Map onDevices("testOnDeviceMap");
    TestOnDevice onDevice(fromMap, deviceFromMap, "testOnDevice");
    onDevice.setAttribute("deviceIndexInPackage", "4");
    onDevices.setObject(onDevice);
    const TestOnDevice onDeviceFromMap(onDevices.getObject("disk__10__Bay 1"));
    EXPECT_EQ(onDeviceFromMap.getAttribute("deviceIndexInPackage"), "4");

    Map requests("requestMap");
    Request request(onDeviceFromMap, "3", "request");
    // Replaces the default "false". The conversion below must keep the stored value and not fill
    // in the defaults again.
    request.setAttribute("isComplete", "true");
    requests.setObject(request);
    const Request requestFromMap(requests.getObject("3"));
    EXPECT_EQ(requestFromMap.toXML(""), request.toXML(""));
    EXPECT_EQ(requestFromMap.getAttribute("testOnDeviceKey"), "disk__10__Bay 1");

    // A missed lookup converts to an empty object.
    EXPECT_TRUE(Request(requests.getObject("9")).isEmpty());
}

TEST(ModelObjects, DestroyedThroughBase)
{
    // The vector deletes each object through a Base pointer, which C++ defines for derived objects
    // only if Base has a virtual destructor.
    std::vector<std::unique_ptr<Base>> objects;
    objects.emplace_back(new Package("p", "package"));
    // This report takes a number from the shared counter too, which is harmless because the
    // sequence tests reset it before they count.
    objects.emplace_back(new Report(Request(LocalizeBase::_EMPTY_LocalizeBase), "1", "report"));
    objects.emplace_back(new Map("m"));
    objects.emplace_back(new String("en", "n"));
    for (const auto& o : objects)
        EXPECT_FALSE(o->getTag().empty());
}

} // namespace
