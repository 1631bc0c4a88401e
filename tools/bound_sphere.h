#pragma once
// Bounding spheres in double precision while the hierarchy is built, and
// their conversion to the float records of the file such that a sphere
// that contains another still does after rounding.
#include "cairn/crn_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cn {

struct BoundSphere
{
    double center[3] = {0, 0, 0};
    double radius = -1; // negative: empty

    bool empty() const { return radius < 0; }
};

// Sphere of the listed vertices (centre of their box); a vertex may be
// listed several times, as by the corners of triangles.
BoundSphere sphereOfVertices(const std::vector<float> &positions, const uint32_t *vertices, size_t count);
// A sphere near the smallest that holds them all.
BoundSphere mergeSpheres(const std::vector<BoundSphere> &spheres);
// The float record of a sphere, padded so that it contains everything the
// double sphere contains, also when tested in float arithmetic.
Sphere toRecord(const BoundSphere &sphere);
// The float sphere as a double sphere (exact).
BoundSphere fromRecord(const Sphere &sphere);
// Whether outer contains inner, in double arithmetic.
bool contains(const Sphere &outer, const Sphere &inner);

} // namespace cn
