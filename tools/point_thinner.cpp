/*
 * Copies the chosen points' positions into one compact array, splits them into parts with
 * partitionPoints, keeps the first point of each part and records the largest distance from any
 * other point of a part to the one kept for it.
 */
#include "tools/point_thinner.h"

#include "tools/spatial_partition.h"

#include <algorithm>
#include <cmath>

namespace cn {

ThinnedPoints thinPoints(const std::vector<float> &positions, const std::vector<uint32_t> &points)
{
    std::vector<float> at(3 * points.size());
    for (size_t i = 0; i < points.size(); ++i)
        std::copy_n(&positions[3 * size_t(points[i])], 3, &at[3 * i]);
    const Partition pairs = partitionPoints(at, 2);
    ThinnedPoints thinned;
    thinned.points.reserve(pairs.partCount());
    for (size_t p = 0; p < pairs.partCount(); ++p) {
        // order holds indices into at, which are also indices into points, so the kept point maps
        // back to its global vertex through points.
        const uint32_t kept = pairs.order[pairs.begin[p]];
        thinned.points.push_back(points[kept]);
        for (uint32_t i = pairs.begin[p] + 1; i < pairs.begin[p + 1]; ++i) {
            const uint32_t dropped = pairs.order[i];
            double d2 = 0;
            for (size_t a = 0; a < 3; ++a) {
                // Differences are taken in double so the squared sum keeps its precision.
                const double d = double(at[3 * size_t(dropped) + a]) - double(at[3 * size_t(kept) + a]);
                d2 += d * d;
            }
            thinned.error = std::max(thinned.error, std::sqrt(d2));
        }
    }
    return thinned;
}

} // namespace cn
