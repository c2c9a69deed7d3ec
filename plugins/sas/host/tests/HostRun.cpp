/*
 * Starts a program with its standard output and standard error on two pipes, reads both until each
 * has ended, and then reaps the child. The environment is merged before the spawn, so a name the
 * caller sets replaces the inherited one. The parent must close its own write ends before it
 * reads, because a pipe reports its end only when no writer is left. A failed pipe or spawn
 * returns the default HostRun, with status -1 and empty texts.
 */
#include "HostRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace
{

std::string nameOf(const std::string& entry)
{
    return entry.substr(0, entry.find('='));
}

} // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra,
                                          char* const* inherited)
{
    // One entry per name: the dynamic loader takes the last LD_PRELOAD it finds and getenv
    // the first, so a name set twice would mean different things to each.
    std::vector<std::string> environment(extra);
    for (char* const* e = inherited; e != nullptr && *e != nullptr; ++e)
    {
        const std::string name = nameOf(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || nameOf(x) == name;
        if (!replaced)
            environment.push_back(*e);
    }
    return environment;
}

HostRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnvironment)
{
    HostRun run;
    int out[2], err[2];
    // Close-on-exec keeps the pipe descriptors out of the child. The copies that dup2 makes as 1
    // and 2 do not inherit the flag, so they stay open there.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    // The pointers refer into words, which must stay unchanged until the spawn.
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(extraEnvironment, environ);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0)
    {
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0)
    {
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        // Both pipes are drained together, because a child blocked on a full error pipe would
        // never finish its output.
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
            {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, so the other pipe can go on alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const struct pollfd& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        ;
    // A child ended by a signal has no exit status and gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
