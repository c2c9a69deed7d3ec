// libsasdisklocate through sashost over the stand-in: the command sequence with the disk's
// sequence number, the failures at each step, and the progress.
#include "HostFixture.h"

#include <gtest/gtest.h>

namespace
{

// The name and device number reappear in the log file that FailuresAtEachStep reads:
// sas_Disk_5-10005.log, with the space replaced and the number in hexadecimal.
HostRun locate(const PackageDir& package)
{
    return host("libsasdisklocate", {"--type=63", "--ctrl=1", "--device=0x10005", "--level=1",
                                     "--log-dir=" + package.path(),
                                     "--package-dir=" + package.path(), "--name=Disk 5"});
}

TEST(DiskLocateTest, LocateOnThenOffWithTheSequenceNumber)
{
    PackageDir package("[scenario s]\n[controller 1]\n[disk 1 5]\nSequenceNumber = 0xBEEF\n");
    const HostRun run = locate(package);
    EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(0, 101, 0)) << run.err;
    std::vector<std::string> requests;
    for (const std::string& line : package.journal())
        requests.push_back(line);
    // The ref bytes are little-endian: 0500 is disk 5. The 2/0 answer carries sequence number
    // 48879, which is 0xBEEF, and the two locate commands must send it back as EFBE in the second
    // pair of bytes.
    const std::vector<std::string> expected = {
        "sl 0/0 ctrl=00000000 ref=0000000000000000 param=00000000 size=68 -> 0 count=1",
        "sl 2/0 ctrl=00000001 ref=0500010001000000 param=00000000 size=512 -> 0 seq=48879",
        "sl 2/8 ctrl=00000001 ref=0500EFBE01000000 param=00000000 size=512 -> 0 locate=on",
        "sl 2/9 ctrl=00000001 ref=0500EFBE01000000 param=00000000 size=512 -> 0 locate=off",
    };
    EXPECT_EQ(requests, expected);
    std::vector<std::string> progress;
    // Keeps only the number after "percent=", which is eight characters long.
    for (const std::string& line : linesOf(run.out))
        if (line.compare(0, 9, "progress:") == 0)
            progress.push_back(line.substr(line.find("percent=") + 8));
    // Eight callbacks, each 7 above the last.
    EXPECT_EQ(progress, (std::vector<std::string>{"7", "14", "21", "28", "35", "42", "49", "56"}));
}

TEST(DiskLocateTest, FailuresAtEachStep)
{
    struct Case
    {
        std::string disk;
        size_t requests; // after the 0/0
        std::string logLine;
    };
    // Each failure must end the sequence: when 2/8 fails, the journal holds 2/0 and 2/8 but no
    // 2/9. The last case describes disk 6 only, so the query for disk 5 fails with 32780 (0x800C).
    const std::vector<Case> cases = {
        {"[disk 1 5]\nStatus 2/0 = 5\n", 1, "Disk Blink Test Get PD Info command failed: 5\n"},
        {"[disk 1 5]\nStatus 2/8 = 6\n", 2,
         "Disk Blink Test: Start Locate PD command failed: 6 \n"},
        {"[disk 1 5]\nStatus 2/9 = 7\n", 3, "Disk Blink Test: Stop Locate PD command failed: 7\n"},
        {"[disk 1 6]\n", 1, "Disk Blink Test Get PD Info command failed: 32780\n"},
    };
    for (const Case& c : cases)
    {
        PackageDir package("[scenario s]\n[controller 1]\n" + c.disk);
        const HostRun run = locate(package);
        EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(1, 103, 2)) << c.disk << run.err;
        // sashost exits with 1 for a warning.
        EXPECT_EQ(run.status, 1);
        // The extra one is the 0/0 request that precedes them.
        EXPECT_EQ(package.journal().size(), 1 + c.requests) << c.disk;
        const std::string log = readFile(package.file("sas_Disk_5-10005.log"));
        EXPECT_NE(log.find(">  " + c.logLine), std::string::npos) << log;
    }
}

} // namespace
