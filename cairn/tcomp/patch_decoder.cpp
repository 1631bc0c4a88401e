/*
 * Decodes one patch stream in the order the encoder writes it: header (counts, bit widths, cube
 * corner and exponent), Morton-ordered positions, colour deltas, edge-front connectivity, then
 * normal residuals. Normals come last because their prediction needs the decoded faces. Carried
 * vertex attributes are decoded in place into a buffer with the raw patch layout. Faces go into a
 * separate array and are copied in only after every step has succeeded. On any failure decode()
 * returns null, and the unique_ptr frees the buffer.
 */
#include "cairn/tcomp/patch_decoder.h"

#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/edge_front.h"
#include "cairn/tcomp/normal_estimate.h"
#include "cairn/tcomp/range_decoder.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace cn {

using namespace tcomp;

namespace {

// Accepts the same layouts as the drawable check used for raw patches.
bool hasDrawableLayout(const Signature &vertex, const Signature &face)
{
    // A point cloud's faces carry no indices.
    if (vertex[Signature::kPosition].size() != 12
        || (face[Signature::kIndices].present() && face[Signature::kIndices].size() != 6))
        return false;
    if (vertex[Signature::kNormal].present() && vertex[Signature::kNormal].size() != 6)
        return false;
    if (vertex[Signature::kColour].present() && vertex[Signature::kColour].size() != 4)
        return false;
    return true;
}

// Vertices come as the leaves of a binary subdivision of the Morton code
// space, in increasing code order; exactly nvert leaves must appear.
bool decodePositions(RangeDecoder &decoder, int bits, uint32_t nvert, const float *min,
                     const float *max, float *positions)
{
    // Each axis contributes bits levels, interleaved with x at bit 0, y at bit 1 and z at bit 2 of
    // every triple, matching the compactBits shifts below.
    const int depth = 3 * bits;
    // One adaptive split model per depth, shared by every node at that depth, as in the encoder.
    std::vector<SplitModel> models(static_cast<size_t>(depth), SplitModel(kLongLimit));
    int pending[64];  // split positions still to visit; distinct, so at most depth
    int top = 0;
    const float inverseSteps = powerOfTwo(-bits);
    uint64_t code = 0;
    uint32_t produced = 0;
    int d = depth - 1;
    for (;;) {
        for (; d >= 0; --d) {
            // Symbol 0 or 1 means only that branch holds codes. Symbol 2 means both do: the
            // 0-branch is followed now, and the depth is pushed so the 1-branch is visited after
            // the 0-branch's leaves.
            uint64_t s = models[size_t(d)].decode(decoder);
            if (s == 2) {
                pending[top++] = d;
                s = 0;
            }
            // Bits below d are rewritten as the walk descends, so only this bit needs setting.
            code = (code & ~(uint64_t(1) << d)) | (s << d);
        }
        // A leaf past nvert means the stream disagrees with its header. Checking before writing
        // keeps writes within the nvert entries of positions.
        if (produced == nvert || decoder.failed())
            return false;
        // Example with bits 1 (depth 3): codes 000 and 001 are sent as symbols 0 at d 2, 0 at d 1
        // and 2 at d 0. The first leaf is code 0, and the pop sets bit 0 to give code 1, so x
        // decodes as 0 and then 1.
        const uint32_t q[3] = {compactBits(code), compactBits(code >> 1), compactBits(code >> 2)};
        float *p = positions + size_t(produced) * 3;
        for (int axis = 0; axis < 3; ++axis)
            p[axis] = dequantize(min[axis], max[axis], q[axis], inverseSteps);
        ++produced;
        if (top == 0)
            break;
        d = pending[--top];
        // Switches to the pending 1-branch: the split bit is set and the walk continues below it.
        code |= uint64_t(1) << d;
        --d;
    }
    // Ending with fewer leaves than nvert also fails.
    return produced == nvert;
}

void decodeColours(RangeDecoder &decoder, const int bits[3], uint32_t nvert, uint8_t *colours)
{
    for (int channel = 0; channel < 3; ++channel) {
        // Deltas between consecutive values of a bits-wide channel lie within plus or minus
        // (2^bits - 1), so their zigzag codes fit in 2 << bits symbols; for 5 bits that is 64.
        AdaptiveModel deltas(2u << bits[channel], kShortLimit);
        // Each channel is coded as its own run over all vertices. The running value starts at 0,
        // as in the encoder.
        int64_t value = 0;
        for (uint32_t i = 0; i < nvert; ++i) {
            value += zigzagDecode(deltas.decode(decoder));
            colours[size_t(i) * 4 + size_t(channel)] = colourByte(value, bits[channel]);
        }
    }
    // Alpha is not coded and is set opaque.
    for (uint32_t i = 0; i < nvert; ++i)
        colours[size_t(i) * 4 + 3] = 255;
}

bool decodeVertexIndex(RangeDecoder &decoder, IntegerModel &model, int64_t prediction,
                       uint32_t nvert, uint32_t &vertex)
{
    int64_t value = 0;
    // Checking the value against nvert keeps a bad stream from producing an index outside the
    // patch.
    if (!decodeInteger(decoder, model, prediction, value) || value < 0 || value >= nvert)
        return false;
    vertex = uint32_t(value);
    return true;
}

// Opposite vertex of the face across edge e for operation c, updating the front.
bool applyOperation(RangeDecoder &decoder, IntegerModel &integers, EdgeFront &front,
                    uint32_t e, uint32_t c, uint32_t nvert, uint32_t &opposite)
{
    // Close and join-previous take the start of the edge before e as the third vertex; join-next
    // takes the end of the edge after it. Only a new vertex reads an index from the stream,
    // predicted by the smaller endpoint of e. Any other symbol is refused.
    switch (c) {
    case kClose:
        opposite = front.previousStart(e);
        front.close(e);
        break;
    case kJoinPrevious:
        opposite = front.previousStart(e);
        front.joinPrevious(e);
        break;
    case kJoinNext:
        opposite = front.nextEnd(e);
        front.joinNext(e);
        break;
    case kNewVertex: {
        const FrontEdge &edge = front.edge(e);
        const int64_t prediction = edge.a < edge.b ? edge.a : edge.b;
        if (!decodeVertexIndex(decoder, integers, prediction, nvert, opposite))
            return false;
        front.newVertex(e, opposite);
        break;
    }
    default:
        return false;
    }
    // Also bounds the vertices taken from the front.
    return opposite < nvert;
}

bool decodeConnectivity(RangeDecoder &decoder, uint32_t nvert, uint32_t nface, uint16_t *faces)
{
    OperationModel operations(kLongLimit);
    IntegerModel integers(kLongLimit);
    EdgeFront front(nface);
    uint16_t *out = faces;
    for (uint32_t remaining = nface; remaining > 0;) {
        if (decoder.failed())
            return false;
        // With no open edge left, a new component starts from a face whose three indices are coded
        // explicitly, each predicted from 0.
        if (front.exhausted()) {
            uint32_t w[3];
            for (uint32_t &v : w) {
                if (!decodeVertexIndex(decoder, integers, 0, nvert, v))
                    return false;
            }
            *out++ = uint16_t(w[0]);
            *out++ = uint16_t(w[1]);
            *out++ = uint16_t(w[2]);
            front.startComponent(w[0], w[1], w[2]);
            --remaining;
            continue;
        }
        // An edge that was already handled is skipped without reading a symbol. Otherwise exactly
        // one operation symbol is read for it.
        const uint32_t e = front.take();
        if (front.done(e))
            continue;
        front.markDone(e);
        const uint32_t c = operations.decode(decoder);
        // A boundary edge has no face across it and emits nothing.
        if (c == kBoundary)
            continue;
        // The new face is written as (b, a, opposite). It runs along the shared edge in reverse,
        // so it keeps the orientation of the face it adjoins.
        const uint32_t a = front.edge(e).a;
        const uint32_t b = front.edge(e).b;
        uint32_t opposite = 0;
        if (!applyOperation(decoder, integers, front, e, c, nvert, opposite))
            return false;
        *out++ = uint16_t(b);
        *out++ = uint16_t(a);
        *out++ = uint16_t(opposite);
        // Only emitted faces count, so exactly nface triples are written.
        --remaining;
    }
    return !decoder.failed();
}

void decodeNormals(RangeDecoder &decoder, int bits, uint32_t nvert, const float *positions,
                   const uint16_t *faces, uint32_t nface, int16_t *normals)
{
    // The estimate uses the dequantized positions and the faces in decoded order, the same inputs
    // the encoder passes, so both sides predict the same values.
    const std::vector<float> estimate = estimateNormals(positions, nvert, faces, nface);
    // The residual alphabet has 2h symbols; for 10 bits h is 512, giving 1024 symbols.
    const int32_t h = int32_t(1) << (bits - 1);
    AdaptiveModel residuals(uint32_t(2 * h), kLongLimit);
    SignModel signs(kShortLimit);
    // All x residuals come first, then all y residuals. z is not coded as a residual.
    for (int axis = 0; axis < 2; ++axis) {
        for (uint32_t i = 0; i < nvert; ++i) {
            const size_t k = size_t(i) * 3 + size_t(axis);
            const int32_t r = int32_t(zigzagDecode(residuals.decode(decoder)));
            normals[k] = normalComponent(estimate[k], r, h);
        }
    }
    for (uint32_t i = 0; i < nvert; ++i) {
        int16_t *n = normals + size_t(i) * 3;
        // z is rebuilt from x and y, and only its sign is read: symbol 0 gives a negative z, 1 a
        // non-negative one, matching the encoder.
        const int16_t z = normalZMagnitude(n[0], n[1]);
        n[2] = signs.decode(decoder) == 0 ? int16_t(-z) : z;
    }
}

// Joins four 8-bit fields, low byte first, in the order encodeHeader writes the corner bytes.
int32_t readInt32(RangeDecoder &decoder)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= decoder.uniform(8) << (8 * i);
    return int32_t(v);
}

}  // namespace

// Only stores the values; decode() overwrites all but the reserved one from each stream.
PatchDecoder::PatchDecoder(int coordinateBits, int normalBits, int redBits, int greenBits,
                           int blueBits, int reserved)
    : m_coordinateBits(coordinateBits), m_normalBits(normalBits), m_redBits(redBits),
      m_greenBits(greenBits), m_blueBits(blueBits), m_reserved(reserved)
{
}

char *PatchDecoder::decode(const Signature &vertexSignature, const Signature &faceSignature,
                           const char *stream, uint32_t length, uint32_t *decodedSize)
{
    if (!hasDrawableLayout(vertexSignature, faceSignature))
        return nullptr;
    RangeDecoder decoder(reinterpret_cast<const uint8_t *>(stream), length);
    // The header fields replace the members even when decoding fails later, so the getters report
    // the last stream read.
    const uint32_t nvert = decoder.uniform(16);
    const uint32_t nface = decoder.uniform(16);
    m_coordinateBits = int(decoder.uniform(8));
    m_normalBits = int(decoder.uniform(8));
    m_redBits = int(decoder.uniform(8));
    m_greenBits = int(decoder.uniform(8));
    m_blueBits = int(decoder.uniform(8));
    int32_t corner[3];
    for (int32_t &c : corner)
        c = readInt32(decoder);
    m_exponent = int(zigzagDecode(decoder.uniform(16)));
    // The cube side is two cells. For example, exponent -3 and corner 8 give cell 0.125, min 1.0
    // and max 1.25 on that axis.
    const float cell = powerOfTwo(m_exponent);
    for (int axis = 0; axis < 3; ++axis) {
        m_min[axis] = cell * float(corner[axis]);
        m_max[axis] = m_min[axis] + 2.0f * cell;
    }
    // Fails when the header ran past the stream or when faces are announced but the face signature
    // stores no indices.
    if (decoder.failed() || (nface > 0 && !faceSignature[Signature::kIndices].present()))
        return nullptr;

    const bool normals = vertexSignature[Signature::kNormal].present();
    const bool colours = vertexSignature[Signature::kColour].present();
    const int colourBits[3] = {m_redBits, m_greenBits, m_blueBits};
    // Bit widths and cube bounds matter only when there are vertices, so an empty patch skips
    // these checks.
    if (nvert > 0) {
        if (m_coordinateBits > kMaxCoordinateBits)
            return nullptr;
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isfinite(m_min[axis]) || !std::isfinite(m_max[axis]))
                return nullptr;
        }
        if (normals && (m_normalBits < 1 || m_normalBits > kMaxNormalBits))
            return nullptr;
        for (int bits : colourBits) {
            if (colours && bits > kMaxColourBits)
                return nullptr;
        }
    }

    const uint64_t vertexSize = vertexSignature.size();
    const uint64_t faceSize = faceSignature.size();
    const uint64_t total = 4 + vertexSize * nvert + faceSize * nface;
    // Allocates with nothrow so a failed allocation returns null instead of throwing. Both counts
    // come from 16-bit fields, so they are at most 65535.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[total]);
    if (!buffer)
        return nullptr;
    const uint16_t counts[2] = {uint16_t(nvert), uint16_t(nface)};
    std::memcpy(buffer.get(), counts, 4);
    char *vertices = buffer.get() + 4;
    // The attributes a stream does not carry read as zero.
    const uint64_t carried = uint64_t(vertexSignature.sizeBefore(3)) * nvert;
    // Zeroes the vertex attributes after the first three. Positions, and normals and colours when
    // present, are filled by decoding instead.
    std::memset(vertices + carried, 0, vertexSize * nvert - carried);
    // Zeroes the region after the face index array, which holds the remaining face attributes.
    std::memset(vertices + vertexSize * nvert + 6 * uint64_t(nface), 0,
                (faceSize - 6) * nface);
    auto *positions = reinterpret_cast<float *>(vertices);
    // Faces are decoded here first because the normal estimate reads them. They are copied into
    // the buffer only after every step has succeeded.
    std::unique_ptr<uint16_t[]> faces(new uint16_t[size_t(nface) * 3 + 1]);

    // Positions come first in the stream, and the normal estimate below depends on them.
    if (nvert > 0 && !decodePositions(decoder, m_coordinateBits, nvert, m_min, m_max, positions))
        return nullptr;
    if (colours && nvert > 0) {
        auto *target = reinterpret_cast<uint8_t *>(
            vertices + uint64_t(vertexSignature.sizeBefore(Signature::kColour)) * nvert);
        decodeColours(decoder, colourBits, nvert, target);
    }
    // Connectivity must precede normals, whose estimate needs the faces.
    if (nface > 0 && !decodeConnectivity(decoder, nvert, nface, faces.get()))
        return nullptr;
    if (normals && nvert > 0) {
        auto *target = reinterpret_cast<int16_t *>(
            vertices + uint64_t(vertexSignature.sizeBefore(Signature::kNormal)) * nvert);
        decodeNormals(decoder, m_normalBits, nvert, positions, faces.get(), nface, target);
    }
    // Catches a stream that ran out during colour or normal decoding, since those steps report no
    // failure themselves.
    if (decoder.failed())
        return nullptr;
    std::memcpy(vertices + vertexSize * nvert, faces.get(), size_t(nface) * 6);
    if (decodedSize)
        *decodedSize = uint32_t(total);
    // Ownership passes to the caller, who frees the buffer with delete[].
    return buffer.release();
}

}  // namespace cn
