// The tree documents of a machine of several packages agree with a walk of the sub-maps
// that the object model defines them by.
#include "XmlCheck.h"
#include "ZrmTestSupport.h"

using namespace ZrmTest;
using TestSupport::isWellFormed;
using ZRMInterface::InterfaceManager;
using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;

namespace
{

Sim::Device device(int id, const std::string& parent, const std::string& location)
{
    Sim::Device d;
    d.id = id;
    if (!parent.empty())
        d.parentLocation = parent;
    d.location = location;
    d.name = "DEV_" + location;
    d.deviceClass = "disk";
    return d;
}

Sim::Test test(int id, const std::vector<int>& devices)
{
    Sim::Test t;
    t.id = id;
    t.name = "TEST_" + std::to_string(id);
    t.deviceIds = devices;
    return t;
}

Sim::Package package(const std::string& baseName, std::vector<Sim::Device> devices,
                     std::vector<Sim::Test> tests)
{
    Sim::Package p;
    p.baseName = baseName;
    p.name = baseName;
    p.deviceClass = "disk";
    p.devices = std::move(devices);
    p.tests = std::move(tests);
    return p;
}

// Tests 1, 2, 10 and one without devices; a package without tests that reports a device of
// the first again; a device without parent location with two tests.
Sim::Machine machine()
{
    Sim::Machine m;
    m.packages = {package("alpha",
                          {device(1, "Board", "A1"), device(2, "Board", "A2"),
                           device(3, "Board", "A3"), device(4, "Board", "A4")},
                          {test(1, {1, 2}), test(2, {3}), test(10, {1, 2, 3, 4}), test(3, {})}),
                  package("beta", {device(1, "Board", "B1"), device(2, "Board", "A2")}, {}),
                  package("gamma", {device(1, "", "Solo")}, {test(5, {1}), test(1, {1})})};
    return m;
}

// The objects of target named by link of the objects of links whose select is value.
std::string linked(const Map& links, const std::string& select, const std::string& value,
                   const std::string& link, const Map& target)
{
    const Map selection = links.getObjectMap(select, value);
    std::string out;
    for (std::int32_t i = 0; static_cast<std::size_t>(i) < selection.getObjectCount(); ++i)
        out += target.getObject(selection.getObject(i).getAttribute(link)).toXML("");
    return out;
}

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class Trees : public Library
{
protected:
    // The three trees as sub-map walks over the maps the facade hands out.
    void expected(std::string& deviceTest, std::string& testDevice, std::string& packages)
    {
        const Map packageMap = m_facade->getPackageMap();
        const Map tests = m_facade->getTestMap();
        const Map devices = m_facade->getDeviceMap();
        const Map links = m_facade->getTestOnDeviceMap();
        std::string body;
        for (std::int32_t i = 0; static_cast<std::size_t>(i) < devices.getObjectCount(); ++i)
        {
            const LocalizeBase& d = devices.getObject(i);
            body += d.toXML(linked(links, "deviceKey", d.getKeyValue(), "testKey", tests));
        }
        deviceTest = DECLARATION + "<tree>" + body + "</tree>";
        body.clear();
        for (std::int32_t i = 0; static_cast<std::size_t>(i) < tests.getObjectCount(); ++i)
        {
            const LocalizeBase& t = tests.getObject(i);
            const std::string inner =
                linked(links, "testKey", t.getKeyValue(), "deviceKey", devices);
            if (!inner.empty())
                body += t.toXML(inner);
        }
        testDevice = DECLARATION + "<tree>" + body + "</tree>";
        body.clear();
        for (std::int32_t i = 0; static_cast<std::size_t>(i) < packageMap.getObjectCount(); ++i)
        {
            const LocalizeBase& p = packageMap.getObject(i);
            const Map own = tests.getObjectMap("packageKey", p.getKeyValue());
            std::string inner;
            for (std::int32_t t = 0; static_cast<std::size_t>(t) < own.getObjectCount(); ++t)
            {
                const std::string& key = own.getObject(t).getKeyValue();
                inner +=
                    tests.getObject(key).toXML(linked(links, "testKey", key, "deviceKey", devices));
            }
            body += p.toXML(inner);
        }
        packages = DECLARATION + "<tree>" + body + "</tree>";
    }
};

TEST_F(Trees, AgreeWithTheSubMapWalk)
{
    start(machine());
    // Links to a device that the rebuilt device map no longer holds write nothing.
    m_facade->getTestOnDeviceMap();
    controller().hideDevice(1, 3);

    std::string deviceTest, testDevice, packages;
    expected(deviceTest, testDevice, packages);
    EXPECT_EQ(InterfaceManager::getXMLDeviceTestTree("en"), deviceTest);
    EXPECT_EQ(InterfaceManager::getXMLTestDeviceTree("en"), testDevice);
    EXPECT_EQ(InterfaceManager::getXMLPackageTestDeviceTree("en"), packages);

    for (const std::string& tree : {deviceTest, testDevice, packages})
    {
        EXPECT_TRUE(isWellFormed(tree));
        EXPECT_EQ(tree.find("Board!A3"), std::string::npos);
        EXPECT_NE(tree.find("<_Key>Solo</_Key>"), std::string::npos);
    }
    // alpha__2 ran only on the hidden device; alpha__3 runs nowhere: both stay out of the
    // test-to-device tree and stay in the package tree.
    for (const std::string key : {"<_Key>alpha__2</_Key>", "<_Key>alpha__3</_Key>"})
    {
        EXPECT_EQ(testDevice.find(key), std::string::npos) << key;
        EXPECT_NE(packages.find(key), std::string::npos) << key;
    }
    // Under a device, test 10 comes before test 1.
    const std::size_t a1 = deviceTest.find("<_Key>Board!A1</_Key>");
    ASSERT_NE(a1, std::string::npos);
    EXPECT_LT(deviceTest.find("<_Key>alpha__10</_Key>", a1),
              deviceTest.find("<_Key>alpha__1</_Key>", a1));
}

} // namespace
