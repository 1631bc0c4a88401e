#pragma once
// Small value mappings that the tcomp encoder and decoder must compute
// identically: zig-zag signs, the variable-length integers of the
// connectivity coder, the patch cube and the dequantization of coordinates,
// normals and colours.

#include "cairn/tcomp/adaptive_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cn {
namespace tcomp {

// 0, 1, 2, 3, 4 -> 0, -1, 1, -2, 2
inline int64_t zigzagDecode(uint64_t u)
{
    return (u & 1) ? -1 - int64_t(u >> 1) : int64_t(u >> 1);
}

inline uint64_t zigzagEncode(int64_t v)
{
    return v >= 0 ? uint64_t(v) * 2 : uint64_t(-(v + 1)) * 2 + 1;
}

// Symbols of the variable-length integer model: 0 and 1 stand for
// themselves, n >= 2 for a value in [2^(n-1), 2^n) whose low n-1 bits follow.
constexpr uint32_t kIntegerSymbols = 18;
constexpr uint32_t kOperationSymbols = 5;

// The fixed-size models of the stream.
using SplitModel = FixedModel<3>;  // one per bit position of the Morton codes
using OperationModel = FixedModel<kOperationSymbols>;
using IntegerModel = FixedModel<kIntegerSymbols>;
using SignModel = FixedModel<2>;

// Reads zig-zag(u) + prediction. Returns false on a malformed value.
inline bool decodeInteger(RangeDecoder &decoder, IntegerModel &model, int64_t prediction,
                          int64_t &value)
{
    const uint32_t n = model.decode(decoder);
    uint64_t u = n;
    if (n > 1) {
        const uint32_t scale = 1u << (n - 1);
        u = uint64_t(decoder.power2(int(n - 1), scale - 1)) + scale;
    }
    value = zigzagDecode(u) + prediction;
    return !decoder.failed();
}

// Writes value - prediction; the difference must lie in (-2^16, 2^16].
inline void encodeInteger(RangeEncoder &encoder, IntegerModel &model, int64_t prediction,
                          int64_t value)
{
    const uint64_t u = zigzagEncode(value - prediction);
    uint32_t n = uint32_t(u);
    if (u > 1) {
        n = 0;
        while ((u >> n) != 0)
            ++n;
    }
    model.encode(encoder, n);
    if (n > 1) {
        const uint32_t scale = 1u << (n - 1);
        encoder.encode(uint32_t(u - scale), uint32_t(u - scale) + 1, scale);
    }
}

// 2^e by repeated squaring in single precision (0 or infinity when out of range).
inline float powerOfTwo(int e)
{
    float base = e < 0 ? 0.5f : 2.0f;
    uint32_t n = e < 0 ? uint32_t(-int64_t(e)) : uint32_t(e);
    float result = 1.0f;
    while (n != 0) {
        if (n & 1)
            result *= base;
        base *= base;
        n >>= 1;
    }
    return result;
}

// Position of quantized coordinate q (of `bits` bits) inside [min, max]:
// min + (max - min) x q / 2^bits. Multiplying by 2^-bits is exact, so it
// gives the very same float as the division.
inline float dequantize(float min, float max, uint32_t q, float inverseSteps)
{
    return min + (max - min) * float(q) * inverseSteps;
}

inline float dequantize(float min, float max, uint32_t q, int bits)
{
    return dequantize(min, max, q, powerOfTwo(-bits));
}

// Colour channel byte of a delta-list value with `bits` bits of quantization.
inline uint8_t colourByte(int64_t value, int bits)
{
    return uint8_t((value * 256) / (int64_t(1) << bits));
}

// Stored normal component for residual r against the estimate's component;
// h = 2^(normal bits - 1). Kept within the signed 16-bit unit range.
inline int16_t normalComponent(float estimate, int32_t residual, int32_t h)
{
    const float hf = float(h);
    float q = estimate * hf;
    if (q < 1.0f - hf)
        q = 1.0f - hf;
    if (q > hf - 1.0f)
        q = hf - 1.0f;
    const float v = (float(residual) + q) * 32767.0f * (1.0f / hf);  // exact: h is 2^k
    if (!(v > -32767.0f))
        return -32767;
    if (v > 32767.0f)
        return 32767;
    return int16_t(v);
}

// Residual in [-h, h - 1] whose stored component is nearest to target (a
// component scaled to 32767), among those whose component stays within
// +-32767 before the decoder's clamp: a stream never relies on the clamp.
inline int32_t normalResidual(float estimate, float target, int32_t h)
{
    const float hf = float(h);
    const float q = std::min(std::max(estimate * hf, 1.0f - hf), hf - 1.0f);
    // (r + q) x 32767 / h within +-32767 means r + q within +-h.
    const int32_t lowest = std::max(-h, int32_t(std::ceil(-double(h) - double(q))));
    const int32_t highest = std::min(h - 1, int32_t(std::floor(double(h) - double(q))));
    const auto error = [&](int32_t r) {
        return std::fabs(float(normalComponent(estimate, r, h)) - target);
    };
    const int32_t guess = int32_t(std::lround(double(target) * double(h) / 32767.0 - double(q)));
    int32_t best = std::min(std::max(guess, lowest), highest);
    float bestError = error(best);
    for (int32_t candidate : {best - 1, best + 1}) {
        if (candidate < lowest || candidate > highest)
            continue;
        const float e = error(candidate);
        if (e < bestError) {
            best = candidate;
            bestError = e;
        }
    }
    return best;
}

// Magnitude of the z component of a unit normal stored as 16-bit x and y.
inline int16_t normalZMagnitude(int16_t x, int16_t y)
{
    const int64_t z2 = int64_t(32767) * 32767 - int64_t(x) * x - int64_t(y) * y;
    if (z2 <= 0)
        return 0;
    double z = std::sqrt(double(z2));
    if (z > 32767.0)
        z = 32767.0;
    return int16_t(z);
}

// Morton code of 3 x bits: bit i of x is bit 3i, of y bit 3i + 1, of z bit 3i + 2.
inline uint64_t spreadBits(uint32_t v)
{
    uint64_t x = v & 0x1FFFFF;
    x = (x | (x << 32)) & 0x1F00000000FFFFull;
    x = (x | (x << 16)) & 0x1F0000FF0000FFull;
    x = (x | (x << 8)) & 0x100F00F00F00F00Full;
    x = (x | (x << 4)) & 0x10C30C30C30C30C3ull;
    x = (x | (x << 2)) & 0x1249249249249249ull;
    return x;
}

inline uint32_t compactBits(uint64_t x)
{
    x &= 0x1249249249249249ull;
    x = (x | (x >> 2)) & 0x10C30C30C30C30C3ull;
    x = (x | (x >> 4)) & 0x100F00F00F00F00Full;
    x = (x | (x >> 8)) & 0x1F0000FF0000FFull;
    x = (x | (x >> 16)) & 0x1F00000000FFFFull;
    x = (x | (x >> 32)) & 0x1FFFFFull;
    return uint32_t(x);
}

inline uint64_t mortonCode(uint32_t x, uint32_t y, uint32_t z)
{
    return spreadBits(x) | (spreadBits(y) << 1) | (spreadBits(z) << 2);
}

// Bounds of the stream's parameters this decoder accepts.
constexpr int kMaxCoordinateBits = 21;  // 3 x 21 bits fill a 64-bit code
constexpr int kMaxNormalBits = 15;      // keeps the residual model's total below 2^16
constexpr int kMaxColourBits = 8;

// Model sizes and rescale limits of the stream.
constexpr uint32_t kLongLimit = 65536;
constexpr uint32_t kShortLimit = 20;

// Connectivity operations.
enum Operation : uint32_t {
    kNewVertex = 0,
    kJoinPrevious = 1,
    kJoinNext = 2,
    kClose = 3,
    kBoundary = 4,
};

}  // namespace tcomp
}  // namespace cn
