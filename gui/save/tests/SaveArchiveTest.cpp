// Saving a configuration and results as a whole: the page made by the staged transform
// library and style sheets, the archive read back by unzip, and every failure reported.
#include "gui/save/SaveFileCommand.h"
#include "gui/save/tests/RunProgram.h"

#include "gui/bridge/LibraryLoadError.h"
#include "gui/bridge/XformUtility.h"
#include "gui/xml/CommandRules.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ZorbixGui;

namespace
{

using Lines = std::vector<std::string>;

// One healthy device with a characteristic and one failed device without any. The value "8 GB"
// stands before its name "Size" and apart from it, so the page has to bring the two together.
const std::string CONFIG_DOCUMENT =
    "<deviceMap><device><Dev_Char_V_1>8 GB</Dev_Char_V_1><_Key>System Board!DIMM_A1</_Key>"
    "<deviceLocation>System Board!DIMM_A1</deviceLocation><deviceStatusCode>0</deviceStatusCode>"
    "<Dev_Char_N_1 order=\"0\">Size</Dev_Char_N_1><deviceClass>Memory</deviceClass>"
    "<deviceDescription>Registered DDR3 memory module</deviceDescription>"
    "<deviceName>DIMM A1</deviceName><deviceStatus>OK</deviceStatus></device>"
    "<device><_Key>System Board!CPU1</_Key><deviceLocation>System Board!CPU1</deviceLocation>"
    "<deviceStatusCode>2</deviceStatusCode><deviceClass>Processor</deviceClass>"
    "<deviceName>Xeon E5-2620</deviceName><deviceStatus>Failed</deviceStatus></device>"
    "</deviceMap>";

// A working directory like the programs' own: the staged pages and pictures, and a picture
// list whose middle line names a missing picture.
class SaveArchive : public ::testing::Test
{
protected:
    // A failed assertion here makes gtest skip the test body but still run TearDown, where
    // resetting an empty m_cwd does no harm.
    void SetUp() override
    {
        setLibraryDirectoryForTests(ZORBIX_STAGE_BIN);
        ASSERT_EQ(::symlink(ZORBIX_STAGE_BIN "/docs", m_work.file("docs").c_str()), 0);
        ASSERT_EQ(::symlink(ZORBIX_STAGE_BIN "/images", m_work.file("images").c_str()), 0);
        // A picture follows the missing one, so the tests can tell whether the saver goes on after
        // a gap in the list.
        m_work.write("images.lst", "ok.gif\nmissing.gif\nfail.gif\n");
        // The saver reads ./images.lst and the linked directories by relative path, so the process
        // has to stand in m_work before a save starts.
        m_cwd = std::make_unique<WorkingDirectory>(m_work.path());
    }
    // The working directory is given up while both temporary directories still exist. The member
    // order gives the same sequence, since m_cwd is declared after them.
    void TearDown() override { m_cwd.reset(); }

    // Runs one save in English and collects its log in m_log, which grows over several saves of
    // one test. The document is fixed here; a test that needs its own document callback builds an
    // ArchiveSaver itself.
    SaveOutcome save(SaveKind kind, const std::string& path,
                     const std::optional<std::string>& document, PageTransform transform = {})
    {
        // An empty std::function counts as false, so leaving out the argument selects the real
        // transform library.
        if (!transform)
            transform = [](const std::string& sheet, const std::string& xml, std::string& out)
            { return XformUtility::getInstance().transform(sheet, {}, xml, out); };
        ArchiveSaver saver(transform, [this](DebugLevel level, const std::string& text)
                           { m_log.push_back(std::string(debugLevelWord(level)) + " " + text); });
        return saver.save(kind, path, "en", [&] { return document; });
    }

    // Returns the names in the order they have in the archive, so callers can check the order as
    // well as the content.
    static Lines entries(const std::string& archive)
    {
        // The option -Z1 prints bare names, one on each line, with no header or totals to strip.
        const ProgramRun run = runProgram({UNZIP, "-Z1", archive});
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(run.status, 0);
        Lines names;
        std::string line;
        // A name is taken over when its newline arrives; text after the last newline would be
        // dropped.
        for (char c : run.out)
        {
            if (c == '\n')
            {
                names.push_back(line);
                line.clear();
            }
            else
                line += c;
        }
        return names;
    }
    // The option -p writes the bare bytes of the entry, and runProgram appends them by length, so
    // pictures with zero bytes can be compared with their source files too.
    static std::string entry(const std::string& archive, const std::string& name)
    {
        const ProgramRun run = runProgram({UNZIP, "-p", archive, name});
        EXPECT_EQ(run.status, 0) << name;
        return run.out;
    }
    // The first run checks the stored checksums. The second looks for compression, and its search
    // text has to match the column spacing of unzip's listing exactly. One deflated entry is
    // enough to pass, so this does not prove that each entry is compressed.
    static void expectIntact(const std::string& archive)
    {
        const ProgramRun run = runProgram({UNZIP, "-t", archive});
        EXPECT_EQ(run.status, 0) << run.out;
        const ProgramRun details = runProgram({UNZIP, "-Zv", archive});
        EXPECT_NE(details.out.find("compression method:                             deflated"),
                  std::string::npos)
            << details.out;
    }

    TempDir m_work;
    // Kept apart from m_work, so that a listing of this directory shows just what a save has left
    // behind.
    TempDir m_target;
    std::unique_ptr<WorkingDirectory> m_cwd;
    Lines m_log;
};

// Takes the place of the message catalogue: the key and its arguments are joined by spaces, so a
// test sees which key was asked for and with what. For example "k" with {"a", "b"} gives "k a b".
std::string lookupKey(const std::string& key, const std::vector<std::string>& args)
{
    std::string text = key;
    for (const std::string& a : args)
        text += " " + a;
    return text;
}

} // namespace

TEST_F(SaveArchive, ConfigurationArchiveHoldsThePageItsPicturesAndStyleFiles)
{
    const std::string path = m_target.file("config.zip");
    const SaveOutcome outcome = save(SaveKind::Configuration, path, CONFIG_DOCUMENT);
    EXPECT_TRUE(outcome.saved);
    EXPECT_EQ(outcome.messageKey, "savefile.saved.txt");
    // The page takes its name from the archive, config.zip giving config.html, while the second
    // argument is the full path.
    EXPECT_EQ(outcome.args, (Lines{"config.html", path}));
    // A missing picture does not spoil the save: it is reported under its name in the archive,
    // with the directory, and not as the bare name from images.lst.
    EXPECT_EQ(outcome.notAdded, Lines{"images/missing.gif"});
    expectIntact(path);
    // The comparison includes the order: the page, then the pictures as images.lst lists them,
    // then the style files. The missing picture leaves no empty entry.
    EXPECT_EQ(entries(path), (Lines{"config.html", "images/ok.gif", "images/fail.gif",
                                    "docs/css/kvr.css", "docs/css/scheme.css"}));
    EXPECT_EQ(entry(path, "images/ok.gif"), readFile(ZORBIX_STAGE_BIN "/images/ok.gif"));
    EXPECT_EQ(entry(path, "docs/css/kvr.css"), readFile(ZORBIX_STAGE_BIN "/docs/css/kvr.css"));

    const std::string page = entry(path, "config.html");
    EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<td class=\"name\">DIMM A1</td>"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"name\">Xeon E5-2620</td>"), std::string::npos);
    // The device with the status Failed gets the warning picture, with its status text right after
    // the image.
    EXPECT_NE(page.find("images/warn.gif\" alt=\"warning\" title=\"warning\" width=\"16\" "
                        "height=\"16\"> Failed"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"key\">Size</td>\n<td>8 GB</td>"), std::string::npos);
    // Nothing but the archive is left in the target directory: no page, no temporary file.
    EXPECT_EQ(namesIn(m_target.path()), std::set<std::string>{"config.zip"});
    // Searched for among the other log lines, but the line itself has to match to the last
    // character, including the system's error text at its end.
    EXPECT_NE(std::find(m_log.begin(), m_log.end(),
                        "DIAG_ERROR TundraZip.createZipFile(): File Not Found. Couldn't add File "
                        ":< images/missing.gif>No such file or directory"),
              m_log.end())
        << ::testing::PrintToString(m_log);
    // The list of pictures not added is a second line with a key of its own, after the line about
    // the saved file.
    EXPECT_EQ(closingMessage(outcome, lookupKey), "savefile.saved.txt config.html " + path +
                                                      "\nsavefile.notadded.txt images/missing.gif");
}

TEST_F(SaveArchive, ResultsArchiveShowsWhatTheRowsShowWithVerdictPictures)
{
    // Each report is a run of sibling elements without a root, so resultsDocument has to supply
    // the elements around them. The message of 2__2__4 is already escaped here, while the row
    // below holds the same text unescaped.
    const std::map<std::string, std::string> reports = {
        {"1__1__1", "<_Key>1__1__1</_Key><eventType>information</eventType>"
                    "<reportMessage>8 GB checked</reportMessage>"},
        {"1__1__2", "<_Key>1__1__2</_Key><eventType>information</eventType><reportMessage>"
                    "Memory test passed.</reportMessage><testResult>passed</testResult>"},
        {"2__1__3", "<_Key>2__1__3</_Key><eventType>information</eventType><reportMessage>"
                    "Cache test passed.</reportMessage><testResult>passed</testResult>"},
        {"2__2__4", "<_Key>2__2__4</_Key><eventType>error</eventType><reportMessage>"
                    "L2 &lt;bad&gt;</reportMessage><testResult>failed</testResult>"},
    };
    // Answers nullopt for an unknown key. The keys used by the rows below are all in the map, so
    // that branch is not taken in this test.
    const ReportXmlLookup lookup = [&](const std::string& key) -> std::optional<std::string>
    {
        const auto found = reports.find(key);
        if (found == reports.end())
            return std::nullopt;
        return found->second;
    };
    // The nested row has no device or test name and only an information result, so it supplies the
    // information picture checked further down.
    SavedResultRow one{{true,
                        "DIMM A1",
                        "Quick Memory Test",
                        {{"ID", "1"}, {"_Key", "1__1__2"}, {"_res_", "passed"}},
                        {}},
                       "Memory test passed.",
                       {{{false, "", "", {{"_Key", "1__1__1"}, {"_res_", "information"}}, {}},
                         "8 GB checked",
                         {}}}};
    // The top row shares the key 2__2__4 with its second pass but shows another text. A page built
    // from the report alone would print "L2 <bad>" in both places.
    SavedResultRow two{
        {true, "CPU1", "Cache Test", {{"ID", "2"}, {"_Key", "2__2__4"}, {"_res_", "failed"}}, {}},
        "Completed with errors",
        {{{false,
           "CPU1",
           "Cache Test",
           {{"ID", "1"}, {"_Key", "2__1__3"}, {"_res_", "passed"}},
           {}},
          "Cache test passed.",
          {}},
         {{false,
           "CPU1",
           "Cache Test",
           {{"ID", "2"}, {"_Key", "2__2__4"}, {"_res_", "failed"}},
           {}},
          "L2 <bad>",
          {}}}};
    const std::string path = m_target.file("results.zip");
    const SaveOutcome outcome = save(SaveKind::Results, path, resultsDocument({one, two}, lookup));
    ASSERT_TRUE(outcome.saved) << ::testing::PrintToString(m_log);
    expectIntact(path);
    EXPECT_EQ(entries(path).front(), "results.html");
    const std::string page = entry(path, "results.html");
    EXPECT_NE(page.find("<td class=\"name\">DIMM A1</td>\n<td>Quick Memory Test</td>\n<td "
                        "class=\"verdict\"><span class=\"verdict ok\"><img src=\"images/ok.gif\""),
              std::string::npos)
        << page;
    // The top row of several passes is saved with the text it shows, and its verdict is the
    // worst of its passes.
    EXPECT_NE(page.find("<span class=\"verdict fail\"><img src=\"images/fail.gif\" alt=\"failed\" "
                        "title=\"failed\" width=\"16\" height=\"16\"> failed</span></td>\n<td "
                        "class=\"message\">Completed with errors</td>"),
              std::string::npos)
        << page;
    // The row's "<bad>" has to be escaped exactly once: unescaped it would be read as a tag, and
    // escaped twice it would appear as "&amp;lt;".
    EXPECT_NE(page.find("<td class=\"message\">L2 &lt;bad&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("images/info.gif"), std::string::npos);
    EXPECT_NE(page.find("<td class=\"id\">Pass 2</td>"), std::string::npos);
}

TEST_F(SaveArchive, ChosenArchiveIsReplacedOnlyWhenTheNewOneIsComplete)
{
    // The old content is no zip archive, so the check after the save can pass only if the file was
    // replaced.
    const std::string path = m_target.write("config.zip", "the old archive");
    ASSERT_TRUE(save(SaveKind::Configuration, path, CONFIG_DOCUMENT).saved);
    expectIntact(path);

    m_target.write("kept.zip", "the old archive");
    // The transform fails with a negative status here, while the table of failures uses 7; both
    // have to count as failures.
    const SaveOutcome failed =
        save(SaveKind::Configuration, m_target.file("kept.zip"), CONFIG_DOCUMENT,
             [](const std::string&, const std::string&, std::string&) { return -1; });
    EXPECT_FALSE(failed.saved);
    EXPECT_EQ(readFile(m_target.file("kept.zip")), "the old archive");
    // Neither the successful save nor the failed one may leave a temporary file beside the
    // archives.
    EXPECT_EQ(namesIn(m_target.path()), (std::set<std::string>{"config.zip", "kept.zip"}));
}

TEST_F(SaveArchive, EveryFailureIsLoggedAndReported)
{
    struct Case
    {
        std::string name;
        SaveKind kind;
        std::string path; // relative to the target directory
        // A callback, so a row can return no document at all as well as an empty one; the two lead
        // to different log texts.
        std::function<std::optional<std::string>()> document;
        // Empty means the real library, chosen in the loop below.
        PageTransform transform;
        bool removeImageList;
        std::string logged; // the "Exception = " text begins with this
    };
    // The 7 comes back in the expected log text, which shows that the status itself is logged.
    const PageTransform failing = [](const std::string&, const std::string&, std::string&)
    { return 7; };
    const Case cases[] = {
        {"empty device map",
         SaveKind::Configuration,
         "a.zip",
         [] { return std::string(); },
         {},
         false,
         "the document holds no device or result to save"},
        {"no document",
         SaveKind::Configuration,
         "a.zip",
         [] { return std::optional<std::string>(); },
         {},
         false,
         "there is no document to save"},
        {"empty results tree",
         SaveKind::Results,
         "a.zip",
         [] { return resultsDocument({}, nullptr); },
         {},
         false,
         "the results tree is empty"},
        {"failed transform", SaveKind::Configuration, "a.zip", [] { return CONFIG_DOCUMENT; },
         failing, false, "XSL Util transform() failed with status 7"},
        {"no picture list",
         SaveKind::Configuration,
         "a.zip",
         [] { return CONFIG_DOCUMENT; },
         {},
         true,
         "cannot read ./images.lst"},
        {"no target directory",
         SaveKind::Configuration,
         "missing/a.zip",
         [] { return CONFIG_DOCUMENT; },
         {},
         false,
         "TundraZip.createZipFile(): Couldn't Create"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The checks below look at the first and the last lines of the log, so lines from the case
        // before must not remain.
        m_log.clear();
        if (c.removeImageList)
        {
            // The relative name works because the fixture has made m_work the working directory.
            ASSERT_EQ(::unlink("images.lst"), 0);
        }
        PageTransform transform = c.transform;
        if (!transform)
            transform = [](const std::string& sheet, const std::string& xml, std::string& out)
            { return XformUtility::getInstance().transform(sheet, {}, xml, out); };
        // Built here and not through save(), because each row brings its own document callback.
        ArchiveSaver saver(transform, [this](DebugLevel level, const std::string& text)
                           { m_log.push_back(std::string(debugLevelWord(level)) + " " + text); });
        const SaveOutcome outcome = saver.save(c.kind, m_target.file(c.path), "en", c.document);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(outcome.messageKey, "savefile.failedtosave.txt");
        EXPECT_TRUE(outcome.notAdded.empty());
        // Has to stop the test: with fewer than two lines, the unsigned size() - 2 below would
        // wrap around and index far outside the log.
        ASSERT_GE(m_log.size(), 2u);
        // A failure ends with two lines: the error with its reason, then an information line about
        // what was being saved.
        const std::string& exception = m_log[m_log.size() - 2];
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the line open.
        EXPECT_EQ(exception.rfind("DIAG_ERROR Exception = " + c.logged, 0), 0u) << exception;
        EXPECT_EQ(m_log.back().rfind("DIAG_INFORMATION while saving ", 0), 0u) << m_log.back();
        if (c.removeImageList)
        {
            // Here the log has one more error, written first, which names the list that could not
            // be read.
            EXPECT_EQ(m_log.front().rfind("DIAG_ERROR IOException while reading images.lst ", 0),
                      0u);
            // The next case has to get past the picture list to reach its own failure, so the list
            // is put back.
            m_work.write("images.lst", "ok.gif\n");
        }
        // Also shows that the last case does not create the missing directory.
        EXPECT_EQ(namesIn(m_target.path()), std::set<std::string>{});
    }
}

TEST_F(SaveArchive, WholeCommandShowsTheClosingBoxWithTheCatalogueTexts)
{
    // Answers the dialogs without a screen and records just the closing boxes.
    struct Dialogs : SaveDialogs
    {
        std::string path;
        std::vector<std::string> boxes;
        Answer runFileDialog(const std::string&, const std::string&) override
        {
            return Answer{path, "results.zip"};
        }
        // An error box is not recorded, but a command that stopped there would show no closing box
        // and fail the comparison of boxes.
        void showError(const std::string&, const std::string&) override {}
        bool askOverwrite(const std::string&, const std::string&) override { return true; }
        void showClosing(bool saved, const std::string& titleKey,
                         const std::string& message) override
        {
            boxes.push_back(std::string(saved ? "info " : "error ") + titleKey + ": " + message);
        }
    } dialogs;
    dialogs.path = m_target.file("results.zip");
    // The transform is handed over as a function that makes it, so the command decides when it is
    // needed.
    runSaveCommand(
        SaveKind::Configuration, dialogs,
        []
        {
            return PageTransform(
                [](const std::string& sheet, const std::string& xml, std::string& out)
                { return XformUtility::getInstance().transform(sheet, {}, xml, out); });
        },
        [] { return std::optional<std::string>(CONFIG_DOCUMENT); }, "de", nullptr, lookupKey);
    // The whole list is compared, so a second closing box would fail too. The page is results.html
    // although a configuration is saved: the name follows the chosen file and not the kind.
    EXPECT_EQ(dialogs.boxes, Lines{"info savefile.configxml: savefile.saved.txt results.html " +
                                   dialogs.path + "\nsavefile.notadded.txt images/missing.gif"});
    // The language passed to the command has to reach the root element of the page.
    EXPECT_NE(entry(dialogs.path, "results.html").find("<html lang=\"de\">"), std::string::npos);
}

TEST_F(SaveArchive, ALibraryThatCannotBeLoadedIsNotTakenForAFailedSave)
{
    const std::string path = m_target.file("config.zip");
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and would not fit PageTransform. The exception has to pass through save() and not turn into
    // an outcome with saved set to false.
    EXPECT_THROW(save(SaveKind::Configuration, path, CONFIG_DOCUMENT,
                      [](const std::string&, const std::string&, std::string&) -> int
                      { throw LibraryLoadError("XformUtil", "gone"); }),
                 LibraryLoadError);
    EXPECT_EQ(namesIn(m_target.path()), std::set<std::string>{});
    // The log stays empty, unlike after an ordinary failure, so the caller alone decides how to
    // report the library.
    EXPECT_EQ(m_log, Lines{});
}
