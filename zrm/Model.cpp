/*
 * Builds the keyed attribute objects that fill the object maps: packages, tests, devices,
 * requests, reports and the links between them. Association does the shared work of recording the
 * keys of its two ends and joining them into one key. Subclasses run it first and then add
 * attributes or set a key of their own, so a later setKeyValue decides the final key. The report
 * counter is state shared by the whole process.
 */
#include "zrm/Model.h"

namespace ZRMInterface
{

// Constant-initialised: usable before any dynamic initialisation has run.
std::atomic<std::int32_t> Report::reportID{1};

Association::Association(const LocalizeBase& first, const LocalizeBase& second,
                         const std::string& tag)
    : LocalizeBase(first.getKeyValue(), tag)
{
    // Named after the tag of the end, which lets createReport walk from a request through
    // testOnDeviceKey, testKey and packageKey to its package.
    setAttribute(first.getTag() + _KEY, first.getKeyValue());
    const std::string& secondKey = second.getKeyValue();
    // An end without a key adds no attribute, and the link keeps the key of the first end alone.
    if (!secondKey.empty())
    {
        setAttribute(second.getTag() + _KEY, secondKey);
        setKeyValue(first.getKeyValue() + _SEPARATOR + secondKey);
    }
}

Association::Association(const LocalizeBase& object) : LocalizeBase(object) {}

Association::~Association() = default;

Package::Package(const std::string& key, const std::string& tag) : LocalizeBase(key, tag)
{
    setAttribute("packageFileBaseName", key);
}

Package::Package(const LocalizeBase& object) : LocalizeBase(object) {}

Package::~Package() = default;

Device::Device(const std::string& key, const std::string& tag) : LocalizeBase(key, tag)
{
    setAttribute("deviceLocation", key);
}

Device::Device(const LocalizeBase& object) : LocalizeBase(object) {}

Device::~Device() = default;

DeviceClass::DeviceClass(const String& name, const std::string& tag)
    : LocalizeBase(name.getLocalString(std::string()), tag)
{
    setLocalizeAttribute(name);
}

DeviceClass::~DeviceClass() = default;

Test::Test(const std::string& testNumber, const Package& package, const std::string& tag)
    : Association(package, LocalizeBase::_EMPTY_LocalizeBase, tag)
{
    setAttribute("testIndexInPackage", testNumber);
    // Extends the package key by the test number, since the same number can occur in several
    // packages.
    setKeyValue(package.getKeyValue() + _SEPARATOR + testNumber);
}

Test::Test(const LocalizeBase& object) : Association(object) {}

Test::~Test() = default;

TestOnDevice::TestOnDevice(const Test& test, const Device& device, const std::string& tag)
    : Association(test, device, tag)
{
}

TestOnDevice::TestOnDevice(const LocalizeBase& object) : Association(object) {}

TestOnDevice::~TestOnDevice() = default;

ClassOfDevice::ClassOfDevice(const DeviceClass& deviceClass, const Device& device,
                             const std::string& tag)
    : Association(deviceClass, device, tag)
{
}

ClassOfDevice::~ClassOfDevice() = default;

ParentOfDevice::ParentOfDevice(const Device& first, const Device& second, const std::string& tag)
    : Association(first, second, tag)
{
}

ParentOfDevice::~ParentOfDevice() = default;

Request::Request(const TestOnDevice& testOnDevice, const std::string& key, const std::string& tag)
    : Association(testOnDevice, LocalizeBase(key, "sequence"), tag)
{
    // Replaces the joined key, so that a request is found by its number alone.
    setKeyValue(key);
    // Starting values until createRequest writes what the controller reports. An isComplete of
    // "false" keeps the request among those that buildRequestMap reads again.
    static const char* const defaults[][2] = {
        {"runPasses", "1"},           {"runSeconds", "-1"},
        {"haltOnError", "true"},      {"quickMode", "true"},
        {"stressMode", "false"},      {"reportStatus", "true"},
        {"logEvents", "true"},        {"passCount", "1"},
        {"percentComplete", "0"},     {"diagnosticStatus", "unknown"},
        {"requestStatus", "unknown"}, {"isComplete", "false"},
    };
    for (const auto& attribute : defaults)
        setAttribute(attribute[0], attribute[1]);
}

Request::Request(const LocalizeBase& object) : Association(object) {}

Request::~Request() = default;

std::string Report::takeSequenceKey(const std::string& passCount)
{
    // fetch_add returns the value before the increment: right after a reset, pass count 3 gives 3,
    // the separator and 1.
    return passCount + _SEPARATOR + std::to_string(reportID.fetch_add(1));
}

Report::Report(const Request& request, const std::string& passCount, const std::string& tag)
    : Association(request, LocalizeBase(takeSequenceKey(passCount), "sequence"), tag)
{
    setAttribute("passCount", passCount);
}

Report::~Report() = default;

void Report::resetSequence()
{
    reportID.store(1);
}

} // namespace ZRMInterface
