#pragma once
// Thins the points of a group of point-cloud patches to about half for the
// next coarser level: the points are paired with near neighbours and the
// first of each pair stays for both.
#include <cstdint>
#include <vector>

namespace cn {

struct ThinnedPoints
{
    std::vector<uint32_t> points; // global vertex indices
    double error = 0;             // farthest a dropped point lies from the one kept for it
};

ThinnedPoints thinPoints(const std::vector<float> &positions, const std::vector<uint32_t> &points);

} // namespace cn
