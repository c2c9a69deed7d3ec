// A program that a test starts as a child process (fork and exec) and talks to over its
// standard input and output, line by line. The child is killed if the test ends first.
#ifndef TESTSUPPORT_CHILDPROCESS_H
#define TESTSUPPORT_CHILDPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport
{

class ChildProcess
{
public:
    // Starts program with args; a failure to start is a test failure.
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess(); // kills and reaps a child that is still there
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child writes, without its line feed; "" when it ends or writes
    // nothing within the bound (generous: reached only when it hangs).
    std::string readLine(int timeoutMs = 60000);
    void writeLine(const std::string& line);
    // Closes the child's standard input (it reads its end).
    void closeInput();
    // Waits for the child's end: its exit status, or -1 when it did not exit normally.
    int wait();
    // Kills the child with SIGKILL and reaps it; true when it ended by that signal.
    bool kill();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

} // namespace TestSupport

#endif
