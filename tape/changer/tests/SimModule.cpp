// The test build of libchangercheck for whole-module runs: the module's own interface over
// the simulated bus, plus the two entry points through which modhost describes the machine.
#include "tapesim/Bus.h"
#include "tapesim/LibraryScenario.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

extern "C"
{

    // Replaces the simulated machine with the one the file describes; 0 when accepted.
    __attribute__((visibility("default"))) int ModhostLoadScenario(const char* path)
    {
        std::ifstream in(path);
        if (!in)
        {
            std::fprintf(stderr, "simulation: cannot read %s\n", path);
            return 1;
        }
        std::stringstream text;
        text << in.rdbuf();
        TapeSim::bus().reset();
        std::string error;
        if (!TapeSim::loadLibraryScenario(text.str(), &error))
        {
            std::fprintf(stderr, "simulation: %s: %s\n", path, error.c_str());
            return 1;
        }
        return 0;
    }

    // Copies the report (cut to size - 1 bytes, NUL-terminated); returns its length.
    __attribute__((visibility("default"))) int ModhostSimulationReport(char* out, int size)
    {
        std::string report = TapeSim::libraryScenarioReport();
        if (size <= 0)
        {
            return 0;
        }
        size_t n = std::min(report.size(), static_cast<size_t>(size - 1));
        std::memcpy(out, report.data(), n);
        out[n] = '\0';
        return static_cast<int>(n);
    }
}
