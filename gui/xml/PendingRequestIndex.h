// An ordered list of pending requests with an index from pair key
// (device key "~" test key) to its entries, so that a look-up or a removal by
// pair is constant time and Select All / Remove All stay linear.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

namespace ZorbixGui
{

inline std::string pairKeyOf(const std::string& deviceKey, const std::string& testKey)
{
    return deviceKey + "~" + testKey;
}

// R is the program's request type; keyOf gives its pair key. Not locked: the
// owner (the session) guards it.
template <typename R>
class PendingRequestIndex
{
public:
    using KeyOf = std::function<std::string(const R&)>;

    explicit PendingRequestIndex(KeyOf keyOf) : m_keyOf(std::move(keyOf)) {}
    virtual ~PendingRequestIndex() = default;

    void add(const R& request)
    {
        auto it = m_list.insert(m_list.end(), request);
        m_index[m_keyOf(request)].push_back(it);
    }
    bool hasPair(const std::string& pairKey) const
    {
        auto hit = m_index.find(pairKey);
        return hit != m_index.end() && !hit->second.empty();
    }
    size_t size() const { return m_list.size(); }
    bool empty() const { return m_list.empty(); }
    // The first request; it stays in the list. Undefined when empty.
    const R& front() const { return m_list.front(); }
    // Removes the request at a position (constant time at the front).
    void removeAt(size_t position)
    {
        if (position >= m_list.size())
        {
            return;
        }
        auto it = m_list.begin();
        std::advance(it, static_cast<long>(position));
        unindex(it);
        m_list.erase(it);
    }
    // Removes the first request of the pair; false when there is none.
    bool removePair(const std::string& pairKey)
    {
        auto hit = m_index.find(pairKey);
        if (hit == m_index.end() || hit->second.empty())
        {
            return false;
        }
        auto it = hit->second.front();
        hit->second.erase(hit->second.begin());
        if (hit->second.empty())
        {
            m_index.erase(hit);
        }
        m_list.erase(it);
        return true;
    }
    void clear()
    {
        m_list.clear();
        m_index.clear();
    }
    std::vector<R> all() const { return std::vector<R>(m_list.begin(), m_list.end()); }

private:
    using Iterator = typename std::list<R>::iterator;

    void unindex(Iterator it)
    {
        auto hit = m_index.find(m_keyOf(*it));
        if (hit == m_index.end())
        {
            return;
        }
        auto& entries = hit->second;
        for (auto e = entries.begin(); e != entries.end(); ++e)
        {
            if (*e == it)
            {
                entries.erase(e);
                break;
            }
        }
        if (entries.empty())
        {
            m_index.erase(hit);
        }
    }

    KeyOf m_keyOf;
    std::list<R> m_list;
    std::unordered_map<std::string, std::vector<Iterator>> m_index;
};

} // namespace ZorbixGui
