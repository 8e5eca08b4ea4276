#pragma once
// Sorting by contact id, quick for the large lists of the map (one entry per place of the log).

#include <QtGlobal>
#include <vector>

namespace kestrane {

// The indices of `keys` from the smallest key to the largest; equal keys keep their order.
// Ids of a log lie close together, so they are counted into place in linear time; keys spread
// far wider than their number are sorted instead.
std::vector<qsizetype> ascending_order(const std::vector<qint64> &keys);

} // namespace kestrane
