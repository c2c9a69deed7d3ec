// Exclusion between real processes: the helper program is started with fork
// and exec and talks over its standard input and output.
#include "ChildProcess.h"
#include "LockTestSupport.h"
#include "keyguard/DeviceClassLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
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

// The lock helper program as a child process.
class Helper : public TestSupport::ChildProcess
{
public:
    explicit Helper(const std::vector<std::string>& args) : ChildProcess(KEYGUARD_LOCK_HELPER, args)
    {
    }
    void killIt() { EXPECT_TRUE(kill()); }
};

// Returns the helper's exit status, whose meaning depends on the mode: for "take" 0 is taken and 1
// is busy, for "fds" it is a descriptor count. Input is closed first because a mode that reads
// until end of input would otherwise keep wait from returning.
int runHelper(const std::vector<std::string>& args)
{
    Helper h(args);
    h.closeInput();
    return h.wait();
}

class LockProcesses : public ::testing::Test
{
protected:
    // This sets the namespace for the test process only; a helper has its own lock state and gets
    // the same path through its arguments.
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
    // Here the key covers two leaves, while the helper holds only the second. The take must
    // therefore fail as a whole and leave no reader on the free leaf _mine.
    DeviceClassLock::setKeyLockNames({"other=_mine,_theirs"});
    Helper holder(helperArgs("hold", "other=_theirs", "other"));
    ASSERT_EQ(holder.readLine(), "held");
    // Counted after the helper has started, so that the pipes to it are in both counts and only
    // descriptors left by the failed take would show.
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("other"));
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(hasReader(m_ns.file("_mine")));

    holder.writeLine("release");
    ASSERT_EQ(holder.readLine(), "released");
    // A release removes the FIFO, unlike an exit without release, which leaves it behind.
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
    // A leftover FIFO with no reader counts as free, so the take succeeds without any cleanup
    // beforehand.
    EXPECT_TRUE(DeviceClassLock::testAndSet("exited"));
    EXPECT_TRUE(DeviceClassLock::release("exited"));
}

TEST_F(LockProcesses, KilledHolderLeavesNoStaleLock)
{
    DeviceClassLock::setKeyLockNames({"killed=_killed"});
    Helper holder(helperArgs("hold", "killed=_killed", "killed"));
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_FALSE(DeviceClassLock::testAndSet("killed"));

    // No release runs in the killed process; the kernel closes its descriptors when it ends, and
    // that alone frees the key. The take below relies on the process being gone by then.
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
    // The helper releases the key itself before it exits with 0, so nothing stays locked
    // afterwards.
    EXPECT_EQ(runHelper(helperArgs("take", "ours=_ours", "ours")), 0);
}

TEST_F(LockProcesses, ChildProcessInheritsNoLockDescriptor)
{
    DeviceClassLock::setKeyLockNames({"inherit=_inherit1,_inherit2"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("inherit"));
    // Run while both leaves are held. A descriptor that survived exec would keep a read end open
    // in the child, and the key would look busy even after this process released it. The helper
    // exits with 100 if it cannot list its descriptors, so 0 really means none.
    EXPECT_EQ(runHelper({"fds", m_ns.path()}), 0);
    EXPECT_TRUE(DeviceClassLock::release("inherit"));
}

TEST_F(LockProcesses, FlockHeldElsewhereMakesAFreeLookingLeafBusy)
{
    // The other process is between its test and its take: no read end is open,
    // but it holds the flock.
    DeviceClassLock::setKeyLockNames({"window=_window"});
    // The FIFO must exist before the helper starts, since the helper only opens it. It opens a
    // read end first, because a non-blocking open for writing fails without a reader, and closes
    // that end once it has the flock.
    ASSERT_EQ(mkfifo(m_ns.file("_window").c_str(), 0660), 0);
    Helper other({"writer-flock", m_ns.file("_window")});
    ASSERT_EQ(other.readLine(), "ready");
    ASSERT_FALSE(hasReader(m_ns.file("_window")));
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("window"));
    EXPECT_EQ(openDescriptors(), before);

    // End of input makes the helper exit, which closes its write end and so drops the flock.
    other.closeInput();
    EXPECT_EQ(other.wait(), 0);
    EXPECT_TRUE(DeviceClassLock::testAndSet("window"));
    EXPECT_TRUE(DeviceClassLock::release("window"));
}

} // namespace
