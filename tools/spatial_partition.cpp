#include "tools/spatial_partition.h"

#include <algorithm>
#include <numeric>
#include <thread>

namespace cn {

namespace {

class Bisection
{
public:
    Bisection(const std::vector<float> &points, uint32_t maxItems,
              const std::function<bool(const uint32_t *, size_t)> &fits, unsigned workers, const uint32_t *ids,
              bool sortedParts)
        : m_points(points), m_max(std::max<uint32_t>(maxItems, 1)), m_fits(fits), m_workers(std::max(1u, workers)),
          m_ids(ids), m_sortedParts(sortedParts)
    {
    }

    Partition run()
    {
        Partition partition;
        partition.order.resize(m_points.size() / 3);
        std::iota(partition.order.begin(), partition.order.end(), 0u);
        partition.begin.push_back(0);
        m_items = partition.order.data();
        if (!partition.order.empty())
            split(0, uint32_t(partition.order.size()), m_workers, partition.begin);
        return partition;
    }

private:
    // Appends the ends of the parts of items [first, end) to ends; with more
    // than one worker, the two halves are split at the same time.
    void split(uint32_t first, uint32_t end, unsigned workers, std::vector<uint32_t> &ends)
    {
        const uint32_t count = end - first;
        const bool small = count <= m_max;
        if (count <= 1 || (small && (!m_fits || m_fits(m_items + first, count)))) {
            if (m_sortedParts)
                std::sort(m_items + first, m_items + end, [this](uint32_t a, uint32_t b) { return id(a) < id(b); });
            ends.push_back(end);
            return;
        }
        // Parts needed for the size limit, shared out as evenly as possible.
        const uint64_t parts = std::max<uint64_t>(2, (uint64_t(count) + m_max - 1) / m_max);
        const uint32_t left = uint32_t(uint64_t(count) * (parts / 2) / parts);
        const int axis = longestAxis(m_items + first, count);
        std::nth_element(m_items + first, m_items + first + left, m_items + end, [this, axis](uint32_t a, uint32_t b) {
            const float pa = m_points[3 * size_t(a) + size_t(axis)], pb = m_points[3 * size_t(b) + size_t(axis)];
            return pa < pb || (pa == pb && id(a) < id(b));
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

    uint32_t id(uint32_t item) const { return m_ids ? m_ids[item] : item; }

    int longestAxis(const uint32_t *items, uint32_t count) const
    {
        float lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            lo[a] = hi[a] = m_points[3 * size_t(items[0]) + size_t(a)];
        for (uint32_t i = 1; i < count; ++i)
            for (int a = 0; a < 3; ++a) {
                const float p = m_points[3 * size_t(items[i]) + size_t(a)];
                lo[a] = std::min(lo[a], p);
                hi[a] = std::max(hi[a], p);
            }
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (hi[a] - lo[a] > hi[axis] - lo[axis])
                axis = a;
        return axis;
    }

    const std::vector<float> &m_points;
    const uint32_t m_max;
    const std::function<bool(const uint32_t *, size_t)> &m_fits;
    const unsigned m_workers;
    const uint32_t *m_ids;
    const bool m_sortedParts;
    uint32_t *m_items = nullptr;
};

} // namespace

Partition partitionPoints(const std::vector<float> &points, uint32_t maxItems,
                          const std::function<bool(const uint32_t *items, size_t count)> &fits, unsigned workers,
                          const uint32_t *ids, bool sortedParts)
{
    return Bisection(points, maxItems, fits, workers, ids, sortedParts).run();
}

} // namespace cn
