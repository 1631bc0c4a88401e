#pragma once
// Geometry helpers for writing patches.
#include "cairn/crn_format.h"

#include <vector>

namespace cn {

// Bounding sphere of points (x, y, z, x, y, z, ...): centre of their box,
// radius to the farthest point. Radius 0 at the origin for no points.
Sphere boundingSphere(const std::vector<float> &positions);

} // namespace cn
