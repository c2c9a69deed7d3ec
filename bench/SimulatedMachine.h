// A generated simulated machine for measurements: any number of disks in packages of a
// hundred, each disk with ten tests, written as package files and loaded from that text, so
// that the in-memory machine and the files describe the same thing.
#ifndef ZORBIX_BENCH_SIMULATEDMACHINE_H
#define ZORBIX_BENCH_SIMULATEDMACHINE_H

#include "tessel/Simulation.h"

#include <string>
#include <vector>

namespace ZorbixBench
{

namespace Sim = VornDiags::Tessel::Simulation;

constexpr int DEVICES_PER_PACKAGE = 100;
constexpr int TESTS_PER_DEVICE = 10;
// The class of every generated package.
extern const char* const DEVICE_CLASS;

struct MachineShape
{
    int devices = 100;
    // Simulated seconds per pass of every test.
    double passSeconds = 1.0;
};

// The package files: (file name, text), in package order.
std::vector<std::pair<std::string, std::string>> packageFiles(const MachineShape& shape);

// The same machine in memory, read from packageFiles; throws std::runtime_error when a
// file does not load.
Sim::Machine makeMachine(const MachineShape& shape);

// Writes the package files into packageDir (an absolute path) and a controller
// configuration naming them to configPath. Throws std::runtime_error when a file cannot be
// written.
void writeMachine(const MachineShape& shape, const std::string& packageDir,
                  const std::string& configPath);

} // namespace ZorbixBench

#endif
