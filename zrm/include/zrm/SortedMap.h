// A small map from names to values kept as one sorted vector: an object has a few dozen
// attributes at most, so lookups by binary search over contiguous entries beat a tree of
// separately allocated nodes, and iteration is in the same byte order of names.
#ifndef ZRM_SORTEDMAP_H
#define ZRM_SORTEDMAP_H

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace ZRMInterface
{

template <typename Value>
class SortedMap
{
public:
    using Entry = std::pair<std::string, Value>;
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    const_iterator find(const std::string& name) const
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        return at != m_entries.end() && at->first == name ? at : m_entries.end();
    }
    iterator find(const std::string& name)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        return at != m_entries.end() && at->first == name ? at : m_entries.end();
    }

    // Adds name with value unless name is present, which keeps its value.
    void emplace(const std::string& name, const Value& value)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        if (at == m_entries.end() || at->first != name)
            m_entries.emplace(at, name, value);
    }
    // The same, in one search: the entry of name, and whether it was added.
    std::pair<iterator, bool> try_emplace(const std::string& name, const Value& value)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        if (at != m_entries.end() && at->first == name)
            return {at, false};
        return {m_entries.emplace(at, name, value), true};
    }
    void insert_or_assign(const std::string& name, const Value& value)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        if (at != m_entries.end() && at->first == name)
            at->second = value;
        else
            m_entries.emplace(at, name, value);
    }
    void insert_or_assign(const std::string& name, Value&& value)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        if (at != m_entries.end() && at->first == name)
            at->second = std::move(value);
        else
            m_entries.emplace(at, name, std::move(value));
    }
    Value& operator[](const std::string& name)
    {
        auto at = lowerBound(m_entries.begin(), m_entries.end(), name);
        if (at == m_entries.end() || at->first != name)
            at = m_entries.emplace(at, name, Value());
        return at->second;
    }

    void reserve(std::size_t count) { m_entries.reserve(count); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

private:
    template <typename Iterator>
    static Iterator lowerBound(Iterator first, Iterator last, const std::string& name)
    {
        return std::lower_bound(first, last, name,
                                [](const Entry& entry, const std::string& wanted)
                                { return entry.first < wanted; });
    }

    std::vector<Entry> m_entries;
};

} // namespace ZRMInterface

#endif
