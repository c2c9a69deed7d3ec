/*
 * Checks which shared libraries the loader accepts and the exact reasons it gives for refusing
 * others. Each fixture test starts from a private copy of a small probe library that meets every
 * condition, then spoils one thing, such as its mode, its owner, its directory or its path. The
 * failure helper runs both the throwing and the non-throwing entry point and requires them to
 * agree. The last test checks the owner and mode rule on made-up stat data, without any files.
 */
#include <common/LibraryLoader.h>

#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using namespace VornDiags::Common;
using ::testing::HasSubstr;

namespace
{

const std::vector<std::string> PROBE_SYMBOLS = {"probe_answer", "probe_name"};

class LibraryLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The modes are set outright so that neither the umask nor the copied file's own mode
        // leaves a write bit that the loader would refuse.
        chmod(m_dir.path().c_str(), 0755);
        m_library = m_dir.file("libprobe.so");
        std::filesystem::copy_file(COMMON_LOADER_PROBE, m_library);
        chmod(m_library.c_str(), 0755);
    }

    // The text of the error that loading path with symbols gives.
    static std::string failure(const std::string& path,
                               const std::vector<std::string>& symbols = PROBE_SYMBOLS)
    {
        std::string error;
        EXPECT_EQ(LoadedLibrary::tryLoad(path, symbols, error), nullptr) << path;
        try
        {
            LoadedLibrary::load(path, symbols);
            // Reached only when load did not throw. It records the failure and lets the test go
            // on.
            ADD_FAILURE() << "loaded " << path;
        }
        catch (const LibraryLoadError& e)
        {
            // The exception carries the same text that tryLoad stored, and the path as it was
            // given.
            EXPECT_EQ(e.what(), error);
            EXPECT_EQ(e.path(), path);
        }
        return error;
    }

    TempDir m_dir;
    std::string m_library;
};

TEST_F(LibraryLoaderTest, BindsEveryOperationOfTheList)
{
    const auto library = LoadedLibrary::load(m_library, PROBE_SYMBOLS);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->function<int (*)()>("probe_answer")(), 42);
    EXPECT_STREQ(library->function<const char* (*)()>("probe_name")(), "probe");
    EXPECT_EQ(library->symbol("probe_other"), nullptr); // not asked for
    // The library reports its resolved path, which differs from the given one when a directory
    // above it is a link.
    EXPECT_EQ(library->path(), std::filesystem::canonical(m_library).string());

    // A successful load has to clear what an earlier failure left in the string.
    std::string error = "stale";
    EXPECT_NE(LoadedLibrary::tryLoad(m_library, PROBE_SYMBOLS, error), nullptr);
    EXPECT_EQ(error, "");
}

TEST_F(LibraryLoaderTest, AMissingOperationNamesIt)
{
    // The first symbol exists, so the message must name the second one alone.
    EXPECT_EQ(failure(m_library, {"probe_answer", "probe_missing"}),
              "cannot load " + m_library + ": it does not provide probe_missing");
}

TEST_F(LibraryLoaderTest, OnlyAnAbsolutePath)
{
    // With the library's directory as the working directory the bare name would lead to a real
    // file, so the refusal is due to the form of the path.
    WorkingDirectory here(m_dir.path());
    EXPECT_EQ(failure("libprobe.so"), "cannot load libprobe.so: not an absolute path");
    EXPECT_EQ(failure(""), "cannot load : not an absolute path");
}

TEST_F(LibraryLoaderTest, AMissingFileOrOneThatIsNoLibrary)
{
    EXPECT_THAT(failure(m_dir.file("libnone.so")), HasSubstr("No such file or directory"));
    const std::string text = m_dir.write("libtext.so", "not a library");
    // The mode passes the write check, so the failure comes from the content.
    chmod(text.c_str(), 0644);
    EXPECT_THAT(failure(text), HasSubstr("cannot load " + text + ": "));
    mkdir(m_dir.file("libdir.so").c_str(), 0755);
    EXPECT_THAT(failure(m_dir.file("libdir.so")), HasSubstr("is not a regular file"));
}

TEST_F(LibraryLoaderTest, AFileOthersCouldChangeIsRefused)
{
    // 0775 adds the group's write bit (020) to 0755, and 0757 adds the one of others (002). Either
    // alone is enough for a refusal.
    for (mode_t mode : {0775, 0757})
    {
        chmod(m_library.c_str(), mode);
        EXPECT_THAT(failure(m_library),
                    HasSubstr("file " + m_library + " is writable by group or others"));
    }
    // The good mode comes back first, so that the owner is the only thing left to object to.
    chmod(m_library.c_str(), 0755);
    ASSERT_EQ(chown(m_library.c_str(), 4242, 4242), 0) << "the tests run as root";
    EXPECT_THAT(failure(m_library), HasSubstr("is owned by uid 4242, not by root"));
}

TEST_F(LibraryLoaderTest, AFileInADirectoryOthersCouldChangeIsRefused)
{
    chmod(m_dir.path().c_str(), 0777);
    EXPECT_THAT(failure(m_library),
                HasSubstr("directory " + m_dir.path() + " is writable by group or others"));
    // As with the file, the mode is repaired before the owner is changed, to test one condition at
    // a time.
    chmod(m_dir.path().c_str(), 0755);
    ASSERT_EQ(chown(m_dir.path().c_str(), 4242, 4242), 0);
    EXPECT_THAT(failure(m_library),
                HasSubstr("directory " + m_dir.path() + " is owned by uid 4242"));
}

TEST_F(LibraryLoaderTest, ALinkIsJudgedByTheFileItLeadsTo)
{
    const std::string link = m_dir.file("liblink.so");
    ASSERT_EQ(symlink(m_library.c_str(), link.c_str()), 0);
    // A link in an accepted directory to an accepted file loads.
    EXPECT_NE(LoadedLibrary::load(link, PROBE_SYMBOLS), nullptr);

    // A trusted link to a library in a directory that everyone may write to.
    TempDir open;
    chmod(open.path().c_str(), 0777);
    const std::string planted = open.file("libprobe.so");
    std::filesystem::copy_file(m_library, planted);
    // The planted file itself is in order; only its directory is open to everyone.
    chmod(planted.c_str(), 0755);
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(planted.c_str(), link.c_str()), 0);
    // The message names the directory the link leads to, in resolved form, not the one that holds
    // the link.
    EXPECT_THAT(failure(link),
                HasSubstr("directory " + std::filesystem::canonical(open.path()).string() +
                          " is writable by group or others"));
}

} // namespace

// The owner and mode rule alone, as the loaders that keep their own search order use it.
TEST(TrustProblemTest, OwnerAndModeRule)
{
    struct Case
    {
        uid_t owner;
        mode_t mode;
        bool ownUserTrusted;
        std::string problem;
    };
    const uid_t me = ::geteuid();
    // Differs from the running user, whoever runs the test, so the flag that trusts that user
    // cannot cover it.
    const uid_t stranger = me + 4242;
    // Root's files pass with either flag unless group or others may write, and a stranger's file
    // fails with either flag.
    const std::vector<Case> cases = {
        {0, 0755, true, ""},
        {0, 0755, false, ""},
        {0, 0775, true, "file /x/lib.so is writable by group or others"},
        {0, 0757, false, "file /x/lib.so is writable by group or others"},
        {stranger, 0755, true,
         "file /x/lib.so is owned by uid " + std::to_string(stranger) + ", not by root"},
        {stranger, 0755, false,
         "file /x/lib.so is owned by uid " + std::to_string(stranger) + ", not by root"},
    };
    for (const Case& c : cases)
    {
        struct stat st = {};
        st.st_uid = c.owner;
        // The rule gets the file type bits along with the permissions, as a real stat call would
        // give them.
        st.st_mode = S_IFREG | c.mode;
        EXPECT_EQ(trustProblem("/x/lib.so", st, "file", c.ownUserTrusted), c.problem)
            << c.owner << " " << std::oct << c.mode << " " << c.ownUserTrusted;
    }
    // The running user's own directory, where that user is trusted.
    struct stat mine = {};
    // When the tests run as root this owner is 0 and passes anyway; for another user it passes
    // because of the flag.
    mine.st_uid = me;
    mine.st_mode = S_IFDIR | 0700;
    EXPECT_EQ(trustProblem("/x", mine, "directory", true), "");
}
