/*
 * Encodes a patch in the order PatchDecoder reads it: header, the Morton codes of the distinct
 * quantized positions, colour deltas, connectivity, then normal residuals. Each input vertex is
 * first mapped to its quantized cell, and the cells are sorted by code to give the decoded vertex
 * order. The faces are renumbered into that order. Normals are predicted from the dequantized
 * positions and from the faces as the connectivity encoder reorders them, so the prediction
 * matches the decoder's.
 */
#include "cairn/tcomp/patch_encoder.h"

#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/connectivity_encoder.h"
#include "cairn/tcomp/normal_estimate.h"
#include "cairn/tcomp/position_quantizer.h"
#include "cairn/tcomp/range_encoder.h"

#include <algorithm>
#include <cmath>

namespace cn {

using namespace tcomp;

namespace {

// The distinct codes in increasing order (the decoded vertex order), the
// decoded index of every input vertex and the first input vertex of each.
struct VertexOrder {
    // Sorted distinct Morton codes; entry i is decoded vertex i.
    std::vector<uint64_t> codes;
    // For each input vertex, the decoded vertex its code maps to.
    std::vector<uint32_t> decodedIndex;
    // For each decoded vertex, the lowest-numbered input vertex with that code.
    std::vector<uint32_t> representative;
};

// Example: codes {5, 2, 5} give codes {2, 5}, decodedIndex {1, 0, 1} and representative {1, 0}.
// Input vertices are scanned in increasing order, so the first vertex seen for each code is the
// one kept.
VertexOrder orderVertices(const std::vector<uint64_t> &codes)
{
    VertexOrder order;
    order.codes = codes;
    std::sort(order.codes.begin(), order.codes.end());
    order.codes.erase(std::unique(order.codes.begin(), order.codes.end()), order.codes.end());
    order.decodedIndex.resize(codes.size());
    order.representative.assign(order.codes.size(), UINT32_MAX);
    for (size_t v = 0; v < codes.size(); ++v) {
        const auto at = std::lower_bound(order.codes.begin(), order.codes.end(), codes[v]);
        const uint32_t index = uint32_t(at - order.codes.begin());
        order.decodedIndex[v] = index;
        if (order.representative[index] == UINT32_MAX)
            order.representative[index] = uint32_t(v);
    }
    return order;
}

// Field order and widths match PatchDecoder::decode: two 16-bit counts, five 8-bit widths, each
// corner as four bytes low byte first, then the zigzagged exponent in 16 bits. The coordinate
// width is passed in from the quantizer because a shared grid chooses its own.
void encodeHeader(RangeEncoder &encoder, const EncoderParameters &p, int coordinateBits,
                  uint32_t nvert, uint32_t nface, const PatchCube &cube)
{
    encoder.uniform(nvert, 16);
    encoder.uniform(nface, 16);
    for (int bits : {coordinateBits, p.normalBits, p.redBits, p.greenBits, p.blueBits})
        encoder.uniform(uint32_t(bits), 8);
    for (int32_t corner : cube.corner) {
        for (int i = 0; i < 4; ++i)
            encoder.uniform((uint32_t(corner) >> (8 * i)) & 0xFF, 8);
    }
    encoder.uniform(uint32_t(zigzagEncode(cube.exponent)), 16);
}

// Value of `bits` bits whose decoded byte is nearest to the given byte.
int64_t quantizeChannel(uint8_t byte, int bits)
{
    // floor is the top bits of the byte; for example, 200 with 5 bits gives 25. The next value up
    // is taken only when its decoded byte is strictly closer and it does not pass the largest
    // value.
    const int64_t floor = byte >> (8 - bits);
    const int64_t top = (int64_t(1) << bits) - 1;
    if (floor < top && int(colourByte(floor + 1, bits)) - byte < byte - int(colourByte(floor, bits)))
        return floor + 1;
    return floor;
}

void encodeColours(RangeEncoder &encoder, const EncoderParameters &p,
                   const std::vector<uint8_t> &colours, const std::vector<uint32_t> &representative)
{
    const int bits[3] = {p.redBits, p.greenBits, p.blueBits};
    for (int channel = 0; channel < 3; ++channel) {
        // Uses the same model size and zero start as decodeColours. Iterating representatives in
        // decoded order keeps the deltas in line with the decoder's vertices.
        AdaptiveModel deltas(2u << bits[channel], kShortLimit);
        int64_t previous = 0;
        for (uint32_t source : representative) {
            const int64_t value =
                quantizeChannel(colours[size_t(source) * 4 + size_t(channel)], bits[channel]);
            deltas.encode(encoder, uint32_t(zigzagEncode(value - previous)));
            previous = value;
        }
    }
}

// Unit-length targets (scaled to 32767) of the decoded vertices; a zero
// normal takes the estimate.
std::vector<float> normalTargets(const std::vector<int16_t> &normals,
                                 const std::vector<uint32_t> &representative,
                                 const std::vector<float> &estimate)
{
    // Indexed by decoded vertex. Each entry takes its representative's normal, normalised because
    // stored int16 normals need not be unit length.
    std::vector<float> targets(representative.size() * 3);
    for (size_t i = 0; i < representative.size(); ++i) {
        const int16_t *n = &normals[size_t(representative[i]) * 3];
        double v[3] = {double(n[0]), double(n[1]), double(n[2])};
        double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // If the estimate is zero as well, the target stays zero.
        if (length == 0) {
            for (int k = 0; k < 3; ++k)
                v[k] = estimate[i * 3 + size_t(k)];
            length = 1;
        }
        for (int k = 0; k < 3; ++k)
            targets[i * 3 + size_t(k)] = float(v[k] / length * 32767.0);
    }
    return targets;
}

void encodeNormals(RangeEncoder &encoder, int bits, const std::vector<float> &targets,
                   const std::vector<float> &estimate)
{
    // The same h and model sizes as decodeNormals, so the alphabets agree.
    const int32_t h = int32_t(1) << (bits - 1);
    const size_t nvert = targets.size() / 3;
    AdaptiveModel residuals(uint32_t(2 * h), kLongLimit);
    SignModel signs(kShortLimit);
    for (size_t axis = 0; axis < 2; ++axis) {
        for (size_t i = 0; i < nvert; ++i) {
            const size_t k = i * 3 + axis;
            // Residual of the x target (then y) against the shared estimate.
            const int32_t r = normalResidual(estimate[k], targets[k], h);
            residuals.encode(encoder, uint32_t(zigzagEncode(r)));
        }
    }
    // Only the sign of z is sent, and a zero z counts as non-negative.
    for (size_t i = 0; i < nvert; ++i)
        signs.encode(encoder, targets[i * 3 + 2] < 0 ? 0 : 1);
}

}  // namespace

PatchEncoder::PatchEncoder(const EncoderParameters &parameters) : m_parameters(parameters) {}

bool PatchEncoder::acceptable(const PatchData &patch, const Signature &vertexSignature) const
{
    const EncoderParameters &p = m_parameters;
    // Colour widths are checked even when the signature carries no colours.
    if (p.coordinateBits < 1 || p.coordinateBits > kMaxCoordinateBits || p.normalBits < 2
        || p.normalBits > kMaxNormalBits)
        return false;
    for (int bits : {p.redBits, p.greenBits, p.blueBits}) {
        if (bits < 1 || bits > kMaxColourBits)
            return false;
    }
    const size_t nvert = patch.positions.size() / 3;
    // The 65535 limits come from the 16-bit header fields.
    if (patch.positions.size() % 3 != 0 || patch.faces.size() % 3 != 0 || nvert > 65535
        || patch.faces.size() / 3 > 65535)
        return false;
    if (vertexSignature[Signature::kNormal].present() && patch.normals.size() != nvert * 3)
        return false;
    if (vertexSignature[Signature::kColour].present() && patch.colours.size() != nvert * 4)
        return false;
    for (float c : patch.positions) {
        if (!std::isfinite(c))
            return false;
    }
    // Indices are checked against the input vertex count, before vertices in one cell are merged.
    for (uint16_t v : patch.faces) {
        if (v >= nvert)
            return false;
    }
    return true;
}

bool PatchEncoder::encode(const PatchData &patch, const Signature &vertexSignature,
                          std::vector<char> &stream, std::vector<uint32_t> *vertexMap) const
{
    // Cleared first so every failure leaves the stream empty.
    stream.clear();
    if (!acceptable(patch, vertexSignature))
        return false;
    // A shared grid fits the positions to a fixed step; otherwise the patch gets its own cube at
    // coordinateBits.
    const PositionQuantizer quantizer =
        m_parameters.sharedGrid
            ? PositionQuantizer::onGrid(patch.positions, m_parameters.gridExponent)
            : PositionQuantizer(patch.positions, m_parameters.coordinateBits);
    if (!quantizer.valid())
        return false;
    const VertexOrder order = orderVertices(quantizer.codes());
    const uint32_t nvert = uint32_t(order.codes.size());
    // Faces whose corners fall into one cell keep the repeated decoded index; no face is dropped.
    std::vector<uint16_t> faces(patch.faces.size());
    for (size_t i = 0; i < faces.size(); ++i)
        faces[i] = uint16_t(order.decodedIndex[patch.faces[i]]);

    RangeEncoder encoder(stream);
    encodeHeader(encoder, m_parameters, quantizer.bits(), nvert, uint32_t(faces.size() / 3),
                 quantizer.cube());
    // Only the distinct codes are sent, so merged vertices decode as one.
    encodeMortonCodes(encoder, order.codes, quantizer.bits());
    if (vertexSignature[Signature::kColour].present())
        encodeColours(encoder, m_parameters, patch.colours, order.representative);
    ConnectivityEncoder connectivity(faces, nvert);
    // The returned faces are rotated and ordered as the decoder will rebuild them. The normal
    // estimate must use this order, not the input order, so that its float sums match.
    const std::vector<uint16_t> decodedFaces = connectivity.encode(encoder);
    if (vertexSignature[Signature::kNormal].present() && nvert > 0) {
        // Positions are dequantized from the codes so the estimate sees exactly the decoder's
        // positions, not the original floats.
        std::vector<float> positions(size_t(nvert) * 3);
        for (size_t i = 0; i < nvert; ++i)
            quantizer.position(order.codes[i], &positions[i * 3]);
        const std::vector<float> estimate = estimateNormals(
            positions.data(), nvert, decodedFaces.data(), uint32_t(decodedFaces.size() / 3));
        encodeNormals(encoder, m_parameters.normalBits,
                      normalTargets(patch.normals, order.representative, estimate), estimate);
    }
    encoder.finish();
    if (vertexMap)
        *vertexMap = order.decodedIndex;
    return true;
}

// The face signature is used only to read the raw buffer; the stream records no face attributes
// beyond the indices.
bool PatchEncoder::encode(const Signature &vertexSignature, const Signature &faceSignature,
                          const char *raw, uint64_t rawSize, std::vector<char> &stream) const
{
    stream.clear();
    PatchData patch;
    if (!readRawPatch(vertexSignature, faceSignature, raw, rawSize, patch))
        return false;
    return encode(patch, vertexSignature, stream);
}

}  // namespace cn
