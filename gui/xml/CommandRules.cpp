/*
 * Holds decisions of the graphical program as plain functions: which menu items are enabled,
 * whether an archive path is acceptable, how wide dialogs and columns are, and how saved results
 * are put together as XML. They work on the values passed in and on lookups given by the caller,
 * and keep no state between calls. For saving, resultsDocument() builds the text from rows through
 * savedResultXML(), and its opening tags are ones insertLocaleElement() accepts for adding the
 * language.
 */
#include "gui/xml/CommandRules.h"

#include "gui/xml/XMLStrings.h"
#include "gui/xml/XmlText.h"

#include <common/XmlText.h>

#include <cctype>

namespace ZorbixGui
{

// Accepts 1 to 20 without sign, blanks or leading zero: "20" passes, while "0", "05" and "21" do
// not. The length and digit checks come first, so std::stoi cannot throw here.
bool isValidPassesText(const std::string& text)
{
    if (text.empty() || text.size() > 2 || text[0] == '0')
    {
        return false;
    }
    for (char c : text)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
    }
    int n = std::stoi(text);
    return n >= 1 && n <= 20;
}

int queueProgressPercent(int current, int total)
{
    if (total <= 0)
    {
        return 0;
    }
    // The product is formed as a double, so a large current cannot overflow an int. The fraction
    // is dropped: 2 of 3 gives 66.
    return static_cast<int>(static_cast<double>(current) * 100.0 / static_cast<double>(total));
}

StatusMenuRules statusMenuRules(const std::string& isComplete, const std::string& diagnosticStatus,
                                const std::string& runPasses, const std::string& capabilities)
{
    int passes = 0;
    try
    {
        passes = parseDecimal("runPasses", runPasses);
    }
    catch (const StatusValueError&)
    {
        passes = 0; // not a number: no more than one pass
    }
    const bool complete = isComplete == "true";
    const bool suspended = diagnosticStatus == "suspended";
    const bool executing = diagnosticStatus == "executing";
    StatusMenuRules rules;
    // More than one pass allows an abort even without the "abort" capability. With isComplete
    // "false", 3 passes and no capabilities abort is enabled; with 1 pass it is not.
    rules.abortEnabled =
        !complete && (capabilities.find("abort") != std::string::npos || passes > 1);
    // The second item changes its meaning: it resumes a suspended test whatever the capabilities
    // say, and otherwise suspends, which needs both an executing test and the "suspend"
    // capability.
    rules.secondIsResume = suspended;
    rules.secondEnabled =
        suspended || (executing && capabilities.find("suspend") != std::string::npos);
    return rules;
}

// The ending is checked before pathExists counts, so a path that is not a zip is refused without
// asking about overwriting. Case does not matter: "Out.ZIP" passes.
ArchiveChoice checkArchiveChoice(const std::optional<std::string>& path, const std::string& name,
                                 bool pathExists)
{
    if (path)
    {
        std::string lower = *path;
        for (char& c : lower)
        {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".zip") != 0)
        {
            return ArchiveChoice::NotZip;
        }
    }
    else
    {
        // With no path, the typed name separates a pattern left in the field, such as "*.ZIP",
        // from a cancelled choice.
        std::string trimmed = trimBlanks(name);
        for (char& c : trimmed)
        {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return trimmed == "*.zip" ? ArchiveChoice::PatternName : ArchiveChoice::Cancelled;
    }
    return pathExists ? ArchiveChoice::AskOverwrite : ArchiveChoice::Use;
}

// Removes the last three characters and keeps the dot, so "dir/results.zip" gives "results.html".
// It does not look at what it removes, which suits paths that checkArchiveChoice() has accepted. A
// base shorter than three characters just gets "html" added.
std::string pageEntryName(const std::string& archivePath)
{
    size_t slash = archivePath.rfind('/');
    std::string base = slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
    if (base.size() < 3)
    {
        return base + "html";
    }
    return base.substr(0, base.size() - 3) + "html";
}

std::string insertLocaleElement(const std::string& document, const std::string& language)
{
    // The element must become the first child of the first device or result.
    const std::string head = document.substr(0, 19);
    // Both accepted openings are exactly 19 characters long, so the same number serves as the test
    // length and the insertion point. A new opening of another length would need its own position.
    if (document.size() <= 19 || (head != "<deviceMap><device>" && head != "<resultMap><result>"))
    {
        throw std::invalid_argument("the document holds no device or result to save: \"" +
                                    document.substr(0, 40) + "\"");
    }
    return document.substr(0, 19) +
           XMLStrings::toXML("locale", VornDiags::Common::encodeXmlText(language)) +
           document.substr(19);
}

std::string savedResultXML(const ResultRowData& row, const std::string& shownText,
                           const ReportXmlLookup& reports)
{
    std::string text = getResultXML(row, reports);
    const std::string open = "<reportMessage>";
    const std::string close = "</reportMessage>";
    // Swaps only the content of the first reportMessage for the text shown to the user, encoded so
    // that it cannot break the markup. If either tag is absent, the row's XML is returned
    // unchanged.
    size_t begin = text.find(open);
    size_t end = begin == std::string::npos ? begin : text.find(close, begin + open.size());
    if (begin != std::string::npos && end != std::string::npos)
    {
        begin += open.size();
        text.replace(begin, end - begin, VornDiags::Common::encodeXmlText(shownText));
    }
    return text;
}

std::string resultsDocument(const std::vector<SavedResultRow>& topRows,
                            const ReportXmlLookup& reports)
{
    if (topRows.empty())
    {
        throw std::invalid_argument("the results tree is empty");
    }
    std::string text = "<resultMap>";
    for (const SavedResultRow& top : topRows)
    {
        text += "<result>" + savedResultXML(top.row, top.shownText, reports);
        for (const SavedResultRow& child : top.children)
        {
            text += "<pass>";
            // An ID value marks a child as a pass row with its own events below it. Without one,
            // the children are themselves events: two such children give one pass element holding
            // two events, and the break below keeps them from being written again.
            bool isPassRow = child.row.values.count(XMLStrings::ID) != 0;
            if (isPassRow)
            {
                text += savedResultXML(child.row, child.shownText, reports);
            }
            for (const SavedResultRow& e : isPassRow ? child.children : top.children)
            {
                text += "<event>" + savedResultXML(e.row, e.shownText, reports) + "</event>";
            }
            text += "</pass>";
            if (!isPassRow)
            {
                break;
            }
        }
        text += "</result>";
    }
    return text + "</resultMap>";
}

DeleteMenuItem deleteMenuItem(bool testStillRunning, const std::optional<std::string>& reportDone,
                              bool hasReport)
{
    // Requires a report whose done value is exactly "true"; an absent value counts as not done.
    // Both returns carry this same flag, and the running state only selects the job group rule.
    const bool done = hasReport && reportDone && *reportDone == "true";
    if (!testStillRunning)
    {
        return DeleteMenuItem{hasReport && done, DeleteRule::LastJobGroup};
    }
    return DeleteMenuItem{done, DeleteRule::CurrentJobGroup};
}

MessageIcon resultRowIcon(const std::string& res)
{
    if (res == "failed" || res == "error")
    {
        return MessageIcon::Error;
    }
    if (res == "warning")
    {
        return MessageIcon::Warning;
    }
    // Any other text, including an empty one or different capitals, falls through to the
    // information icon.
    return MessageIcon::Information;
}

int detailsDialogWidth(int workAreaWidth)
{
    // Narrow screens give a larger share: 800 yields 480, while 1024 yields 512. Multiplying
    // before dividing keeps the integer result from losing the fraction early.
    return workAreaWidth < 1024 ? 3 * workAreaWidth / 5 : workAreaWidth / 2;
}

int detailsDialogHeight(int workAreaHeight)
{
    return workAreaHeight / 4;
}

DetailWidths statusDetailWidths(int dialogWidth, int margin)
{
    int total = dialogWidth - margin;
    // The label takes half of the full dialog width, not of the total, so the margin comes off the
    // other column: 600 with margin 20 gives 580, 300 and 280.
    int label = dialogWidth * 50 / 100;
    return DetailWidths{total, label, total - label};
}

DetailWidths resultsDetailWidths(int dialogWidth, int margin)
{
    int total = dialogWidth - margin;
    // Same scheme with a narrower label: 600 with margin 20 gives 580, 270 and 310.
    int label = dialogWidth * 45 / 100;
    return DetailWidths{total, label, total - label};
}

namespace
{
// Rows follow the order of keys, not of the map. A key without a value still gets a row with empty
// text, except the optional key, whose row is left out.
DetailRows detailRows(const std::map<std::string, std::string>& details,
                      const CatalogueLookup& catalogue, const std::vector<const char*>& keys,
                      const char* optionalKey)
{
    DetailRows rows;
    for (const char* key : keys)
    {
        // The details are looked up by the catalogue's label, not by the key, so the map must have
        // been filled with the same labels. Without a catalogue the key itself is the label.
        const std::string label = catalogue ? catalogue(key) : key;
        auto it = details.find(label);
        // Compares the characters rather than the pointers; a null optionalKey becomes "", which
        // matches none of the keys passed below.
        if (key == std::string(optionalKey ? optionalKey : "") && it == details.end())
        {
            continue;
        }
        rows.emplace_back(label, it == details.end() ? std::string() : it->second);
    }
    return rows;
}
} // namespace

DetailRows deviceDetailRows(const std::map<std::string, std::string>& details,
                            const CatalogueLookup& catalogue)
{
    return detailRows(details, catalogue,
                      {"xmlstring.device.deviceName", "xmlstring.device.deviceDescription",
                       "xmlstring.device.deviceLocation",
                       "xmlstring.device.deviceAdditionalInformation"},
                      "xmlstring.device.deviceAdditionalInformation");
}

DetailRows testDetailRows(const std::map<std::string, std::string>& details,
                          const CatalogueLookup& catalogue)
{
    return detailRows(details, catalogue,
                      {"xmlstring.test.testName", "xmlstring.test.testDescription"}, nullptr);
}

} // namespace ZorbixGui
