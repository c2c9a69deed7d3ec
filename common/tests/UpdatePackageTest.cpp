#include <common/UpdatePackage.h>

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace VornDiags::Common;

namespace
{

TEST(UpdatePackage, TheLockFileOfTheUpdatePackage)
{
    EXPECT_STREQ(UPDATE_PACKAGE_LOCK_FILE, "/var/lock/.qlinst");
}

TEST(UpdatePackage, InstallingExactlyWhileTheLockFileCanBeOpened)
{
    TempDir dir;
    const std::string lock = dir.file(".qlinst");
    EXPECT_FALSE(isUpdatePackageInstalling(lock));
    dir.write(".qlinst", "");
    EXPECT_TRUE(isUpdatePackageInstalling(lock));
    ASSERT_EQ(unlink(lock.c_str()), 0);

    // A FIFO without a writer answers at once.
    ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
    EXPECT_TRUE(isUpdatePackageInstalling(lock));
    ASSERT_EQ(unlink(lock.c_str()), 0);

    // Never through a symbolic link, even to an existing file.
    const std::string target = dir.write("elsewhere", "");
    ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
    EXPECT_FALSE(isUpdatePackageInstalling(lock));
}

} // namespace
