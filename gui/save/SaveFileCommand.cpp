/*
 * Carries out the two save commands: asks for an archive name until one is usable, turns the
 * document into a page and packs it with pictures and style files. runSaveCommand drives this:
 * chooseArchive feeds each dialog answer to ArchiveNameLoop and obeys the step it gets back, then
 * ArchiveSaver makes the archive and closingMessage words the outcome. The loop's one piece of
 * state is its last step, which decides whether errorShown or overwriteAnswered may come next.
 */
#include "gui/save/SaveFileCommand.h"

#include "gui/utils/TundraZip.h"
#include "gui/xml/CommandRules.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace ZorbixGui
{

namespace
{

const SaveCommandTexts CONFIGURATION{"application.saveconfig.menuitem", "config.zip",
                                     "savefile.configxml", "docs/css/config.xsl"};
const SaveCommandTexts RESULTS{"application.saveresults.menuitem", "results.zip",
                               "savefile.resultxml", "docs/css/result.xsl"};

const char* const ZIP_TITLE = "savefile.zipfileext.title";
const char* const OVERWRITE_TITLE = "savefile.zipfileext.title2";

// A failure of the command, with the text that the debug log gets.
class SaveError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool standsAt(const std::string& path)
{
    // lstat looks at the link itself, so a dangling link counts as standing here; stat would
    // follow it, find nothing, and the overwrite question would be skipped.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> readImageList(const std::string& listFile, const DebugPrinter& printer)
{
    std::ifstream in(listFile);
    if (!in)
    {
        // Turned into text before debugPrint runs, since calls made there could change errno.
        const std::string reason = std::strerror(errno);
        debugPrint(printer, DebugLevel::DIAG_ERROR,
                   "IOException while reading images.lst " + listFile + ": " + reason);
        throw SaveError("cannot read " + listFile + ": " + reason);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // getline ends the loop at the end of the file and on a read error alike; bad() tells them
    // apart, so a half-read list is not taken for the whole one.
    if (in.bad())
    {
        debugPrint(printer, DebugLevel::DIAG_ERROR,
                   "IOException while reading images.lst " + listFile + ": read error");
        throw SaveError("cannot read " + listFile);
    }
    return lines;
}

} // namespace

const SaveCommandTexts& saveCommandTexts(SaveKind kind)
{
    // The reference is to a constant that lives as long as the program, so callers may keep it.
    return kind == SaveKind::Configuration ? CONFIGURATION : RESULTS;
}

ArchiveNameLoop::Step ArchiveNameLoop::start()
{
    // Also the way back after an error box or a refused overwrite; replacing the whole step drops
    // the path of the earlier answer.
    m_last = Step{Step::Kind::OpenDialog, "", "", ""};
    return m_last;
}

ArchiveNameLoop::Step ArchiveNameLoop::chosen(const std::optional<std::string>& path,
                                              const std::string& name, bool exists)
{
    // checkArchiveChoice rules on the answer, and each ruling becomes one step. AskOverwrite and
    // Use read *path, so these two rulings must come only with a path present.
    switch (checkArchiveChoice(path, name, exists))
    {
    case ArchiveChoice::NotZip:
        m_last = Step{Step::Kind::ShowError, ZIP_TITLE, "savefile.zipfileext.message1", ""};
        break;
    case ArchiveChoice::PatternName:
        m_last = Step{Step::Kind::ShowError, ZIP_TITLE, "savefile.zipfileext.message2", ""};
        break;
    case ArchiveChoice::Cancelled:
        m_last = Step{Step::Kind::Cancelled, "", "", ""};
        break;
    case ArchiveChoice::AskOverwrite:
        m_last =
            Step{Step::Kind::AskOverwrite, OVERWRITE_TITLE, "savefile.zipfileext.message3", *path};
        break;
    case ArchiveChoice::Use:
        m_last = Step{Step::Kind::Use, "", "", *path};
        break;
    }
    return m_last;
}

ArchiveNameLoop::Step ArchiveNameLoop::errorShown()
{
    // Valid once for each ShowError step: start() replaces m_last, so a second call in a row
    // throws.
    if (m_last.kind != Step::Kind::ShowError)
        throw std::logic_error("no error box was asked for");
    return start();
}

ArchiveNameLoop::Step ArchiveNameLoop::overwriteAnswered(bool ok)
{
    if (m_last.kind != Step::Kind::AskOverwrite)
        throw std::logic_error("no overwrite question was asked");
    if (!ok)
        return start();
    // The path was kept in the AskOverwrite step, so the caller need not hand it over again. The
    // new Step is complete before it is assigned, so reading m_last.path here is fine.
    m_last = Step{Step::Kind::Use, "", "", m_last.path};
    return m_last;
}

std::optional<std::string> chooseArchive(SaveKind kind, SaveDialogs& dialogs)
{
    const SaveCommandTexts& texts = saveCommandTexts(kind);
    ArchiveNameLoop loop;
    ArchiveNameLoop::Step step = loop.start();
    // Returns only through Use or Cancelled; each other step fetches its successor. A name such as
    // a.txt gives OpenDialog, ShowError, then OpenDialog again.
    for (;;)
    {
        switch (step.kind)
        {
        case ArchiveNameLoop::Step::Kind::OpenDialog:
        {
            const SaveDialogs::Answer answer =
                dialogs.runFileDialog(texts.presetName, texts.titleKey);
            // A cancelled dialog has no path; the && keeps it from being dereferenced and passes
            // exists as false.
            step = loop.chosen(answer.path, answer.name, answer.path && standsAt(*answer.path));
            break;
        }
        case ArchiveNameLoop::Step::Kind::ShowError:
            dialogs.showError(step.titleKey, step.messageKey);
            step = loop.errorShown();
            break;
        case ArchiveNameLoop::Step::Kind::AskOverwrite:
            step = loop.overwriteAnswered(dialogs.askOverwrite(step.titleKey, step.messageKey));
            break;
        case ArchiveNameLoop::Step::Kind::Use:
            return step.path;
        case ArchiveNameLoop::Step::Kind::Cancelled:
            return std::nullopt;
        }
    }
}

std::string closingMessage(const SaveOutcome& outcome, const MessageFormatter& format)
{
    std::string text = format(outcome.messageKey, outcome.args);
    if (!outcome.notAdded.empty())
    {
        std::string names;
        // The separator is added only once names holds something, so "a" and "b" give "a, b" with
        // nothing trailing.
        for (const std::string& name : outcome.notAdded)
            names += (names.empty() ? "" : ", ") + name;
        text += "\n" + format(NOT_ADDED_KEY, {names});
    }
    return text;
}

ArchiveSaver::ArchiveSaver(PageTransform transform, DebugPrinter printer, std::string imagesList)
    : m_transform(std::move(transform)), m_printer(std::move(printer)),
      m_imagesList(std::move(imagesList))
{
}

SaveOutcome ArchiveSaver::save(SaveKind kind, const std::string& path, const std::string& language,
                               const std::function<std::optional<std::string>()>& document)
{
    const SaveCommandTexts& texts = saveCommandTexts(kind);
    SaveOutcome outcome;
    const std::string page = pageEntryName(path);
    // Filled in ahead of the try block, because the failure message needs the page name and path
    // as much as the success message does.
    outcome.args = {page, path};
    // Shared by the three handlers below. It empties notAdded so that closingMessage adds no list
    // of left-out files to a failure.
    const auto failed = [&](const std::exception& error)
    {
        debugPrint(m_printer, DebugLevel::DIAG_ERROR, std::string("Exception = ") + error.what());
        debugPrint(m_printer, DebugLevel::DIAG_INFORMATION,
                   "while saving " + path + " with " + texts.styleSheet);
        outcome.saved = false;
        outcome.messageKey = "savefile.failedtosave.txt";
        outcome.notAdded.clear();
    };
    // Only the command's own failures are caught here; anything else (a library that cannot
    // be loaded) leaves through the caller.
    try
    {
        const std::optional<std::string> source = document();
        if (!source)
            throw SaveError("there is no document to save");
        // The language travels inside the XML, as the transform is given only a style sheet and a
        // document.
        const std::string withLocale = insertLocaleElement(*source, language);

        std::string html;
        const int status = m_transform(texts.styleSheet, withLocale, html);
        if (status != 0)
            throw SaveError("XSL Util transform() failed with status " + std::to_string(status));

        // Reached only with a finished page, so a missing document or a failed transform ends the
        // save before the archive is begun.
        TundraZip zip(path, m_printer);
        zip.addData(page, html);
        // A line "a.png" is added as "images/a.png". A list that cannot be read fails the whole
        // save through SaveError.
        for (const std::string& line : readImageList(m_imagesList, m_printer))
            zip.addFile("images/" + line);
        zip.addFile("docs/css/kvr.css");
        zip.addFile("docs/css/scheme.css");
        // Files that were left out do not turn the save into a failure: saved becomes true and the
        // closing text names them.
        outcome.notAdded = zip.createZipFile();
        outcome.saved = true;
        outcome.messageKey = "savefile.saved.txt";
    }
    catch (const SaveError& error)
    {
        failed(error);
    }
    catch (const std::invalid_argument& error) // no device or result to save
    {
        failed(error);
    }
    catch (const TundraZipError& error)
    {
        failed(error);
    }
    return outcome;
}

void runSaveCommand(SaveKind kind, SaveDialogs& dialogs,
                    const std::function<PageTransform()>& loadTransform,
                    const std::function<std::optional<std::string>()>& document,
                    const std::string& language, DebugPrinter printer,
                    const MessageFormatter& format, const std::string& imagesList)
{
    const std::optional<std::string> path = chooseArchive(kind, dialogs);
    PageTransform transform = loadTransform();
    if (!path)
        return;
    ArchiveSaver saver(std::move(transform), std::move(printer), imagesList);
    const SaveOutcome outcome = saver.save(kind, *path, language, document);
    dialogs.showClosing(outcome.saved, saveCommandTexts(kind).titleKey,
                        closingMessage(outcome, format));
}

} // namespace ZorbixGui
