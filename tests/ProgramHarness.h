// Running the staged zorbix as a separate process over the simulated machine: a private
// copy of the stage per test, and the program's exit status, output and error output.
#ifndef ZORBIX_TESTS_PROGRAMHARNESS_H
#define ZORBIX_TESTS_PROGRAMHARNESS_H

#include "Eventually.h"
#include "TempDir.h"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// A copy of the staged tree (programs, configuration, packages) in a temporary directory,
// removed with everything in it. The controller's clock runs timeScale times faster than
// real time, and the controller journals its calls into a file of the copy.
class Stage
{
public:
    explicit Stage(double timeScale = 200);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::string& root() const { return m_root; }
    std::string bin() const { return m_root + "/bin"; }

    // Sets key in section of zorbix.cfg, adding the key (or the section) when missing.
    void setConfig(const std::string& section, const std::string& key, const std::string& value);
    // Sets a key of tessel.cfg; an empty value removes the key.
    void setController(const std::string& key, const std::string& value);

    // The controller's journal: one line per call of interest.
    Strings journal() const;
    // The journal lines that begin with prefix.
    Strings journal(const std::string& prefix) const;

private:
    TempDir m_dir;
    std::string m_root;
};

// Forks and runs argv[0] in dir with fresh signal state, standard input, output and error
// output from in, out and err (closed in this process afterwards), and the environment envp,
// or this process's when envp is null. The child's id; throws when the fork fails.
pid_t spawnInDirectory(const std::string& dir, const std::vector<char*>& argv,
                       const std::vector<char*>* envp, int in, int out, int err);

struct Outcome
{
    int status = -1; // exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// One zorbix process, started in the stage's bin directory with standard input from
// /dev/null.
class Zorbix
{
public:
    enum User
    {
        ROOT,
        NOBODY
    };

    // Standard output goes to outFd (not owned) when it is given, to a file of the stage
    // otherwise.
    Zorbix(const Stage& stage, const Strings& args, User user = ROOT, int outFd = -1);
    ~Zorbix();
    Zorbix(const Zorbix&) = delete;
    Zorbix& operator=(const Zorbix&) = delete;

    // Sends SIGINT, as Ctrl-C in a terminal does.
    void interrupt();
    // Sends a signal.
    void signal(int number);
    // What the program wrote so far.
    std::string out() const;
    // Waits for the end (killing the program after a generous bound) and collects it.
    Outcome wait();

private:
    std::string m_outFile;
    std::string m_errFile;
    pid_t m_pid = -1;
    Outcome m_outcome;
};

// Runs zorbix to its end.
Outcome runZorbix(const Stage& stage, const Strings& args, Zorbix::User user = Zorbix::ROOT);

using TestSupport::eventually;

std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

#endif
