/*
 * Computes a bounding sphere centred on the axis-aligned box of the points, with a radius reaching
 * the farthest point. It is not the smallest enclosing sphere.
 */
#include "cairn/patch_geometry.h"

#include <algorithm>
#include <cmath>

namespace cn {

Sphere boundingSphere(const std::vector<float> &positions)
{
    Sphere sphere;
    if (positions.size() < 3)
        return sphere;
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a)
        lo[a] = hi[a] = positions[size_t(a)];
    // Whole xyz triples only; one or two trailing floats are ignored.
    for (size_t i = 0; i + 2 < positions.size(); i += 3)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], positions[i + size_t(a)]);
            hi[a] = std::max(hi[a], positions[i + size_t(a)]);
        }
    for (int a = 0; a < 3; ++a)
        sphere.center[a] = 0.5f * (lo[a] + hi[a]);
    float r2 = 0;
    for (size_t i = 0; i + 2 < positions.size(); i += 3) {
        float d2 = 0;
        for (int a = 0; a < 3; ++a) {
            const float d = positions[i + size_t(a)] - sphere.center[a];
            d2 += d * d;
        }
        // The largest squared distance is kept, so sqrt runs once. Example: points (0,0,0) and
        // (2,0,0) give centre (1,0,0) and radius 1.
        r2 = std::max(r2, d2);
    }
    sphere.radius = std::sqrt(r2);
    return sphere;
}

} // namespace cn
