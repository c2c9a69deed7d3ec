// Runs part of a test in a child process of its own, for state that lives once per
// process (bound libraries, process-wide settings). The child's answer comes back as text:
// empty for success, otherwise what went wrong.
#ifndef TESTSUPPORT_INCHILD_H
#define TESTSUPPORT_INCHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace TestSupport
{

// body() in a forked child; its text, or a note of how the child ended without one.
inline std::string inChild(const std::function<std::string()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0)
    {
        ::close(fds[0]);
        std::string answer;
        try
        {
            answer = body();
        }
        catch (...)
        {
            answer = "the child threw an exception";
        }
        const char* p = answer.data();
        size_t left = answer.size();
        while (left > 0)
        {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        std::fflush(stdout);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally (status " + std::to_string(status) + ") " + answer;
    return answer;
}

} // namespace TestSupport

#endif
