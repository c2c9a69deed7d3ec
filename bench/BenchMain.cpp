// zorbix_bench: measures the library and zorbix over generated machines of growing size and
// prints a table of the times, how they grow, and how building a tree compares with
// libxml2 reading it.
//
//   zorbix_bench [--stage=DIR] [--wait-seconds=S] [--sizes=N,N,...] [benchmark flags]
//
// --stage names the staged tree (build/stage) for the whole-process measurements, which are
// left out without it; --wait-seconds is the length of the waiting run whose processor time
// is measured (default 60, 0 leaves it out).
#include "BenchSupport.h"
#include "ProcessRuns.h"

#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace ZorbixBench
{

const std::vector<int>& machineSizes()
{
    static std::vector<int> s_sizes{100, 1000, 10000};
    return s_sizes;
}

std::vector<SizedEntry>& sizedBenchmarks()
{
    static std::vector<SizedEntry> s_entries;
    return s_entries;
}

std::string& stageDirectory()
{
    static std::string s_stage;
    return s_stage;
}

namespace
{

// Seconds per iteration of every finished measurement, by name and size.
using Results = std::map<std::string, std::map<int, double>>;

class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                m_failures.push_back(run.benchmark_name() + ": " + run.error_message);
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // "group/what/size", as registered
            const std::string& name = run.run_name.function_name;
            const std::size_t sizeAt = name.rfind('/');
            if (sizeAt == std::string::npos)
                continue;
            const int size = std::atoi(name.c_str() + sizeAt + 1);
            // The fastest repetition: what the code costs with the least disturbance.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            auto& cell = m_results[name.substr(0, sizeAt)];
            auto found = cell.find(size);
            if (found == cell.end() || seconds < found->second)
                cell[size] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const Results& results() const { return m_results; }
    const std::vector<std::string>& failures() const { return m_failures; }

private:
    Results m_results;
    std::vector<std::string> m_failures;
};

std::string timeText(double seconds)
{
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f us", seconds * 1e6);
    return text;
}

std::string ratioText(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ratio);
    return text;
}

// Growth from each size to the next, relative to the growth of the size itself; a
// tenfold size may cost at most fifteen times the time.
constexpr double GROWTH_LIMIT = 1.5;

void printTable(const Results& results)
{
    const std::vector<int>& sizes = machineSizes();
    std::printf("\n%-32s", "measurement (time per run)");
    for (int size : sizes)
        std::printf(" %12s", ("n=" + std::to_string(size)).c_str());
    for (std::size_t i = 1; i < sizes.size(); ++i)
        std::printf(" %9s",
                    ("x" + std::to_string(sizes[i]) + "/" + std::to_string(sizes[i - 1])).c_str());
    std::printf("  goal\n");
    for (const auto& row : results)
    {
        std::printf("%-32s", row.first.c_str());
        for (int size : sizes)
        {
            auto found = row.second.find(size);
            std::printf(" %12s", found != row.second.end() ? timeText(found->second).c_str() : "-");
        }
        bool within = true;
        for (std::size_t i = 1; i < sizes.size(); ++i)
        {
            auto a = row.second.find(sizes[i - 1]);
            auto b = row.second.find(sizes[i]);
            if (a == row.second.end() || b == row.second.end() || a->second <= 0)
            {
                std::printf(" %9s", "-");
                continue;
            }
            const double ratio = b->second / a->second;
            const double sizeRatio = static_cast<double>(sizes[i]) / sizes[i - 1];
            within = within && ratio <= sizeRatio * GROWTH_LIMIT;
            std::printf(" %9s", ratioText(ratio).c_str());
        }
        std::printf("  %s\n", within ? "ok" : "OVER");
    }

    std::printf("\n%-32s", "tree built / libxml2 parse");
    for (int size : sizes)
        std::printf(" %12s", ("n=" + std::to_string(size)).c_str());
    std::printf("  goal (at most 2)\n");
    for (const auto& row : results)
    {
        if (row.first.compare(0, 5, "tree/") != 0)
            continue;
        auto parse = results.find("parse/" + row.first.substr(5));
        if (parse == results.end())
            continue;
        std::printf("%-32s", row.first.c_str());
        bool within = true;
        for (int size : sizes)
        {
            auto built = row.second.find(size);
            auto parsed = parse->second.find(size);
            if (built == row.second.end() || parsed == parse->second.end() || parsed->second <= 0)
            {
                std::printf(" %12s", "-");
                continue;
            }
            const double ratio = built->second / parsed->second;
            within = within && ratio <= 2.0;
            std::printf(" %12s", ratioText(ratio).c_str());
        }
        std::printf("  %s\n", within ? "ok" : "OVER");
    }
}

// zorbix's whole answer over libxml2's parse of the device-to-test tree, the document that
// every show renders unless it needs less of it (then zorbix hands the sheet less, and the
// goal still counts against the whole tree). The devices alone, what --show device reads of
// the tree, are shown beside it without a goal.
void printAnswerRatios(const Results& results, const std::vector<int>& sizes)
{
    struct Goal
    {
        std::string row;
        const char* document;
        double limit; // 0: no goal
    };
    const Goal goals[] = {
        {"zorbix/class-show-all-lst", "parse/device-test", 4},
        {"zorbix/class-show-all-tbl", "parse/device-test", 4},
        {"zorbix/class-show-all-xml", "parse/device-test", 4},
        {"zorbix/show-device", "parse/device-test", 2},
        {"zorbix/show-device", "parse/devices", 0},
        {"zorbix/show-test", "parse/device-test", 2},
    };
    std::printf("\n%-32s", "zorbix answer / libxml2 parse");
    for (int size : sizes)
        std::printf(" %12s", ("n=" + std::to_string(size)).c_str());
    std::printf("  goal\n");
    for (const Goal& goal : goals)
    {
        auto row = results.find(goal.row);
        auto parse = results.find(goal.document);
        if (row == results.end() || parse == results.end())
            continue;
        std::printf("%-32s", goal.row.c_str());
        bool within = true;
        for (int size : sizes)
        {
            auto run = row->second.find(size);
            auto parsed = parse->second.find(size);
            if (run == row->second.end() || parsed == parse->second.end() || parsed->second <= 0)
            {
                std::printf(" %12s", "-");
                continue;
            }
            const double ratio = run->second / parsed->second;
            // The goal holds at the largest machine, where start-up costs no longer count.
            if (size == sizes.back())
                within = ratio <= goal.limit;
            std::printf(" %12s", ratioText(ratio).c_str());
        }
        if (goal.limit > 0)
            std::printf("  at most %g over %s at n=%d: %s\n", goal.limit, goal.document,
                        sizes.back(), within ? "ok" : "OVER");
        else
            std::printf("  over %s, no goal\n", goal.document);
    }
    auto queue = results.find("zorbix/queue");
    if (queue != results.end())
        for (const auto& entry : queue->second)
            std::printf("\nqueueing %d requests: %s until the last is queued  goal (under 1 s): "
                        "%s\n",
                        entry.first, timeText(entry.second).c_str(),
                        entry.second < 1.0 ? "ok" : "OVER");
}

void setSizes(const char* list)
{
    auto& sizes = const_cast<std::vector<int>&>(machineSizes());
    sizes.clear();
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ','))
        if (std::atoi(item.c_str()) > 0)
            sizes.push_back(std::atoi(item.c_str()));
}

} // namespace
} // namespace ZorbixBench

int main(int argc, char** argv)
{
    using namespace ZorbixBench;
    benchmark::Initialize(&argc, argv);
    double waitSeconds = 60;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--stage=", 8) == 0)
            stageDirectory() = argv[i] + 8;
        else if (std::strncmp(argv[i], "--wait-seconds=", 15) == 0)
            waitSeconds = std::atof(argv[i] + 15);
        else if (std::strncmp(argv[i], "--sizes=", 8) == 0)
            setSizes(argv[i] + 8);
        else
        {
            std::fprintf(stderr,
                         "zorbix_bench: unknown argument %s\n"
                         "usage: zorbix_bench [--stage=DIR] [--wait-seconds=S] [--sizes=N,...] "
                         "[benchmark flags]\n",
                         argv[i]);
            return 2;
        }
    }
    xmlInitParser();
    // Sizes outermost, so that each machine is generated and started once.
    for (int size : machineSizes())
        for (const SizedEntry& entry : sizedBenchmarks())
        {
            const SizedBenchmark run = entry.run;
            benchmark::RegisterBenchmark((entry.name + "/" + std::to_string(size)).c_str(),
                                         [run, size](benchmark::State& s) { run(s, size); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
        }
    registerProcessRuns();

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    stopLibrary();
    printTable(reporter.results());
    printAnswerRatios(reporter.results(), machineSizes());

    int status = 0;
    for (const std::string& failure : reporter.failures())
    {
        std::printf("FAILED %s\n", failure.c_str());
        status = 1;
    }
    if (waitSeconds > 0 && reportWaitingRun(waitSeconds) != 0)
        status = 1;
    benchmark::Shutdown();
    xmlCleanupParser();
    return status;
}
