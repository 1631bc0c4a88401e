#include "tools/bound_sphere.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cn {

namespace {

double distance(const double a[3], const double b[3])
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

BoundSphere sphereOfVertices(const std::vector<float> &positions, const uint32_t *vertices, size_t count)
{
    BoundSphere sphere;
    if (count == 0)
        return sphere;
    double lo[3], hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::max());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::max());
    for (size_t i = 0; i < count; ++i)
        for (int a = 0; a < 3; ++a) {
            const double p = positions[3 * size_t(vertices[i]) + size_t(a)];
            lo[a] = std::min(lo[a], p);
            hi[a] = std::max(hi[a], p);
        }
    for (int a = 0; a < 3; ++a)
        sphere.center[a] = 0.5 * (lo[a] + hi[a]);
    double radius = 0;
    for (size_t i = 0; i < count; ++i) {
        const float *p = &positions[3 * size_t(vertices[i])];
        const double point[3] = {p[0], p[1], p[2]};
        radius = std::max(radius, distance(point, sphere.center));
    }
    sphere.radius = radius;
    return sphere;
}

BoundSphere mergeSpheres(const std::vector<BoundSphere> &spheres)
{
    BoundSphere merged;
    double lo[3], hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::max());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::max());
    bool any = false;
    for (const BoundSphere &s : spheres) {
        if (s.empty())
            continue;
        any = true;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], s.center[a] - s.radius);
            hi[a] = std::max(hi[a], s.center[a] + s.radius);
        }
    }
    if (!any)
        return merged;
    for (int a = 0; a < 3; ++a)
        merged.center[a] = 0.5 * (lo[a] + hi[a]);
    merged.radius = 0;
    for (const BoundSphere &s : spheres)
        if (!s.empty())
            merged.radius = std::max(merged.radius, distance(merged.center, s.center) + s.radius);
    return merged;
}

Sphere toRecord(const BoundSphere &sphere)
{
    Sphere record;
    if (sphere.empty())
        return record;
    // The viewer compares spheres in float: a margin far above the rounding
    // of the centre coordinates keeps a parent's sphere around its children.
    double magnitude = 0;
    double rounded[3];
    for (int a = 0; a < 3; ++a) {
        record.center[a] = float(sphere.center[a]);
        rounded[a] = record.center[a];
        magnitude = std::max(magnitude, std::fabs(rounded[a]));
    }
    const double radius = distance(rounded, sphere.center) + sphere.radius;
    const double padded = radius * (1.0 + 1.0 / 65536) + magnitude * (1.0 / 1048576);
    record.radius = float(padded);
    if (double(record.radius) < padded)
        record.radius = std::nextafter(record.radius, std::numeric_limits<float>::max());
    return record;
}

BoundSphere fromRecord(const Sphere &sphere)
{
    BoundSphere s;
    for (int a = 0; a < 3; ++a)
        s.center[a] = sphere.center[a];
    s.radius = sphere.radius;
    return s;
}

bool contains(const Sphere &outer, const Sphere &inner)
{
    const BoundSphere o = fromRecord(outer), i = fromRecord(inner);
    return distance(o.center, i.center) + i.radius <= o.radius;
}

} // namespace cn
