// libsasttylog through sashost over the stand-in: the chunks copied into the output file,
// the requests' read offsets, and the ways a copy ends.
#include "HostFixture.h"

#include <gtest/gtest.h>

namespace
{

// Runs the host on the plug-in with the package directory serving as log directory too, so that a
// case need vary only the scenario and the output directory. The name "Ctl 0" and the prefix "tty"
// decide the output file that the tests read back: tty_Ctl_0.txt, the space turned into an
// underscore.
HostRun ttyLog(const PackageDir& package, const std::string& outputDir)
{
    return host("libsasttylog",
                {"--type=1", "--ctrl=1", "--device=2", "--level=3", "--log-dir=" + package.path(),
                 "--output-dir=" + outputDir, "--package-dir=" + package.path(), "--name=Ctl 0",
                 "--prefix=tty"});
}

// Picks the read offsets out of the journal lines that begin with "sl 6/3 ", in the order they
// were sent. The value starts 8 characters after the match, the length of " offset=", and ends
// before the next space, so "offset=1024 -> 0" gives "1024".
std::vector<std::string> offsets(const PackageDir& package)
{
    std::vector<std::string> found;
    for (const std::string& line : package.journal())
    {
        const size_t at = line.find(" offset=");
        if (line.compare(0, 7, "sl 6/3 ") == 0 && at != std::string::npos)
            found.push_back(line.substr(at + 8, line.find(' ', at + 8) - at - 8));
    }
    return found;
}

TEST(TtyLogTest, ChunksGoIntoTheOutputFileInOrder)
{
    struct Case
    {
        std::string replies;
        std::string file;
        std::vector<std::string> offsets;
    };
    // A count of 1024 makes the plug-in ask again, a smaller one ends the copy. Counts of 1024,
    // 1024 and 500 therefore give requests at 0, 1024 and 2048. With no Tty line a single request
    // is made, the file is empty and the test still passes.
    const std::string a(1024, 'a'), b(1024, 'b');
    const std::vector<Case> cases = {
        {"Tty = 1024 \"" + a + "\"\nTty = 1024 \"" + b + "\"\nTty = 500 \"end\\n\"\n",
         a + b + "end\n",
         {"0", "1024", "2048"}},
        {"Tty = 10 \"short\\tone\\r\\n\"\n", "short\tone\r\n", {"0"}},
        // A count of 1024 whose text stops at a NUL: only the text is written, and the next
        // request still starts 1024 bytes on.
        {"Tty = 1024 \"before\\x00after\"\nTty = 3 \"xyz\"\n", "beforexyz", {"0", "1024"}},
        {"", "", {"0"}},
    };
    for (const Case& c : cases)
    {
        PackageDir package("[scenario s]\n[controller 1]\n" + c.replies);
        const HostRun run = ttyLog(package, package.path());
        EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(0, 101, 0)) << run.err;
        EXPECT_EQ(readFile(package.file("tty_Ctl_0.txt")), c.file) << c.replies;
        EXPECT_EQ(offsets(package), c.offsets) << c.replies;
    }
}

TEST(TtyLogTest, FrameOfTheRequest)
{
    PackageDir package("[scenario s]\n[controller 1]\nTty = 3 \"abc\"\n");
    ASSERT_EQ(ttyLog(package, package.path()).status, 0);
    const std::vector<std::string> journal = package.journal();
    // The size check must abort the test, since the next check reads journal[1].
    ASSERT_EQ(journal.size(), 2u);
    // The stand-in refuses a frame whose size, command, flags or reserved bytes are wrong.
    EXPECT_EQ(journal[1], "sl 6/3 ctrl=00000001 ref=0200000003000000 param=00000000 size=" +
                              std::to_string(sizeof(void*) == 4 ? 32 : 40) +
                              " offset=0 -> 0 count=3");
}

TEST(TtyLogTest, ACopyThatFails)
{
    struct Case
    {
        std::string controller;
        bool writableOutput;
        std::string result;
        std::string file;
        size_t requests;
    };
    const std::string a(1024, 'a');
    // A failed second request keeps the first chunk in the file. The unwritable directory still
    // sees one request before the run ends with 112. A count of 1029 exceeds the chunk size of
    // 1024, so nothing of its text is written.
    const std::vector<Case> cases = {
        {"Status 6/3 = 0 5\nTty = 1024 \"" + a + "\"\nTty = 5 \"never\"\n", true,
         resultLine(2, 124, 2), a, 2},
        {"Tty = 1024 \"" + a + "\"\n", false, resultLine(2, 112, 2), "", 1},
        {"Tty = 1029 \"too many\"\n", true, resultLine(2, 124, 2), "", 1},
    };
    for (const Case& c : cases)
    {
        PackageDir package("[scenario s]\n[controller 1]\n" + c.controller);
        const std::string output =
            c.writableOutput ? package.path() : package.file("no such directory");
        const HostRun run = ttyLog(package, output);
        EXPECT_EQ(lineStarting(run.out, "result: "), c.result) << c.controller << run.err;
        EXPECT_EQ(readFile(output + "/tty_Ctl_0.txt"), c.file) << c.controller;
        EXPECT_EQ(offsets(package).size(), c.requests) << c.controller;
    }
}

TEST(TtyLogTest, AnEndlessLogIsCutWithAWarning)
{
    // The count is 1024 but the text is one character, so the offsets advance through 16 MiB while
    // the file gains one byte a request and ends with 16384 of them.
    PackageDir package("[scenario s]\n[controller 1]\nTty = 1024 \"x\"\nTtyRepeat = yes\n");
    const HostRun run = ttyLog(package, package.path());
    EXPECT_EQ(lineStarting(run.out, "result: "), resultLine(1, 126, 1)) << run.err;
    // 16 MiB in chunks of 1024 bytes.
    EXPECT_EQ(offsets(package).size(), 16384u);
    EXPECT_EQ(readFile(package.file("tty_Ctl_0.txt")), std::string(16384, 'x'));
}

} // namespace
