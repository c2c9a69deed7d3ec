// The stand-in controller's package files: any text is read into a package whose parts
// fit together, or refused with a message naming the file, leaving the package as it was.
// Input: the file's content.
#include "FuzzSupport.h"

#include "tessel/Simulation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

using namespace ZorbixFuzz;
namespace Simulation = VornDiags::Tessel::Simulation;

namespace
{

// An array rather than a pointer, so sizeof counts the terminating NUL: 9 for the 8 characters of
// "fuzz.pkg". The message check at the end relies on that.
const char FILE_NAME[] = "fuzz.pkg";

// Zero passes; NaN and both infinities fail isfinite, so a NaN is refused before the comparison.
bool goodSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds >= 0;
}

void checkBehaviour(const Simulation::Behaviour& behaviour)
{
    expect(goodSeconds(behaviour.passSeconds) && goodSeconds(behaviour.quickPassSeconds),
           "pass seconds out of range");
}

// Checks one accepted package from the inside out: the device ids are gathered first because each
// test is then held against them.
void checkPackage(const Simulation::Package& package)
{
    expect(package.fileName == FILE_NAME, "file name not kept", {package.fileName});
    expect(!package.baseName.empty(), "package without a base name");
    expect(!package.deviceClass.empty(), "package without a device class");
    expect(goodSeconds(package.enumerationSeconds), "enumeration seconds out of range");
    std::set<int> devices;
    // insert().second is false for an id already in the set, so one expression finds duplicates
    // and also fills the set that the tests are checked against. Ids start at 1.
    for (const Simulation::Device& device : package.devices)
        expect(device.id > 0 && devices.insert(device.id).second, "device id bad or repeated",
               {std::to_string(device.id)});
    std::set<int> tests;
    for (const Simulation::Test& test : package.tests)
    {
        expect(test.id > 0 && tests.insert(test.id).second, "test id bad or repeated",
               {std::to_string(test.id)});
        for (int id : test.deviceIds)
            expect(devices.count(id) != 0, "test names a device not described",
                   {std::to_string(test.id), std::to_string(id)});
        checkBehaviour(test.behaviour);
        // Behaviours are keyed by device id. The key must be among this test's own deviceIds;
        // being described in the package is not enough.
        for (const auto& own : test.deviceBehaviours)
        {
            bool listed = false;
            for (int id : test.deviceIds)
                listed = listed || id == own.first;
            expect(listed, "behaviour for a device the test does not run on",
                   {std::to_string(test.id), std::to_string(own.first)});
            checkBehaviour(own.second);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The marker in baseName and the empty lists let the refusal branch see whether a failed parse
    // wrote into the package.
    Simulation::Package package;
    package.baseName = "untouched";
    const std::string problem = Simulation::parsePackage(text, FILE_NAME, package);
    if (problem.empty())
    {
        checkPackage(package);
        return 0;
    }
    // The 9 characters compared are the 8 of the name plus the colon, so a message has to begin
    // with "fuzz.pkg:".
    expect(problem.compare(0, sizeof FILE_NAME, std::string(FILE_NAME) + ":") == 0,
           "message does not name the file", {problem});
    expect(package.baseName == "untouched" && package.devices.empty() && package.tests.empty(),
           "a refused file changed the package", {problem});
    return 0;
}
