#include "cairn/tcomp/position_quantizer.h"

#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/range_encoder.h"

#include <algorithm>
#include <cmath>

namespace cn {
namespace tcomp {

namespace {

// Smallest e with 2^e >= value (value > 0).
int ceilLog2(double value)
{
    int e = 0;
    const double mantissa = std::frexp(value, &e);
    return mantissa == 0.5 ? e - 1 : e;
}

constexpr int kLargestExponent = 126;  // 2 x 2^126 still finite
// Finest grid: steps and cube sides stay normal single-precision numbers.
constexpr int kSmallestGridExponent = -100;
// Grid points and cube corners within 2^23 steps of the origin are exact
// in single precision, and so are the decoder's sums that give them.
constexpr double kExactSteps = double(1 << 23);

int64_t floorDivide(int64_t value, int64_t divisor)
{
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

}  // namespace

PositionQuantizer PositionQuantizer::onGrid(const std::vector<float> &positions, int gridExponent)
{
    PositionQuantizer quantizer(0);
    quantizer.m_valid = quantizer.fitGrid(positions, gridExponent);
    for (int axis = 0; axis < 3; ++axis)
        quantizer.m_valid = quantizer.m_valid && std::isfinite(quantizer.m_cube.min[axis])
                            && std::isfinite(quantizer.m_cube.max[axis]);
    return quantizer;
}

// The smallest cube of 2^(bits) steps, corner aligned to its half side,
// that holds the grid points of the positions.
bool PositionQuantizer::fitGrid(const std::vector<float> &positions, int gridExponent)
{
    if (gridExponent < kSmallestGridExponent || gridExponent + kMaxCoordinateBits > kLargestExponent)
        return false;
    const double step = std::ldexp(1.0, gridExponent);
    std::vector<int64_t> points(positions.size());
    int64_t low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t i = 0; i < positions.size(); ++i) {
        const double n = std::floor(double(positions[i]) / step + 0.5);
        if (!(std::fabs(n) < kExactSteps))
            return false;
        points[i] = int64_t(n);
        const size_t axis = i % 3;
        low[axis] = i < 3 ? points[i] : std::min(low[axis], points[i]);
        high[axis] = i < 3 ? points[i] : std::max(high[axis], points[i]);
    }
    int64_t start[3] = {0, 0, 0};  // the cube's minimum corner in steps
    int cellSteps = 0;             // log2 of the half side in steps
    for (;; ++cellSteps) {
        if (cellSteps + 1 > kMaxCoordinateBits)
            return false;
        const int64_t half = int64_t(1) << cellSteps;
        bool fits = true;
        for (int axis = 0; axis < 3; ++axis) {
            start[axis] = floorDivide(low[axis], half) * half;
            fits = fits && high[axis] - start[axis] < 2 * half;
        }
        if (fits)
            break;
    }
    m_bits = cellSteps + 1;
    m_cube.exponent = gridExponent + cellSteps;
    const float cell = powerOfTwo(m_cube.exponent);
    for (int axis = 0; axis < 3; ++axis) {
        m_cube.corner[axis] = int32_t(start[axis] / (int64_t(1) << cellSteps));
        m_cube.min[axis] = cell * float(m_cube.corner[axis]);
        m_cube.max[axis] = m_cube.min[axis] + 2.0f * cell;
    }
    m_codes.resize(positions.size() / 3);
    for (size_t v = 0; v < m_codes.size(); ++v) {
        uint32_t q[3];
        for (int axis = 0; axis < 3; ++axis)
            q[axis] = uint32_t(points[v * 3 + size_t(axis)] - start[axis]);
        m_codes[v] = mortonCode(q[0], q[1], q[2]);
    }
    return true;
}

PositionQuantizer::PositionQuantizer(const std::vector<float> &positions, int bits)
    : m_bits(bits)
{
    double low[3] = {0, 0, 0};
    double high[3] = {0, 0, 0};
    double extent = 0;
    double magnitude = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (positions.empty())
            break;
        low[axis] = high[axis] = positions[size_t(axis)];
        for (size_t i = size_t(axis); i < positions.size(); i += 3) {
            low[axis] = std::min(low[axis], double(positions[i]));
            high[axis] = std::max(high[axis], double(positions[i]));
        }
        extent = std::max(extent, high[axis] - low[axis]);
        magnitude = std::max({magnitude, std::fabs(low[axis]), std::fabs(high[axis])});
    }
    // Cells no finer than the extent needs, and coarse enough that the corner
    // in cells is exact in single precision (below 2^24).
    int exponent = -100;
    if (extent > 0)
        exponent = std::max(exponent, ceilLog2(extent));
    if (magnitude > 0)
        exponent = std::max(exponent, ceilLog2(magnitude) - 23);
    while (exponent <= kLargestExponent && !tryExponent(positions, exponent))
        ++exponent;
    m_valid = exponent <= kLargestExponent;
    for (int axis = 0; axis < 3; ++axis)
        m_valid = m_valid && std::isfinite(m_cube.min[axis]) && std::isfinite(m_cube.max[axis]);
}

bool PositionQuantizer::tryExponent(const std::vector<float> &positions, int exponent)
{
    const float cell = powerOfTwo(exponent);
    m_cube.exponent = exponent;
    for (int axis = 0; axis < 3; ++axis) {
        const double lowest = positions.empty() ? 0.0 : double(positions[size_t(axis)]);
        double low = lowest;
        for (size_t i = size_t(axis); i < positions.size(); i += 3)
            low = std::min(low, double(positions[i]));
        m_cube.corner[axis] = int32_t(std::floor(low / double(cell)));
        m_cube.min[axis] = cell * float(m_cube.corner[axis]);
        m_cube.max[axis] = m_cube.min[axis] + 2.0f * cell;
    }
    m_codes.resize(positions.size() / 3);
    for (size_t v = 0; v < m_codes.size(); ++v) {
        uint32_t q[3];
        for (int axis = 0; axis < 3; ++axis) {
            if (!quantize(positions[v * 3 + size_t(axis)], axis, q[axis]))
                return false;
        }
        m_codes[v] = mortonCode(q[0], q[1], q[2]);
    }
    return true;
}

// Nearest grid point of p on one axis; false when it falls outside the cube.
bool PositionQuantizer::quantize(float p, int axis, uint32_t &q) const
{
    const float min = m_cube.min[axis];
    const float max = m_cube.max[axis];
    const double steps = double(uint64_t(1) << m_bits);
    const double t = (double(p) - double(min)) / (double(max) - double(min)) * steps;
    const int64_t guess = std::llround(t);
    if (guess < 0 || double(guess) >= steps)
        return false;
    int64_t best = guess;
    double bestError = std::fabs(double(dequantize(min, max, uint32_t(guess), m_bits)) - p);
    for (int64_t candidate : {guess - 1, guess + 1}) {
        if (candidate < 0 || double(candidate) >= steps)
            continue;
        const double error =
            std::fabs(double(dequantize(min, max, uint32_t(candidate), m_bits)) - p);
        if (error < bestError) {
            best = candidate;
            bestError = error;
        }
    }
    q = uint32_t(best);
    return true;
}

void PositionQuantizer::position(uint64_t code, float *out) const
{
    const uint32_t q[3] = {compactBits(code), compactBits(code >> 1), compactBits(code >> 2)};
    for (int axis = 0; axis < 3; ++axis)
        out[axis] = dequantize(m_cube.min[axis], m_cube.max[axis], q[axis], m_bits);
}

void ModelGrid::addPatch(const std::vector<float> &positions)
{
    if (positions.size() < 3)
        return;
    double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (size_t i = 0; i < positions.size(); ++i) {
        const size_t axis = i % 3;
        const double p = positions[i];
        low[axis] = i < 3 ? p : std::min(low[axis], p);
        high[axis] = i < 3 ? p : std::max(high[axis], p);
    }
    double extent = 0;
    for (int axis = 0; axis < 3; ++axis) {
        extent = std::max(extent, high[axis] - low[axis]);
        m_low[axis] = m_empty ? low[axis] : std::min(m_low[axis], low[axis]);
        m_high[axis] = m_empty ? high[axis] : std::max(m_high[axis], high[axis]);
    }
    m_empty = false;
    if (extent > 0)
        m_patchExponents.push_back(ceilLog2(extent));
}

bool ModelGrid::exponent(int bits, int &gridExponent) const
{
    int g = kSmallestGridExponent;
    if (!m_patchExponents.empty()) {
        std::vector<int> sorted = m_patchExponents;
        const auto median = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
        std::nth_element(sorted.begin(), median, sorted.end());
        // A patch of extent up to 2^e has a cube of side 2^(e + 1).
        g = std::max(g, *median + 1 - bits);
    }
    double magnitude = 0, extent = 0;
    for (int axis = 0; axis < 3 && !m_empty; ++axis) {
        magnitude = std::max({magnitude, std::fabs(m_low[axis]), std::fabs(m_high[axis])});
        extent = std::max(extent, m_high[axis] - m_low[axis]);
    }
    // Within 2^22 steps of the origin (rounding to the grid adds half a step).
    if (magnitude > 0)
        g = std::max(g, ceilLog2(magnitude) - 22);
    // A span of n steps takes n + 2 grid points at worst, and needs a cube
    // of 2^kMaxCoordinateBits steps once it reaches 2^(kMaxCoordinateBits - 1).
    if (extent > 0)
        g = std::max(g, ceilLog2(extent / double((1 << (kMaxCoordinateBits - 1)) - 2)));
    gridExponent = g;
    return g + kMaxCoordinateBits <= kLargestExponent;
}

namespace {

// Codes in [begin, end) share every bit above d; the 0-branch of a split
// is written first, the 1-branch follows without a symbol of its own.
void encodeSubtree(RangeEncoder &encoder, std::vector<SplitModel> &models,
                   const uint64_t *begin, const uint64_t *end, int d)
{
    for (; d >= 0; --d) {
        const uint64_t bit = uint64_t(1) << d;
        const uint64_t *split =
            std::partition_point(begin, end, [bit](uint64_t c) { return (c & bit) == 0; });
        if (split == begin) {
            models[size_t(d)].encode(encoder, 1);
        } else if (split == end) {
            models[size_t(d)].encode(encoder, 0);
        } else {
            models[size_t(d)].encode(encoder, 2);
            encodeSubtree(encoder, models, begin, split, d - 1);
            begin = split;
        }
    }
}

}  // namespace

void encodeMortonCodes(RangeEncoder &encoder, const std::vector<uint64_t> &sortedCodes, int bits)
{
    if (sortedCodes.empty())
        return;
    std::vector<SplitModel> models(static_cast<size_t>(3 * bits), SplitModel(kLongLimit));
    encodeSubtree(encoder, models, sortedCodes.data(), sortedCodes.data() + sortedCodes.size(),
                  3 * bits - 1);
}

}  // namespace tcomp
}  // namespace cn
