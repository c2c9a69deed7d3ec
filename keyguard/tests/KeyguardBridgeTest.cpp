// The graphical program's way in: load the library by name and bind every
// operation by its fixed name.
#include "keyguard/KeyguardBridge.h"
#include "LockTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

using keyguardtest::hasReader;
using keyguardtest::namesIn;
using keyguardtest::TempNamespace;

namespace
{

// The library is never closed, so its namespace and key table outlive each test although the
// function pointers are looked up anew. That is why each test sets its own namespace first and
// uses key names no other test uses.
class KeyguardBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL
        // keeps the library's names out of the global scope, so dlsym on this handle is the way to
        // them.
        m_lib = dlopen("libKeyguard.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_lib, nullptr) << dlerror();
        bind(m_setNamespace, "Keyguard_setNamespace");
        bind(m_setKeyLockNames, "Keyguard_setKeyLockNames");
        bind(m_testAndSet, "Keyguard_testAndSet");
        bind(m_release, "Keyguard_release");
        bind(m_isProcessRunning, "ProcessUtil_isProcessRunning");
    }
    // The program never unloads the library; neither does the test.

    template <typename F>
    void bind(F& f, const char* name)
    {
        // F is deduced from the member passed in, so the cast takes its declared type; nothing
        // checks that the exported function really has that signature.
        f = reinterpret_cast<F>(dlsym(m_lib, name));
        // A fatal failure here leaves only bind, and SetUp goes on to the next name, but gtest
        // then skips the test body, so no null pointer is called.
        ASSERT_NE(f, nullptr) << name << ": " << dlerror();
    }

    void* m_lib = nullptr;
    Keyguard_setNamespace_fn m_setNamespace = nullptr;
    Keyguard_setKeyLockNames_fn m_setKeyLockNames = nullptr;
    Keyguard_testAndSet_fn m_testAndSet = nullptr;
    Keyguard_release_fn m_release = nullptr;
    ProcessUtil_isProcessRunning_fn m_isProcessRunning = nullptr;
};

TEST_F(KeyguardBridge, TakesAndReleasesTheSingleInstanceLock)
{
    TempNamespace ns;
    m_setNamespace(ns.path().c_str());
    // An entry reads key=leaf: callers lock by the key, while the file that appears in the
    // namespace carries the leaf name.
    const char* entries[] = {"jufeljmt=_atknwroexf_"};
    ASSERT_TRUE(m_setKeyLockNames(entries, 1));

    ASSERT_TRUE(m_testAndSet("jufeljmt"));
    EXPECT_EQ(namesIn(ns.path()), std::set<std::string>{"_atknwroexf_"});
    EXPECT_TRUE(hasReader(ns.file("_atknwroexf_")));
    // The lock is not recursive: a second take is refused even in the process that holds it.
    EXPECT_FALSE(m_testAndSet("jufeljmt"));

    EXPECT_TRUE(m_release("jufeljmt"));
    EXPECT_TRUE(namesIn(ns.path()).empty());
    // Releasing a key that is no longer held still reports success.
    EXPECT_TRUE(m_release("jufeljmt"));
}

TEST_F(KeyguardBridge, RefusedListKeepsTheEntriesBeforeTheFailingOne)
{
    TempNamespace ns;
    m_setNamespace(ns.path().c_str());
    EXPECT_TRUE(m_setKeyLockNames(nullptr, 0));
    // Loading stops at the second entry, so the first stays usable and the third is never reached.
    const char* entries[] = {"bridgefirst=_bf", "bridgesecond=nosuch", "bridgethird=_bt"};
    EXPECT_FALSE(m_setKeyLockNames(entries, 3));

    EXPECT_TRUE(m_testAndSet("bridgefirst"));
    EXPECT_TRUE(hasReader(ns.file("_bf")));
    EXPECT_TRUE(m_release("bridgefirst"));
    // Not loaded, so not locked at all.
    EXPECT_TRUE(m_testAndSet("bridgethird"));
    EXPECT_TRUE(namesIn(ns.path()).empty());
}

TEST_F(KeyguardBridge, NullTextsCountAsEmpty)
{
    TempNamespace ns;
    m_setNamespace(ns.path().c_str());
    // The null entry counts as an empty text and is accepted; the second entry gives the empty key
    // a leaf, which the null key below then finds.
    const char* entries[] = {nullptr, "=_emptykey"};
    EXPECT_TRUE(m_setKeyLockNames(entries, 2));
    EXPECT_TRUE(m_testAndSet(nullptr));
    EXPECT_EQ(namesIn(ns.path()), std::set<std::string>{"_emptykey"});
    EXPECT_TRUE(m_release(nullptr));
    // A null list is accepted only with count 0, as in the test above; with count 1 it is refused.
    EXPECT_FALSE(m_setKeyLockNames(nullptr, 1));
}

TEST_F(KeyguardBridge, CallsFromSeveralThreadsTakeTurns)
{
    TempNamespace ns;
    m_setNamespace(ns.path().c_str());
    constexpr int THREADS = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back(
            [&, t]
            {
                const std::string key = "threadkey" + std::to_string(t);
                const std::string entry = key + "=_threadleaf" + std::to_string(t);
                const char* entries[] = {entry.c_str()};
                for (int i = 0; i < 200; ++i)
                {
                    // Each thread loads only its own entry, so loading has to add to the table. If
                    // it replaced the table, another thread's key would become unknown, and the
                    // repeated take below would succeed and count as a failure.
                    failures += !m_setKeyLockNames(entries, 1);
                    failures += !m_testAndSet(key.c_str());
                    failures += m_testAndSet(key.c_str()); // held by this process
                    failures += !m_release(key.c_str());
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(namesIn(ns.path()).empty());
}

TEST_F(KeyguardBridge, ProcessQueryHasNoAnswer)
{
    EXPECT_EQ(m_isProcessRunning(nullptr, nullptr), -1);
    EXPECT_EQ(m_isProcessRunning(nullptr, "-x"), -1);
    EXPECT_EQ(m_isProcessRunning("zorbix-gui", nullptr), -1);
    EXPECT_EQ(m_isProcessRunning("zorbix-gui", "-x"), -1);
}

} // namespace
