// Small rules of the window commands, without widgets: the passes field, the
// queueing bar, the status menu's entries, the archive-name loop, the locale
// element and the saved results document.
#pragma once

#include "gui/xml/StatusResults.h"

#include "gui/utils/DebugPrint.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ZorbixGui
{

// A whole number from 1 to 20 in plain decimal: no sign, no leading zero, no blank.
bool isValidPassesText(const std::string& text);

// The queueing bar: current x 100 / total cut toward zero; 0 for no total.
int queueProgressPercent(int current, int total);

// The status table's pop-up entries for a request.
struct StatusMenuRules
{
    bool abortEnabled;
    bool secondIsResume; // "_RESUME" when suspended, else "_SUSPEND"
    bool secondEnabled;
};
StatusMenuRules statusMenuRules(const std::string& isComplete, const std::string& diagnosticStatus,
                                const std::string& runPasses, const std::string& capabilities);

// One answer of the save dialog and what follows from it.
enum class ArchiveChoice
{
    Use,         // write the archive at the path
    NotZip,      // "savefile.zipfileext.message1", ask again
    PatternName, // "savefile.zipfileext.message2", ask again
    Cancelled,   // stop without a message
    AskOverwrite // "savefile.zipfileext.message3": OK uses the path, Cancel asks again
};
ArchiveChoice checkArchiveChoice(const std::optional<std::string>& path, const std::string& name,
                                 bool pathExists);

// The page's entry name in the archive: the archive's base name with its
// last three characters replaced by "html" ("results.zip" -> "results.html").
std::string pageEntryName(const std::string& archivePath);

// The locale element inserted after the first 19 characters; throws
// std::invalid_argument unless the document begins with its first device or
// first result.
std::string insertLocaleElement(const std::string& document, const std::string& language);

// The saved fragment of a row: its fragment with the first reportMessage
// text replaced by what the row shows (escaped).
std::string savedResultXML(const ResultRowData& row, const std::string& shownText,
                           const ReportXmlLookup& reports);

// A row of the results tree with the text it shows in the result column.
struct SavedResultRow
{
    ResultRowData row; // children unused; see children below
    std::string shownText;
    std::vector<SavedResultRow> children;
};

// "<resultMap>" + one result element per top row + "</resultMap>"; throws
// std::invalid_argument for an empty tree.
std::string resultsDocument(const std::vector<SavedResultRow>& topRows,
                            const ReportXmlLookup& reports);

// The results tree's delete entry for the row's request: rule A asks about
// the last job group, rule B refuses the current one. A row whose column 0
// names no request (a pass or event row) gets a disabled entry.
enum class DeleteRule
{
    LastJobGroup,   // A: no test runs
    CurrentJobGroup // B: tests run
};
struct DeleteMenuItem
{
    bool enabled;
    DeleteRule rule;
};
// reportDone: the request's report collection's "done", none when the
// session holds no collection for the row's column 0 text.
DeleteMenuItem deleteMenuItem(bool testStillRunning, const std::optional<std::string>& reportDone,
                              bool hasReport);

// The icon of the message box of a pass or event row, by its "_res_".
enum class MessageIcon
{
    Error,
    Warning,
    Information
};
MessageIcon resultRowIcon(const std::string& res);

// The details dialog: 3/5 of a work area below 1024 pixels wide, else half;
// a quarter of its height.
int detailsDialogWidth(int workAreaWidth);
int detailsDialogHeight(int workAreaHeight);

// The detail dialogs' column widths from the dialog width: label share 50 %
// (status table) or 45 % (results tree).
struct DetailWidths
{
    int total;
    int label;
    int value;
};
DetailWidths statusDetailWidths(int dialogWidth, int margin);
DetailWidths resultsDetailWidths(int dialogWidth, int margin);

// The label and value rows of the device and test groups; the values are
// looked up in the details map under the catalogue text of each field key.
using DetailRows = std::vector<std::pair<std::string, std::string>>;
DetailRows deviceDetailRows(const std::map<std::string, std::string>& details,
                            const CatalogueLookup& catalogue);
DetailRows testDetailRows(const std::map<std::string, std::string>& details,
                          const CatalogueLookup& catalogue);

} // namespace ZorbixGui
