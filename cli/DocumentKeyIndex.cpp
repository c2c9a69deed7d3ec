/*
 * Writes the keys of a map into one small document, parses it, and indexes the texts that come
 * back by their position in the map. The constructor does this once; find() and keyAsRead() then
 * only look up the result. Both rest on key number i of the document belonging to object i of the
 * map, so the map must keep its order and content while the index is in use.
 */
#include "DocumentKeyIndex.h"

#include "CliXmlLibrary.h"

#include "zrm/interface.h"

#include <common/XmlText.h>

#include <libxml/tree.h>

#include <vector>

namespace VornDiags
{
namespace BriskCli
{

namespace
{

// The text of every child element of the root of "<k><v>key</v>...</k>", in order; empty
// when the document does not parse.
std::vector<std::string> readBackAll(const std::string& document)
{
    std::vector<std::string> out;
    xmlDocPtr doc = CliXmlLibrary::parse(document);
    if (doc == nullptr)
        return out;
    const xmlNodePtr root = xmlDocGetRootElement(doc);
    for (xmlNodePtr v = root != nullptr ? root->children : nullptr; v != nullptr; v = v->next)
    {
        if (v->type != XML_ELEMENT_NODE)
            continue;
        // Read as the device-to-test tree's reader reads a key.
        xmlChar* text = xmlNodeListGetString(doc, v->children, 1);
        out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        xmlFree(text);
    }
    xmlFreeDoc(doc);
    return out;
}

} // namespace

DocumentKeyIndex::DocumentKeyIndex(const ZRMInterface::Map& map) : m_map(map)
{
    const auto count = static_cast<std::int32_t>(map.getObjectCount());
    std::string document = "<k>";
    for (std::int32_t i = 0; i < count; ++i)
    {
        document += "<v>";
        Common::appendXmlText(document, map.getObject(i).getKeyValue());
        document += "</v>";
    }
    document += "</k>";
    std::vector<std::string> keys = readBackAll(document);
    // A failed parse gives an empty list, which also ends here unless the map is empty; both
    // members then stay empty, so find() gives the empty object and keyAsRead() null.
    if (static_cast<std::int32_t>(keys.size()) != count)
        return; // nothing found rather than the wrong object
    m_index.reserve(keys.size());
    for (std::int32_t i = 0; i < count; ++i)
    {
        // For keys A, B, A the index first holds A as 0 and B as 1; the second A then turns the
        // first entry into -1, which find() treats as not found.
        const auto placed = m_index.emplace(keys[static_cast<std::size_t>(i)], i);
        if (!placed.second)
            placed.first->second = -1;
    }
    m_keys = std::move(keys);
}

const std::string* DocumentKeyIndex::keyAsRead(std::int32_t index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_keys.size())
        return nullptr;
    return &m_keys[static_cast<std::size_t>(index)];
}

const ZRMInterface::LocalizeBase& DocumentKeyIndex::find(const std::string& key) const
{
    const auto found = m_index.find(key);
    if (found == m_index.end() || found->second < 0)
        return ZRMInterface::LocalizeBase::_EMPTY_LocalizeBase;
    return m_map.getObject(found->second);
}

} // namespace BriskCli
} // namespace VornDiags
