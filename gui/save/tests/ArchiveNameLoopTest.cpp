// The archive-name loop: each answer of the file dialog and what follows, as a table, and the
// loop run over scripted dialogs.
#include "gui/save/SaveFileCommand.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <deque>
#include <unistd.h>

using namespace ZorbixGui;
using Step = ArchiveNameLoop::Step;
using Kind = ArchiveNameLoop::Step::Kind;

namespace
{

const std::string TITLE = "savefile.zipfileext.title";
const std::string TITLE2 = "savefile.zipfileext.title2";

} // namespace

// Gives one dialog answer to a new loop for each row, so no step left by an earlier row can
// influence the result.
TEST(ArchiveNameLoop, EachAnswerGivesItsStep)
{
    struct Case
    {
        std::optional<std::string> path;
        std::string name;
        bool exists;
        Step expected;
    };
    // The ending is compared without regard to case, so R.ZIP passes, but it needs the dot, so a
    // bare "zip" is refused. Without a path the name decides: " *.ZIP ", blanks included, is the
    // filter pattern and gives an error, while "r.zip" or an empty name means the user cancelled.
    const Case cases[] = {
        {"/tmp/r.zip", "r.zip", false, {Kind::Use, "", "", "/tmp/r.zip"}},
        {"/tmp/R.ZIP", "R.ZIP", false, {Kind::Use, "", "", "/tmp/R.ZIP"}},
        {"/tmp/r.txt",
         "r.txt",
         false,
         {Kind::ShowError, TITLE, "savefile.zipfileext.message1", ""}},
        {"/tmp/zip", "zip", false, {Kind::ShowError, TITLE, "savefile.zipfileext.message1", ""}},
        {std::nullopt,
         " *.ZIP ",
         false,
         {Kind::ShowError, TITLE, "savefile.zipfileext.message2", ""}},
        {std::nullopt, "r.zip", false, {Kind::Cancelled, "", "", ""}},
        {std::nullopt, "", false, {Kind::Cancelled, "", "", ""}},
        {"/tmp/old.zip",
         "old.zip",
         true,
         {Kind::AskOverwrite, TITLE2, "savefile.zipfileext.message3", "/tmp/old.zip"}},
    };
    for (const Case& c : cases)
    {
        ArchiveNameLoop loop;
        EXPECT_EQ(loop.start().kind, Kind::OpenDialog);
        const Step step = loop.chosen(c.path, c.name, c.exists);
        // Step's operator== compares the kind, both keys and the path. EXPECT_TRUE would print
        // none of them, so the row's input is added to find the failing case.
        EXPECT_TRUE(step == c.expected) << c.path.value_or("(none)") << " / " << c.name;
    }
}

// Takes a single loop object through both ways back to the dialog and then to Use, which shows
// that nothing from a refused answer sticks.
TEST(ArchiveNameLoop, ErrorsAndARefusedOverwriteAskAgain)
{
    ArchiveNameLoop loop;
    loop.start();
    loop.chosen("/tmp/a.txt", "a.txt", false);
    EXPECT_EQ(loop.errorShown().kind, Kind::OpenDialog);
    EXPECT_EQ(loop.chosen("/tmp/a.zip", "a.zip", true).kind, Kind::AskOverwrite);
    EXPECT_EQ(loop.overwriteAnswered(false).kind, Kind::OpenDialog);
    // The earlier refusal is not remembered: the same existing path leads to the question again,
    // and this time it is accepted.
    loop.chosen("/tmp/a.zip", "a.zip", true);
    const Step use = loop.overwriteAnswered(true);
    EXPECT_EQ(use.kind, Kind::Use);
    EXPECT_EQ(use.path, "/tmp/a.zip");
    // Answers out of turn are faults of the caller.
    EXPECT_THROW(loop.errorShown(), std::logic_error);
    // The last step is still Use, because the throw above left it unchanged, so this call is out
    // of turn as well.
    EXPECT_THROW(loop.overwriteAnswered(true), std::logic_error);
}

namespace
{

// Dialogs that answer from a script and record what they were asked.
class ScriptedDialogs : public SaveDialogs
{
public:
    std::deque<Answer> answers;
    std::deque<bool> overwriteAnswers;
    // One entry per dialog call, in order. Tests compare it as a whole, so an extra or missing
    // dialog fails them too.
    std::vector<std::string> journal;

    Answer runFileDialog(const std::string& presetName, const std::string& titleKey) override
    {
        journal.push_back("dialog " + presetName + " " + titleKey);
        // A script that has run out counts as a cancel, so chooseArchive ends instead of opening
        // dialogs without end.
        if (answers.empty())
            return Answer{std::nullopt, ""};
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    void showError(const std::string& titleKey, const std::string& messageKey) override
    {
        journal.push_back("error " + titleKey + " " + messageKey);
    }
    bool askOverwrite(const std::string& titleKey, const std::string& messageKey) override
    {
        journal.push_back("ask " + titleKey + " " + messageKey);
        // There is no fallback here as there is for answers: front() on an empty deque is
        // undefined, so a test must supply one bool for each overwrite question it provokes.
        bool ok = overwriteAnswers.front();
        overwriteAnswers.pop_front();
        return ok;
    }
    void showClosing(bool saved, const std::string& titleKey, const std::string& message) override
    {
        journal.push_back(std::string(saved ? "saved " : "failed ") + titleKey + " " + message);
    }
};

using Journal = std::vector<std::string>;

} // namespace

TEST(ChooseArchive, RunsTheLoopOverTheDialogs)
{
    TempDir dir;
    const std::string existing = dir.write("old.zip", "old");
    // The target does not exist, so only a check that does not follow links notices that the name
    // is taken.
    ASSERT_EQ(::symlink("nowhere", dir.file("dangling.zip").c_str()), 0);

    ScriptedDialogs dialogs;
    // The first four answers each lead back to the dialog: wrong ending, pattern as name, existing
    // file refused, dangling link refused. The fifth names a path where nothing stands, so it is
    // used without a question.
    dialogs.answers = {{dir.file("a.txt"), "a.txt"},
                       {std::nullopt, "*.zip"},
                       {existing, "old.zip"},
                       {dir.file("dangling.zip"), "dangling.zip"},
                       {dir.file("new.zip"), "new.zip"}};
    dialogs.overwriteAnswers = {false, false};
    EXPECT_EQ(chooseArchive(SaveKind::Results, dialogs), dir.file("new.zip"));
    const std::string open = "dialog results.zip savefile.resultxml";
    // Nine entries: five openings with two errors and two questions between them. Both questions
    // carry the same keys, so a dangling link is treated just like a file.
    EXPECT_EQ(dialogs.journal,
              (Journal{open, "error " + TITLE + " savefile.zipfileext.message1", open,
                       "error " + TITLE + " savefile.zipfileext.message2", open,
                       "ask " + TITLE2 + " savefile.zipfileext.message3", open,
                       "ask " + TITLE2 + " savefile.zipfileext.message3", open}));
}

TEST(ChooseArchive, OverwriteOkUsesTheExistingPathAndCancelStops)
{
    TempDir dir;
    const std::string existing = dir.write("config.zip", "old");
    ScriptedDialogs ok;
    ok.answers = {{existing, "config.zip"}};
    ok.overwriteAnswers = {true};
    EXPECT_EQ(chooseArchive(SaveKind::Configuration, ok), existing);
    EXPECT_EQ(ok.journal, (Journal{"dialog config.zip savefile.configxml",
                                   "ask " + TITLE2 + " savefile.zipfileext.message3"}));

    ScriptedDialogs cancel;
    // With no scripted answers the first dialog is already a cancel.
    EXPECT_EQ(chooseArchive(SaveKind::Configuration, cancel), std::nullopt);
    EXPECT_EQ(cancel.journal, Journal{"dialog config.zip savefile.configxml"});
}

namespace
{

// A type of the test's own, so catching it shows that the loader's exception came through
// unchanged.
class LoadFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TEST(RunSaveCommand, TheTransformIsLoadedAlsoWhenCancelledAndItsFailureLeaves)
{
    int loads = 0;
    ScriptedDialogs cancel;
    // The empty script cancels the dialog, so the transform and document given here are not
    // called, and with nothing to log a null printer will do.
    runSaveCommand(
        SaveKind::Results, cancel,
        [&]
        {
            ++loads;
            return PageTransform([](const std::string&, const std::string&, std::string&)
                                 { return 0; });
        },
        [] { return std::optional<std::string>(); }, "en", nullptr,
        [](const std::string& k, const std::vector<std::string>&) { return k; });
    EXPECT_EQ(loads, 1);
    // No closing box follows a cancel.
    EXPECT_EQ(cancel.journal, Journal{"dialog results.zip savefile.resultxml"});

    // A library that cannot be loaded goes to the caller, which ends the program.
    ScriptedDialogs dialogs;
    // This dialog is cancelled as well, yet the exception must still come out, because loading
    // happens before the path is looked at.
    EXPECT_THROW(runSaveCommand(
                     SaveKind::Results, dialogs,
                     []() -> PageTransform { throw LoadFailure("XformUtil"); },
                     [] { return std::optional<std::string>(); }, "en", nullptr,
                     [](const std::string& k, const std::vector<std::string>&) { return k; }),
                 LoadFailure);
    EXPECT_EQ(dialogs.journal, Journal{"dialog results.zip savefile.resultxml"});
}
