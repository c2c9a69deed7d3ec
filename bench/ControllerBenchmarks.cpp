// Measurements of the stand-in controller: starting it over the generated machine's package
// files, which every zorbix command does first.
#include "BenchSupport.h"
#include "SimulatedMachine.h"

#include "tessel/Tessel.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace ZorbixBench
{
namespace
{

// The package files and tessel.cfg of a generated machine, in a directory of their own
// that goes with the object.
class MachineFiles
{
public:
    explicit MachineFiles(int devices)
    {
        char pattern[] = "/tmp/zorbix-bench-controller-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
        m_root = pattern;
        std::filesystem::create_directory(m_root + "/packages");
        m_config = m_root + "/tessel.cfg";
        writeMachine(MachineShape{devices}, m_root + "/packages", m_config);
    }
    MachineFiles(const MachineFiles&) = delete;
    MachineFiles& operator=(const MachineFiles&) = delete;
    ~MachineFiles()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    const std::string& config() const { return m_config; }

private:
    std::string m_root;
    std::string m_config;
};

// A fresh controller's initialize, reading and parsing every package file.
void initialize(benchmark::State& state, int devices)
{
    // The library's controller would be the one handed out.
    stopLibrary();
    const MachineFiles files(devices);
    using VornDiags::Tessel::DiagnosticController;
    for (auto _ : state)
    {
        DiagnosticController* controller = DiagnosticController::getInstance();
        const int rc = controller->initialize(files.config().c_str());
        delete controller;
        if (rc != 0)
        {
            state.SkipWithError("the controller did not load the generated packages");
            break;
        }
    }
}

const Register s_initialize("controller/initialize", initialize);

} // namespace
} // namespace ZorbixBench
