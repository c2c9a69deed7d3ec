/*
 * Prepares a copied tree for a test, starts zorbix in it as a child process and gathers its exit
 * status and output. A Stage edits the two configuration files by reading them whole, changing
 * lines and writing them back, so settings must be made before the process that should see them
 * starts. A Zorbix sends the child's output to numbered files under the stage's root, and wait()
 * reads them once the child is reaped. The stage must therefore outlive its processes.
 */
#include "ProgramHarness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace
{

Strings lines(const std::string& text)
{
    Strings out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string joinLines(const Strings& items)
{
    std::string text;
    for (const std::string& item : items)
        text += item + "\n";
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string readText(const std::string& path)
{
    // A missing file reads as an empty string, so a journal not yet written gives no lines and
    // tests can poll for it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Stage::Stage(double timeScale) : m_root(m_dir.path())
{
    // Readable by the unprivileged user of the root check.
    ::chmod(m_root.c_str(), 0755);
    fs::copy(ZORBIX_STAGE, m_root, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // What runs in the staged tree itself leaves its traces there.
    for (const char* trace : {"journal.txt", "briskcli.log"})
        fs::remove(bin() + "/" + trace);
    std::ostringstream scale;
    scale << timeScale;
    setController("TimeScale", scale.str());
    setController("Journal", "journal.txt");
}

Stage::~Stage() = default;

void Stage::setConfig(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string path = bin() + "/zorbix.cfg";
    Strings text = lines(readText(path));
    const std::string header = "[" + section + "]";
    auto line = text.begin();
    while (line != text.end() && *line != header)
        ++line;
    if (line == text.end())
    {
        text.push_back(header);
        text.push_back(key + "=" + value);
        writeText(path, joinLines(text));
        return;
    }
    // The search stops at the next section header, so the same key in a later section is left
    // alone. The "=" in the prefix keeps LogLevel from matching a key such as LogLevelX.
    for (auto at = line + 1; at != text.end() && !startsWith(*at, "["); ++at)
    {
        if (startsWith(*at, key + "="))
        {
            *at = key + "=" + value;
            writeText(path, joinLines(text));
            return;
        }
    }
    text.insert(line + 1, key + "=" + value);
    writeText(path, joinLines(text));
}

void Stage::setController(const std::string& key, const std::string& value)
{
    const std::string path = bin() + "/tessel.cfg";
    Strings kept;
    // Drops all lines of the key before appending one at the end, so repeated calls leave no
    // duplicates.
    for (const std::string& line : lines(readText(path)))
        if (!startsWith(line, key + "="))
            kept.push_back(line);
    if (!value.empty())
        kept.push_back(key + "=" + value);
    writeText(path, joinLines(kept));
}

Strings Stage::journal() const
{
    return lines(readText(bin() + "/journal.txt"));
}

Strings Stage::journal(const std::string& prefix) const
{
    Strings found;
    for (const std::string& line : journal())
        if (startsWith(line, prefix))
            found.push_back(line);
    return found;
}

pid_t spawnInDirectory(const std::string& dir, const std::vector<char*>& argv,
                       const std::vector<char*>* envp, int in, int out, int err)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        // A fresh signal state, as from a shell.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, so the defaults are restored here.
        for (const int number : {SIGINT, SIGTERM, SIGPIPE})
            ::signal(number, SIG_DFL);
        // dup2 clears close-on-exec on the copies, so the child keeps 0, 1 and 2 while the
        // O_CLOEXEC originals vanish at exec.
        if (::chdir(dir.c_str()) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0)
            _exit(126);
        if (envp)
            ::execve(argv[0], argv.data(), envp->data());
        else
            ::execv(argv[0], argv.data());
        // Reached when exec fails. _exit skips the exit handlers and stdio buffers inherited from
        // the test process; wait() then reports status 127, or 126 for a failed setup above.
        _exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    if (pid < 0)
        throw std::runtime_error("fork failed");
    return pid;
}

Zorbix::Zorbix(const Stage& stage, const Strings& args, User user, int outFd)
{
    // Shared by all stages and never reset, so two runs in one stage get different files, such as
    // run1.out and run2.out.
    static int serial = 0;
    const std::string base = stage.root() + "/run" + std::to_string(++serial);
    m_outFile = base + ".out";
    m_errFile = base + ".err";

    Strings command;
    if (user == NOBODY)
        command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    command.push_back("./zorbix");
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into command, which must stay unchanged until the spawn.
    for (std::string& word : command)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const std::string dir = stage.bin();

    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Duplicated because spawnInDirectory closes what it is given; the caller's outFd stays open.
    // In that case m_outFile is never created and out() is empty.
    const int out = outFd >= 0
                        ? ::fcntl(outFd, F_DUPFD_CLOEXEC, 3)
                        : ::open(m_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(m_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0)
        throw std::runtime_error("cannot open the files of " + base);
    m_pid = spawnInDirectory(dir, argv, nullptr, in, out, err);
}

Zorbix::~Zorbix()
{
    // Still positive when wait() was not called, as when an assertion leaves the test early; no
    // child is left behind.
    if (m_pid > 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void Zorbix::interrupt()
{
    signal(SIGINT);
}

void Zorbix::signal(int number)
{
    if (m_pid > 0)
        ::kill(m_pid, number);
}

std::string Zorbix::out() const
{
    return readText(m_outFile);
}

Outcome Zorbix::wait()
{
    if (m_pid > 0)
    {
        int status = 0;
        const bool ended = eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; });
        if (!ended)
        {
            ADD_FAILURE() << "zorbix did not end; killed";
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
        }
        // The id is reaped and may be reused, so later signals and the destructor must not use it.
        // A second wait() returns the stored outcome.
        m_pid = -1;
        // A child killed for running too long gives -1 and also the signal 9 failure below.
        m_outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status))
            ADD_FAILURE() << "zorbix ended by signal " << WTERMSIG(status);
        m_outcome.out = readText(m_outFile);
        m_outcome.err = readText(m_errFile);
    }
    return m_outcome;
}

Outcome runZorbix(const Stage& stage, const Strings& args, Zorbix::User user)
{
    return Zorbix(stage, args, user).wait();
}
