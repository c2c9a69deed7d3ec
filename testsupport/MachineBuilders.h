// Builders of the simulated machines that the tests of the controller, of the object-model
// library and of the programs run on.
#ifndef TESTSUPPORT_MACHINEBUILDERS_H
#define TESTSUPPORT_MACHINEBUILDERS_H

#include "tessel/Simulation.h"

#include <string>
#include <vector>

namespace TestSupport
{

namespace Sim = VornDiags::Tessel::Simulation;

// A package of the class with devices numbered 1 to devices, each on "System Board" at
// baseName + "_" + its number (device key "System Board!<baseName>_<n>").
inline Sim::Package package(const std::string& baseName, const std::string& deviceClass,
                            int devices)
{
    Sim::Package p;
    p.baseName = baseName;
    p.name = baseName + "_NAME";
    p.description = baseName + "_DESC";
    p.deviceClass = deviceClass;
    for (int i = 1; i <= devices; ++i)
    {
        Sim::Device d;
        d.id = i;
        d.parentLocation = "System Board";
        d.location = baseName + "_" + std::to_string(i);
        d.name = "DEV_NAME";
        d.deviceClass = deviceClass;
        p.devices.push_back(d);
    }
    return p;
}

// A test for those devices whose pass takes seconds (a quarter of that in quick mode).
inline Sim::Test test(int id, const std::vector<int>& devices, const std::string& capabilities,
                      double seconds = 10)
{
    Sim::Test t;
    t.id = id;
    t.name = "TEST_" + std::to_string(id);
    t.deviceIds = devices;
    if (!capabilities.empty())
        t.tokens["TestCapabilities"] = capabilities;
    t.behaviour.passSeconds = seconds;
    t.behaviour.quickPassSeconds = seconds / 4;
    return t;
}

} // namespace TestSupport

#endif
