// sashost: a test host for the SAS/RAID plug-ins, in the place of the outside host. Loads a
// plug-in by path, fills a device record from its options, asks isDeviceSupported, runs the
// test (printing every progress callback), calls Cleanup and prints the result record; it
// can call abortTest (and suspendTest, resumeTest) from a second thread during the run and
// call the two raw exports. Answers go to standard output, complaints to standard error.
//
// Exit status: 0 the test passed (or a raw export was called, or --supported-only found the
// device supported), 1 a warning, 2 a failure, 3 sashost could not do the job, 4 the plug-in
// does not support the device.
#include "sas/PluginInterface.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

const char* const USAGE =
    "usage: sashost PLUGIN [option=value...]\n"
    "  record: --type= --ctrl= --device= --level= --attribute= --firmware= --output-dir=\n"
    "          --log-dir= --package-dir= --name= --prefix=\n"
    "  run:    --param= --runs= --cleanups= --abort-after-ms= --suspend-after-ms=\n"
    "          --supported-only --null-texts (the record's text pointers left null)\n"
    "  raw:    --lib=TYPE/CMD [--device-word= --size= --parameter=]\n"
    "          --scsi=CDBHEX [--length= --direction= --data=HEX]\n";

// A bad argument, as opposed to a failure while running. main catches it ahead of std::exception,
// its base, so that only these errors print the usage text.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The plug-in's exports, bound by name.
struct Plugin
{
// One pointer for each entry of SAS_PLUGIN_OPERATIONS, typed from the global declaration of the
// same name. host() expands the same list to bind them, so an operation added there is both
// declared and looked up.
#define SAS_MEMBER(name) decltype(&::name) name = nullptr;
    SAS_PLUGIN_OPERATIONS(SAS_MEMBER)
#undef SAS_MEMBER
};

// Base 0 lets the text choose its radix: "16", "0x10" and "020" all give 16. Text that is not
// wholly a number, or is above max, throws UsageError naming the option.
unsigned long number(const std::string& option, const std::string& text, unsigned long max)
{
    // strtoul reports overflow through errno and leaves it alone on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    // Empty text would otherwise pass as 0, and strtoul accepts a leading minus and wraps it,
    // turning "-1" into the largest value.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || value > max)
        throw UsageError(option + ": not a number up to " + std::to_string(max) + ": \"" + text +
                         "\"");
    return value;
}

// The range is tested here because long can be wider than 32 bits; callers cast the result to int
// or int32_t without another check.
long signedNumber(const std::string& option, const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        throw UsageError(option + ": not a 32-bit number: \"" + text + "\"");
    return value;
}

// Two digits make one byte, so "12FF" gives 0x12 and 0xFF; empty text gives no bytes.
std::vector<uint8_t> bytes(const std::string& option, const std::string& text)
{
    if (text.size() % 2 != 0)
        throw UsageError(option + ": hexadecimal bytes come in pairs: \"" + text + "\"");
    std::vector<uint8_t> out;
    // The added 0x makes number() read the pair as hexadecimal. A wrong digit is refused too:
    // "0xG1" parses as 0 and stops at the x, short of the end.
    for (size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(number(option, "0x" + text.substr(i, 2), 0xFF)));
    return out;
}

std::string hex(const uint8_t* data, size_t length)
{
    std::string text;
    // Two digits and the terminator.
    char b[3];
    for (size_t i = 0; i < length; ++i)
    {
        std::snprintf(b, sizeof b, "%02X", data[i]);
        text += b;
    }
    return text;
}

std::mutex s_outputMutex; // one line at a time from the host's and the plug-in's threads

void say(const std::string& line)
{
    std::lock_guard<std::mutex> lock(s_outputMutex);
    std::fputs((line + "\n").c_str(), stdout);
    // Flushed line by line, so what was printed survives if the plug-in crashes or standard output
    // is a pipe.
    std::fflush(stdout);
}

// Called by the plug-in during run; context is the label that host() passed along with this
// callback.
void progress(void* context, SASTest::DiagStatus status)
{
    say(std::string(static_cast<const char*>(context)) + ": state=" + std::to_string(status.state) +
        " percent=" + std::to_string(status.percentComplete));
}

// Calls work after ms milliseconds unless the run ended first. The wait is a poll on a
// pipe, which the time-scale shim of the whole-plug-in tests leaves unscaled.
class Later
{
public:
    // A negative ms switches the timer off: no pipe and no thread are made, work is not called and
    // the destructor finds nothing to undo.
    Later(long ms, void (*work)(GenericSASDevice*), GenericSASDevice* device, const char* what)
    {
        if (ms < 0 || ::pipe(m_pipe) != 0)
            return;
        // The lambda holds this and reads m_pipe through it, so the object has to stay in place
        // while the thread lives; the deleted copy operations, which also rule out moves, ensure
        // that.
        m_thread = std::thread(
            [=]
            {
                struct pollfd over = {m_pipe[0], POLLIN, 0};
                // Zero means the time ran out. The destructor's byte makes poll return 1, and the
                // thread then ends without calling work.
                if (::poll(&over, 1, static_cast<int>(ms)) != 0)
                    return;
                work(device);
                say(std::string(what) + " called");
            });
    }
    // Wakes the thread, waits for it, then closes the pipe. Closing before the join could take the
    // descriptor away from a poll still using it. If work has already begun, the join waits for it
    // to finish, so the device outlives its use.
    ~Later()
    {
        if (m_pipe[1] >= 0)
        {
            const char done = 1;
            // A write interrupted by a signal sent nothing, so it is repeated; without the byte
            // the join would last until the timeout.
            while (::write(m_pipe[1], &done, 1) < 0 && errno == EINTR)
                ;
        }
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_pipe)
            if (fd >= 0)
                ::close(fd);
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

private:
    int m_pipe[2] = {-1, -1};
    std::thread m_thread;
};

// Later takes plain function pointers, which cannot capture, so abortLater and suspendLater reach
// the plug-in through this. It points at a local of host() and is set before a Later is made.
Plugin* s_plugin = nullptr;

void abortLater(GenericSASDevice* device)
{
    s_plugin->abortTest(device);
}

// The device is unused and there only to fit Later's signature. The resume follows at once, so the
// run is not left suspended.
void suspendLater(GenericSASDevice*)
{
    s_plugin->suspendTest();
    s_plugin->resumeTest();
}

// Returns the exit status. Option names are checked before the plug-in is loaded, but values are
// converted where they are used, so a bad --runs is reported only after isDeviceSupported has
// answered. --lib and --scsi return before a device record is built.
int host(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        throw UsageError("the first argument names the plug-in");
    std::map<std::string, std::string> options;
    for (int i = 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        // The two flags may stand without a value; an empty entry is enough, since they are tested
        // with count().
        if (arg == "--supported-only" || arg == "--null-texts")
            options[arg] = "";
        else if (arg.compare(0, 2, "--") != 0 || eq == std::string::npos)
            throw UsageError("not an option=value: \"" + arg + "\"");
        else
            options[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    static const char* const known[] = {"--type",
                                        "--ctrl",
                                        "--device",
                                        "--level",
                                        "--attribute",
                                        "--firmware",
                                        "--output-dir",
                                        "--log-dir",
                                        "--package-dir",
                                        "--name",
                                        "--prefix",
                                        "--param",
                                        "--runs",
                                        "--cleanups",
                                        "--abort-after-ms",
                                        "--suspend-after-ms",
                                        "--supported-only",
                                        "--null-texts",
                                        "--lib",
                                        "--device-word",
                                        "--size",
                                        "--parameter",
                                        "--scsi",
                                        "--length",
                                        "--direction",
                                        "--data"};
    // A misspelled option stops here instead of silently leaving its default in force.
    for (const auto& option : options)
    {
        bool found = false;
        for (const char* k : known)
            found = found || option.first == k;
        if (!found)
            throw UsageError("unknown option " + option.first);
    }
    auto text = [&](const char* name, const std::string& fallback = "")
    { return options.count(name) ? options[name] : fallback; };
    auto unsignedOf = [&](const char* name, unsigned long fallback, unsigned long max)
    { return options.count(name) ? number(name, options[name], max) : fallback; };

    // RTLD_NOW makes an unresolved function fail here rather than in the middle of a test;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving those of libraries loaded later.
    void* handle = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        std::fprintf(stderr, "sashost: cannot load %s: %s\n", argv[1], ::dlerror());
        return 3;
    }
    Plugin plugin;
    int missing = 0;
// Counts a missing operation instead of returning, so one run names all that are absent.
#define SAS_BIND(name)                                                                             \
    plugin.name = reinterpret_cast<decltype(plugin.name)>(::dlsym(handle, #name));                 \
    if (plugin.name == nullptr)                                                                    \
    {                                                                                              \
        std::fprintf(stderr, "sashost: %s has no operation %s\n", argv[1], #name);                 \
        ++missing;                                                                                 \
    }
    SAS_PLUGIN_OPERATIONS(SAS_BIND)
#undef SAS_BIND
    if (missing != 0)
        return 3;
    s_plugin = &plugin;

    // The raw exports bind the library from the package directory the plug-in holds; a host
    // sets it through the exported text (PATH_MAX bytes).
    if (options.count("--package-dir"))
    {
        char* packageDirPath = static_cast<char*>(::dlsym(handle, "g_packageDirPath"));
        if (packageDirPath == nullptr)
        {
            std::fprintf(stderr, "sashost: %s has no g_packageDirPath\n", argv[1]);
            return 3;
        }
        // A length equal to PATH_MAX is refused as well, because strcpy also writes the
        // terminator.
        if (options["--package-dir"].size() >= PATH_MAX)
            throw UsageError("--package-dir: longer than PATH_MAX");
        std::strcpy(packageDirPath, options["--package-dir"].c_str());
    }

    // "--lib=2/8" calls type 2, command 8. The buffer starts as --size zero bytes, at most 1 MiB,
    // and is printed after the call.
    if (options.count("--lib"))
    {
        const std::string pair = options["--lib"];
        const size_t slash = pair.find('/');
        if (slash == std::string::npos)
            throw UsageError("--lib: TYPE/CMD: \"" + pair + "\"");
        const auto type = static_cast<uint8_t>(number("--lib", pair.substr(0, slash), 0xFF));
        const auto cmd = static_cast<uint8_t>(number("--lib", pair.substr(slash + 1), 0xFF));
        std::vector<uint8_t> data(unsignedOf("--size", 0, 1 << 20));
        const int status = plugin.doProcessLibCommand(
            type, cmd, static_cast<uint32_t>(unsignedOf("--ctrl", 0, UINT32_MAX)),
            static_cast<uint32_t>(unsignedOf("--device-word", 0, UINT32_MAX)),
            data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()),
            static_cast<uint8_t>(unsignedOf("--parameter", 0xFF, 0xFF)));
        say("doProcessLibCommand: status " + std::to_string(status));
        say("data: " + hex(data.data(), data.size()));
        // Zero whatever the status: the call was made, and the caller reads its outcome from the
        // printed line.
        return 0;
    }
    if (options.count("--scsi"))
    {
        std::vector<uint8_t> cdb = bytes("--scsi", options["--scsi"]);
        std::vector<uint8_t> data = bytes("--data", text("--data"));
        // --length defaults to the size of --data and otherwise cuts or zero-pads it: "--data=0102
        // --length=4" sends 01 02 00 00.
        data.resize(unsignedOf("--length", data.size(), 1 << 20));
        const int status = plugin.doSCSIPassThrough(
            static_cast<uint32_t>(unsignedOf("--ctrl", 0, UINT32_MAX)),
            static_cast<uint32_t>(unsignedOf("--device", 0, UINT32_MAX)),
            cdb.empty() ? nullptr : cdb.data(), static_cast<uint8_t>(cdb.size()),
            data.empty() ? nullptr : data.data(), static_cast<uint32_t>(data.size()),
            static_cast<uint8_t>(unsignedOf("--direction", 0, 0xFF)));
        say("doSCSIPassThrough: status " + std::to_string(status));
        say("data: " + hex(data.data(), data.size()));
        return 0;
    }

    // The record, with texts that outlive every call.
    const std::string outputDir = text("--output-dir", "."), logDir = text("--log-dir", "."),
                      packageDir = text("--package-dir"), name = text("--name"),
                      prefix = text("--prefix", "sas"), firmware = text("--firmware");
    if (firmware.size() > 8)
        throw UsageError("--firmware: at most 8 characters: \"" + firmware + "\"");
    GenericSASDevice device;
    // Zeroing leaves testObject null for the first run, the text pointers null under --null-texts,
    // and the firmware field padded, since the memcpy below brings no terminator.
    std::memset(&device, 0, sizeof device);
    device.deviceType = static_cast<uint32_t>(unsignedOf("--type", 0, UINT32_MAX));
    device.ctrlId = static_cast<uint32_t>(unsignedOf("--ctrl", 0, UINT32_MAX));
    device.deviceId = static_cast<uint32_t>(unsignedOf("--device", 0, UINT32_MAX));
    device.debugLevel = options.count("--level")
                            ? static_cast<int32_t>(signedNumber("--level", options["--level"]))
                            : 0;
    device.deviceAttribute = static_cast<uint32_t>(unsignedOf("--attribute", 0, UINT32_MAX));
    std::memcpy(device.expectedFirmware, firmware.data(), firmware.size());
    // Without the flag an omitted text reaches the plug-in as its default, possibly an empty
    // string, but not as null.
    if (!options.count("--null-texts"))
    {
        device.outputDir = outputDir.c_str();
        device.debugLogDir = logDir.c_str();
        device.packageDir = packageDir.c_str();
        device.deviceName = name.c_str();
        device.filePrefix = prefix.c_str();
    }

    const int supported = plugin.isDeviceSupported(&device);
    say("isDeviceSupported: " + std::to_string(supported));
    // Only the answer 1 counts as supported. This return comes before run, and no Cleanup is
    // called.
    if (options.count("--supported-only") || supported != 1)
        return supported == 1 ? 0 : 4;

    const long runs = static_cast<long>(unsignedOf("--runs", 1, 100));
    // Without the option the delay is -1, which switches Later off. The limit of 3600000, one
    // hour, also fits the int that poll takes.
    const long abortMs =
        options.count("--abort-after-ms")
            ? static_cast<long>(number("--abort-after-ms", options["--abort-after-ms"], 3600000))
            : -1;
    const long suspendMs = options.count("--suspend-after-ms")
                               ? static_cast<long>(number("--suspend-after-ms",
                                                          options["--suspend-after-ms"], 3600000))
                               : -1;
    const int parameter = static_cast<int>(signedNumber("--param", text("--param", "0")));
    PluginResult result;
    // Gives the final switch a defined value to read when --runs=0 skips the loop.
    std::memset(&result, 0, sizeof result);
    // Runs share one device record with no Cleanup between them, so a later run meets whatever
    // testObject the earlier one left.
    for (long i = 0; i < runs; ++i)
    {
        // Made anew for each run. Leaving the loop body joins both threads, so neither can touch
        // the device during the next run or Cleanup.
        Later abort(abortMs, abortLater, &device, "abortTest");
        Later suspend(suspendMs, suspendLater, &device, "suspendTest and resumeTest");
        // An array, because the context is handed over as a plain void pointer, which a string
        // literal does not convert to.
        char context[] = "progress";
        result = plugin.run(&device, parameter, progress, context);
        // The search stops at the end of the field; a length equal to its size means no terminator
        // was found.
        const size_t textLength = ::strnlen(result.text, sizeof result.text);
        if (textLength == sizeof result.text)
        {
            std::fprintf(stderr, "sashost: the result text is not terminated\n");
            return 3;
        }
        say("result: testResult=" + std::to_string(result.testResult) + " msgCode=" +
            std::to_string(result.msgCode) + " eventType=" + std::to_string(result.eventType));
        say("text: " + std::string(result.text, textLength));
        say(std::string("testObject: ") + (device.testObject != nullptr ? "set" : "null"));
    }
    const long cleanups = static_cast<long>(unsignedOf("--cleanups", 1, 100));
    // Repeated calls get the same record, so --cleanups=2 shows how the plug-in handles one
    // already cleaned up.
    for (long i = 0; i < cleanups; ++i)
    {
        plugin.Cleanup(&device);
        say(std::string("after Cleanup testObject: ") +
            (device.testObject != nullptr ? "set" : "null"));
    }
    // With several runs, only the last result decides the exit status; anything but passed or
    // warning gives 2.
    switch (result.testResult)
    {
    case SASTest::TEST_PASSED:
        return 0;
    case SASTest::TEST_WARNING:
        return 1;
    default:
        return 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return host(argc, argv);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "sashost: %s\n%s", e.what(), USAGE);
        return 3;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "sashost: %s\n", e.what());
        return 3;
    }
}
