// Model objects: packages, tests, devices, their associations, requests and reports.
//
// Every class is a LocalizeBase whose constructor sets its tag, key and a few attributes;
// none adds a data member, so a copy of its LocalizeBase part (as a map keeps it) is the
// whole object. An attribute named after a related object's tag followed by "Key" holds
// that object's key.
#ifndef ZRM_MODEL_H
#define ZRM_MODEL_H

#include "zrm/KeyedObjects.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ZRMInterface
{

// Links two objects: key first key "__" second key, attributes <first tag>Key and
// <second tag>Key. An empty second key contributes nothing; an empty first key gives
// no first attribute.
class Association : public LocalizeBase
{
public:
    Association(const LocalizeBase& first, const LocalizeBase& second, const std::string& tag);
    ~Association() override;

protected:
    // The object as it is, every attribute kept (for objects taken out of a map).
    explicit Association(const LocalizeBase& object);
};

class Package : public LocalizeBase
{
public:
    Package(const std::string& key, const std::string& tag);
    // A package-map object used as a Package, every attribute kept.
    explicit Package(const LocalizeBase& object);
    ~Package() override;
};

class Device : public LocalizeBase
{
public:
    Device(const std::string& key, const std::string& tag);
    // A device-map object used as a Device, every attribute kept.
    explicit Device(const LocalizeBase& object);
    ~Device() override;
};

class DeviceClass : public LocalizeBase
{
public:
    DeviceClass(const String& name, const std::string& tag);
    ~DeviceClass() override;
};

class Test : public Association
{
public:
    // Key: package key "__" test number.
    Test(const std::string& testNumber, const Package& package, const std::string& tag);
    // A test-map object used as a Test, every attribute kept.
    explicit Test(const LocalizeBase& object);
    ~Test() override;
};

class TestOnDevice : public Association
{
public:
    TestOnDevice(const Test& test, const Device& device, const std::string& tag);
    // A test-on-device-map object used as a TestOnDevice, every attribute kept.
    explicit TestOnDevice(const LocalizeBase& object);
    ~TestOnDevice() override;
};

class ClassOfDevice : public Association
{
public:
    ClassOfDevice(const DeviceClass& deviceClass, const Device& device, const std::string& tag);
    ~ClassOfDevice() override;
};

class ParentOfDevice : public Association
{
public:
    ParentOfDevice(const Device& first, const Device& second, const std::string& tag);
    ~ParentOfDevice() override;
};

class Request : public Association
{
public:
    // Keyed by key (the test on device's key when key is empty), with the request
    // defaults: runPasses 1, runSeconds -1, haltOnError true, quickMode true, stressMode
    // false, reportStatus true, logEvents true, passCount 1, percentComplete 0,
    // diagnosticStatus unknown, requestStatus unknown, isComplete false.
    Request(const TestOnDevice& testOnDevice, const std::string& key, const std::string& tag);
    // A request-map object used as a Request, every attribute kept.
    explicit Request(const LocalizeBase& object);
    ~Request() override;

    // Queues the test on device named by "testOnDeviceKey" with the settings of
    // "runPasses", "runSeconds", "haltOnError", "quickMode", "stressMode", "reportStatus"
    // and "logEvents", then refreshes the request map so that it holds the new request.
    // Returns the controller's request id, 0 when nothing was queued. The request itself
    // is not changed.
    unsigned int queue();
    // Ask the controller to abort, suspend or resume the request whose id is this
    // request's key read as a decimal number. Always true.
    bool abort() const;
    bool suspend() const;
    bool resume() const;
};

class Report : public Association
{
public:
    // Key: request key "__" pass count "__" report number; taking the number advances the
    // process-wide report sequence in one indivisible step.
    Report(const Request& request, const std::string& passCount, const std::string& tag);
    ~Report() override;

    // Restarts the report sequence at 1.
    static void resetSequence();

private:
    static std::string takeSequenceKey(const std::string& passCount);

    // The report sequence: the number the next report takes, 1 when the library is loaded.
    static std::atomic<std::int32_t> reportID;
};

} // namespace ZRMInterface

#endif
