/*
 * Two pipes carry the conversation: the child takes their far ends as standard input and output
 * and execs the program, while the parent keeps m_in and m_out. wait() and kill() set m_reaped
 * once they have collected the child, and the destructor kills and reaps only when m_reaped is
 * still false. A program that reads until end of input needs closeInput() before wait().
 */
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace TestSupport
{

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the original pipe ends out of the new program. Otherwise it would hold
    // the write end of its own input and never see end of file.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "pipe: " << errno;
        return;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    // These pointers lead into words, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0)
    {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails; wait() then returns 127.
        _exit(127);
    }
    // While the parent held this write end of fromChild open, readLine() could not see the child's
    // end of output.
    close(toChild[0]);
    close(fromChild[1]);
    m_in = toChild[1];
    m_out = fromChild[0];
    if (m_pid < 0)
        ADD_FAILURE() << "fork: " << errno;
}

ChildProcess::~ChildProcess()
{
    closeInput();
    if (m_out >= 0)
        close(m_out);
    if (m_pid > 0 && !m_reaped)
    {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string ChildProcess::readLine(int timeoutMs)
{
    std::string line;
    char c;
    for (;;)
    {
        pollfd p{m_out, POLLIN, 0};
        // Reading single bytes leaves the following line in the pipe. The timeout restarts for
        // each byte, and text already read is returned if the line breaks off.
        if (poll(&p, 1, timeoutMs) <= 0 || read(m_out, &c, 1) != 1 || c == '\n')
            return line;
        line += c;
    }
}

void ChildProcess::writeLine(const std::string& line)
{
    const std::string text = line + "\n";
    EXPECT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

void ChildProcess::closeInput()
{
    if (m_in >= 0)
    {
        close(m_in);
        m_in = -1;
    }
}

int ChildProcess::wait()
{
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_reaped = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ChildProcess::kill()
{
    // A reaped pid may already belong to another process.
    if (m_pid <= 0 || m_reaped)
        return false;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_reaped = true;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

} // namespace TestSupport
