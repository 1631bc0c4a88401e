/*
 * Checks one encode-decode round trip. checkRoundTrip encodes with PatchEncoder, collecting
 * vertexMap (input vertex to decoded vertex), decodes the stream with PatchDecoder into a raw
 * buffer, parses it with readRawPatch, and runs a check per attribute. Each check goes through
 * vertexMap because several input vertices may share one decoded vertex; representatives picks the
 * lowest-indexed input vertex behind each decoded vertex as the source of the expected colour and
 * normal. The connectivity and position checks use EXPECT and carry on after a failure, while the
 * colour and normal checks use ASSERT and leave their helper at the first one. checkNormals also
 * stores its count of unreachable normals in the result.
 */
#include "tests/cairn/tcomp/round_trip_check.h"

#include "cairn/tcomp/normal_estimate.h"
#include "cairn/tcomp/patch_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace tcomp_fixtures {

namespace {

using Face = std::array<uint32_t, 3>;

// The smallest of the three rotations: orientation is kept.
Face canonical(uint32_t a, uint32_t b, uint32_t c)
{
    // Rotations keep the winding, so (1, 2, 0) and (0, 1, 2) compare equal but (0, 2, 1) does not.
    return std::min({Face{a, b, c}, Face{b, c, a}, Face{c, a, b}});
}

void checkConnectivity(const cn::PatchData &input, const RoundTrip &result)
{
    std::vector<Face> expected, actual;
    // Input faces are mapped through vertexMap so that merged copies compare as one index. Both
    // lists are sorted, so face order may differ but duplicate faces must match in number.
    for (size_t f = 0; f < input.faces.size(); f += 3)
        expected.push_back(canonical(result.vertexMap[input.faces[f]],
                                     result.vertexMap[input.faces[f + 1]],
                                     result.vertexMap[input.faces[f + 2]]));
    for (size_t f = 0; f < result.decoded.faces.size(); f += 3)
        actual.push_back(canonical(result.decoded.faces[f], result.decoded.faces[f + 1],
                                   result.decoded.faces[f + 2]));
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_TRUE(expected == actual) << "decoded faces differ from the input's";
}

void checkPositions(const cn::PatchData &input, const RoundTrip &result,
                    const cn::PatchDecoder &decoder, int bits)
{
    for (int axis = 0; axis < 3; ++axis) {
        // One quantization step of the decoder's cube on this axis: a cube from 0 to 8 at 12 bits
        // gives 8 / 4096 ≈ 0.00195, so the tolerance is about 0.00098. The second term is about
        // one single-precision epsilon, doubled, relative to the cube's upper bound.
        const double cell =
            (double(decoder.cubeMax()[axis]) - double(decoder.cubeMin()[axis])) / double(1u << bits);
        // Half a cell, plus the rounding of the single-precision sum.
        const double tolerance =
            cell / 2 + 2 * std::fabs(double(decoder.cubeMax()[axis])) * 1.2e-7;
        double worst = 0;
        // Every input vertex is checked, so each copy of a merged vertex must lie within the
        // tolerance of the shared decoded position.
        for (size_t v = 0; v < result.vertexMap.size(); ++v) {
            const double error = std::fabs(
                double(result.decoded.positions[size_t(result.vertexMap[v]) * 3 + size_t(axis)])
                - double(input.positions[v * 3 + size_t(axis)]));
            worst = std::max(worst, error);
        }
        EXPECT_LE(worst, tolerance) << "axis " << axis << ", cell " << cell;
    }
}

std::vector<uint32_t> representatives(const RoundTrip &result)
{
    // UINT32_MAX marks a decoded vertex that no input vertex has reached yet. The loop ascends, so
    // each entry ends as the lowest input index mapped there.
    std::vector<uint32_t> first(result.decoded.vertexCount(), UINT32_MAX);
    for (size_t v = 0; v < result.vertexMap.size(); ++v) {
        if (first[result.vertexMap[v]] == UINT32_MAX)
            first[result.vertexMap[v]] = uint32_t(v);
    }
    return first;
}

void checkColours(const cn::PatchData &input, const RoundTrip &result,
                  const cn::EncoderParameters &p)
{
    // Only red, green and blue are compared with the input; alpha must decode as 255 whatever the
    // input held.
    const int bits[3] = {p.redBits, p.greenBits, p.blueBits};
    const std::vector<uint32_t> first = representatives(result);
    for (size_t i = 0; i < first.size(); ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            const int original = input.colours[size_t(first[i]) * 4 + size_t(channel)];
            const int decoded = result.decoded.colours[i * 4 + size_t(channel)];
            // b bits leave steps of 2^(8 - b), so the decoded value must be a multiple of the step
            // and lie within step - 1 of the original. At 5 bits the step is 8 and 50 decodes as
            // 48.
            ASSERT_LE(std::abs(original - decoded), (1 << (8 - bits[channel])) - 1)
                << "vertex " << i << " channel " << channel;
            ASSERT_EQ(decoded % (1 << (8 - bits[channel])), 0);
        }
        ASSERT_EQ(result.decoded.colours[i * 4 + 3], 255);
    }
}

// The residual alphabet, r in [-h, h - 1] around the estimate's scaled
// component q, and the unit range (r + q within +-h) bound what a stored
// component can be: the stored value is the target clamped to the extreme
// (r + q) x 32767 / h, within half a step.
double reachableTarget(double target, float estimate, int32_t h)
{
    const double hf = h;
    // q is the estimate scaled by h and kept within [1 - h, h - 1]. With h = 512 and an estimate
    // of 0.9, q = 460.8, the highest residual is 51, and the extremes are about 32754 and -3277; a
    // target below -3277 is clamped.
    const double q = std::min(std::max(double(estimate) * hf, 1.0 - hf), hf - 1.0);
    const double lowest = (std::max(-hf, std::ceil(-hf - q)) + q) * 32767.0 / hf;
    const double highest = (std::min(hf - 1.0, std::floor(hf - q)) + q) * 32767.0 / hf;
    return std::min(std::max(target, lowest), highest);
}

void checkNormals(const cn::PatchData &input, RoundTrip &result, int bits)
{
    const std::vector<uint32_t> first = representatives(result);
    // h is half the residual alphabet and step is the spacing of stored values in int16 units: 10
    // bits give h = 512 and step ≈ 64.0.
    const int32_t h = int32_t(1) << (bits - 1);
    const double step = 32767.0 / double(h);
    // Recomputed from the decoded positions and faces; the result holds three floats per decoded
    // vertex.
    const std::vector<float> estimate = cn::tcomp::estimateNormals(
        result.decoded.positions.data(), result.decoded.vertexCount(), result.decoded.faces.data(),
        result.decoded.faceCount());
    int turned = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        const int16_t *in = &input.normals[size_t(first[i]) * 3];
        const int16_t *out = &result.decoded.normals[i * 3];
        const double length = std::sqrt(double(in[0]) * in[0] + double(in[1]) * in[1]
                                        + double(in[2]) * in[2]);
        // A zero input normal has no direction to compare, as in the one-point test.
        if (length == 0)
            continue;
        double unit[3], dot = 0, outLength = 0;
        bool reachable = true;
        for (int k = 0; k < 3; ++k) {
            // Rescales the input to exact unit length in int16 units, removing its own
            // quantization from the comparison.
            unit[k] = in[k] / length * 32767.0;
            dot += unit[k] * out[k];
            outLength += double(out[k]) * out[k];
        }
        for (int k = 0; k < 2; ++k) {
            const double expected = reachableTarget(unit[k], estimate[i * 3 + size_t(k)], h);
            reachable = reachable && expected == unit[k];
            // Half a step for quantization, plus one unit for rounding to int16.
            ASSERT_LE(std::fabs(expected - out[k]), step / 2 + 1) << "vertex " << i << " axis " << k;
        }
        // If either component had to be clamped, the direction cannot be reproduced; the normal is
        // counted and the angle test is skipped.
        if (!reachable) {
            ++turned;
            continue;
        }
        // z follows from x and y: near the equator a small error in x, y
        // turns the normal by up to about sqrt(2 x step) units.
        const double angle = std::acos(std::min(1.0, dot / (32767.0 * std::sqrt(outLength))));
        ASSERT_LE(angle, std::sqrt(4.0 * step / 32767.0) + 1e-3) << "vertex " << i;
    }
    // Returned to callers; the terrain test expects 0.
    result.unreachableNormals = turned;
}

}  // namespace

RoundTrip checkRoundTrip(const cn::PatchData &input, const cn::Signature &vertexSignature,
                         const cn::EncoderParameters &parameters,
                         const cn::Signature &faceSignature)
{
    RoundTrip result;
    const cn::PatchEncoder encoder(parameters);
    // The encoder must succeed. An empty stream leaves nothing to decode, so the result is
    // returned with decoded empty.
    EXPECT_TRUE(encoder.encode(input, vertexSignature, result.stream, &result.vertexMap));
    if (result.stream.empty())
        return result;
    cn::PatchDecoder decoder;
    uint32_t size = 0;
    // The decoded buffer is held in a unique_ptr<char[]>, so it is released with delete[] on every
    // return path.
    std::unique_ptr<char[]> raw(decoder.decode(vertexSignature, faceSignature, result.stream.data(),
                                               uint32_t(result.stream.size()), &size));
    EXPECT_TRUE(raw != nullptr) << "decoding the encoder's stream failed";
    if (!raw)
        return result;
    EXPECT_TRUE(cn::readRawPatch(vertexSignature, faceSignature, raw.get(), size, result.decoded));
    // One more than the largest vertexMap entry. For example, {0, 1, 2, 1, 3} gives 4, the decoded
    // count when indices are dense.
    uint32_t merged = 0;
    for (uint32_t v : result.vertexMap)
        merged = std::max(merged, v + 1);
    EXPECT_EQ(result.decoded.vertexCount(), merged);
    EXPECT_EQ(result.decoded.faceCount(), input.faceCount());
    checkConnectivity(input, result);
    checkPositions(input, result, decoder, parameters.coordinateBits);
    EXPECT_EQ(decoder.coordinateBits(), parameters.coordinateBits);
    // Colours and normals are checked only when the vertex signature carries them.
    if (vertexSignature[cn::Signature::kColour].present())
        checkColours(input, result, parameters);
    if (vertexSignature[cn::Signature::kNormal].present())
        checkNormals(input, result, parameters.normalBits);
    return result;
}

}  // namespace tcomp_fixtures
