#pragma once
// Splits items with a position into spatially compact parts by recursive
// bisection along the longest side of their box, into as few parts as the
// size limit allows and with nearly equal sizes.
#include <cstdint>
#include <functional>
#include <vector>

namespace cn {

struct Partition
{
    std::vector<uint32_t> order; // item indices, part by part
    std::vector<uint32_t> begin; // part i is order[begin[i] .. begin[i + 1]); size parts + 1

    size_t partCount() const { return begin.empty() ? 0 : begin.size() - 1; }
    size_t partSize(size_t part) const { return begin[part + 1] - begin[part]; }
};

// Parts of at most maxItems items of the points (x, y, z per item). When
// `fits` is given, a part it rejects is bisected further (a part of one
// item is always accepted). With several workers, large halves are split
// on their own threads (`fits` must then be safe to call concurrently); the
// result is the same.
//
// Equal coordinates are ordered by the items' ids (their indices when ids is
// null). With sortedParts, each part lists its items by increasing id: the
// parts of any subset then come out alike however it was gathered, and
// `fits` must not depend on the order of the items it is given.
Partition partitionPoints(const std::vector<float> &points, uint32_t maxItems,
                          const std::function<bool(const uint32_t *items, size_t count)> &fits = nullptr,
                          unsigned workers = 1, const uint32_t *ids = nullptr, bool sortedParts = false);

} // namespace cn
