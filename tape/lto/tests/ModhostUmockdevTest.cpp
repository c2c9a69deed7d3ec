// The built libtapecheck, loaded by modhost, runs a sub-test end to end against a drive of
// umockdev's test bed: its Linux seam makes the real system calls.  modhost runs in a
// private mount namespace whose /dev holds only /dev/null and a pty file system, so that
// nothing reaches the machine's own devices.
#include "PrivateDev.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef MODHOST
#error "MODHOST, MODULE and BED name the built programs"
#endif

namespace
{

// Runs modhost in a forked child and checks what it prints. The child enters a private /dev,
// changes to the test's directory and replaces itself with modhost, while the parent collects its
// standard output through a pipe and then its exit code. Each test passes a list of commands and
// looks for their result lines in that output. A setup step that fails in the child ends it with
// code 120 through _Exit, so the forked copy of the test program runs no exit handlers.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "modhost test child: %s: %s\n", what, std::strerror(errno));
    std::_Exit(120);
}

// The child: a private /dev, then modhost with the preload libraries.
[[noreturn]] void runModhost(const std::vector<std::string>& commands, const std::string& dir)
{
    if (const char* step = TestSupport::enterPrivateDev())
        fail(step);
    // The module writes vorndiag.log to the working directory, where the test later reads it.
    if (::chdir(dir.c_str()) != 0)
        fail("chdir");
    std::vector<std::string> args = {MODHOST, "--value-parameter", "--timeout", "60", MODULE};
    args.insert(args.end(), commands.begin(), commands.end());
    // These pointers refer to the strings in args, so args must not change after this point. The
    // list needs a closing null for execve.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string preload = std::string("LD_PRELOAD=libumockdev-preload.so.0:") + BED;
    // AddressSanitizer refuses to start when another library is loaded ahead of its runtime, which
    // the preload causes; this option turns that check off.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS"))
        asan = std::string("ASAN_OPTIONS=") + old + ":verify_asan_link_order=0";
    // This list replaces the whole environment, so any other variable that modhost needs has to be
    // added here.
    std::vector<std::string> env = {preload, asan, "PATH=/usr/bin:/bin"};
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
        env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(MODHOST, argv.data(), envp.data());
    // Reached only when execve fails, since on success it does not return.
    fail("execve");
}

struct Result
{
    // Stays -1 when no pipe could be made and nothing ran.
    int exitCode = -1;
    std::string out;
};

Result modhost(const std::vector<std::string>& commands, const std::string& dir)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // This call does not return, so the child never continues into the parent's code below.
        runModhost(commands, dir);
    }
    ::close(pipeFds[1]);
    Result result;
    char buffer[4096];
    ssize_t n;
    // The loop ends once no write end is open, which is why the parent closed its own first.
    // Reading before waitpid keeps the child from blocking on a full pipe.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal is reported as 128 plus its number, so a segmentation fault, signal 11, gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class ModhostUmockdevTest : public ::testing::Test
{
protected:
    TempDir m_temp;
    // Must be declared after m_temp, because members are initialised in order of declaration.
    const std::string m_dir = m_temp.path();
};

TEST_F(ModhostUmockdevTest, ACommunicationTestPassesThroughTheRealSeam)
{
    // Each command word is followed by its arguments, and "last" stands for the handle of the
    // latest start.
    Result r = modhost({"logging", "init", "num", "0", "0", "3", "0", "addr", "1", "start", "1",
                        "1", "0", "wait", "last", "error", "last", "cleanup"},
                       m_dir);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("init 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("num 0 0 3 0 device 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("addr 1 found 1 address 0 0 3 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("start 1 1 result 1 handle 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wait 1 status 0 percent 100 error 200"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cleanup 1\n"), std::string::npos) << r.out;
    // The module's log, in modhost's working directory.
    FILE* log = std::fopen((m_dir + "/vorndiag.log").c_str(), "r");
    ASSERT_NE(log, nullptr);
    std::string text;
    char line[1024];
    while (std::fgets(line, sizeof line, log))
        text += line;
    std::fclose(log);
    EXPECT_NE(text.find("Target added: /dev/sg0 [VORN    ]-[ULTRIUM-TD3     ][BED0000001]"),
              std::string::npos);
    EXPECT_NE(text.find("End of Test: Drive_Communication_Test"), std::string::npos);
}

TEST_F(ModhostUmockdevTest, AnotherAddressIsNotThisModulesDevice)
{
    Result r = modhost(
        {"init", "num", "0", "0", "4", "0", "start", "1", "2", "0", "wait", "last", "cleanup"},
        m_dir);
    // The exit code is 0 although the sub-test failed, so the failure has to be found in the
    // printed status and error.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("num 0 0 4 0 device 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wait 2 status 2 percent 100 error 204"), std::string::npos) << r.out;
}

} // namespace
