// What the measurements share: the machine sizes, the registry of sized measurements and
// the library started over a generated machine.
#ifndef ZORBIX_BENCH_BENCHSUPPORT_H
#define ZORBIX_BENCH_BENCHSUPPORT_H

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace ZorbixBench
{

// The machine sizes every measurement is taken at (devices).
const std::vector<int>& machineSizes();

// A measurement taken at each machine size, registered as "name/size".
using SizedBenchmark = std::function<void(benchmark::State&, int size)>;
struct SizedEntry
{
    std::string name;
    SizedBenchmark run;
};
std::vector<SizedEntry>& sizedBenchmarks();

// Registers an entry at static initialisation.
struct Register
{
    Register(const std::string& name, SizedBenchmark run)
    {
        sizedBenchmarks().push_back(SizedEntry{name, std::move(run)});
    }
};

// The library's facade over the generated machine of that many devices (enumerated, its
// stored maps built), starting it or switching machines as needed.
void useLibraryMachine(int devices);
// Queues a request for the first test of each of the first count devices of the current
// machine, unless that many are queued already; the controller reports them as running.
void queueRunningRequests(int count);
// Shuts the library down (requests and their controller threads go with it).
void stopLibrary();

// The directory of the staged programs (from --stage); empty when not given.
std::string& stageDirectory();

} // namespace ZorbixBench

#endif
