// What the whole-plug-in tests share: the plug-ins, sashost on one of them with its waits
// scaled, and a package directory holding the stand-in vendor library.
#ifndef SAS_HOST_TESTS_HOSTFIXTURE_H
#define SAS_HOST_TESTS_HOSTFIXTURE_H

#include "HostRun.h"
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

const std::vector<std::string> PLUGINS = {"libsasctlcheck",  "libsasttylog", "libsastapeeject",
                                          "libsastapemedia", "libsastapefw", "libsasdisklocate"};

std::string pluginPath(const std::string& plugin)
{
    return std::string(SAS_PLUGIN_DIR) + "/" + plugin + ".so";
}

// What sashost runs with in the whole-plug-in tests: the time-scale shim preloaded before
// whatever the caller preloads, its waits a thousand times faster, and in the ASan build a
// preloaded library before the sanitizer's run time.
std::vector<std::string> hostEnvironment()
{
    const char* preload = std::getenv("LD_PRELOAD");
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {std::string("LD_PRELOAD=") + SAS_TIMESCALE +
                (preload != nullptr && *preload != '\0' ? std::string(" ") + preload : ""),
            "SAS_TIME_SCALE=1000",
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0"};
}

// sashost on a plug-in, its waits scaled.
HostRun host(const std::string& plugin, const std::vector<std::string>& args)
{
    std::vector<std::string> all = {pluginPath(plugin)};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(SAS_HOST, all, hostEnvironment());
}

// A package directory with the stand-in libraries and a scenario.
class PackageDir
{
public:
    explicit PackageDir(const std::string& scenario)
    {
        for (const char* name : {"libstorelib.so", "libstorelibir.so"})
            std::filesystem::copy_file(std::string(SAS_STANDIN_DIR) + "/" + name, m_dir.file(name));
        writeFile(m_dir.file("storelib.scenario"), scenario);
    }
    const std::string& path() const { return m_dir.path(); }
    std::vector<std::string> journal() const
    {
        return linesOf(readFile(m_dir.file("storelib.journal")));
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }

private:
    TempDir m_dir;
};

// The result line sashost prints.
inline std::string resultLine(int testResult, int msgCode, int eventType)
{
    return "result: testResult=" + std::to_string(testResult) +
           " msgCode=" + std::to_string(msgCode) + " eventType=" + std::to_string(eventType);
}

// The line of sashost's output that starts with prefix; empty when there is none.
inline std::string lineStarting(const std::string& out, const std::string& prefix)
{
    for (const std::string& line : linesOf(out))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return line;
    return "";
}

// The request part of a journal line, before its status.
inline std::string requestOf(const std::string& line)
{
    return line.substr(0, line.find(" -> "));
}

} // namespace

#endif
