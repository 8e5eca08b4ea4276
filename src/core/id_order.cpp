/*
 * Orders indices by their 64-bit keys without moving the keys, picking a comparison sort or a
 * counting sort from how widely the keys spread. Both are stable, so the choice affects speed and
 * not the result.
 */
#include "core/id_order.h"

#include <algorithm>
#include <numeric>

namespace kestrane {

std::vector<qsizetype> ascending_order(const std::vector<qint64> &keys)
{
    std::vector<qsizetype> order(keys.size());
    if (keys.empty())
        return order;
    const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
    // Unsigned subtraction gives the true spread even where the signed difference would overflow.
    const quint64 range = quint64(*hi) - quint64(*lo);
    if (range > 16 * quint64(keys.size()) + 65536 || keys.size() >= (size_t(1) << 32)) {
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(), [&keys](qsizetype a, qsizetype b) { return keys[size_t(a)] < keys[size_t(b)]; });
        return order;
    }
    // Counting sort: how many keys fall on each value, then where each value's run starts.
    const qint64 base = *lo;
    // Counts go one slot late, so the running sum leaves in each slot the number of smaller keys:
    // keys 5, 7, 5 give 0, 2, 2, 3 and the order 0, 2, 1.
    std::vector<quint32> start(size_t(range) + 2, 0); // positions below 4 * 2^30 entries
    for (const qint64 k : keys)
        ++start[size_t(quint64(k) - quint64(base)) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    for (size_t i = 0; i < keys.size(); ++i)
        order[start[size_t(quint64(keys[i]) - quint64(base))]++] = qsizetype(i);
    return order;
}

} // namespace kestrane
