#include "tools/spatial_partition.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace cn {

namespace {

// An item of a partition whose parts are sorted by id: the order within a
// part is made afresh, so the bisection may move the item's point and id
// along with it, which spares it the random reads of an index.
struct Carried
{
    float point[3];
    uint32_t id;
    uint32_t item;
};

// Items are indices into the points or carry their points (Carried).
class Items
{
public:
    Items(const std::vector<float> &points, const uint32_t *ids) : m_points(points), m_ids(ids) {}

    float coordinate(uint32_t item, int axis) const { return m_points[3 * size_t(item) + size_t(axis)]; }
    uint32_t id(uint32_t item) const { return m_ids ? m_ids[item] : item; }
    static uint32_t index(uint32_t item) { return item; }

    static float coordinate(const Carried &c, int axis) { return c.point[axis]; }
    static uint32_t id(const Carried &c) { return c.id; }
    static uint32_t index(const Carried &c) { return c.item; }

private:
    const std::vector<float> &m_points;
    const uint32_t *m_ids;
};

template <typename Item> class Bisection
{
public:
    Bisection(const Items &items, uint32_t maxItems, const std::function<bool(const uint32_t *, size_t)> &fits,
              unsigned workers, bool sortedParts)
        : m_access(items), m_max(std::max<uint32_t>(maxItems, 1)), m_fits(fits), m_workers(std::max(1u, workers)),
          m_sortedParts(sortedParts)
    {
    }

    // Splits items in place; the ends of the parts go to begin.
    void run(std::vector<Item> &items, std::vector<uint32_t> &begin)
    {
        begin.push_back(0);
        m_items = items.data();
        if (!items.empty())
            split(0, uint32_t(items.size()), m_workers, begin);
    }

private:
    bool fits(uint32_t first, uint32_t count) const
    {
        if (!m_fits)
            return true;
        std::vector<uint32_t> indices(count);
        for (uint32_t i = 0; i < count; ++i)
            indices[i] = m_access.index(m_items[first + i]);
        return m_fits(indices.data(), count);
    }

    // Appends the ends of the parts of items [first, end) to ends; with more
    // than one worker, the two halves are split at the same time.
    void split(uint32_t first, uint32_t end, unsigned workers, std::vector<uint32_t> &ends)
    {
        const uint32_t count = end - first;
        const bool small = count <= m_max;
        if (count <= 1 || (small && fits(first, count))) {
            if (m_sortedParts)
                std::sort(m_items + first, m_items + end,
                          [this](const Item &a, const Item &b) { return m_access.id(a) < m_access.id(b); });
            ends.push_back(end);
            return;
        }
        // Parts needed for the size limit, shared out as evenly as possible.
        const uint64_t parts = std::max<uint64_t>(2, (uint64_t(count) + m_max - 1) / m_max);
        const uint32_t left = uint32_t(uint64_t(count) * (parts / 2) / parts);
        const int axis = longestAxis(m_items + first, count);
        std::nth_element(m_items + first, m_items + first + left, m_items + end,
                         [this, axis](const Item &a, const Item &b) {
                             const float pa = m_access.coordinate(a, axis), pb = m_access.coordinate(b, axis);
                             return pa < pb || (pa == pb && m_access.id(a) < m_access.id(b));
                         });
        // Threads only pay off for large halves.
        if (workers < 2 || count < 65536) {
            split(first, first + left, 1, ends);
            split(first + left, end, 1, ends);
            return;
        }
        std::vector<uint32_t> rightEnds;
        std::thread right([&] { split(first + left, end, workers - workers / 2, rightEnds); });
        split(first, first + left, workers / 2, ends);
        right.join();
        ends.insert(ends.end(), rightEnds.begin(), rightEnds.end());
    }

    int longestAxis(const Item *items, uint32_t count) const
    {
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = hi[a] = m_access.coordinate(items[0], a);
        for (uint32_t i = 1; i < count; ++i)
            for (int a = 0; a < 3; ++a) {
                const float p = m_access.coordinate(items[i], a);
                lo[a] = std::min(lo[a], p);
                hi[a] = std::max(hi[a], p);
            }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis])
                axis = a;
        return axis;
    }

    const Items &m_access;
    const uint32_t m_max;
    const std::function<bool(const uint32_t *, size_t)> &m_fits;
    const unsigned m_workers;
    const bool m_sortedParts;
    Item *m_items = nullptr;
};

} // namespace

Partition partitionPoints(const std::vector<float> &points, uint32_t maxItems,
                          const std::function<bool(const uint32_t *items, size_t count)> &fits, unsigned workers,
                          const uint32_t *ids, bool sortedParts)
{
    const Items access(points, ids);
    Partition partition;
    const size_t count = points.size() / 3;
    if (!sortedParts) {
        partition.order.resize(count);
        std::iota(partition.order.begin(), partition.order.end(), 0u);
        Bisection<uint32_t>(access, maxItems, fits, workers, false).run(partition.order, partition.begin);
        return partition;
    }
    std::vector<Carried> items(count);
    for (uint32_t i = 0; i < count; ++i)
        items[i] = Carried{{points[3 * size_t(i)], points[3 * size_t(i) + 1], points[3 * size_t(i) + 2]},
                           access.id(i), i};
    Bisection<Carried>(access, maxItems, fits, workers, true).run(items, partition.begin);
    partition.order.resize(count);
    for (size_t i = 0; i < count; ++i)
        partition.order[i] = items[i].item;
    return partition;
}

} // namespace cn
