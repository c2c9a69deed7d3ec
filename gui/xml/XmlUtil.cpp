/*
 * Repairs, sorts and nests device fragments by searching the document text for fixed tags, without
 * an XML parser. The methods share findElements, which cuts the text into spans, and XmlDevNode,
 * which supplies the device order and the test for duplicates. Repairs and dropped duplicates are
 * added to the caller's issues text, while nesting problems go to the debug printer. Since an
 * opening tag is paired with the first closing tag after it, the methods expect flat device
 * elements, so repairing and sorting have to come before nesting. A name or location without its
 * closing tag ends the work with XmlFragmentError.
 */
#include "gui/xml/XmlUtil.h"

#include "gui/xml/XmlDevNode.h"
#include "gui/xml/XmlText.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZorbixGui
{

namespace
{
// The tags are matched literally, so an opening tag with attributes is not found. The closing
// bracket is part of the text, which keeps a search for a device from stopping at deviceName.
const std::string DEVICE_OPEN = "<device>";
const std::string DEVICE_CLOSE = "</device>";
const std::string TEST_OPEN = "<test>";
const std::string TEST_CLOSE = "</test>";
const std::string NAME_OPEN = "<deviceName>";
const std::string NAME_CLOSE = "</deviceName>";
const std::string LOCATION_OPEN = "<deviceLocation>";
const std::string LOCATION_CLOSE = "</deviceLocation>";
const std::string STATUS_OPEN = "<deviceStatus>";
const std::string TREE_OPEN = "<tree>";
const std::string TREE_CLOSE = "</tree>";
const std::string NEWLINE = "\n";
const std::string EMPTY_TREE = std::string(XmlUtil::DOCUMENT_HEAD) + XmlUtil::DOCUMENT_TAIL;

// Offsets into the searched document; they hold as long as that string is not changed.
struct Span
{
    size_t begin;
    size_t end; // one past the closing tag
};

// Elements from an opening tag to the first closing tag after it, in turn.
std::vector<Span> findElements(const std::string& xml, const std::string& open,
                               const std::string& close, size_t from = 0,
                               size_t limit = std::string::npos)
{
    std::vector<Span> spans;
    size_t pos = from;
    while (true)
    {
        size_t begin = xml.find(open, pos);
        // An element counts if it opens before the limit and its closing tag also ends by it; one
        // that crosses the limit ends the search.
        if (begin == std::string::npos || begin >= limit)
        {
            break;
        }
        size_t closeAt = xml.find(close, begin + 1);
        if (closeAt == std::string::npos || closeAt + close.size() > limit)
        {
            break;
        }
        spans.push_back({begin, closeAt + close.size()});
        pos = closeAt + 1;
    }
    return spans;
}

std::string tagName(const std::string& tag)
{
    return tag.substr(1, tag.size() - 2);
}

// Builds a node from a fragment; an absent name or location reads as empty.
XmlDevNode makeNode(std::string fragment)
{
    // The name and location are copied out before the fragment is moved into the node. The flag is
    // ignored, as an absent element already gives an empty string.
    bool found = false;
    std::string name = XmlUtil::elementValue(fragment, "deviceName", found);
    std::string location = XmlUtil::elementValue(fragment, "deviceLocation", found);
    return XmlDevNode(std::move(location), std::move(fragment), std::move(name));
}

// Adds the node to the set, or reports it as a duplicate.
void addUnique(std::set<XmlDevNode>& set, XmlDevNode node, std::string& issues)
{
    // The set compares by device order, so the node met first stays and the later one is dropped
    // with its full XML in the report.
    if (set.count(node) != 0)
    {
        issues += ">>> " + node.toString() + NEWLINE;
        return;
    }
    set.insert(std::move(node));
}

// Gives the devices between from and limit as one string in device order, without duplicates. It
// sorts indexes rather than fragments, then copies each kept span from the document; text between
// the devices is not carried over.
std::string sortedFragments(const std::string& xml, size_t from, size_t limit, std::string& issues)
{
    // Sort keys without the fragments, which stay in the document until written.
    struct Entry
    {
        XmlDevNode node;
        Span span;
    };
    std::vector<Entry> entries;
    for (const Span& s : findElements(xml, DEVICE_OPEN, DEVICE_CLOSE, from, limit))
    {
        const std::string fragment = xml.substr(s.begin, s.end - s.begin);
        bool found = false;
        std::string name = XmlUtil::elementValue(fragment, "deviceName", found);
        std::string location = XmlUtil::elementValue(fragment, "deviceLocation", found);
        // The node gets an empty XML text, which is enough for sorting because compareTo does not
        // look at it.
        entries.push_back(
            Entry{XmlDevNode(std::move(location), std::string(), std::move(name)), s});
    }
    // Stable: of equal devices the first in the document stays.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b)
                     { return entries[a].node.compareTo(entries[b].node) < 0; });
    std::vector<bool> duplicate(entries.size(), false);
    for (size_t i = 1; i < order.size(); ++i)
    {
        // Sorting has put equal devices side by side, so a look at the neighbour is enough: of
        // three equal entries in a row the second and third are marked.
        if (entries[order[i]].node.equals(entries[order[i - 1]].node))
        {
            duplicate[order[i]] = true;
        }
    }
    // Duplicates are reported in document order, as they are met.
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (duplicate[i])
        {
            // The fragment is filled into a copy, so the message shows the XML that the sorting
            // node leaves out.
            XmlDevNode shown = entries[i].node;
            shown._deviceXml =
                xml.substr(entries[i].span.begin, entries[i].span.end - entries[i].span.begin);
            issues += ">>> " + shown.toString() + NEWLINE;
        }
    }
    // Sums the lengths of the kept fragments so that the output is allocated once.
    size_t total = 0;
    for (size_t i : order)
    {
        total += duplicate[i] ? 0 : entries[i].span.end - entries[i].span.begin;
    }
    std::string out;
    out.reserve(total);
    for (size_t i : order)
    {
        if (!duplicate[i])
        {
            out.append(xml, entries[i].span.begin, entries[i].span.end - entries[i].span.begin);
        }
    }
    return out;
}

// Counts the non-empty parts between exclamation marks: "A!B" and "A!!B" both give 2, while an
// empty text and "!" give 0.
int locationDepth(const std::string& location)
{
    int depth = 0;
    size_t start = 0;
    // The bound includes the size itself, which start reaches after a trailing separator; the part
    // there is empty and is not counted.
    while (start <= location.size())
    {
        size_t bang = location.find('!', start);
        size_t end = bang == std::string::npos ? location.size() : bang;
        if (end > start)
        {
            ++depth;
        }
        if (bang == std::string::npos)
        {
            break;
        }
        start = bang + 1;
    }
    return depth;
}

bool blank(std::string_view text)
{
    // Uses the same rule as trimBlanks, so a value found blank here is also one that preProcess
    // goes on to repair.
    for (char c : text)
    {
        if (static_cast<unsigned char>(c) > ' ')
        {
            return false;
        }
    }
    return true;
}

// Whether a fragment holds a name and a location that are not blank, read
// without copying it; a missing closing tag throws as elementValue does.
bool wellFormedDevice(std::string_view fragment)
{
    bool complete = true;
    // Both elements are looked at even when the first is absent or blank, so a missing closing tag
    // of the location still throws. The pairs hold pointers, which saves copying the tag strings.
    for (const auto& tags :
         {std::make_pair(&NAME_OPEN, &NAME_CLOSE), std::make_pair(&LOCATION_OPEN, &LOCATION_CLOSE)})
    {
        size_t begin = fragment.find(*tags.first);
        if (begin == std::string_view::npos)
        {
            complete = false;
            continue;
        }
        size_t valueAt = begin + tags.first->size();
        size_t end = fragment.find(*tags.second, valueAt);
        if (end == std::string_view::npos)
        {
            throw XmlFragmentError("Missing closing tag " + *tags.second + " in device fragment [" +
                                   std::string(fragment) + "]");
        }
        if (blank(fragment.substr(valueAt, end - valueAt)))
        {
            complete = false;
        }
    }
    return complete;
}

void logError(const DebugPrinter& printer, const std::string& message)
{
    debugPrint(printer, DebugLevel::DIAG_ERROR, message);
}
} // namespace

// Returns the text of the first element of that name, untrimmed. The flag tells an absent element
// from an empty one, since both give an empty string, and preProcess repairs the two cases
// differently.
std::string XmlUtil::elementValue(const std::string& fragment, const std::string& name, bool& found)
{
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    size_t begin = fragment.find(open);
    found = begin != std::string::npos;
    if (!found)
    {
        return std::string();
    }
    size_t valueAt = begin + open.size();
    size_t end = fragment.find(close, valueAt);
    if (end == std::string::npos)
    {
        throw XmlFragmentError("Missing closing tag " + close + " in device fragment [" + fragment +
                               "]");
    }
    return fragment.substr(valueAt, end - valueAt);
}

// Copies the document and repairs devices on the way. Complete devices are copied as they stand;
// others get a numbered name or location, and each repair is reported with the fragment before and
// after it.
std::string XmlUtil::preProcess(const std::string& xml, std::string& issues)
{
    size_t treeAt = xml.find(TREE_OPEN);
    if (treeAt == std::string::npos)
    {
        return EMPTY_TREE;
    }
    int unnamed = 0;
    int unlocated = 0;
    std::string result = DOCUMENT_HEAD;
    result.reserve(xml.size() + 256);
    // Marks the first byte of the input not yet written. DOCUMENT_HEAD takes the place of the text
    // up to and including the opening tree tag.
    size_t copied = treeAt + TREE_OPEN.size();
    for (const Span& s : findElements(xml, DEVICE_OPEN, DEVICE_CLOSE))
    {
        // Writes the text between two devices unchanged; the test keeps the unsigned subtraction
        // from wrapping round.
        if (s.begin >= copied)
        {
            result.append(xml, copied, s.begin - copied);
        }
        if (wellFormedDevice(std::string_view(xml).substr(s.begin, s.end - s.begin)))
        {
            result.append(xml, s.begin, s.end - s.begin);
            copied = s.end;
            continue;
        }
        const std::string original = xml.substr(s.begin, s.end - s.begin);
        std::string fragment = original;
        // Holds the fragment by reference, so it has to be called after the change. A second
        // repair of the same device still shows the document's own text as the original.
        auto noteRepair = [&](const std::string& what)
        {
            issues += what + NEWLINE;
            issues += "ORIGINAL FRAGMENT : " + original + NEWLINE;
            issues += "MODIFIED FRAGMENT : " + fragment + NEWLINE;
        };

        bool found = false;
        std::string name = elementValue(fragment, tagName(NAME_OPEN), found);
        if (!found)
        {
            // The count runs on through the whole document, and missing and blank names share it,
            // so the made-up names are numbered 1, 2, 3 and so on.
            ++unnamed;
            std::string element =
                NAME_OPEN + "Unknown Device " + std::to_string(unnamed) + NAME_CLOSE;
            // The new name goes before the status, else before the first test, else before the
            // closing device tag. A span ends with that last tag, so a position is always found.
            size_t at = fragment.find(STATUS_OPEN);
            if (at == std::string::npos)
            {
                at = fragment.find(TEST_OPEN);
            }
            if (at == std::string::npos)
            {
                at = fragment.find(DEVICE_CLOSE);
            }
            fragment.insert(at, element);
            noteRepair("Missing device name node : ");
        }
        else if (trimBlanks(name).empty())
        {
            ++unnamed;
            // elementValue has already found both tags, so these searches succeed. The blanks in
            // the element stay in front of the inserted text.
            size_t at = fragment.find(NAME_CLOSE, fragment.find(NAME_OPEN));
            fragment.insert(at, "Unknown Device " + std::to_string(unnamed));
            noteRepair("Empty device name : ");
        }

        std::string location = elementValue(fragment, tagName(LOCATION_OPEN), found);
        if (!found)
        {
            ++unlocated;
            // The text has two parts, so nestDeviceXmlFragments takes the device as a child of the
            // location "System Board".
            std::string l = "System Board!Unknown Location " + std::to_string(unlocated);
            // The key and the location get the same text and go right behind the opening device
            // tag.
            fragment.insert(DEVICE_OPEN.size(),
                            "<_Key>" + l + "</_Key>" + LOCATION_OPEN + l + LOCATION_CLOSE);
            noteRepair("Missing device location node : ");
        }
        else if (trimBlanks(location).empty())
        {
            ++unlocated;
            size_t at = fragment.find(LOCATION_CLOSE, fragment.find(LOCATION_OPEN));
            fragment.insert(at, "System Board!Unknown Location " + std::to_string(unlocated));
            noteRepair("Missing device location : ");
        }

        result += fragment;
        copied = s.end;
    }
    // Carries over what follows the last device, or everything after the tree tag when there are
    // no devices.
    if (copied < xml.size())
    {
        result.append(xml, copied, std::string::npos);
    }
    if (result.find(TREE_CLOSE) == std::string::npos)
    {
        result += TREE_CLOSE;
    }
    return result;
}

// Treats the whole document as one list, so equal devices are duplicates wherever they stand in
// it.
std::string XmlUtil::sortDTXmlByDeviceName(const std::string& xml, std::string& issues)
{
    return DOCUMENT_HEAD + sortedFragments(xml, 0, std::string::npos, issues) + DOCUMENT_TAIL;
}

// Sorts within each test separately, so a device listed under two tests stays in both. Text
// outside the test elements is not carried over.
std::string XmlUtil::sortTDXmlByDeviceName(const std::string& xml, std::string& issues)
{
    std::string result = DOCUMENT_HEAD;
    for (const Span& t : findElements(xml, TEST_OPEN, TEST_CLOSE))
    {
        size_t bodyEnd = t.end - TEST_CLOSE.size();
        // The search does not stop at the end of this test, so a hit beyond bodyEnd belongs to a
        // later one.
        size_t firstDevice = xml.find(DEVICE_OPEN, t.begin);
        if (firstDevice == std::string::npos || firstDevice > bodyEnd)
        {
            // A test without devices is carried over as it stands.
            firstDevice = bodyEnd;
        }
        // Keeps the opening test tag and whatever the test holds before its first device.
        result.append(xml, t.begin, firstDevice - t.begin);
        result += sortedFragments(xml, firstDevice, bodyEnd, issues);
        result += TEST_CLOSE;
    }
    return result + DOCUMENT_TAIL;
}

// Builds the tree from the parts of each location, deepest level first, so a fragment already
// holds its own children when it is put into its parent. With devices at "A", "A!B" and "A!B!C",
// the third goes into the second at depth 3, then the second with its child into the first at
// depth 2, and one top-level device is written.
std::string XmlUtil::nestDeviceXmlFragments(const std::string& xml, std::string& issues,
                                            const DebugPrinter& printer)
{
    // Nodes per depth in device order; the fragments grow as children attach.
    std::map<int, std::vector<XmlDevNode>> byDepth;
    {
        std::map<int, std::set<XmlDevNode>> sets;
        for (const Span& s : findElements(xml, DEVICE_OPEN, DEVICE_CLOSE))
        {
            XmlDevNode node = makeNode(xml.substr(s.begin, s.end - s.begin));
            // A location of separators only has no parts; it stands at the top.
            int depth = std::max(1, locationDepth(node._location));
            // One set per depth is enough to find duplicates, as equal nodes have the same
            // location and so the same depth.
            addUnique(sets[depth], std::move(node), issues);
        }
        for (auto& entry : sets)
        {
            std::vector<XmlDevNode>& nodes = byDepth[entry.first];
            nodes.reserve(entry.second.size());
            while (!entry.second.empty())
            {
                // Elements of a set are const, so extract is used to move a node out instead of
                // copying its XML. Taking the first each time keeps the device order.
                nodes.push_back(std::move(entry.second.extract(entry.second.begin()).value()));
            }
        }
    }
    int greatest = byDepth.empty() ? 0 : byDepth.rbegin()->first;
    // The first node of each location per depth, so a parent is found at once.
    std::map<int, std::unordered_map<std::string, size_t>> firstAt;
    for (auto& entry : byDepth)
    {
        auto& index = firstAt[entry.first];
        for (size_t i = 0; i < entry.second.size(); ++i)
        {
            // emplace leaves an existing entry alone, so where several devices share a location
            // the first in device order becomes the parent. The stored positions hold because
            // these vectors are not resized afterwards.
            index.emplace(entry.second[i]._location, i);
        }
    }

    std::vector<XmlDevNode> topLevel;
    // This iterator stays valid through the loop, which looks depths up with find and adds none to
    // the map.
    auto depthOne = byDepth.find(1);
    for (int d = greatest; d >= 2; --d)
    {
        auto nodesAt = byDepth.find(d);
        if (nodesAt == byDepth.end() || nodesAt->second.empty())
        {
            logError(printer, "No device found at location depth " + std::to_string(d));
            continue;
        }
        for (XmlDevNode& node : nodesAt->second)
        {
            // A node at depth 2 or more has at least one separator, so this drops the last part:
            // "A!B!C" becomes "A!B".
            std::string parentLocation = node._location.substr(0, node._location.rfind('!'));
            bool attached = false;
            // The depth and the location shrink together, so a device whose direct parent is
            // absent goes to the nearest ancestor: after "A!B" at depth 2, "A" is tried at depth
            // 1.
            for (int k = d - 1; k >= 1 && !attached; --k)
            {
                auto candidates = byDepth.find(k);
                if (candidates == byDepth.end())
                {
                    logError(printer, "Parent List is null at location depth " + std::to_string(k));
                }
                else
                {
                    const auto& index = firstAt[k];
                    auto hit = index.find(parentLocation);
                    if (hit != index.end())
                    {
                        std::string& parentXml = candidates->second[hit->second]._deviceXml;
                        // The last closing tag is the parent's own, as those of children attached
                        // earlier stand before it. The new child therefore follows them, and
                        // devices of one depth keep their order.
                        parentXml.insert(parentXml.rfind(DEVICE_CLOSE), node._deviceXml);
                        attached = true;
                    }
                }
                if (attached)
                {
                    break;
                }
                logError(printer, "ERROR! No parent device found at location depth " +
                                      std::to_string(k) + " for device [" + node._deviceXml + "]");
                size_t bang = parentLocation.rfind('!');
                if (bang == std::string::npos)
                {
                    break;
                }
                parentLocation.erase(bang);
            }
            if (!attached)
            {
                logError(printer, "Cannot attach : " + node._deviceXml);
                // A device without any ancestor is kept at the top level together with the
                // children it has gathered. It is logged first, because the move empties it.
                topLevel.push_back(std::move(node));
            }
        }
    }
    // Depth 1 is added after the loop, when its fragments have received their children.
    if (depthOne != byDepth.end())
    {
        std::move(depthOne->second.begin(), depthOne->second.end(), std::back_inserter(topLevel));
    }
    // Puts the unattached devices in among those of depth 1 by device order.
    std::stable_sort(topLevel.begin(), topLevel.end());
    std::string result = DOCUMENT_HEAD;
    result.reserve(xml.size());
    for (const XmlDevNode& n : topLevel)
    {
        result += n._deviceXml;
    }
    return result + DOCUMENT_TAIL;
}

} // namespace ZorbixGui
