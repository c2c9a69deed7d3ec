// Help packs: the help files of the diagnostic packages read into memory,
// and the styled runs of text the help tab shows for a pack.
#pragma once

#include "gui/utils/DebugPrint.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZorbixGui
{

// An invalid help file; the text names the pack and what is missing.
class HelpFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct DeviceHelp
{
    std::string DeviceName;
    std::string DeviceDescription;
    std::vector<std::string> Prerequisites;
    std::vector<std::string> DeviceNote;
    std::vector<std::string> Dependencies;
    std::vector<std::string> Assumptions;
};

struct TestHelp
{
    std::string TestName;
    std::string TestDescription;
    std::vector<std::string> TestDescriptionParam;
    std::vector<std::string> TestMode;
    std::vector<std::string> TestCapabilities;
    std::vector<std::string> Limitation;
    std::vector<std::string> TestNote;
};

class HelpGroup
{
public:
    HelpGroup(std::string key, bool numbered) : _key(std::move(key)), _numbered(numbered) {}
    virtual ~HelpGroup() = default;
    TestHelp& createEmptyTestHelp()
    {
        m_testHelpList.emplace_back();
        return m_testHelpList.back();
    }

    std::string _key;
    // Numbered in document order (no "key" attribute): such a key never
    // equals an explicit one.
    bool _numbered;
    DeviceHelp m_deviceHelp;
    std::vector<TestHelp> m_testHelpList;
};

class HelpText
{
public:
    static constexpr const char* DEFAULTGRP = "_default_";

    explicit HelpText(std::string baseName) : m_baseName(std::move(baseName)) {}
    virtual ~HelpText() = default;

    HelpGroup& createDefaultHelpGroup() { return createGroup(DEFAULTGRP, false); }
    HelpGroup& createHelpGroup(const std::string& key) { return createGroup(key, false); }
    HelpGroup& createNumberedHelpGroup(int number)
    {
        return createGroup(std::to_string(number), true);
    }
    // The groups in document order; a replaced group takes the later place.
    std::vector<const HelpGroup*> getAllHelpGroup() const;
    void setKeyType(bool docOrder) { m_keyIsDocOrder = docOrder; }
    bool isKeyDocOrder() const { return m_keyIsDocOrder; }
    const std::string& getBaseName() const { return m_baseName; }

private:
    HelpGroup& createGroup(const std::string& key, bool numbered);

    std::string m_baseName;
    std::vector<std::unique_ptr<HelpGroup>> m_helpContainer;
    bool m_keyIsDocOrder = false;
};

// Parses one help file (network off, no entities); throws HelpFileError.
class HelpXmlDomParser
{
public:
    explicit HelpXmlDomParser(const std::string& file);
    virtual ~HelpXmlDomParser() = default;
    const std::string& getBaseName() const { return m_baseName; }
    std::shared_ptr<HelpText> getHelpText() const { return m_helpText; }

private:
    std::string m_baseName;
    std::shared_ptr<HelpText> m_helpText;
};

class HelpTextHandler
{
public:
    // listFile is "./help.lst"; helpDirectory "./help/" + language.
    HelpTextHandler(std::string helpDirectory, std::string listFile = "./help.lst",
                    DebugPrinter printer = nullptr);
    virtual ~HelpTextHandler() = default;

    void initialize(bool flag);
    std::shared_ptr<const HelpText> getHelpPack(const std::string& key) const;

private:
    std::string m_filePath;
    std::string m_listFile;
    DebugPrinter m_printer;
    std::map<std::string, std::shared_ptr<const HelpText>> m_helpTextStore;
};

// One styled run of the help tab's text.
struct HelpRun
{
    enum class Style
    {
        Plain,
        DeviceName,   // bold dark magenta
        TestsHeading, // bold dark magenta
        Heading,      // bold black
        Dash,         // bold black
        Separator,    // dark grey background over the whole line
        TestName      // bold blue
    };
    std::string text;
    Style style;
    bool operator==(const HelpRun& o) const { return text == o.text && style == o.style; }
};

// The text of a pack as the help tab shows it; " " + the no-help text for
// "NOHELP_KEY", a missing pack or a pack without groups.
std::vector<HelpRun> layoutHelpText(const HelpText* pack, const std::string& key,
                                    const CatalogueLookup& catalogue);

// The text followed by spaces up to width characters (UTF-8 characters);
// longer texts come back unchanged.
std::string padWithSpaceChar(const std::string& text, int width);

// Where the hover tip goes: at the pointer, 16 pixels lower, kept on the
// screen and never at a negative coordinate, for a tip already sized.
struct TipPlacement
{
    int x;
    int y;
};
TipPlacement placeTip(int pointerX, int pointerY, int tipWidth, int tipHeight, int screenWidth,
                      int screenHeight);

// The hover tip's decisions for the row under the pointer (row ids of the
// selection tree, NO_TIP_ROW for none).
constexpr int NO_TIP_ROW = -1;
class HoverTipTracker
{
public:
    enum class Action
    {
        Hide,     // hide the tip window
        Keep,     // the same row: leave the tip as it is
        HideOnly, // a new row without tip text: hide, show nothing
        Show,     // size, place and show the tip once
        ShowTwice // the first tip: place and show, then size, place and show again
    };
    // The pointer rests on row (with its "TIP_TEXT", empty for none).
    Action hover(int row, const std::string& tipText);
    // The pointer left the control, or a button was pressed on it.
    void leave() { m_tipRow = NO_TIP_ROW; }
    int tipRow() const { return m_tipRow; }

private:
    int m_tipRow = NO_TIP_ROW;
    bool m_firstTime = true;
};

} // namespace ZorbixGui
