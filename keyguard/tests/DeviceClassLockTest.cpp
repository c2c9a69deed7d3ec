/*
 * Checks DeviceClassLock against real FIFOs in temporary directories: what loading makes of
 * lock-name entries, when a take succeeds or is undone, and what a release leaves behind. Two
 * tables drive parameterised suites, one of entry lists and one of things planted at a leaf's
 * path, while the LockTaking tests play single scenarios. The usual path is to set the namespace,
 * load entries, take a key, and then look at the directory, the FIFOs' readers and the number of
 * open descriptors. Namespace and loaded keys are static and outlast a test, so a new test has to
 * set its own namespace and use new keys.
 */
#include "keyguard/DeviceClassLock.h"
#include "LockTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using keyguardtest::hasReader;
using keyguardtest::isFifo;
using keyguardtest::namesIn;
using keyguardtest::openDescriptors;
using keyguardtest::TempNamespace;
using VornDiags::BriskCli::DeviceClassLock;
using VornDiags::BriskCli::LockException;

namespace
{

// Loaded keys stay for the life of the process, so every key of this file is
// used by one test only.

struct LoadCall
{
    std::vector<std::string> entries;
    std::string error; // the LockException text, "" when the call succeeds
};

// An empty leaf set stands for a key that takes nothing, because it has no leaves, was not loaded
// or was refused; testAndSet must still return true for it.
struct KeyLeaves
{
    std::string key;
    std::set<std::string> leaves; // FIFOs held after testAndSet of the key
};

// All calls run before the first key is taken, so the keys show the combined result. Keys are
// taken and released one after another, which lets keys of one case share leaves, as down1 and
// down2 do.
struct LoadCase
{
    // Also becomes the test's name, with characters other than letters and digits turned into "_";
    // two names that differ only in such characters would collide.
    const char* name;
    std::vector<LoadCall> calls;
    std::vector<KeyLeaves> keys;
};

// In the prefix case the token "pfxdisk" resolves to pfxdiskarray, the first listed key that
// begins with it, although a later key matches exactly; so pfx takes _arr. "selfp=sel" is a cycle
// because "sel" begins selfp itself. Where an error is expected, the keys also show where loading
// stopped: miss1 keeps _m1, miss2 takes nothing although _m2 stands before the bad token, and
// miss3 after it is not loaded.
const std::vector<LoadCase> LOAD_CASES = {
    {"empty token list", {{{"empty1=", "empty2= , ,,  ,"}, ""}}, {{"empty1", {}}, {"empty2", {}}}},
    {"token of spaces is skipped, not taken as a reference",
     {{{"blank1=_bl1", "blank2= ,_bl2"}, ""}},
     {{"blank2", {"_bl2"}}}},
    {"entry without equals sign is skipped",
     {{{"noeq1", "noeq2=_n2"}, ""}},
     {{"noeq1", {}}, {"noeq2", {"_n2"}}}},
    {"tokens trimmed of spaces, key kept as written",
     {{{"trim1=  _t1 ,_t2  ,", " trimk =_tk"}, ""}},
     {{"trim1", {"_t1", "_t2"}}, {" trimk ", {"_tk"}}, {"trimk", {}}}},
    {"reference to an entry further down",
     {{{"down1=down2,_a", "down2=_b,down3", "down3=_c"}, ""}},
     {{"down1", {"_a", "_b", "_c"}}, {"down2", {"_b", "_c"}}, {"down3", {"_c"}}}},
    {"reference to an entry further up",
     {{{"up1=_u1", "up2=up1,_u2"}, ""}},
     {{"up2", {"_u1", "_u2"}}}},
    {"token names the first key it begins",
     {{{"pfx=pfxdisk", "pfxdiskarray=_arr", "pfxdisk=_disk"}, ""}},
     {{"pfx", {"_arr"}}, {"pfxdisk", {"_disk"}}}},
    {"token longer than a key does not name it",
     {{{"lng=lngdisk", "lngd=_short", "lngdisk=_full"}, ""}},
     {{"lng", {"_full"}}}},
    {"matching is case-sensitive",
     {{{"cs1=CSTARGET", "cstarget=_lower", "CSTARGET=_upper"}, ""}},
     {{"cs1", {"_upper"}}}},
    {"duplicate keys: the first entry counts, also in a later call",
     {{{"dup1=_d1", "dup1=_d2"}, ""}, {{"dup1=_d3", "dup2=_d4"}, ""}},
     {{"dup1", {"_d1"}}, {"dup2", {"_d4"}}}},
    {"leaf reached twice is taken once",
     {{{"twice1=_x,twice2,_x", "twice2=_y,_x,_y"}, ""}},
     {{"twice1", {"_x", "_y"}}}},
    {"entry reached twice without a cycle",
     {{{"dia1=dia2,dia3", "dia2=_b", "dia3=dia2,_c"}, ""}},
     {{"dia1", {"_b", "_c"}}}},
    {"reference to no entry",
     {{{"miss1=_m1", "miss2=_m2,  nosuch ", "miss3=_m3"}, "Lock key entry not found - nosuch"}},
     {{"miss1", {"_m1"}}, {"miss2", {}}, {"miss3", {}}}},
    {"cycle through two entries",
     {{{"cyc0=_ok", "cyca=cycb", "cycb=_z,cyca"}, "Lock key entry cycle - cyca"}},
     {{"cyc0", {"_ok"}}, {"cyca", {}}, {"cycb", {}}}},
    {"entry that names itself by a prefix",
     {{{"selfp=sel", "selfq=_q"}, "Lock key entry cycle - sel"}},
     {{"selfp", {}}}},
    {"leaf with a slash", {{{"bad1=_a/b"}, "Lock key entry invalid leaf - _a/b"}}, {{"bad1", {}}}},
    {"leaf leading out of the namespace",
     {{{"bad2=_ok2", "bad3=_/../../etc"}, "Lock key entry invalid leaf - _/../../etc"}},
     {{"bad2", {"_ok2"}}, {"bad3", {}}}},
    {"leaf with an inner space",
     {{{"bad4=_two words"}, "Lock key entry invalid leaf - _two words"}},
     {{"bad4", {}}}},
    {"leaf with a tab, which trimming keeps",
     {{{"bad5=_tab\t"}, "Lock key entry invalid leaf - _tab\t"}},
     {{"bad5", {}}}},
    {"leaf through a reference is checked too",
     {{{"bad6=bad7", "bad7=_x*"}, "Lock key entry invalid leaf - _x*"}},
     {{"bad6", {}}}},
    {"every allowed character", {{{"chars=_aZ09-._"}, ""}}, {{"chars", {"_aZ09-._"}}}},
    {"single-instance entry of the graphical program",
     {{{"jufeljmt=_atknwroexf_"}, ""}},
     {{"jufeljmt", {"_atknwroexf_"}}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LoadCase; failure messages then show the case's name.
void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockLoading : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(LockLoading, LoadsAndTakesTheLeaves)
{
    const LoadCase& c = GetParam();
    TempNamespace ns;
    DeviceClassLock::setNamespace(ns.path());

    for (const LoadCall& call : c.calls)
    {
        // Stays empty when the call does not throw, which matches the "" of a call expected to
        // succeed.
        std::string error;
        try
        {
            DeviceClassLock::setKeyLockNames(call.entries);
        }
        catch (const LockException& e)
        {
            error = e.getText();
            EXPECT_EQ(e.getCode(), 0);
        }
        EXPECT_EQ(error, call.error);
    }

    for (const KeyLeaves& k : c.keys)
    {
        SCOPED_TRACE("key \"" + k.key + "\"");
        ASSERT_TRUE(DeviceClassLock::testAndSet(k.key));
        // Compares whole sets, so a surplus FIFO fails as well as a missing one. This relies on
        // the release at the end of the previous round having emptied the directory.
        EXPECT_EQ(namesIn(ns.path()), k.leaves);
        for (const std::string& leaf : k.leaves)
        {
            EXPECT_TRUE(isFifo(ns.file(leaf))) << leaf;
            EXPECT_TRUE(hasReader(ns.file(leaf))) << leaf;
        }
        EXPECT_TRUE(DeviceClassLock::release(k.key));
        EXPECT_EQ(namesIn(ns.path()), std::set<std::string>());
        // The hold has ended by now; releasing again is no error.
        EXPECT_TRUE(DeviceClassLock::release(k.key));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LockLoading, ::testing::ValuesIn(LOAD_CASES),
                         [](const ::testing::TestParamInfo<LoadCase>& info)
                         {
                             // GoogleTest allows only letters, digits and underscores here: "leaf
                             // with a slash" becomes "leaf_with_a_slash".
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                             {
                                 const char ch = *p;
                                 // Plain ranges keep the names independent of the locale, unlike
                                 // std::isalnum.
                                 const bool alnum = (ch >= 'a' && ch <= 'z') ||
                                                    (ch >= 'A' && ch <= 'Z') ||
                                                    (ch >= '0' && ch <= '9');
                                 name += alnum ? ch : '_';
                             }
                             return name;
                         });

// GoogleTest builds a new fixture for each test, so each starts with its own directory, set as the
// namespace before the body runs.
class LockTaking : public ::testing::Test
{
protected:
    void SetUp() override { DeviceClassLock::setNamespace(m_ns.path()); }
    TempNamespace m_ns;
};

// The reference expands in place, so "order" means _o1, _o2, _o3, _o4, and the hold of "orderhold"
// on _o3 stops the take at its third leaf.
TEST_F(LockTaking, TakesLeavesInOrderAndLetsGoOfAllWhenOneIsBusy)
{
    DeviceClassLock::setKeyLockNames(
        {"order=_o1,orderref,_o4", "orderref=_o2,_o3", "orderhold=_o3"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("orderhold"));
    // Counted with the descriptor of "orderhold" already open, so a difference later can only come
    // from the failed take.
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("order"));

    EXPECT_EQ(openDescriptors(), before);
    // _o1 and _o2 were taken before the busy _o3 stopped the take; the FIFOs
    // stay, without a reader. _o4 was never reached.
    EXPECT_EQ(namesIn(m_ns.path()), (std::set<std::string>{"_o1", "_o2", "_o3"}));
    EXPECT_FALSE(hasReader(m_ns.file("_o1")));
    EXPECT_FALSE(hasReader(m_ns.file("_o2")));
    EXPECT_TRUE(hasReader(m_ns.file("_o3")));
    // Nothing was recorded for the failed key.
    EXPECT_TRUE(DeviceClassLock::release("order"));
    // Release removes what was recorded as held, not whatever lies at the key's paths.
    EXPECT_TRUE(isFifo(m_ns.file("_o1")));

    EXPECT_TRUE(DeviceClassLock::release("orderhold"));
    // With _o3 free the same key succeeds; the leftover _o1 and _o2 do not stand in its way.
    EXPECT_TRUE(DeviceClassLock::testAndSet("order"));
    EXPECT_EQ(namesIn(m_ns.path()), (std::set<std::string>{"_o1", "_o2", "_o3", "_o4"}));
    EXPECT_TRUE(DeviceClassLock::release("order"));
}

TEST_F(LockTaking, EntriesReachedManyTimesOverLoadAtOnce)
{
    // Each entry names the next six times: loading it must not walk the 6^15 paths.
    std::vector<std::string> entries;
    for (int i = 0; i < 15; ++i)
    {
        // The closing "x" makes each token fit one key: a bare "fan1" would also begin "fan10".
        const std::string next = "fan" + std::to_string(i + 1) + "x";
        std::string entry = "fan" + std::to_string(i) + "x=";
        for (int n = 0; n < 6; ++n)
        {
            // Builds "fan0x=fan1x,fan1x,...", with the entry's own leaf "_fan0" added after the
            // loop.
            entry += (n ? "," : "") + next;
        }
        entries.push_back(entry + ",_fan" + std::to_string(i));
    }
    entries.push_back("fan15x=_fan15");
    // Nothing measures the time. Walking all paths would mean about 4.7e11 visits, so a loader
    // that did it would show as a test that does not finish.
    DeviceClassLock::setKeyLockNames(entries);

    ASSERT_TRUE(DeviceClassLock::testAndSet("fan13x"));
    EXPECT_EQ(namesIn(m_ns.path()), (std::set<std::string>{"_fan13", "_fan14", "_fan15"}));
    EXPECT_TRUE(DeviceClassLock::release("fan13x"));
    ASSERT_TRUE(DeviceClassLock::testAndSet("fan0x"));
    // One FIFO for each of _fan0 to _fan15, however often an entry was reached.
    EXPECT_EQ(namesIn(m_ns.path()).size(), 16u);
    EXPECT_TRUE(DeviceClassLock::release("fan0x"));
}

TEST_F(LockTaking, SecondTakeOfAHeldKeyInTheSameProcessIsBusy)
{
    DeviceClassLock::setKeyLockNames({"again=_again"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("again"));
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet("again"));
    // An equal count means that the refused take neither left a descriptor open nor closed the one
    // of the first hold.
    EXPECT_EQ(openDescriptors(), before);

    // The first hold is intact: release removes its FIFO and descriptor.
    EXPECT_TRUE(DeviceClassLock::release("again"));
    // The count was made during the hold, and one leaf costs one descriptor.
    EXPECT_EQ(openDescriptors(), before - 1);
    EXPECT_FALSE(isFifo(m_ns.file("_again")));
}

TEST_F(LockTaking, KeySharingAHeldLeafIsBusy)
{
    DeviceClassLock::setKeyLockNames({"sharea=_sa,_shared", "shareb=_shared,_sb"});
    ASSERT_TRUE(DeviceClassLock::testAndSet("sharea"));
    EXPECT_FALSE(DeviceClassLock::testAndSet("shareb"));
    // _shared comes first in shareb, so the take stops there and _sb is not made.
    EXPECT_FALSE(isFifo(m_ns.file("_sb")));
    EXPECT_TRUE(DeviceClassLock::release("sharea"));
    EXPECT_TRUE(DeviceClassLock::testAndSet("shareb"));
    EXPECT_TRUE(DeviceClassLock::release("shareb"));
}

TEST_F(LockTaking, KeyWithoutLeavesTouchesNoFile)
{
    DeviceClassLock::setKeyLockNames({"noleaf="});
    EXPECT_TRUE(DeviceClassLock::testAndSet("noleaf"));
    // With no leaf there is nothing to be busy, so a second take without a release succeeds,
    // unlike for a key with leaves.
    EXPECT_TRUE(DeviceClassLock::testAndSet("noleaf"));
    EXPECT_TRUE(DeviceClassLock::release("noleaf"));
    EXPECT_TRUE(namesIn(m_ns.path()).empty());
}

TEST_F(LockTaking, TakesAFifoLeftBehindByAnEarlierHolder)
{
    DeviceClassLock::setKeyLockNames({"stale=_stale"});
    // An existing FIFO without a reader is not a held lock: the take must accept the name and open
    // it, not fail because it exists.
    ASSERT_EQ(mkfifo(m_ns.file("_stale").c_str(), 0660), 0);
    EXPECT_TRUE(DeviceClassLock::testAndSet("stale"));
    EXPECT_TRUE(hasReader(m_ns.file("_stale")));
    EXPECT_TRUE(DeviceClassLock::release("stale"));
}

TEST_F(LockTaking, ReleaseOfAFifoRemovedMeanwhileFailsButEndsTheHold)
{
    DeviceClassLock::setKeyLockNames({"gone=_gone1,_gone2"});
    const size_t before = openDescriptors();
    ASSERT_TRUE(DeviceClassLock::testAndSet("gone"));
    ASSERT_EQ(unlink(m_ns.file("_gone1").c_str()), 0);

    // False reports the missing _gone1; it does not mean that the hold goes on.
    EXPECT_FALSE(DeviceClassLock::release("gone"));
    // The other leaf was still processed and every descriptor is closed.
    EXPECT_FALSE(isFifo(m_ns.file("_gone2")));
    EXPECT_EQ(openDescriptors(), before);
    // The failed release has already dropped the record, so this one finds nothing held.
    EXPECT_TRUE(DeviceClassLock::release("gone"));
}

TEST_F(LockTaking, HeldLeafStaysBusyWhenItsFifoWasRemoved)
{
    DeviceClassLock::setKeyLockNames({"removed=_removed", "removedalias=_removed"});
    const size_t before = openDescriptors();
    ASSERT_TRUE(DeviceClassLock::testAndSet("removed"));
    // Unlinking takes away the name, while the descriptor of the hold stays open.
    ASSERT_EQ(unlink(m_ns.file("_removed").c_str()), 0);

    // The directory no longer shows the hold, so the refusal must come from what the process knows
    // of its own leaves. Otherwise a new FIFO would be made and the leaf held twice, also through
    // the other key.
    EXPECT_FALSE(DeviceClassLock::testAndSet("removed"));
    EXPECT_FALSE(DeviceClassLock::testAndSet("removedalias"));
    EXPECT_FALSE(isFifo(m_ns.file("_removed")));

    EXPECT_FALSE(DeviceClassLock::release("removed"));
    EXPECT_EQ(openDescriptors(), before);
    // Although the release returned false, the leaf is free again, for either key.
    EXPECT_TRUE(DeviceClassLock::testAndSet("removedalias"));
    EXPECT_TRUE(DeviceClassLock::release("removedalias"));
}

// Every take fails until a namespace is set: nothing is made in "/" (or anywhere else).
bool takeFailsWithoutNamespace(const std::string& leaf)
{
    const TempNamespace elsewhere;
    // A path built on an empty namespace could come out relative or begin at "/", so both the
    // working directory and the root are looked at.
    WorkingDirectory inside(elsewhere.path());
    // The key is derived from the leaf, so calls with different leaves do not meet an entry loaded
    // before.
    DeviceClassLock::setKeyLockNames({"nons" + leaf + "=" + leaf});
    const bool taken = DeviceClassLock::testAndSet("nons" + leaf);
    struct stat st;
    const bool madeAtRoot = lstat(("/" + leaf).c_str(), &st) == 0;
    // Removes only a FIFO, the kind a take could have made; madeAtRoot is already set, so this
    // does not hide the failure.
    if (madeAtRoot && S_ISFIFO(st.st_mode))
        unlink(("/" + leaf).c_str());
    return !taken && !madeAtRoot && namesIn(elsewhere.path()).empty();
}

TEST(LockWithoutNamespace, EveryTakeFailsBeforeTheNamespaceIsSet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process: nothing set yet
    // This must stay ahead of setNamespace below: the threadsafe style runs the test body again in
    // the child up to this statement. The child reports by its exit code, 0 when the take failed
    // and made nothing.
    EXPECT_EXIT(std::exit(takeFailsWithoutNamespace("_zorbix_unset_namespace") ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    // Earlier tests in this process may have set a namespace, so it is emptied here, which tests
    // the second way of having none.
    DeviceClassLock::setNamespace("");
    EXPECT_TRUE(takeFailsWithoutNamespace("_zorbix_empty_namespace"));
    EXPECT_TRUE(DeviceClassLock::testAndSet("no entry names this key")); // nothing to take
}

TEST_F(LockTaking, MissingNamespaceDirectoryFailsTheTake)
{
    DeviceClassLock::setKeyLockNames({"nodir=_nodir"});
    // Setting an absent directory gives no answer; the mistake shows only when a leaf is taken.
    DeviceClassLock::setNamespace(m_ns.file("absent"));
    const size_t before = openDescriptors();
    EXPECT_FALSE(DeviceClassLock::testAndSet("nodir"));
    EXPECT_EQ(openDescriptors(), before);
}

// What may stand at a leaf's path without being a FIFO of ours: the take fails,
// opens nothing and leaves the file as it was.
struct Planted
{
    // Used unchanged as the test's name and inside the key, so it must consist of letters and
    // digits and be unique in the table.
    const char* name;
    // Puts the object at path, the leaf's place; ns is for further files such as "target", a name
    // the test looks for afterwards. It returns void because the ASSERT macros need that.
    void (*plant)(const TempNamespace& ns, const std::string& path);
};

// The link to a FIFO of this user comes closest to passing: a take that followed it would find
// just what it accepts. With the dangling link, following it while creating could make a file at
// "nothing".
const std::vector<Planted> PLANTED = {
    {"RegularFile",
     [](const TempNamespace&, const std::string& path) { std::ofstream(path) << "keep"; }},
    {"SymlinkToOwnFifo",
     [](const TempNamespace& ns, const std::string& path)
     {
         ASSERT_EQ(mkfifo(ns.file("target").c_str(), 0660), 0);
         ASSERT_EQ(symlink(ns.file("target").c_str(), path.c_str()), 0);
     }},
    {"SymlinkToRegularFile",
     [](const TempNamespace& ns, const std::string& path)
     {
         std::ofstream(ns.file("target")) << "target text";
         ASSERT_EQ(symlink(ns.file("target").c_str(), path.c_str()), 0);
     }},
    {"DanglingSymlink", [](const TempNamespace& ns, const std::string& path)
     { ASSERT_EQ(symlink(ns.file("nothing").c_str(), path.c_str()), 0); }},
    {"FifoOfAnotherUser",
     [](const TempNamespace&, const std::string& path)
     {
         ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
         // Changing the owner needs root, and mode bits do not stop root from opening the FIFO, so
         // the refusal has to rest on the owner.
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << "the tests run as root";
     }},
    {"Directory", [](const TempNamespace&, const std::string& path)
     { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
};

void PrintTo(const Planted& p, std::ostream* os)
{
    *os << p.name;
}

class LockRefusal : public ::testing::TestWithParam<Planted>
{
};

// What a file is, as far as a take could change it: its identity, owner, mode, size,
// times, content (a regular file) and target (a link).
struct FileState
{
    struct stat st;
    std::string content;
    std::string target;
};

FileState stateOf(const std::string& path)
{
    // Zeroed, so that for a missing path both type checks below are false and an empty state is
    // returned along with the recorded failure.
    FileState state{};
    // lstat describes a link itself, not what it points to.
    if (lstat(path.c_str(), &state.st) != 0)
        ADD_FAILURE() << "missing " << path;
    // Reading is limited to regular files: opening a FIFO to read would wait for a writer.
    if (S_ISREG(state.st.st_mode))
        state.content = readFile(path);
    if (S_ISLNK(state.st.st_mode))
    {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        // readlink adds no terminating NUL, so the text is built from the returned length; a
        // failure gives "".
        state.target = n >= 0 ? std::string(target, static_cast<size_t>(n)) : "";
    }
    return state;
}

// The inode number reveals a file that was removed and made again under the same name. Access time
// is not compared; stateOf's own reading may move it.
void expectUnchanged(const std::string& path, const FileState& before)
{
    SCOPED_TRACE(path);
    const FileState after = stateOf(path);
    EXPECT_EQ(after.st.st_ino, before.st.st_ino);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
    EXPECT_EQ(after.st.st_gid, before.st.st_gid);
    EXPECT_EQ(after.st.st_size, before.st.st_size);
    EXPECT_EQ(after.st.st_mtim.tv_sec, before.st.st_mtim.tv_sec);
    EXPECT_EQ(after.st.st_mtim.tv_nsec, before.st.st_mtim.tv_nsec);
    // Change time also betrays a mode or owner that was altered and then put back.
    EXPECT_EQ(after.st.st_ctim.tv_sec, before.st.st_ctim.tv_sec);
    EXPECT_EQ(after.st.st_ctim.tv_nsec, before.st.st_ctim.tv_nsec);
    EXPECT_EQ(after.content, before.content);
    EXPECT_EQ(after.target, before.target);
}

TEST_P(LockRefusal, RefusesWhatIsNotAFifoOfThisUser)
{
    TempNamespace ns;
    DeviceClassLock::setNamespace(ns.path());
    const std::string key = std::string("planted") + GetParam().name;
    // _free stands first, so the take already has one leaf when it meets the planted one and must
    // let go of it.
    DeviceClassLock::setKeyLockNames({key + "=_free,_planted"});
    const std::string path = ns.file("_planted");
    // An ASSERT inside the plant function only leaves that function; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(GetParam().plant(ns, path));
    const FileState planted = stateOf(path);
    const bool hasTarget = ns.exists("target");
    // Only the link cases that plant a "target" have one to compare.
    const FileState target = hasTarget ? stateOf(ns.file("target")) : FileState{};
    const size_t before = openDescriptors();

    EXPECT_FALSE(DeviceClassLock::testAndSet(key));

    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(hasReader(ns.file("_free")));
    expectUnchanged(path, planted);
    if (hasTarget)
        expectUnchanged(ns.file("target"), target);
    struct stat after;
    // A read end left open need not show in the compared fields, so a FIFO behind the link is
    // asked for a reader directly.
    if (isFifo(ns.file("target")))
    {
        EXPECT_FALSE(hasReader(ns.file("target")));
    }
    EXPECT_TRUE(DeviceClassLock::release(key));
    // lstat also finds a dangling link, which stat would report as missing.
    EXPECT_EQ(lstat(path.c_str(), &after), 0) << "release removed what it did not take";
}

INSTANTIATE_TEST_SUITE_P(Planted, LockRefusal, ::testing::ValuesIn(PLANTED),
                         [](const ::testing::TestParamInfo<Planted>& info)
                         { return std::string(info.param.name); });

} // namespace

TEST(LockExceptionTest, ConstructorsGiveTheirTextAndCode)
{
    struct Case
    {
        LockException e;
        std::string text;
        int code;
    };
    const Case cases[] = {
        {LockException("Lock key entry not found - x", 4), "Lock key entry not found - x", 4},
        {LockException(7), "", 7},
        {LockException(), "", 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.e.getText(), c.text);
        EXPECT_EQ(c.e.getCode(), c.code);
        // Compares characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(c.e.what(), c.text.c_str());
    }
}
