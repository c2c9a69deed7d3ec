/*
 * Reads key=value lines into a TesselConfig. The whole file is loaded first, then each line is
 * filtered, trimmed and split at its first equals sign. Bad lines and unknown keys are reported on
 * stderr and skipped; an unreadable file, an unset package directory or an empty package list
 * makes the result false. By then cfg may already hold some of the values.
 */
#include "TesselConfig.h"

#include "../RegularFile.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

namespace VornDiags
{
namespace Tessel
{
namespace Internal
{
namespace
{

std::string trim(const std::string& s)
{
    const char* blanks = " \t";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Relative paths in the file are taken from the file's own directory.
std::string resolve(const std::string& fileName, const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    // With fileName "/etc/t/a.cfg", the path "packs" becomes "/etc/t/packs". A fileName without a
    // slash leaves the path relative to the working directory.
    size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return path;
    return fileName.substr(0, slash + 1) + path;
}

} // namespace

bool readTesselConfig(const std::string& fileName, TesselConfig& cfg)
{
    std::string text;
    std::string why;
    if (!Platform::readRegularFile(fileName, text, why))
    {
        std::cerr << "tessel: " << fileName << ": cannot open: " << why << "\n";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    bool havePackages = false;
    auto problem = [&](const std::string& what)
    { std::cerr << "tessel: " << fileName << ":" << number << ": " << what << "\n"; };
    while (std::getline(in, line))
    {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // These lines belong to the graphical program.
        if (line.find("GUI_LOCALE") != std::string::npos ||
            line.find("DebugLog") != std::string::npos)
            continue;
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[')
            continue;
        const size_t eq = t.find('=');
        if (eq == std::string::npos)
        {
            problem("key=value expected");
            continue;
        }
        const std::string key = trim(t.substr(0, eq));
        const std::string value = trim(t.substr(eq + 1));
        if (key == "PackageDirectory")
            cfg.packageDirectory = resolve(fileName, value);
        else if (key == "Packages")
        {
            // A later Packages line replaces the names of an earlier one instead of adding to
            // them.
            cfg.packages.clear();
            havePackages = true;
            size_t start = 0;
            // "x, y,,z" yields x, y and z, as blanks are trimmed and empty names dropped. The last
            // name has no comma after it, so start then moves to one past the size and ends the
            // loop.
            while (start <= value.size())
            {
                size_t comma = value.find(',', start);
                if (comma == std::string::npos)
                    comma = value.size();
                const std::string name = trim(value.substr(start, comma - start));
                if (name.find('/') != std::string::npos)
                    problem("package " + name + " is not a file name of the package directory");
                else if (!name.empty())
                    cfg.packages.push_back(name);
                start = comma + 1;
            }
        }
        else if (key == "TimeScale")
        {
            char* end = nullptr;
            double scale = std::strtod(value.c_str(), &end);
            // strtod stops at the first character it cannot use, so "2x" is refused by the check
            // of end. It does accept "inf" and "nan", which isfinite then refuses.
            if (value.empty() || *end != '\0' || !std::isfinite(scale) || !(scale > 0))
                problem("TimeScale must be a number above 0: \"" + value + "\"; 1 is used");
            else
                cfg.timeScale = scale;
        }
        else if (key == "Journal")
            cfg.journal = resolve(fileName, value);
        else
            problem("unknown key " + key);
    }
    if (cfg.packageDirectory.empty())
    {
        std::cerr << "tessel: " << fileName << ": PackageDirectory is not set\n";
        return false;
    }
    // havePackages makes sure the names came from this file and were not already in cfg before the
    // call.
    if (!havePackages || cfg.packages.empty())
    {
        std::cerr << "tessel: " << fileName << ": Packages names no package\n";
        return false;
    }
    return true;
}

} // namespace Internal
} // namespace Tessel
} // namespace VornDiags
