#include "ProcessRuns.h"

#include "BenchSupport.h"
#include "SimulatedMachine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace ZorbixBench
{
namespace
{

const char* const FORMATS[] = {"lst", "tbl", "xml"};

struct ProcessResult
{
    int status = -1; // exit status, or -1 when the program did not end by itself
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system time of the process and its threads
    std::uintmax_t outputBytes = 0;
    std::string errors; // the end of what it wrote to standard error
};

// The private copies of the stage, one per machine size, removed at exit.
class PrivateStages
{
public:
    ~PrivateStages()
    {
        if (!m_root.empty())
        {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
    }

    // The bin directory of a copy of the stage whose controller loads the generated machine.
    const std::string& binFor(const std::string& name, const MachineShape& shape)
    {
        auto found = m_bins.find(name);
        if (found != m_bins.end())
            return found->second;
        if (m_root.empty())
        {
            char pattern[] = "/tmp/zorbix-bench-XXXXXX";
            if (mkdtemp(pattern) == nullptr)
                throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
            m_root = pattern;
        }
        const fs::path stage = stageDirectory();
        const fs::path copy = fs::path(m_root) / name;
        fs::create_directories(copy);
        fs::copy(stage / "bin", copy / "bin", fs::copy_options::recursive);
        fs::copy(stage / "packages", copy / "packages", fs::copy_options::recursive);
        const fs::path packages = copy / "packages" / "generated";
        fs::create_directories(packages);
        writeMachine(shape, packages.string(), (copy / "bin" / "tessel.cfg").string());
        return m_bins[name] = (copy / "bin").string();
    }

    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::map<std::string, std::string> m_bins;
};

PrivateStages& privateStages()
{
    static PrivateStages s_stages;
    return s_stages;
}

std::string tail(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > 400 ? all.substr(all.size() - 400) : all;
}

double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs ./zorbix args in binDir, its output into files beside binDir. While it runs, watch
// (when given) is called every few milliseconds with the seconds since the start.
ProcessResult runZorbix(const std::string& binDir, const std::vector<std::string>& args,
                        const std::function<void(double, pid_t)>& watch = nullptr)
{
    const std::string out = binDir + "/../stdout.txt";
    const std::string err = binDir + "/../stderr.txt";
    std::vector<char*> argv;
    std::string program = "./zorbix";
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    ProcessResult result;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0)
    {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0 || chdir(binDir.c_str()) != 0)
            _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;)
    {
        const pid_t ended = wait4(pid, &status, watch ? WNOHANG : 0, &usage);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
        if (ended == 0)
        {
            watch(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    result.wallSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::error_code ignored;
    result.outputBytes = fs::file_size(out, ignored);
    result.errors = tail(err);
    return result;
}

// The last generated device's enclosure, which every answer over the whole class names.
std::string lastEnclosure(int devices)
{
    const int packages = (devices + DEVICES_PER_PACKAGE - 1) / DEVICES_PER_PACKAGE;
    char text[32];
    std::snprintf(text, sizeof text, "Enclosure %04d", packages);
    return text;
}

// What is wrong with an answer, or the empty text.
std::string problem(const ProcessResult& run, const std::string& binDir, const std::string& expect)
{
    if (run.status != 0)
        return "zorbix ended with status " + std::to_string(run.status) + ": " + run.errors;
    std::ifstream in(binDir + "/../stdout.txt", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A command that the grammar refuses prints the usage text and ends with status 0.
    if (text.str().find("Commands of zorbix") != std::string::npos)
        return "zorbix refused the command and printed its usage";
    if (text.str().find(expect) == std::string::npos)
        return "the answer does not name " + expect;
    return std::string();
}

void measureRun(benchmark::State& state, int devices, const std::vector<std::string>& args,
                const std::string& expect)
{
    const std::string& bin =
        privateStages().binFor("n" + std::to_string(devices), MachineShape{devices});
    ProcessResult last;
    for (auto _ : state)
        last = runZorbix(bin, args);
    const std::string wrong = problem(last, bin, expect);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    state.counters["bytes"] = static_cast<double>(last.outputBytes);
    state.counters["cpu_s"] = last.cpuSeconds;
}

// The queueTest lines of a journal.
std::size_t queuedLines(const std::string& journal)
{
    std::ifstream in(journal, std::ios::binary);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.compare(0, 10, "queueTest ") == 0;
    return n;
}

// A run of one short pass of the first test of every device: the time from the start of
// the process until the controller's journal holds its last queued request.
void measureQueueing(benchmark::State& state, int devices)
{
    MachineShape shape;
    shape.devices = devices;
    shape.passSeconds = 0.01;
    const std::string& bin = privateStages().binFor("queue" + std::to_string(devices), shape);
    const std::string journal = bin + "/journal.txt";
    {
        std::ofstream cfg(bin + "/tessel.cfg", std::ios::app);
        cfg << "Journal=journal.txt\n";
    }
    ProcessResult last;
    for (auto _ : state)
    {
        std::remove(journal.c_str());
        double queuedAt = -1;
        double lastCheck = -1;
        last = runZorbix(bin, {DEVICE_CLASS, "--run", "test-index=1", "passes=1"},
                         [&](double seconds, pid_t)
                         {
                             // Counting lines costs time of its own: every 20 ms is enough.
                             if (queuedAt >= 0 || seconds - lastCheck < 0.02)
                                 return;
                             lastCheck = seconds;
                             if (queuedLines(journal) >= static_cast<std::size_t>(devices))
                                 queuedAt = seconds;
                         });
        if (queuedAt < 0 && queuedLines(journal) >= static_cast<std::size_t>(devices))
            queuedAt = last.wallSeconds;
        state.SetIterationTime(queuedAt >= 0 ? queuedAt : last.wallSeconds);
        if (queuedAt < 0)
        {
            state.SkipWithError("not every request was queued");
            return;
        }
    }
    const std::string wrong = problem(last, bin, "passed");
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    state.counters["cpu_s"] = last.cpuSeconds;
}

bool haveZorbix()
{
    return !stageDirectory().empty() &&
           access((stageDirectory() + "/bin/zorbix").c_str(), X_OK) == 0;
}

// The lock directories zorbix uses become private, empty ones for this process and its
// children, so that measurements neither see nor leave locks of the machine.
bool privateLockDirectories()
{
    static int s_done = -1;
    if (s_done >= 0)
        return s_done == 1;
    s_done = 0;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    {
        std::fprintf(stderr, "zorbix_bench: no private mount namespace (%s); run as root\n",
                     std::strerror(errno));
        return false;
    }
    for (const char* directory : {"/var/tmp", "/var/lock"})
    {
        std::error_code error;
        const fs::path real = fs::canonical(directory, error);
        if (error || mount("tmpfs", real.c_str(), "tmpfs", 0, "mode=1777") != 0)
        {
            std::fprintf(stderr, "zorbix_bench: cannot mount a private %s: %s\n", directory,
                         error ? error.message().c_str() : std::strerror(errno));
            return false;
        }
    }
    s_done = 1;
    return true;
}

} // namespace

// Each whole-process run is repeated like the in-memory measurements: the table takes the
// fastest repetition, the one least disturbed by the rest of the machine.
void registerProcessRuns()
{
    if (stageDirectory().empty())
        return;
    if (!haveZorbix())
    {
        std::fprintf(stderr, "zorbix_bench: %s/bin/zorbix does not exist; no process runs\n",
                     stageDirectory().c_str());
        return;
    }
    if (!privateLockDirectories())
        return;
    for (int size : machineSizes())
    {
        // "--show all" lists the device classes; it takes no format.
        benchmark::RegisterBenchmark(("zorbix/show-all/" + std::to_string(size)).c_str(),
                                     [size](benchmark::State& s) {
                                         measureRun(s, size, {"--show", "all"}, DEVICE_CLASS);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
        for (const char* format : FORMATS)
        {
            const std::string fmt = std::string("fmt=") + format;
            benchmark::RegisterBenchmark(
                ("zorbix/class-show-all-" + std::string(format) + "/" + std::to_string(size))
                    .c_str(),
                [size, fmt](benchmark::State& s) {
                    measureRun(s, size, {DEVICE_CLASS, "--show", "all", fmt}, lastEnclosure(size));
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
        }
        benchmark::RegisterBenchmark(
            ("zorbix/show-device/" + std::to_string(size)).c_str(),
            [size](benchmark::State& s) {
                measureRun(s, size, {DEVICE_CLASS, "--show", "device"}, lastEnclosure(size));
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
        benchmark::RegisterBenchmark(
            ("zorbix/show-test/" + std::to_string(size)).c_str(),
            [size](benchmark::State& s) {
                measureRun(s, size, {DEVICE_CLASS, "--show", "test"}, "Generated Test 10");
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
    }
    // Queueing is measured at the size of a large run only: every request has a thread in
    // the controller.
    benchmark::RegisterBenchmark("zorbix/queue/1000",
                                 [](benchmark::State& s) { measureQueueing(s, 1000); })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

namespace
{

// User and system time of a running process and its threads so far.
double processorSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(in, text);
    // The fields after the command name, which is in parentheses and may hold blanks.
    const std::string::size_type close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int number = 3; fields >> field && number <= 15; ++number)
        if (number == 14 || number == 15) // utime, stime
            ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time of a run whose requests (one per device, all running at once) take one
// pass of seconds each, as a share of its wall time; 1 when it failed.
int waitingRun(double seconds, int devices, double goalPercent)
{
    MachineShape shape;
    shape.devices = devices;
    shape.passSeconds = seconds;
    const std::string& bin = privateStages().binFor("waiting" + std::to_string(devices), shape);
    std::vector<std::string> args = {DEVICE_CLASS, "--run", "test-index=1", "quicktest=false",
                                     "passes=1"};
    if (devices == 1)
        args.insert(args.begin() + 2, "device-index=1");
    // The processor time while the requests run, from a quarter to three quarters of the
    // pass: start-up, queueing and the final report left out.
    double windowStart = -1, windowEnd = -1, cpuStart = 0, cpuEnd = 0;
    const ProcessResult run = runZorbix(bin, args,
                                        [&](double elapsed, pid_t pid)
                                        {
                                            if (windowStart < 0 && elapsed >= seconds / 4)
                                            {
                                                windowStart = elapsed;
                                                cpuStart = processorSeconds(pid);
                                            }
                                            else if (windowEnd < 0 && elapsed >= seconds * 3 / 4)
                                            {
                                                windowEnd = elapsed;
                                                cpuEnd = processorSeconds(pid);
                                            }
                                        });
    const std::string wrong = problem(run, bin, "passed");
    if (!wrong.empty())
    {
        std::printf("\nwaiting run of %d: %s\n", devices, wrong.c_str());
        return 1;
    }
    const double share = run.wallSeconds > 0 ? run.cpuSeconds / run.wallSeconds * 100 : 0;
    const bool windowed = windowStart >= 0 && windowEnd > windowStart;
    const double waiting = windowed ? (cpuEnd - cpuStart) / (windowEnd - windowStart) * 100 : share;
    std::printf("\nwaiting run of %d request%s (one pass of %.0f s): wall %.2f s, processor "
                "%.3f s = %.3f %% of the wall time; while waiting %.3f %%  goal (under %g %% "
                "while waiting): %s\n",
                devices, devices == 1 ? "" : "s", seconds, run.wallSeconds, run.cpuSeconds, share,
                waiting, goalPercent, waiting < goalPercent ? "ok" : "OVER");
    return 0;
}

} // namespace

int reportWaitingRun(double seconds)
{
    if (!haveZorbix() || !privateLockDirectories())
    {
        std::printf("\nwaiting run: not measured (no staged zorbix given with --stage)\n");
        return stageDirectory().empty() ? 0 : 1;
    }
    const int one = waitingRun(seconds, 1, 1.0);
    const int many = waitingRun(seconds, 1000, 2.0);
    return one != 0 || many != 0 ? 1 : 0;
}

} // namespace ZorbixBench
