// The debug log on a file system that fills up: the writer says so on the error stream and
// the caller goes on. Runs in the whole-program tests' private mount namespace.
#include "gui/ui/DebugLog.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

TEST(DebugLogOnAFullDisk, AWriteErrorIsReportedAndTheCallerGoesOn)
{
    TempDir dir;
    ASSERT_EQ(::mount("tmpfs", dir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k"), 0);
    std::vector<std::string> errors;
    {
        ZorbixGui::DebugLog log(nullptr, [&](const std::string& text) { errors.push_back(text); });
        log.setLevel(ZorbixGui::DebugLog::DIAG_INFORMATION);
        ASSERT_TRUE(log.open(dir.file("RuzorErezi.log"), "start"));
        const std::string record(1000, 'x');
        for (int i = 0; i < 20; ++i)
            log.print(record, ZorbixGui::DebugLog::DIAG_ERROR);
        log.close();
    }
    ::umount2(dir.path().c_str(), MNT_DETACH);
    ASSERT_FALSE(errors.empty());
    for (const std::string& error : errors)
        EXPECT_EQ(error, "Can't write to RuzorErezi.log Debug File");
}
