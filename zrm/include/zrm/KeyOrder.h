// The order in which keyed objects are entered into a map: by key in byte order, objects
// of equal keys in the order they came in (so that the last of them stays). They mostly
// come in runs already in key order (the devices of one test), so the ascending runs are
// found and merged pairwise instead of sorting every key against every other.
#ifndef ZRM_KEYORDER_H
#define ZRM_KEYORDER_H

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

namespace ZRMEngine
{

// The indexes of keys in that order; keys must stay valid during the call.
inline std::vector<std::size_t> keyOrder(const std::vector<const std::string*>& keys)
{
    const std::size_t count = keys.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The start of every run, and the end of the last.
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < count; ++i)
        if (*keys[i] < *keys[i - 1])
            bounds.push_back(i);
    bounds.push_back(count);
    if (bounds.size() <= 2)
        return order;

    const auto less = [&keys](std::size_t a, std::size_t b)
    {
        const int c = keys[a]->compare(*keys[b]);
        return c < 0 || (c == 0 && a < b);
    };
    std::vector<std::size_t> merged(count);
    std::vector<std::size_t> next;
    while (bounds.size() > 2)
    {
        const std::size_t runs = bounds.size() - 1;
        next.assign(1, 0);
        for (std::size_t r = 0; r < runs; r += 2)
        {
            const std::size_t first = bounds[r], middle = bounds[r + 1];
            const std::size_t last = r + 1 < runs ? bounds[r + 2] : middle;
            const auto from = order.begin();
            // Runs of different tests do not overlap: then one goes whole before the other.
            if (middle == last || !less(from[middle], from[middle - 1]))
                std::copy(from + first, from + last, merged.begin() + first);
            else if (less(from[last - 1], from[first]))
                std::copy(from + first, from + middle,
                          std::copy(from + middle, from + last, merged.begin() + first));
            else
                std::merge(from + first, from + middle, from + middle, from + last,
                           merged.begin() + first, less);
            next.push_back(last);
        }
        order.swap(merged);
        bounds.swap(next);
    }
    return order;
}

} // namespace ZRMEngine

#endif
