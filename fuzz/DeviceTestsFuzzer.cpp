// The device-to-test tree reader. An input that begins with a NUL byte is a program that
// builds a tree through the object model (ByteReader: devices with attributes, keys and
// tests): the reader finds every device and test key as stored, read back as the escaping
// rule says. Any other input is the document itself: it is read or refused with the
// parser's exception, and nothing else happens.
#include "FuzzSupport.h"

#include "CliException.h"
#include "DeviceTestParser.h"

#include "zrm/KeyedObjects.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::BriskCli::CliException;
using VornDiags::BriskCli::DeviceTestMap;
using VornDiags::BriskCli::DeviceTestParser;

namespace
{

const std::vector<std::string> DEVICE_ATTRIBUTES = {"deviceName", "deviceLocation", "Dev_Char_V_1",
                                                    "deviceClass", "A"};
const std::vector<std::string> TEST_ATTRIBUTES = {"testName", "packageKey", "testMnemonic", "B"};

void parseDocument(const std::string& xml)
{
    DeviceTestMap deviceTests;
    try
    {
        DeviceTestParser parser(xml, &deviceTests);
    }
    catch (const CliException& e)
    {
        expect(e.getCode() == 7, "parser failed with another code", {e.getMessage()});
    }
}

void roundTrip(ByteReader& in)
{
    std::string tree = "<tree>";
    DeviceTestMap expected;
    for (int devices = in.byte() % 8; devices > 0; --devices)
    {
        const std::string key = in.text();
        ZRMInterface::LocalizeBase device(key, "device");
        for (int n = in.byte() % 4; n > 0; --n)
        {
            const std::string& name = in.pick(DEVICE_ATTRIBUTES);
            device.setAttribute(name, in.text());
        }
        std::string tests;
        std::vector<std::string> testKeys;
        for (int n = in.byte() % 8; n > 0; --n)
        {
            const std::string testKey = in.text();
            ZRMInterface::LocalizeBase test(testKey, "test");
            const std::string& name = in.pick(TEST_ATTRIBUTES);
            test.setAttribute(name, in.text());
            tests += test.toXML(std::string());
            if (!testKey.empty())
                testKeys.push_back(xmlReadBack(testKey, false));
        }
        tree += device.toXML(tests);
        // A device without a key has no entry to collect its tests.
        if (key.empty())
            continue;
        std::vector<std::string>& list = expected[xmlReadBack(key, false)];
        list.insert(list.end(), testKeys.begin(), testKeys.end());
    }
    tree += "</tree>";

    DeviceTestMap deviceTests;
    try
    {
        DeviceTestParser parser(tree, &deviceTests);
    }
    catch (const CliException& e)
    {
        fail("a tree written through the object model was refused", {e.getMessage(), tree});
    }
    expect(deviceTests == expected, "devices or tests differ from the tree written", {tree});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 0 && data[0] == 0)
    {
        ByteReader in(data + 1, size - 1);
        roundTrip(in);
    }
    else
        parseDocument(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
