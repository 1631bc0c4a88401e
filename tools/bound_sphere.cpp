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

const int MERGE_STEPS = 64;

// The radius about `center` that holds all the spheres; `farthest` receives
// the one that decides it.
double enclosingRadius(const std::vector<BoundSphere> &spheres, const double center[3], size_t &farthest)
{
    double radius = 0;
    for (size_t i = 0; i < spheres.size(); ++i) {
        if (spheres[i].empty())
            continue;
        const double reach = distance(center, spheres[i].center) + spheres[i].radius;
        if (reach >= radius) {
            radius = reach;
            farthest = i;
        }
    }
    return radius;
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
    // From the box's centre, steps of shrinking length toward the farthest
    // point of the sphere that reaches farthest approach the smallest
    // enclosing sphere; a node's sphere that is much larger than its contents
    // holds the viewpoint for longer and refines the model where it is not needed.
    double center[3];
    for (int a = 0; a < 3; ++a)
        center[a] = 0.5 * (lo[a] + hi[a]);
    size_t farthest = 0;
    merged.radius = enclosingRadius(spheres, center, farthest);
    std::copy(center, center + 3, merged.center);
    for (int step = 1; step <= MERGE_STEPS; ++step) {
        const BoundSphere &far = spheres[farthest];
        const double toFar = distance(center, far.center);
        for (int a = 0; a < 3; ++a) {
            const double outermost = far.center[a] + (toFar > 0 ? (far.center[a] - center[a]) / toFar * far.radius : 0);
            center[a] += (outermost - center[a]) / (step + 1);
        }
        const double radius = enclosingRadius(spheres, center, farthest);
        if (radius < merged.radius) {
            merged.radius = radius;
            std::copy(center, center + 3, merged.center);
        }
    }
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
