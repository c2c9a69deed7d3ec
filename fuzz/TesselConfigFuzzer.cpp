// The controller's configuration reader over any tessel.cfg: it finds the package
// directory, packages, time scale and journal that the documented format gives, and
// refuses a file without a package directory or package. Input: the file's content.
#include "FuzzSupport.h"

#include "tessel/TesselConfig.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ZorbixFuzz;
using VornDiags::Tessel::Internal::TesselConfig;

namespace
{

// Removes spaces and tabs only; a carriage return stays. For all-blank text begin reaches end, the
// second loop does not run, and the result is empty.
std::string trimBlanks(const std::string& text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return text.substr(begin, end - begin);
}

// A relative path from the directory of the file.
std::string fromFileDirectory(const std::string& file, const std::string& path)
{
    // An empty path stays empty, so "PackageDirectory=" still counts as missing in the final test
    // instead of turning into the file's own directory.
    if (path.empty() || path[0] == '/')
        return path;
    // For "/tmp/a.cfg" and "pkgs", rfind gives 4, the prefix is the first 5 characters, and the
    // result is "/tmp/pkgs". Without a slash, npos + 1 wraps to 0 and the path is returned alone.
    return file.substr(0, file.rfind('/') + 1) + path;
}

bool contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// What the format says the file holds; false when it names no directory or package.
bool referenceConfig(const std::string& file, const std::string& content, TesselConfig& cfg)
{
    // Set by a Packages line, so names that cfg might hold on entry cannot satisfy the result by
    // themselves.
    bool packagesGiven = false;
    std::size_t pos = 0;
    while (pos < content.size())
    {
        std::size_t end = content.find('\n', pos);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(pos, end - pos);
        pos = end + 1;
        // Must come before trimming, which would keep the '\r' and leave it at the end of the
        // value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Searches the whole line, value included: "PackageDirectory=/DebugLog" is skipped as
        // well.
        if (contains(line, "GUI_LOCALE") || contains(line, "DebugLog"))
            continue; // the graphical program's lines
        const std::string t = trimBlanks(line);
        if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[' || !contains(t, "="))
            continue;
        // Splits at the first '=', so "Journal=a=b" has the value "a=b". Keys are compared with
        // their case, and a repeated key overrides the earlier line.
        const std::size_t eq = t.find('=');
        const std::string key = trimBlanks(t.substr(0, eq));
        const std::string value = trimBlanks(t.substr(eq + 1));
        if (key == "PackageDirectory")
            cfg.packageDirectory = fromFileDirectory(file, value);
        else if (key == "Journal")
            cfg.journal = fromFileDirectory(file, value);
        else if (key == "TimeScale")
        {
            char* rest = nullptr;
            const double scale = std::strtod(value.c_str(), &rest);
            // strtod must consume the whole value: "2x" leaves rest at "x" and is ignored. An
            // ignored value keeps the scale set before it, be it the default or an earlier line's.
            if (!value.empty() && *rest == '\0' && std::isfinite(scale) && scale > 0)
                cfg.timeScale = scale;
        }
        else if (key == "Packages")
        {
            packagesGiven = true;
            // A later Packages line replaces the list, even when it names nothing itself.
            cfg.packages.clear();
            std::string item;
            // Runs one step past the last character so that the final item is stored without a
            // trailing comma. "a, b/c,,d" gives "a" and "d": the item with a slash and the empty
            // one are dropped.
            for (std::size_t i = 0; i <= value.size(); ++i)
            {
                if (i < value.size() && value[i] != ',')
                {
                    item += value[i];
                    continue;
                }
                const std::string name = trimBlanks(item);
                if (!name.empty() && !contains(name, "/"))
                    cfg.packages.push_back(name);
                item.clear();
            }
        }
    }
    return !cfg.packageDirectory.empty() && packagesGiven && !cfg.packages.empty();
}

// The brackets keep item boundaries visible in a failure message: "a" and "b" print as [a][b], a
// single "ab" as [ab].
std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items)
        out += "[" + item + "]";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);
    // The reader under test takes a path, so the content goes through a file; the reference gets
    // the same text directly and uses the path only to resolve relative values.
    ScratchFile::write(content);
    const std::string& file = ScratchFile::path();

    TesselConfig read;
    const bool ok = VornDiags::Tessel::Internal::readTesselConfig(file, read);
    TesselConfig expected;
    const bool expectedOk = referenceConfig(file, content, expected);

    expect(ok == expectedOk, "accepted where the format refuses, or the other way", {content});
    // After a refusal the fields are not compared, so the reader may leave them in whatever state
    // it likes.
    if (!ok || !expectedOk)
        return 0;
    expect(read.packageDirectory == expected.packageDirectory, "package directory differs",
           {content, read.packageDirectory, expected.packageDirectory});
    expect(read.packages == expected.packages, "packages differ",
           {content, joined(read.packages), joined(expected.packages)});
    // Stated apart from the comparison, so the rule on names does not rest on the reference alone.
    for (const std::string& name : read.packages)
        expect(!name.empty() && name.find('/') == std::string::npos,
               "a package that is not a file name of the directory", {content, name});
    // Exact equality, with no tolerance: both sides must arrive at the same double. The range test
    // also covers the default scale when no line sets one.
    expect(read.timeScale == expected.timeScale && read.timeScale > 0 &&
               std::isfinite(read.timeScale),
           "time scale differs", {content, std::to_string(read.timeScale)});
    expect(read.journal == expected.journal, "journal differs",
           {content, read.journal, expected.journal});
    return 0;
}
