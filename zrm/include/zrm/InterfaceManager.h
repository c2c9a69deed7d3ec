// The facade of libZRMInterface, and the system facts of the machine.
#ifndef ZRM_INTERFACEMANAGER_H
#define ZRM_INTERFACEMANAGER_H

#include "zrm/KeyedObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ZRMInterface
{

class InterfaceManager
{
public:
    // The facade. The first call creates it, and with it the object manager, which starts
    // the diagnostic controller with "tessel.cfg" from the working directory; language
    // becomes the language of every localized text of the process. Later arguments are
    // ignored. A language that is not two or three lower-case letters, optionally followed
    // by "_" or "-" and two upper-case letters, is taken as "en".
    static InterfaceManager* getInstance(const std::string& language);
    // Shuts the controller down; a later getInstance starts everything again.
    ~InterfaceManager();
    InterfaceManager(const InterfaceManager&) = delete;
    InterfaceManager& operator=(const InterfaceManager&) = delete;

    // What the controller answered when it was started: 0 when it started; otherwise it
    // could not read its configuration or packages, and the maps it yields are empty
    // because of that failure, not because the machine has no devices.
    int getInitializeResult() const;

    // Block until the controller has enumerated the devices.
    void enumerateAll() const;
    void enumerateByPackageClass(std::vector<std::string> deviceClasses) const;
    std::int32_t getEnumerationProgress() const;
    // -1 before the device map was first built, then 0 to 100.
    std::int32_t getDeviceCreationProgress() const;

    // Copies of the maps. Package, test and test-on-device maps come from the store once
    // built (and are built again once after an enumeration that ended later); device,
    // request and report maps are rebuilt from the controller at every call (each
    // report-map call takes the events and results collected since the last). Every
    // operation of the facade may be called from several threads at once.
    Map getPackageMap() const;
    Map getTestMap() const;
    Map getDeviceMap() const;
    Map getTestOnDeviceMap() const;
    Map getRequestMap() const;
    Map getReportMap() const;

    // Tree documents: the XML declaration and a "tree" root holding every device with
    // the tests it can run, every test that can run somewhere with its devices, or every
    // package with its tests and their devices. language matters only when the call
    // creates the facade.
    static std::string getXMLDeviceTestTree(const std::string& language);
    static std::string getXMLTestDeviceTree(const std::string& language);
    static std::string getXMLPackageTestDeviceTree(const std::string& language);

private:
    explicit InterfaceManager(const std::string& language);

    static InterfaceManager* s_pInstance;
};

class SystemInterface
{
public:
    static SystemInterface* getInstance();
    ~SystemInterface();

    // The low 16 bits of the framework's machine id, in decimal.
    std::string getMachineId() const;
    std::string getOs() const;

private:
    SystemInterface() = default;

    static SystemInterface* s_pInstance;
};

} // namespace ZRMInterface

#endif
