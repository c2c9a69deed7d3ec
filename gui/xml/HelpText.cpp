/*
 * Loads help XML files into packs of device and test help and lays a pack out as styled text runs;
 * small helpers pad text and place and track hover tips. The handler's initialize reads a list of
 * file names, parses each file and stores its pack under the file's base name. It must run before
 * getHelpPack can find anything. A pack found there is what layoutHelpText takes, and a file that
 * fails to parse is logged without stopping the others.
 */
#include "gui/xml/HelpText.h"

#include "gui/xml/XmlText.h"

#include <common/XmlParse.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace ZorbixGui
{

namespace
{
bool named(const xmlNode* n, const char* name)
{
    return n->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string textOf(const xmlNode* n)
{
    return trimBlanks(n->content ? reinterpret_cast<const char*>(n->content) : "");
}

bool isText(const xmlNode* n)
{
    return n->type == XML_TEXT_NODE;
}

// Walks the attributes by hand because both the name "type" and the value "hoe" match in upper or
// lower case, while libxml2's own attribute lookup is case-sensitive.
bool isHoe(const xmlNode* param)
{
    for (const xmlAttr* a = param->properties; a != nullptr; a = a->next)
    {
        if (strcasecmp(reinterpret_cast<const char*>(a->name), "type") != 0)
        {
            continue;
        }
        // The content is an allocated copy that must be released on each pass, whether it matched
        // or not.
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
        bool hoe = v != nullptr && strcasecmp(reinterpret_cast<const char*>(v), "hoe") == 0;
        xmlFree(v);
        if (hoe)
        {
            return true;
        }
    }
    return false;
}

// Each direct text node becomes its own entry, so a Param holding "ab", a child element and "cd"
// gives two entries and drops the child's text.
void addParam(const xmlNode* param, std::vector<std::string>& list)
{
    if (isHoe(param))
    {
        return;
    }
    for (const xmlNode* t = param->children; t != nullptr; t = t->next)
    {
        if (isText(t))
        {
            list.push_back(textOf(t));
        }
    }
}

void params(const xmlNode* e, std::vector<std::string>& list)
{
    for (const xmlNode* c = e->children; c != nullptr; c = c->next)
    {
        if (named(c, "Param"))
        {
            addParam(c, list);
        }
    }
}

// The element's text nodes: the last one is the value; answers the count.
int texts(const xmlNode* e, std::string& value)
{
    int count = 0;
    for (const xmlNode* c = e->children; c != nullptr; c = c->next)
    {
        if (isText(c))
        {
            value = textOf(c);
            ++count;
        }
    }
    return count;
}

void notes(const xmlNode* e, std::vector<std::string>& list)
{
    for (const xmlNode* c = e->children; c != nullptr; c = c->next)
    {
        if (isText(c))
        {
            list.push_back(textOf(c));
        }
    }
}

// Fills an entry in place and uses key just for error messages. When it throws, the entry stays
// half filled, but the exception also ends the parser's constructor, so the pack is not stored.
void readTest(const xmlNode* test, TestHelp& help, const std::string& key)
{
    int counted = 0;
    for (const xmlNode* c = test->children; c != nullptr; c = c->next)
    {
        if (named(c, "TestName"))
        {
            for (const xmlNode* t = c->children; t != nullptr; t = t->next)
            {
                if (named(t, "Param"))
                {
                    throw HelpFileError(key + " : Param element inside TestName in help file");
                }
                if (isText(t))
                {
                    help.TestName = textOf(t);
                    ++counted;
                }
            }
        }
        else if (named(c, "TestDescription"))
        {
            // Text counts as the description just up to the first Param. Without this flag, text
            // between or after the Params, even a line break, could overwrite it.
            bool inParams = false;
            for (const xmlNode* t = c->children; t != nullptr; t = t->next)
            {
                if (named(t, "Param"))
                {
                    inParams = true;
                    addParam(t, help.TestDescriptionParam);
                }
                else if (!inParams && isText(t))
                {
                    help.TestDescription = textOf(t);
                    ++counted;
                }
            }
        }
        else if (named(c, "TestMode"))
        {
            params(c, help.TestMode);
        }
        else if (named(c, "TestCapabilities"))
        {
            params(c, help.TestCapabilities);
        }
        else if (named(c, "Limitation"))
        {
            params(c, help.Limitation);
        }
        else if (named(c, "Note"))
        {
            notes(c, help.TestNote);
        }
    }
    if (counted < 2)
    {
        throw HelpFileError(key +
                            " : Either test name or test description is not present in help file");
    }
}

// Reads one group from its direct children. List elements append, so a repeated Assumptions
// element extends the list, whereas a repeated DeviceName replaces the earlier text.
void readGroup(const xmlNode* group, HelpGroup& help, const std::string& key)
{
    int counted = 0;
    DeviceHelp& d = help.m_deviceHelp;
    for (const xmlNode* c = group->children; c != nullptr; c = c->next)
    {
        if (named(c, "DeviceName"))
        {
            counted += texts(c, d.DeviceName);
        }
        else if (named(c, "DeviceDescription"))
        {
            counted += texts(c, d.DeviceDescription);
        }
        else if (named(c, "Assumptions"))
        {
            params(c, d.Assumptions);
        }
        else if (named(c, "Dependencies"))
        {
            params(c, d.Dependencies);
        }
        else if (named(c, "Prerequisites"))
        {
            params(c, d.Prerequisites);
        }
        else if (named(c, "DeviceNote"))
        {
            notes(c, d.DeviceNote);
        }
        else if (named(c, "Section"))
        {
            for (const xmlNode* t = c->children; t != nullptr; t = t->next)
            {
                if (named(t, "Test"))
                {
                    readTest(t, help.createEmptyTestHelp(), key);
                }
            }
        }
    }
    // The count adds up the text nodes of both elements; one each gives the required 2.
    if (counted < 2)
    {
        throw HelpFileError(
            key + " : Either device name or device description is not present in help file");
    }
}

// Collects in document order: a group comes before the groups nested inside it, and these are
// collected too.
void findGroups(const xmlNode* n, std::vector<const xmlNode*>& out)
{
    for (; n != nullptr; n = n->next)
    {
        if (named(n, "DeviceTestPairs"))
        {
            out.push_back(n);
        }
        findGroups(n->children, out);
    }
}

// Lets unique_ptr free the document on each way out of the constructor, including a throw from
// readGroup. The collected node pointers belong to the document and must not outlive it.
struct DocDeleter
{
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string catalogue(const CatalogueLookup& lookup, const std::string& key)
{
    return lookup ? lookup(key) : key;
}
} // namespace

// A group with the same key and the same numbered flag is replaced, and the new one goes to the
// end. Key "0" can thus exist once as a name and once as a number. Groups sit behind unique_ptr,
// so references to the others stay valid when the container grows.
HelpGroup& HelpText::createGroup(const std::string& key, bool numbered)
{
    m_helpContainer.erase(std::remove_if(m_helpContainer.begin(), m_helpContainer.end(),
                                         [&](const std::unique_ptr<HelpGroup>& g)
                                         { return g->_key == key && g->_numbered == numbered; }),
                          m_helpContainer.end());
    m_helpContainer.push_back(std::make_unique<HelpGroup>(key, numbered));
    return *m_helpContainer.back();
}

// The pointers are borrowed: they end with the pack or when createGroup replaces their group.
std::vector<const HelpGroup*> HelpText::getAllHelpGroup() const
{
    std::vector<const HelpGroup*> out;
    for (const auto& g : m_helpContainer)
    {
        out.push_back(g.get());
    }
    return out;
}

HelpXmlDomParser::HelpXmlDomParser(const std::string& file)
{
    // The directory is cut off first so that a dot in it does not count. "/help/cpu.v2.xml" gives
    // the name "cpu.v2.xml" and the base name "cpu.v2".
    size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos)
    {
        throw HelpFileError("The help file name " + name + " has no \".\"");
    }
    m_baseName = name.substr(0, dot);
    initXmlLibrary();
    // Clears the library's last error, so that the message read below cannot stem from an earlier
    // file.
    xmlResetLastError();
    std::unique_ptr<xmlDoc, DocDeleter> doc(
        xmlReadFile(file.c_str(), "UTF-8", VornDiags::Common::XML_STRICT_READ_OPTIONS));
    if (!doc)
    {
        const xmlError* e = xmlGetLastError();
        std::string message = e != nullptr && e->message != nullptr ? e->message : "cannot be read";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        {
            message.pop_back();
        }
        throw HelpFileError(message);
    }
    m_helpText = std::make_shared<HelpText>(m_baseName);
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    std::vector<const xmlNode*> groups;
    findGroups(root, groups);
    // With no DeviceTestPairs element at any depth, the root itself is read as the single default
    // group.
    if (groups.empty())
    {
        readGroup(root, m_helpText->createDefaultHelpGroup(), m_baseName);
        return;
    }
    int counter = 0;
    for (const xmlNode* g : groups)
    {
        // While isKeyDocOrder answers true, the key attribute is not looked up and the group takes
        // the next number. The counter moves just for numbered groups: after one keyed group, the
        // first group without a key gets 0, not 1.
        xmlChar* key =
            m_helpText->isKeyDocOrder()
                ? nullptr
                : xmlGetNoNsProp(const_cast<xmlNode*>(g), reinterpret_cast<const xmlChar*>("key"));
        if (key != nullptr)
        {
            // Copied and freed before readGroup, which may throw and would leak the attribute
            // text.
            std::string k = reinterpret_cast<const char*>(key);
            xmlFree(key);
            readGroup(g, m_helpText->createHelpGroup(k), m_baseName);
        }
        else
        {
            m_helpText->setKeyType(true);
            readGroup(g, m_helpText->createNumberedHelpGroup(counter++), m_baseName);
        }
    }
}

HelpTextHandler::HelpTextHandler(std::string helpDirectory, std::string listFile,
                                 DebugPrinter printer)
    : m_filePath(std::move(helpDirectory)), m_listFile(std::move(listFile)),
      m_printer(std::move(printer))
{
}

// Ignores its argument. A list that cannot be opened is logged and yields no paths, leaving the
// store as it was. The store is not emptied first, and of two files with the same base name the
// later one wins. An empty list line gives a path ending in "/", which fails the parser's check
// for a dot.
void HelpTextHandler::initialize(bool)
{
    std::vector<std::string> paths;
    std::ifstream list(m_listFile);
    if (!list)
    {
        debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                   "IOException while reading help.lst " + m_listFile + " (" +
                       std::strerror(errno) + ")");
    }
    std::string line;
    while (std::getline(list, line))
    {
        paths.push_back(m_filePath + "/" + line);
    }
    for (const std::string& path : paths)
    {
        try
        {
            HelpXmlDomParser parser(path);
            m_helpTextStore[parser.getBaseName()] = parser.getHelpText();
        }
        catch (const std::exception& e)
        {
            debugPrint(m_printer, DebugLevel::DIAG_ERROR,
                       "Help xml error : File - " + path + " Error - " + e.what());
        }
    }
}

// Null for an unknown key. The caller shares ownership, so its pack survives a later replacement
// in the store.
std::shared_ptr<const HelpText> HelpTextHandler::getHelpPack(const std::string& key) const
{
    auto it = m_helpTextStore.find(key);
    return it == m_helpTextStore.end() ? nullptr : it->second;
}

// Builds the text in reading order. Neighbouring pieces of the same style merge into one run, so
// the end of one bullet and the indent of the next form a single plain run, and callers cannot
// expect one run per line.
std::vector<HelpRun> layoutHelpText(const HelpText* pack, const std::string& key,
                                    const CatalogueLookup& lookup)
{
    using S = HelpRun::Style;
    std::vector<HelpRun> runs;
    auto add = [&](const std::string& text, S style)
    {
        if (!runs.empty() && runs.back().style == style)
        {
            runs.back().text += text;
        }
        else
        {
            runs.push_back(HelpRun{text, style});
        }
    };
    // The null test must precede the call on pack; the chain stops at the first true condition.
    if (key == "NOHELP_KEY" || key.empty() || pack == nullptr || pack->getAllHelpGroup().empty())
    {
        add(" " + catalogue(lookup, "diaginfo.help.nohelp"), S::Plain);
        return runs;
    }
    auto bullets =
        [&](const std::vector<std::string>& list, const std::string& one, const std::string& many)
    {
        if (list.empty())
        {
            return;
        }
        add(" \n", S::Plain);
        // An empty plural key means the heading has one form, used for lists of any length.
        add(catalogue(lookup, list.size() == 1 || many.empty() ? one : many) + "\n", S::Heading);
        for (const std::string& entry : list)
        {
            add("    ", S::Plain);
            add("-", S::Dash);
            add(" " + entry + "\n", S::Plain);
        }
    };
    auto joined = [&](const std::vector<std::string>& list, const std::string& heading)
    {
        if (list.empty())
        {
            return;
        }
        add(" \n", S::Plain);
        add(catalogue(lookup, heading) + " ", S::Heading);
        std::string text;
        for (size_t i = 0; i < list.size(); ++i)
        {
            // The entries "a" and "b" become "a, b", followed by a blank and the line end.
            text += (i ? ", " : "") + list[i];
        }
        add(text + " \n", S::Plain);
    };
    bool first = true;
    for (const HelpGroup* g : pack->getAllHelpGroup())
    {
        const DeviceHelp& d = g->m_deviceHelp;
        if (!first)
        {
            add("\n", S::Plain);
            add("     \n", S::Separator);
            add("\n", S::Plain);
        }
        // Cleared before the early continue below, so a group without tests still gets a separator
        // after it when another group follows.
        first = false;
        add(d.DeviceName + "\n", S::DeviceName);
        add(d.DeviceDescription + "\n", S::Plain);
        bullets(d.Assumptions, "diaginfo.help.assumptions", "");
        bullets(d.Dependencies, "diaginfo.help.dependencies", "");
        bullets(d.Prerequisites, "diaginfo.help.prerequisites", "");
        bullets(d.DeviceNote, "diaginfo.help.devnote", "diaginfo.help.devnotes");
        if (g->m_testHelpList.empty())
        {
            continue;
        }
        add(" \n", S::Plain);
        add(catalogue(lookup, g->m_testHelpList.size() == 1 ? "diaginfo.help.supportedtest"
                                                            : "diaginfo.help.supportedtests") +
                "\n",
            S::TestsHeading);
        // Numbering starts again at 1 in each group.
        int number = 1;
        for (const TestHelp& t : g->m_testHelpList)
        {
            if (number > 1)
            {
                add(" \n", S::Plain);
            }
            add(std::to_string(number++) + ". " + t.TestName + "\n", S::TestName);
            add(t.TestDescription + "\n", S::Plain);
            for (const std::string& p : t.TestDescriptionParam)
            {
                add("    - " + p + "\n", S::Plain);
            }
            joined(t.TestMode, "diaginfo.help.testmode");
            joined(t.TestCapabilities, "diaginfo.help.testcapabilities");
            bullets(t.Limitation, "diaginfo.help.testlimitation", "diaginfo.help.testlimitations");
            bullets(t.TestNote, "diaginfo.help.testnote", "diaginfo.help.testnotes");
        }
    }
    return runs;
}

// Width counts UTF-8 characters, not bytes: continuation bytes, whose top bits are 10, are
// skipped. "né" has three bytes but two characters, so width 4 adds two blanks. Longer text is
// returned whole, not cut.
std::string padWithSpaceChar(const std::string& text, int width)
{
    int characters = 0;
    for (unsigned char c : text)
    {
        if ((c & 0xc0) != 0x80)
        {
            ++characters;
        }
    }
    if (characters >= width)
    {
        return text;
    }
    return text + std::string(static_cast<size_t>(width - characters), ' ');
}

// Puts the tip 16 pixels below the pointer and pulls it back inside the screen. With pointer x
// 900, tip width 200 and screen width 1024, x becomes 824. The outer max with 0 wins for a tip
// larger than the screen, keeping its top left corner visible.
TipPlacement placeTip(int pointerX, int pointerY, int tipWidth, int tipHeight, int screenWidth,
                      int screenHeight)
{
    int x = std::max(0, std::min(pointerX, screenWidth - tipWidth));
    int y = std::max(0, std::min(pointerY + 16, screenHeight - tipHeight));
    return TipPlacement{x, y};
}

// Remembers the last row, so moves within a row answer Keep. Leaving the rows resets it, and
// coming back to the same row shows the tip again. A row without text is remembered as well: the
// first move on it hides the tip, further ones change nothing and m_firstTime stays set for the
// first real tip.
HoverTipTracker::Action HoverTipTracker::hover(int row, const std::string& tipText)
{
    if (row == NO_TIP_ROW)
    {
        m_tipRow = NO_TIP_ROW;
        return Action::Hide;
    }
    if (row == m_tipRow)
    {
        return Action::Keep;
    }
    m_tipRow = row;
    if (tipText.empty())
    {
        return Action::HideOnly;
    }
    if (m_firstTime)
    {
        m_firstTime = false;
        return Action::ShowTwice;
    }
    return Action::Show;
}

} // namespace ZorbixGui
