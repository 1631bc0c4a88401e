#include "tools/spatial_partition.h"

#include <algorithm>
#include <numeric>

namespace cn {

namespace {

class Bisection
{
public:
    Bisection(const std::vector<float> &points, uint32_t maxItems,
              const std::function<bool(const uint32_t *, size_t)> &fits)
        : m_points(points), m_max(std::max<uint32_t>(maxItems, 1)), m_fits(fits)
    {
    }

    Partition run()
    {
        Partition partition;
        partition.order.resize(m_points.size() / 3);
        std::iota(partition.order.begin(), partition.order.end(), 0u);
        partition.begin.push_back(0);
        m_out = &partition;
        if (!partition.order.empty())
            split(0, uint32_t(partition.order.size()));
        return partition;
    }

private:
    void split(uint32_t first, uint32_t end)
    {
        uint32_t *items = m_out->order.data();
        const uint32_t count = end - first;
        const bool small = count <= m_max;
        if (count <= 1 || (small && (!m_fits || m_fits(items + first, count)))) {
            m_out->begin.push_back(end);
            return;
        }
        // Parts needed for the size limit, shared out as evenly as possible.
        const uint64_t parts = std::max<uint64_t>(2, (uint64_t(count) + m_max - 1) / m_max);
        const uint32_t left = uint32_t(uint64_t(count) * (parts / 2) / parts);
        const int axis = longestAxis(items + first, count);
        std::nth_element(items + first, items + first + left, items + end, [this, axis](uint32_t a, uint32_t b) {
            const float pa = m_points[3 * size_t(a) + size_t(axis)], pb = m_points[3 * size_t(b) + size_t(axis)];
            return pa < pb || (pa == pb && a < b);
        });
        split(first, first + left);
        split(first + left, end);
    }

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
    Partition *m_out = nullptr;
};

} // namespace

Partition partitionPoints(const std::vector<float> &points, uint32_t maxItems,
                          const std::function<bool(const uint32_t *items, size_t count)> &fits)
{
    return Bisection(points, maxItems, fits).run();
}

} // namespace cn
