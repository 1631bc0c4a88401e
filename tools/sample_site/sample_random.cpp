/*
 * Blends the four latticeUnit values around a point bilinearly, each fraction first smoothed, so
 * the noise is continuous and stays in [0, 1).
 */
#include "tools/sample_site/sample_random.h"

#include <cmath>

namespace sample {

double valueNoise(double x, double y, uint32_t seed)
{
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int32_t ix = int32_t(fx);
    const int32_t iy = int32_t(fy);
    double tx = x - fx;
    double ty = y - fy;
    // Smoothstep 3t² − 2t³: x = 2.25 gives t = 0.25, smoothed to 0.15625, with zero slope at each
    // lattice line.
    tx = tx * tx * (3.0 - 2.0 * tx);
    ty = ty * ty * (3.0 - 2.0 * ty);
    const double a = latticeUnit(ix, iy, seed);
    const double b = latticeUnit(ix + 1, iy, seed);
    const double c = latticeUnit(ix, iy + 1, seed);
    const double d = latticeUnit(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}

} // namespace sample
