/*
 * Checks the rules applied when the program starts and closes: message keys, titles, window
 * placement, the exit question, the results log and the environment block. Rules that read texts
 * or settings get a catalogue built in memory, and the log removal works on real files in a
 * temporary directory. The tests share no state and can run in any order.
 */
#include "gui/ui/StartupRules.h"
#include "gui/xml/HelpText.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace ZorbixGui;

namespace
{

// Only the given table supplies entries, so a key that a test leaves out is really missing.
Catalogue catalogueOf(const Catalogue::Table& table)
{
    return Catalogue::fromTables(std::nullopt, table);
}

} // namespace

TEST(StartupRules, MessageKeysOfTheCodes)
{
    // 104 lies among the known codes but has no message: such a code gives an empty key, not an
    // error.
    const std::pair<int, const char*> codes[] = {
        {0, ""},
        {101, "startup.libraryload.error"},
        {102, "startup.usertype.error"},
        {103, "startup.enumeration.failed"},
        {110, "startup.initialization.failed"},
        {111, "startup.guiinstance.found"},
        {112, "startup.qln.running"},
        {104, ""},
    };
    for (const auto& [code, key] : codes)
        EXPECT_EQ(startupMessageKey(code), key) << code;
}

TEST(StartupRules, VersionedName)
{
    EXPECT_EQ(versionedAppName(catalogueOf({{"application.name", "Zorbix"},
                                            {"application.version.text", "Version"},
                                            {"application.version.number", "2.9.0"}})),
              "Zorbix Version 2.9.0");
}

TEST(StartupRules, TitlesArePaddedByCharacters)
{
    // Padding counts characters, not UTF-8 bytes. "Gerät" has 5 characters and gets 9 spaces to
    // reach 14; counting its 6 bytes would add only 8. Texts of 14 characters or more come back
    // whole, never cut.
    const std::pair<std::string, std::string> cases[] = {
        {"Status", "Status        "},
        {"", "              "},
        {"Ergebnisse", "Ergebnisse    "},
        {"Gerät", "Gerät         "},         // 5 characters, 6 bytes
        {"Überprüfungen", "Überprüfungen "}, // 13 characters
        {"Konfiguration!", "Konfiguration!"},
        {"A longer title than fourteen", "A longer title than fourteen"},
    };
    for (const auto& [text, padded] : cases)
        EXPECT_EQ(padWithSpaceChar(text, 14), padded) << text;
}

TEST(StartupRules, WindowGeometry)
{
    // The window takes 80% of each side, rounded down, and half of the rest becomes the offset,
    // also rounded down. For 1024 by 768 that is 819 by 614, then (1024 - 819) / 2 = 102 and (768
    // - 614) / 2 = 77.
    EXPECT_EQ(centerOnScreen({0, 0, 1024, 768}), (Rect{102, 77, 819, 614}));
    EXPECT_EQ(centerOnScreen({0, 0, 1920, 1080}), (Rect{192, 108, 1536, 864}));
    EXPECT_EQ(centerOnScreen({0, 0, 5, 3}), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(errorScreenBounds({0, 0, 1024, 768}, true, 600, 400), (Rect{212, 184, 600, 400}));
    // Without an image the passed size is ignored and 558 by 409 is used, centred the same way:
    // (1024 - 558) / 2 = 233 and (768 - 409) / 2 = 179, rounded down.
    EXPECT_EQ(errorScreenBounds({0, 0, 1024, 768}, false, 0, 0), (Rect{233, 179, 558, 409}));
    EXPECT_EQ(errorScreenBounds({0, 0, 1023, 767}, false, 0, 0), (Rect{232, 179, 558, 409}));
}

TEST(StartupRules, CloseQuestion)
{
    const Catalogue catalogue = catalogueOf(
        {{"closeapp.executingtest.abort", "Tests run."}, {"closeapp.exit.question", "Exit?"}});
    // The warning about running tests needs both the flag and a count above zero; either one alone
    // leaves the plain question.
    EXPECT_EQ(closeQuestion(catalogue, false, 0), "Exit?");
    EXPECT_EQ(closeQuestion(catalogue, true, 0), "Exit?");
    EXPECT_EQ(closeQuestion(catalogue, false, 2), "Exit?");
    EXPECT_EQ(closeQuestion(catalogue, true, 1), "Tests run. Exit?");
    // Spaces around the catalogue text are trimmed.
    EXPECT_EQ(closeQuestion(catalogueOf({{"closeapp.exit.question", "  Exit?  "}}), false, 0),
              "Exit?");
}

TEST(StartupRules, ResultsLogSettings)
{
    struct Case
    {
        // Accepted paths start with ../log/ and name a file there or in a subdirectory. Any
        // further "..", an empty component or a trailing slash is refused, even where the path
        // would still end up inside the log directory, as with ../log/a/../b.xml.
        const char* path;
        // Surrounding spaces are allowed, but the rest must be a whole number above zero with
        // nothing after it.
        const char* kb;
        const char* remove;
        bool ok;
        // The limit is kilobytes times 1024 and has to fit an int. 2097151 * 1024 = 2147482624
        // still does; 2097152 * 1024 = 2147483648 is one more than the largest 32-bit value, so it
        // must be refused rather than wrap.
        int bytes;
        bool deleteAtStartup;
    } cases[] = {
        {"../log/results.xml", "512", "false", true, 512 * 1024, false},
        {"../log/sub/results.xml", " 1 ", " TRUE ", true, 1024, true},
        {"../log/results.xml", "2097151", "True", true, 2097151 * 1024, true},
        {"../log/results.xml", "2097152", "false", false, 0, false},
        {"../log/results.xml", "0", "false", false, 0, false},
        {"../log/results.xml", "-5", "false", false, 0, false},
        {"../log/results.xml", "12kb", "false", false, 0, false},
        {"../log/results.xml", "99999999999999999999", "false", false, 0, false},
        {"../log/results.xml", "", "false", false, 0, false},
        {"/var/log/results.xml", "512", "false", false, 0, false},
        {"results.xml", "512", "false", false, 0, false},
        {"../log/../../etc/passwd", "512", "false", false, 0, false},
        {"../log/a/../b.xml", "512", "false", false, 0, false},
        {"../log/", "512", "false", false, 0, false},
        {"../log//x.xml", "512", "false", false, 0, false},
        {"../logs/x.xml", "512", "false", false, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " " + c.kb);
        const Catalogue catalogue = catalogueOf({{"application.reslog.path", c.path},
                                                 {"application.reslog.maxkb", c.kb},
                                                 {"application.reslog.delete.startup", c.remove}});
        if (!c.ok)
        {
            // Only the fact that a bad setting throws is fixed here, not the exact exception type.
            EXPECT_THROW(resultsLogSettings(catalogue), std::exception);
            continue;
        }
        const ResultsLogSettings settings = resultsLogSettings(catalogue);
        EXPECT_EQ(settings.path, c.path);
        EXPECT_EQ(settings.maxBytes, c.bytes);
        EXPECT_EQ(settings.deleteAtStartup, c.deleteAtStartup);
    }
    try
    {
        // Two keys are missing, and the message names the size: it is looked up before the delete
        // setting.
        resultsLogSettings(catalogueOf({{"application.reslog.path", "../log/x.xml"}}));
        ADD_FAILURE() << "a missing key is an error";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "catalogue key application.reslog.maxkb missing");
    }
}

TEST(StartupRules, OldResultsLogIsRemovedOnlyWhenItIsRootsRegularFile)
{
    TempDir dir;
    // There are three outcomes: false when no file exists, true when it was removed, and an
    // exception when something is there that must not be deleted.
    EXPECT_FALSE(deleteOldResultsLog(dir.file("absent.xml")));
    dir.write("results.xml", "<DiagnosticResults/>");
    EXPECT_TRUE(deleteOldResultsLog(dir.file("results.xml")));
    EXPECT_FALSE(dir.exists("results.xml"));

    dir.write("elsewhere", "keep");
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link.xml").c_str()), 0);
    // The link itself is judged, not the file it points to. Both must still exist afterwards.
    EXPECT_THROW(deleteOldResultsLog(dir.file("link.xml")), std::runtime_error);
    EXPECT_TRUE(dir.exists("link.xml"));
    EXPECT_EQ(readFile(dir.file("elsewhere")), "keep");

    ASSERT_EQ(::mkdir(dir.file("directory.xml").c_str(), 0700), 0);
    EXPECT_THROW(deleteOldResultsLog(dir.file("directory.xml")), std::runtime_error);

    // Giving a file to another user needs root, so this part is skipped for other users. The file
    // is a regular one like the first, which leaves its owner as the reason for the refusal.
    if (::geteuid() == 0)
    {
        dir.write("foreign.xml", "someone else's");
        ASSERT_EQ(::chown(dir.file("foreign.xml").c_str(), 65534, 65534), 0);
        EXPECT_THROW(deleteOldResultsLog(dir.file("foreign.xml")), std::runtime_error);
        EXPECT_TRUE(dir.exists("foreign.xml"));
    }
}

TEST(StartupRules, EnvironmentBlock)
{
    EnvironmentFacts facts;
    facts.osName = "Linux";
    facts.osRelease = "6.1.0";
    facts.machine = "x86_64";
    // The newline must come out as "?", or this one value would split the block's line in the log.
    facts.localeVariables = {{"LANG", "de_DE.UTF-8"}, {"LC_CTYPE", "bad\nvalue"}};
    facts.workingDirectory = "/opt/zorbix/bin";
    facts.defaultLocale = {"de", "DE"};
    const std::string dashes(42, '-');
    // The closing dashes follow the brace directly, on the same line, so the block has four
    // entries and not five.
    const std::vector<std::string> expected = {
        dashes, "Environment Information : ",
        "{os.name=Linux, os.version=6.1.0, os.arch=x86_64, LANG=de_DE.UTF-8, "
        "LC_CTYPE=bad?value, user.dir=/opt/zorbix/bin}" +
            dashes,
        "Default locale : de_DE"};
    EXPECT_EQ(environmentBlock(facts), expected);
}
