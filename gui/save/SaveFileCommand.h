// The save commands of the File menu without widgets: the archive-name loop, the page made
// in memory from the saved document, and the archive with the page, its pictures and its
// style files. The windows supply the dialogs (SaveDialogs) and the transform.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

enum class SaveKind
{
    Configuration,
    Results
};

// What each command names: its menu entry, preset file name, dialog title and style sheet.
struct SaveCommandTexts
{
    const char* menuItemKey;
    const char* presetName;
    const char* titleKey;
    const char* styleSheet;
};
const SaveCommandTexts& saveCommandTexts(SaveKind kind);

// The archive-name loop as a state machine: each answer of the dialog gives the next step.
class ArchiveNameLoop
{
public:
    struct Step
    {
        enum class Kind
        {
            OpenDialog,   // set the "*.zip" filter and run the dialog again
            ShowError,    // an error box (titleKey, messageKey), then errorShown()
            AskOverwrite, // an OK/Cancel question (titleKey, messageKey), then overwriteAnswered()
            Use,          // write the archive at path
            Cancelled     // stop, with no message
        };
        Kind kind;
        std::string titleKey;
        std::string messageKey;
        std::string path;
        bool operator==(const Step& o) const
        {
            return kind == o.kind && titleKey == o.titleKey && messageKey == o.messageKey &&
                   path == o.path;
        }
    };

    Step start();
    // The dialog's answer: the chosen full path (none when cancelled), the name in its name
    // field, and whether something already stands at the path.
    Step chosen(const std::optional<std::string>& path, const std::string& name, bool exists);
    Step errorShown();
    Step overwriteAnswered(bool ok);

private:
    Step m_last{Step::Kind::OpenDialog, "", "", ""};
};

// The dialogs of one command, made by the windows.
class SaveDialogs
{
public:
    struct Answer
    {
        std::optional<std::string> path; // none when cancelled
        std::string name;                // the name field's text
    };
    virtual ~SaveDialogs() = default;
    // A save-file dialog modal to the main window with the preset name, the title and the
    // "*.zip" filter.
    virtual Answer runFileDialog(const std::string& presetName, const std::string& titleKey) = 0;
    virtual void showError(const std::string& titleKey, const std::string& messageKey) = 0;
    virtual bool askOverwrite(const std::string& titleKey, const std::string& messageKey) = 0;
    // The closing box: information icon when saved, error icon otherwise.
    virtual void showClosing(bool saved, const std::string& titleKey,
                             const std::string& message) = 0;
};

// Runs the loop over the dialogs; the path to write, or none when cancelled. Anything standing
// at the path counts as existing, a dangling link too.
std::optional<std::string> chooseArchive(SaveKind kind, SaveDialogs& dialogs);

// Transforms the document with the style sheet; 0 on success, the text appended to out.
using PageTransform =
    std::function<int(const std::string& styleSheet, const std::string& xml, std::string& out)>;

// The result of making the archive, for the closing box.
struct SaveOutcome
{
    bool saved = false;
    std::string messageKey;            // "savefile.saved.txt" or "savefile.failedtosave.txt"
    std::vector<std::string> args;     // {0} the page's entry name, {1} the archive's path
    std::vector<std::string> notAdded; // files left out of the archive
};

// Catalogue text of a key with {0}, {1}, ... filled in.
using MessageFormatter =
    std::function<std::string(const std::string& key, const std::vector<std::string>& args)>;

// The closing box's text: the outcome's message, then, when files were left out,
// "savefile.notadded.txt" with {0} the names joined by ", ".
std::string closingMessage(const SaveOutcome& outcome, const MessageFormatter& format);
constexpr const char* NOT_ADDED_KEY = "savefile.notadded.txt";

class ArchiveSaver
{
public:
    // imagesList: "./images.lst"; style files and pictures are taken relative to the working
    // directory, as the entries name them.
    ArchiveSaver(PageTransform transform, DebugPrinter printer,
                 std::string imagesList = "./images.lst");
    virtual ~ArchiveSaver() = default;

    // Makes the archive at path from the source document (none when the window holds none;
    // std::invalid_argument from it, as for an empty results tree, is a failure too).
    // The page is made in memory and stored under its base name; the archive is written to a
    // temporary file beside path and renamed over it. Failures are logged and reported in the
    // outcome; what the transform throws (a library that cannot be loaded) is not caught.
    SaveOutcome save(SaveKind kind, const std::string& path, const std::string& language,
                     const std::function<std::optional<std::string>()>& document);

private:
    PageTransform m_transform;
    DebugPrinter m_printer;
    std::string m_imagesList;
};

// The whole command after its menu entry was chosen: the loop, then loadTransform (which
// loads the transform library also when the user cancelled, and may throw), then, unless
// cancelled, the document, the archive and the closing box.
void runSaveCommand(SaveKind kind, SaveDialogs& dialogs,
                    const std::function<PageTransform()>& loadTransform,
                    const std::function<std::optional<std::string>()>& document,
                    const std::string& language, DebugPrinter printer,
                    const MessageFormatter& format, const std::string& imagesList = "./images.lst");

} // namespace ZorbixGui
