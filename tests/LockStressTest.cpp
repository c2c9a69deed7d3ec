// Device-class locks under contention: many zorbix processes started at the same moment on
// one class, or on classes that share a lock leaf. One of them runs its job, every other is
// refused, and a holder killed with SIGKILL leaves the class free for the next one.
//
// Who was inside a job is read from the controller's journal: a process enumerates and
// queues only while it holds the lock, and each process numbers its requests from 1. The
// jobs are slow (999 passes), so the holder is still inside its job when the last of the
// others has been refused.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <stdexcept>

namespace
{

const std::string STARTING_LOG = "Starting log...\n";
const std::string IN_USE = "System resources (required for this device/test) are already in "
                           "use by another diagnostics instance.\n";
const size_t PROCESSES = 32;
const int ROUNDS = 3;
// 999 passes of a class's tests take minutes of real time at this scale; a single pass a
// fraction of a second.
const double TIME_SCALE = 20;

// The requests a run of every test on every device of a class queues.
const std::map<std::string, size_t> PAIRS = {{"memory", 12}, {"disk", 12}, {"raid", 3}};

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string describe(const Strings& args)
{
    std::string text = "zorbix";
    for (const std::string& a : args)
        text += " " + a;
    return text;
}

// zorbix processes started at the same moment: every child waits on a pipe until all of
// them are forked. Processes still running at the end are killed.
class Batch
{
public:
    Batch(const Stage& stage, const std::vector<Strings>& commands, const std::string& name);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // Collects the processes that have ended, without waiting.
    void reap();
    // The indexes of the processes still running.
    std::vector<size_t> running() const;
    const Outcome& outcome(size_t i) const { return m_processes[i].outcome; }
    // Ends process i with SIGKILL; true when that is what ended it.
    bool kill(size_t i);

private:
    struct Process
    {
        pid_t pid = -1;
        std::string outFile;
        std::string errFile;
        bool ended = false;
        Outcome outcome;
    };
    void collect(Process& p, int status);

    std::vector<Process> m_processes;
};

Batch::Batch(const Stage& stage, const std::vector<Strings>& commands, const std::string& name)
{
    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const std::string dir = stage.bin();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (size_t i = 0; i < commands.size(); ++i)
    {
        Process p;
        const std::string base = stage.root() + "/" + name + "-" + std::to_string(i);
        p.outFile = base + ".out";
        p.errFile = base + ".err";
        Strings command = {"./zorbix"};
        command.insert(command.end(), commands[i].begin(), commands[i].end());
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);
        const int out = ::open(p.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(p.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (in >= 0 && out >= 0 && err >= 0)
            p.pid = ::fork();
        if (p.pid == 0)
        {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGINT, SIG_DFL);
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) < 0 && errno == EINTR)
            {
            }
            if (::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
                ::dup2(err, 2) < 0)
                _exit(126);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        if (out >= 0)
            ::close(out);
        if (err >= 0)
            ::close(err);
        if (p.pid < 0)
            break;
        m_processes.push_back(p);
    }
    if (in >= 0)
        ::close(in);
    ::close(gate[0]);
    if (m_processes.size() != commands.size())
    {
        // None of them has started zorbix yet.
        for (Process& p : m_processes)
        {
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, nullptr, 0);
        }
        ::close(gate[1]);
        throw std::runtime_error("cannot start zorbix " + std::to_string(commands.size()) +
                                 " times in " + stage.root());
    }
    // Every child reads the end of the pipe now.
    ::close(gate[1]);
}

Batch::~Batch()
{
    for (Process& p : m_processes)
        if (!p.ended)
        {
            ::kill(p.pid, SIGKILL);
            ::waitpid(p.pid, nullptr, 0);
        }
}

void Batch::collect(Process& p, int status)
{
    p.ended = true;
    p.outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    p.outcome.out = readText(p.outFile);
    p.outcome.err = readText(p.errFile);
}

void Batch::reap()
{
    for (Process& p : m_processes)
    {
        int status = 0;
        if (!p.ended && ::waitpid(p.pid, &status, WNOHANG) == p.pid)
            collect(p, status);
    }
}

std::vector<size_t> Batch::running() const
{
    std::vector<size_t> out;
    for (size_t i = 0; i < m_processes.size(); ++i)
        if (!m_processes[i].ended)
            out.push_back(i);
    return out;
}

bool Batch::kill(size_t i)
{
    Process& p = m_processes[i];
    if (p.ended)
        return false;
    int status = 0;
    ::kill(p.pid, SIGKILL);
    if (::waitpid(p.pid, &status, 0) != p.pid)
        return false;
    collect(p, status);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// The journal lines of jobs: enumerations and queued requests.
Strings jobLines(const Stage& stage, size_t from)
{
    const Strings all = stage.journal();
    Strings out;
    for (size_t i = from; i < all.size(); ++i)
        if (startsWith(all[i], "enumerate") || startsWith(all[i], "queueTest"))
            out.push_back(all[i]);
    return out;
}

// Starts every command at once and checks that exactly one process is inside its job: it
// is the only one running once every other has been refused, and the journal of the round
// holds its job and no other. The holder is then killed with SIGKILL.
void roundWithOneHolder(const Stage& stage, const std::vector<Strings>& commands, int round)
{
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t journalBefore = stage.journal().size();
    Batch batch(stage, commands, "round" + std::to_string(round));

    // A second job in the journal ends the wait at once: its process would never be refused.
    const auto enumerations = [&]
    {
        const Strings job = jobLines(stage, journalBefore);
        return std::count_if(job.begin(), job.end(),
                             [](const std::string& line) { return startsWith(line, "enumerate"); });
    };
    ASSERT_TRUE(eventually(
        [&]
        {
            batch.reap();
            return batch.running().size() <= 1 || enumerations() > 1;
        }))
        << batch.running().size() << " still running";
    ASSERT_LE(enumerations(), 1) << "two processes inside a job at once:\n"
                                 << ::testing::PrintToString(jobLines(stage, journalBefore));
    const std::vector<size_t> left = batch.running();
    ASSERT_EQ(1u, left.size()) << "every process ended; the job was not slow enough, or none "
                                  "held the class";
    const size_t holder = left.front();
    for (size_t i = 0; i < commands.size(); ++i)
    {
        if (i == holder)
            continue;
        const Outcome& o = batch.outcome(i);
        EXPECT_EQ(3, o.status) << describe(commands[i]) << "\n" << o.out << o.err;
        EXPECT_EQ(IN_USE, o.out) << describe(commands[i]);
        EXPECT_EQ(STARTING_LOG, o.err) << describe(commands[i]);
    }

    // Nobody else can queue any more: wait for the holder's whole job to be journaled.
    const std::string& deviceClass = commands[holder].front();
    const size_t pairs = PAIRS.at(deviceClass);
    EXPECT_TRUE(eventually([&] { return jobLines(stage, journalBefore).size() >= 1 + pairs; }));
    const Strings job = jobLines(stage, journalBefore);
    ASSERT_EQ(1 + pairs, job.size()) << "not the one job of the holder:\n"
                                     << ::testing::PrintToString(job);
    EXPECT_EQ("enumerateByPackageClass \"" + deviceClass + "\"", job[0]);
    for (size_t id = 1; id <= pairs; ++id)
    {
        const std::string& line = job[id];
        EXPECT_TRUE(startsWith(line, "queueTest ")) << line;
        EXPECT_NE(std::string::npos, line.find(" passes=999 ")) << line;
        const std::string end = " -> requestId=" + std::to_string(id);
        EXPECT_EQ(end, line.substr(line.size() - std::min(line.size(), end.size()))) << line;
    }

    EXPECT_EQ(1u, batch.running().size()) << "the holder ended before it was killed";
    EXPECT_TRUE(batch.kill(holder)) << batch.outcome(holder).out;
}

Strings slowRun(const std::string& deviceClass)
{
    return {deviceClass, "--run", "passes=999"};
}

} // namespace

TEST(LockStress, ManyProcessesOnOneClass)
{
    Stage stage(TIME_SCALE);
    const std::vector<Strings> commands(PROCESSES, slowRun("memory"));
    for (int round = 1; round <= ROUNDS; ++round)
    {
        roundWithOneHolder(stage, commands, round);
        if (HasFatalFailure())
            return;
    }
    // The last holder was killed too: the class is free for a whole job.
    const Outcome o = runZorbix(stage, {"memory", "--run"});
    EXPECT_EQ(0, o.status) << o.out << o.err;
    EXPECT_NE(std::string::npos, o.out.find("Overall Result : passed")) << o.out;
}

// Disks and RAID arrays share the storage leaf: a disk job and a RAID job exclude each
// other as two jobs of one class do.
TEST(LockStress, ClassesSharingALeaf)
{
    Stage stage(TIME_SCALE);
    std::vector<Strings> commands;
    for (size_t i = 0; i < PROCESSES; ++i)
        commands.push_back(slowRun(i % 2 == 0 ? "disk" : "raid"));
    for (int round = 1; round <= ROUNDS; ++round)
    {
        roundWithOneHolder(stage, commands, round);
        if (HasFatalFailure())
            return;
    }
    // Both classes are free for whole jobs: the battery test warns, a disk fails.
    const std::pair<std::string, int> jobs[] = {{"raid", 1}, {"disk", 2}};
    for (const auto& job : jobs)
    {
        const Outcome o = runZorbix(stage, {job.first, "--run", "fmt=tbl"});
        EXPECT_EQ(job.second, o.status) << job.first << "\n" << o.out << o.err;
        EXPECT_NE(std::string::npos, o.out.find("Overall Result : ")) << o.out;
    }
}
