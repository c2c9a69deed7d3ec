// Exclusion between real processes: the helper program is started with fork
// and exec and talks over its standard input and output.
#include "keyguard/DeviceClassLock.h"
#include "LockTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using keyguardtest::hasReader;
using keyguardtest::isFifo;
using keyguardtest::openDescriptors;
using keyguardtest::TempNamespace;
using VornDiags::BriskCli::DeviceClassLock;

namespace
{

// Generous bound for an answer of the helper; only reached when it hangs.
const int ANSWER_WAIT_MS = 60000;

class Helper
{
public:
    explicit Helper(const std::vector<std::string>& args)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "pipe: " << errno;
            return;
        }
        std::vector<char*> argv;
        std::string program = KEYGUARD_LOCK_HELPER;
        argv.push_back(program.data());
        std::vector<std::string> copies(args);
        for (std::string& a : copies)
        {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0)
        {
            dup2(toChild[0], STDIN_FILENO);
            dup2(fromChild[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = toChild[1];
        m_out = fromChild[0];
        if (m_pid < 0)
        {
            ADD_FAILURE() << "fork: " << errno;
        }
    }
    ~Helper()
    {
        closeInput();
        if (m_out >= 0)
        {
            close(m_out);
        }
        if (m_pid > 0 && !m_reaped)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The next line the helper writes, "" when it ends or does not answer.
    std::string readLine()
    {
        std::string line;
        char c;
        for (;;)
        {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, ANSWER_WAIT_MS) <= 0 || read(m_out, &c, 1) != 1 || c == '\n')
            {
                return line;
            }
            line += c;
        }
    }
    void writeLine(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(write(m_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput()
    {
        if (m_in >= 0)
        {
            close(m_in);
            m_in = -1;
        }
    }
    // The exit status, or -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        if (waitpid(m_pid, &status, 0) != m_pid)
        {
            return -1;
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void killIt()
    {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_reaped = true;
        EXPECT_TRUE(WIFSIGNALED(status));
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

int runHelper(const std::vector<std::string>& args)
{
    Helper h(args);
    h.closeInput();
    return h.wait();
}

class LockProcesses : public ::testing::Test
{
protected:
    void SetUp() override { DeviceClassLock::setNamespace(m_ns.path()); }
    std::vector<std::string> helperArgs(const char* mode, const std::string& entry,
                                        const std::string& key) const
    {
        return {mode, m_ns.path(), entry, key};
    }
    TempNamespace m_ns;
};

TEST_F(LockProcesses, KeyHeldByAnotherProcessIsBusyUntilItReleases)
{
    DeviceClassLock::setKeyLockNames({"other=_mine,_theirs"});
    Helper holder(helperArgs("hold", "other=_theirs", "other"));
    ASSERT_EQ(holder.readLine(), "held");
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("other"));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(hasReader(m_ns.file("_mine")));

    holder.writeLine("release");
    ASSERT_EQ(holder.readLine(), "released");
    EXPECT_FALSE(isFifo(m_ns.file("_theirs")));
    EXPECT_TRUE(DeviceClassLock::testAndSet("other"));
    EXPECT_TRUE(DeviceClassLock::release("other"));
}

TEST_F(LockProcesses, KeyIsFreeAfterTheHolderExits)
{
    DeviceClassLock::setKeyLockNames({"exited=_exited"});
    Helper holder(helperArgs("hold", "exited=_exited", "exited"));
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_FALSE(DeviceClassLock::testAndSet("exited"));

    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);
    // The holder did not release: its FIFO stays, but nobody holds it.
    EXPECT_TRUE(isFifo(m_ns.file("_exited")));
    EXPECT_TRUE(DeviceClassLock::testAndSet("exited"));
    EXPECT_TRUE(DeviceClassLock::release("exited"));
}

TEST_F(LockProcesses, KilledHolderLeavesNoStaleLock)
{
    DeviceClassLock::setKeyLockNames({"killed=_killed"});
    Helper holder(helperArgs("hold", "killed=_killed", "killed"));
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_FALSE(DeviceClassLock::testAndSet("killed"));

    holder.killIt();
    EXPECT_TRUE(DeviceClassLock::testAndSet("killed"));
    EXPECT_TRUE(DeviceClassLock::release("killed"));
}

TEST_F(LockProcesses, AnotherProcessSeesOurKeyBusyAndTakesItAfterRelease)
{
    DeviceClassLock::setKeyLockNames({"ours=_ours"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("ours"));
    EXPECT_EQ(runHelper(helperArgs("take", "ours=_ours", "ours")), 1);
    // A key that shares the leaf under another name is busy too.
    EXPECT_EQ(runHelper(helperArgs("take", "alias=_ours", "alias")), 1);

    ASSERT_TRUE(DeviceClassLock::release("ours"));
    EXPECT_EQ(runHelper(helperArgs("take", "ours=_ours", "ours")), 0);
}

TEST_F(LockProcesses, ChildProcessInheritsNoLockDescriptor)
{
    DeviceClassLock::setKeyLockNames({"inherit=_inherit1,_inherit2"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("inherit"));
    EXPECT_EQ(runHelper({"fds", m_ns.path()}), 0);
    EXPECT_TRUE(DeviceClassLock::release("inherit"));
}

TEST_F(LockProcesses, FlockHeldElsewhereMakesAFreeLookingLeafBusy)
{
    // The other process is between its test and its take: no read end is open,
    // but it holds the flock.
    DeviceClassLock::setKeyLockNames({"window=_window"});
    ASSERT_EQ(mkfifo(m_ns.file("_window").c_str(), 0660), 0);
    Helper other({"writer-flock", m_ns.file("_window")});
    ASSERT_EQ(other.readLine(), "ready");
    ASSERT_FALSE(hasReader(m_ns.file("_window")));
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("window"));
    EXPECT_EQ(openDescriptors(), before);

    other.closeInput();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_TRUE(DeviceClassLock::testAndSet("window"));
    EXPECT_TRUE(DeviceClassLock::release("window"));
}

} // namespace
