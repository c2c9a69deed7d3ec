// Finds the objects of a library map by their keys as a document of the map reads them back.
// The escaping rule changes some keys on their way into a document (entity-like text, bytes
// that XML forbids, carriage returns), so a key read from the device-to-test tree is looked
// up here rather than in the map itself.
#ifndef ZORBIX_CLI_DOCUMENTKEYINDEX_H
#define ZORBIX_CLI_DOCUMENTKEYINDEX_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZRMInterface
{
class LocalizeBase;
class Map;
} // namespace ZRMInterface

namespace VornDiags
{
namespace BriskCli
{

class DocumentKeyIndex
{
public:
    // Indexes map (not owned; it must outlive the index) with one parse of all its keys.
    explicit DocumentKeyIndex(const ZRMInterface::Map& map);

    // The object whose key reads back as key; the empty object when none does, or when
    // several keys of the map read back alike (the document cannot tell them apart).
    const ZRMInterface::LocalizeBase& find(const std::string& key) const;
    // The key of the object at index as a document reads it back; null when the keys did
    // not read back or index is outside the map.
    const std::string* keyAsRead(std::int32_t index) const;

private:
    const ZRMInterface::Map& m_map;
    std::vector<std::string> m_keys;                       // as read back, in the map's order
    std::unordered_map<std::string, std::int32_t> m_index; // -1: ambiguous
};

} // namespace BriskCli
} // namespace VornDiags

#endif
