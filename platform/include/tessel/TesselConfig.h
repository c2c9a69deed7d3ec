// The controller's configuration file (tessel.cfg), read by the controller and by the
// tests of its reader.
#ifndef TESSEL_TESSELCONFIG_H
#define TESSEL_TESSELCONFIG_H

#include <string>
#include <vector>

namespace VornDiags
{
namespace Tessel
{
namespace Internal
{

struct TesselConfig
{
    std::string packageDirectory;      // resolved against the file's directory
    std::vector<std::string> packages; // file names in the package directory, in order
    double timeScale = 1.0;
    std::string journal; // resolved against the file's directory; empty: none
};

// Reads the file; problems go to standard error with the file and line. False when the file
// cannot be read or names no package directory or no package.
bool readTesselConfig(const std::string& fileName, TesselConfig& cfg);

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags

#endif
