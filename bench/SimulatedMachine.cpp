/*
 * Turns a device count and a pass time into package file text, then hands that text either to the
 * parser or to the file system. packageFiles divides the devices among packages and packageText
 * writes each one. makeMachine and writeMachine both start from that result, so a change to the
 * text reaches both. No state is kept between calls, and a failure to parse or write ends in
 * std::runtime_error.
 */
#include "SimulatedMachine.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ZorbixBench
{

// Also a key in the strings section of each package, and the text a "--show all" process run must
// find in its answer. The extern declaration in the header gives this const external linkage.
const char* const DEVICE_CLASS = "disk";

namespace
{

// The format must take exactly one int. Widths such as %04d are minimums: 7 gives 0007, and 12345
// keeps all five digits. snprintf cuts the result at 63 characters.
std::string numbered(const char* format, int value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// firstDevice is the number of the package's first disk within the whole machine, while devices
// counts only the disks of this package.
std::string packageText(int package, int firstDevice, int devices, double passSeconds)
{
    std::ostringstream out;
    out << "# Generated for measurements: " << devices << " disks, " << TESTS_PER_DEVICE
        << " tests each.\n";
    out << "[package]\n"
        << "BaseName = " << numbered("benchdisk%04d", package) << "\n"
        << "Name = PKG_BENCH_NAME\n"
        << "Description = PKG_BENCH_DESC\n"
        << "DeviceClass = " << DEVICE_CLASS << "\n"
        << "EnumerationSeconds = 0\n"
        << "Token Mnemonic = " << numbered("BENCH%d", package) << "\n\n";
    for (int d = 1; d <= devices; ++d)
    {
        // Serials run on across packages while bays restart at 001 in each. With firstDevice 201,
        // disk 50 is Bay 050 but has serial BN00000250.
        const int serial = firstDevice + d - 1;
        out << "[device " << d << "]\n"
            << "ParentLocation = " << numbered("Enclosure %04d", package) << "\n"
            << "Location = " << numbered("Bay %03d", d) << "\n"
            << "Name = BENCH ST300MM0006\n"
            << "Description = DEV_BENCH_DESC\n"
            << "AdditionalInfo = DEV_BENCH_INFO\n"
            << "Class = " << DEVICE_CLASS << "\n"
            << "Type = 1\n"
            << "Status = 0\n"
            << "Characteristic CHR_BENCH_CAPACITY = 300 GB\n"
            << "Characteristic CHR_BENCH_RPM = 10000\n"
            << "Characteristic CHR_BENCH_FIRMWARE = LS08\n"
            << "Characteristic CHR_SERIAL = " << numbered("BN%08d", serial) << "\n"
            << "Characteristic CHR_BENCH_SMART = OK\n\n";
    }
    // Each test is paired with a run section of the same number. The message numbers 100 and 110
    // used there must match the entries at the end of the text.
    for (int t = 1; t <= TESTS_PER_DEVICE; ++t)
    {
        out << "[test " << t << "]\n"
            << "Name = " << numbered("TST_BENCH_%d", t) << "\n"
            << "Description = " << numbered("TST_BENCH_%d_DESC", t) << "\n"
            << "Token Mnemonic = " << numbered("bench%d", t) << "\n"
            << "Token TestCapabilities = abort,suspend\n"
            << "Token LoadWarning = false\n"
            << "PassSeconds = " << passSeconds << "\n\n"
            << "[run " << t << "]\n"
            << "Pass = passed 100\n"
            << "Event = information 110 " << t << "\n\n";
    }
    // A token used above needs a line here, or it has no text to be shown as; add both together.
    out << "[strings en]\n"
        << "PKG_BENCH_NAME = Generated Disks\n"
        << "PKG_BENCH_DESC = Tests of generated disks\n"
        << "DEV_BENCH_DESC = SAS hard disk\n"
        << "DEV_BENCH_INFO = Member of logical drive 0 (RAID 5)\n"
        << DEVICE_CLASS << " = Hard disk\n"
        << "CHR_BENCH_CAPACITY = Capacity\n"
        << "CHR_BENCH_RPM = Rotational speed (rpm)\n"
        << "CHR_BENCH_FIRMWARE = Firmware revision\n"
        << "CHR_SERIAL = Serial number\n"
        << "CHR_BENCH_SMART = SMART status\n";
    // Test 10 becomes "Generated Test 10", which the show-test process run looks for.
    for (int t = 1; t <= TESTS_PER_DEVICE; ++t)
        out << numbered("TST_BENCH_%d", t) << " = " << numbered("Generated Test %d", t) << "\n"
            << numbered("TST_BENCH_%d_DESC", t) << " = "
            << numbered("Reads and checks block range %d of the disk.", t) << "\n";
    out << "STS_OK = OK\n"
        << "MSG_BENCH_PASSED = Test passed.\n"
        << "MSG_BENCH_STEP = Step %1 completed & verified.\n\n"
        << "[status]\n0 = STS_OK\n\n"
        << "[messages]\n"
        << "information 100 = MSG_BENCH_PASSED\n"
        << "information 110 = MSG_BENCH_STEP\n";
    return out.str();
}

// The stream is checked after close, so a failure while flushing the last buffered bytes is caught
// as well as a failed open.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::vector<std::pair<std::string, std::string>> packageFiles(const MachineShape& shape)
{
    std::vector<std::pair<std::string, std::string>> files;
    // For 250 devices first takes the values 1, 101 and 201. A count of zero or less gives no
    // files.
    for (int first = 1, package = 1; first <= shape.devices;
         first += DEVICES_PER_PACKAGE, ++package)
    {
        // The last package takes what is left: 250 - 201 + 1 = 50.
        const int devices = std::min(DEVICES_PER_PACKAGE, shape.devices - first + 1);
        files.emplace_back(numbered("benchdisk%04d.pkg", package),
                           packageText(package, first, devices, shape.passSeconds));
    }
    return files;
}

Sim::Machine makeMachine(const MachineShape& shape)
{
    Sim::Machine machine;
    for (const auto& file : packageFiles(shape))
    {
        Sim::Package package;
        // An empty result means the text was accepted; the first package with a problem ends the
        // whole build.
        const std::string problem = Sim::parsePackage(file.second, file.first, package);
        if (!problem.empty())
            throw std::runtime_error(problem);
        machine.packages.push_back(std::move(package));
    }
    return machine;
}

// packageDir must already exist, because opening a file creates no directories. The configuration
// is written last, so it is not touched when a package file fails.
void writeMachine(const MachineShape& shape, const std::string& packageDir,
                  const std::string& configPath)
{
    std::string names;
    for (const auto& file : packageFiles(shape))
    {
        writeFile(packageDir + "/" + file.first, file.second);
        // Builds "benchdisk0001.pkg,benchdisk0002.pkg", with no comma before the first name.
        names += (names.empty() ? "" : ",") + file.first;
    }
    // This replaces the whole configuration, so extra settings, such as the journal line of the
    // queueing run, must be appended afterwards.
    writeFile(configPath,
              "PackageDirectory=" + packageDir + "\nPackages=" + names + "\nTimeScale=1\n");
}

} // namespace ZorbixBench
