// The tcomp decoder on streams that are not what the encoder writes: the
// all-zero stream, truncations, corruptions and hand-made inconsistencies
// all end in a clean failure, never in an assertion or a bad access.
#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/patch_data.h"
#include "cairn/tcomp/patch_decoder.h"
#include "cairn/tcomp/patch_encoder.h"
#include "cairn/tcomp/range_encoder.h"
#include "tests/cairn/tcomp/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace cn;
using namespace cn::tcomp;

namespace {

// The full vertex layout carries positions, colours and normals; the layout test replaces each of
// these entries in it.
const Signature kFull = standardVertexSignature(true, true);
const Signature kFaces = standardFaceSignature();

// Each call uses a fresh PatchDecoder. The result is empty when decoding fails, and size, when
// given, receives the byte length of the raw patch.
std::unique_ptr<char[]> decode(const std::vector<char> &stream, uint32_t *size = nullptr,
                               const Signature &vertex = kFull)
{
    PatchDecoder decoder;
    return std::unique_ptr<char[]>(
        decoder.decode(vertex, kFaces, stream.data(), uint32_t(stream.size()), size));
}

// Writes the fixed part of a stream by hand: counts, parameters, cube.
void writeHeader(RangeEncoder &encoder, uint32_t nvert, uint32_t nface,
                 std::vector<uint32_t> bits = {12, 10, 5, 6, 5}, uint32_t exponentCode = 0)
{
    // Vertex and face counts take 16 bits each, followed by five 8-bit parameters. The first
    // parameter is the coordinate bit count, and 12 makes 4096 steps per axis.
    encoder.uniform(nvert, 16);
    encoder.uniform(nface, 16);
    for (uint32_t b : bits)
        encoder.uniform(b, 8);
    // Twelve zero bytes fill the cube fields.
    for (int i = 0; i < 12; ++i)
        encoder.uniform(0, 8);
    // The exponent is zigzag coded, so code 1 means -1.
    encoder.uniform(exponentCode, 16);
}

// Positions of nvert points as codes 0, 1, ..., in the subdivision form.
void writeSequentialPositions(RangeEncoder &encoder, uint32_t nvert, int bits)
{
    std::vector<uint64_t> codes;
    for (uint32_t i = 0; i < nvert; ++i)
        codes.push_back(i);
    // There is one 3-symbol model per code bit, indexed by bit position and shared by every branch
    // at that depth. Symbol 1 means all codes in the range have the bit set, 0 means none do, and
    // 2 means the range splits.
    std::vector<AdaptiveModel> models(size_t(3 * bits), AdaptiveModel(3, kLongLimit));
    // Subdivision written by walking the sorted codes: a split wherever both
    // halves hold codes, depth first with the 0-branch before the 1-branch.
    struct Walk {
        std::vector<AdaptiveModel> &models;
        RangeEncoder &encoder;
        void run(const uint64_t *begin, const uint64_t *end, int d)
        {
            for (; d >= 0; --d) {
                const uint64_t bit = uint64_t(1) << d;
                const uint64_t *split = begin;
                // The codes are sorted, so those with the bit clear come first and split marks
                // where the 1-branch starts.
                while (split != end && (*split & bit) == 0)
                    ++split;
                if (split == begin)
                    models[size_t(d)].encode(encoder, 1);
                else if (split == end)
                    models[size_t(d)].encode(encoder, 0);
                else {
                    models[size_t(d)].encode(encoder, 2);
                    // After the 0-half has been written down to bit 0, the loop goes on with the
                    // 1-half from the next lower bit.
                    run(begin, split, d - 1);
                    begin = split;
                }
            }
        }
    } walk{models, encoder};
    // The walk starts at the top code bit, which is bit 35 for 12 coordinate bits.
    walk.run(codes.data(), codes.data() + codes.size(), 3 * bits - 1);
}

PatchData smallPatch()
{
    const tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(6, 5, 1.0f, 0.0f, 5);
    return tcomp_fixtures::splitIntoPatches(mesh, 1000).front();
}

std::vector<char> encodeSmallPatch()
{
    std::vector<char> stream;
    // The EXPECT only records a failed encode, and the stream is still returned to the caller.
    EXPECT_TRUE(PatchEncoder().encode(smallPatch(), kFull, stream));
    return stream;
}

}  // namespace

TEST(TcompDecoder, AllZeroStreamIsAnEmptyPatch)
{
    const std::vector<char> zeros(64, 0);
    uint32_t size = 0;
    PatchDecoder decoder;
    // Sixty-four zero bytes decode as two zero counts and nothing more.
    std::unique_ptr<char[]> raw(decoder.decode(kFull, kFaces, zeros.data(), 64, &size));
    ASSERT_TRUE(raw);
    // Four bytes hold the two 16-bit counts.
    EXPECT_EQ(size, 4u);
    uint16_t counts[2];
    std::memcpy(counts, raw.get(), 4);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    // Every parameter the stream carries is zero as well.
    EXPECT_EQ(decoder.coordinateBits(), 0);
    EXPECT_EQ(decoder.exponent(), 0);
    // The all-zero cube fields with exponent 0 still give a side of 2.
    EXPECT_EQ(decoder.cubeMax()[0] - decoder.cubeMin()[0], 2.0f);

    // Only its first four bytes: the counts need more.
    EXPECT_FALSE(decode(std::vector<char>(4, 0)));
    EXPECT_FALSE(decode(std::vector<char>()));
}

TEST(TcompDecoder, ExponentOneIsHalfCells)
{
    std::vector<char> stream;
    RangeEncoder encoder(stream);
    writeHeader(encoder, 0, 0, {12, 10, 5, 6, 5}, 1);
    encoder.finish();
    PatchDecoder decoder;
    std::unique_ptr<char[]> raw(decoder.decode(kFull, kFaces, stream.data(), uint32_t(stream.size())));
    ASSERT_TRUE(raw);
    EXPECT_EQ(decoder.exponent(), -1);
    for (int axis = 0; axis < 3; ++axis) {
        // The zero cube fields place the minimum at 0 on every axis, and exponent -1 halves the
        // side from 2 to 1.
        EXPECT_EQ(decoder.cubeMin()[axis], 0.0f);
        EXPECT_EQ(decoder.cubeMax()[axis], 1.0f);
    }
}

TEST(TcompDecoder, EveryTruncationFails)
{
    const std::vector<char> stream = encodeSmallPatch();
    ASSERT_TRUE(decode(stream));
    // Every proper prefix, from the empty one up to one byte short, must fail, so the decoder has
    // to notice every read past the end.
    for (size_t length = 0; length < stream.size(); ++length) {
        const std::vector<char> prefix(stream.begin(), stream.begin() + long(length));
        EXPECT_FALSE(decode(prefix)) << "prefix of " << length << " bytes";
    }
}

TEST(TcompDecoder, CorruptedStreamsFailOrStayInRange)
{
    const std::vector<char> original = encodeSmallPatch();
    std::mt19937 rng(17);
    int failures = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<char> stream = original;
        // Each round applies one to four single-bit flips, and every fifth round also truncates to
        // a random shorter length, which may be empty.
        const int flips = 1 + int(rng() % 4);
        for (int i = 0; i < flips; ++i)
            stream[rng() % stream.size()] ^= char(1 << (rng() % 8));
        if (round % 5 == 0)
            stream.resize(rng() % stream.size());
        uint32_t size = 0;
        std::unique_ptr<char[]> raw = decode(stream, &size);
        if (!raw) {
            ++failures;
            continue;
        }
        PatchData patch;
        // A stream that still decodes must give a raw patch that readRawPatch accepts, with every
        // face index below the vertex count.
        ASSERT_TRUE(readRawPatch(kFull, kFaces, raw.get(), size, patch));
        for (uint16_t v : patch.faces)
            ASSERT_LT(v, patch.vertexCount());
    }
    // At least some corruptions must be caught outright.
    EXPECT_GT(failures, 0);
}

TEST(TcompDecoder, RandomBytesNeverCrash)
{
    // After a failed symbol the decoder keeps running to the end of its
    // stage: its interval must stay usable (no division by zero).
    std::mt19937 rng(29);
    const Signature layouts[] = {standardVertexSignature(false, false),
                                 standardVertexSignature(true, true), kFull};
    for (int round = 0; round < 20000; ++round) {
        std::vector<char> stream(rng() % 200);
        for (char &c : stream)
            c = char(rng());
        // Mostly small counts, so that the later stages are reached.
        if (stream.size() > 4 && round % 2 == 0)
            stream[0] = stream[2] = 0;
        uint32_t size = 0;
        // The three layouts take turns by round, so each one is fed random streams.
        std::unique_ptr<char[]> raw = decode(stream, &size, layouts[round % 3]);
        if (raw) {
            PatchData patch;
            ASSERT_TRUE(readRawPatch(layouts[round % 3], kFaces, raw.get(), size, patch));
            for (uint16_t v : patch.faces)
                ASSERT_LT(v, patch.vertexCount());
        }
    }
}

TEST(TcompDecoder, FaceIndicesOutOfRangeFail)
{
    // A new component whose third vertex is 7 in a patch of 3 vertices.
    std::vector<char> stream;
    {
        RangeEncoder encoder(stream);
        // The stream holds three vertices and one face with positions at codes 0, 1 and 2,
        // followed by a zero delta for each vertex under three colour models of 64, 128 and 64
        // symbols.
        writeHeader(encoder, 3, 1);
        writeSequentialPositions(encoder, 3, 12);
        AdaptiveModel deltas[3] = {AdaptiveModel(64, 20), AdaptiveModel(128, 20), AdaptiveModel(64, 20)};
        for (AdaptiveModel &m : deltas)
            for (int i = 0; i < 3; ++i)
                m.encode(encoder, 0);
        IntegerModel integers(kLongLimit);
        // These are the face's three indices, each coded against prediction 0; 7 is past the last
        // vertex.
        for (int v : {0, 1, 7})
            encodeInteger(encoder, integers, 0, v);
        // Trailing zero bytes keep the stream long enough that the index, not a read past the end,
        // is what fails.
        for (int i = 0; i < 64; ++i)
            encoder.uniform(0, 8);
        encoder.finish();
    }
    EXPECT_FALSE(decode(stream, nullptr, standardVertexSignature(false, true)));

    // The same with a valid seed, then a new vertex 5 across its first edge.
    stream.clear();
    {
        RangeEncoder encoder(stream);
        writeHeader(encoder, 3, 2);
        writeSequentialPositions(encoder, 3, 12);
        IntegerModel integers(kLongLimit);
        OperationModel operations(kLongLimit);
        // Indices 0, 1 and 2 form a valid first face. One operation then adds a vertex coded as 5
        // against prediction 1, past the three vertices.
        for (int v : {0, 1, 2})
            encodeInteger(encoder, integers, 0, v);
        operations.encode(encoder, kNewVertex);
        encodeInteger(encoder, integers, 1, 5);
        for (int i = 0; i < 64; ++i)
            encoder.uniform(0, 8);
        encoder.finish();
    }
    EXPECT_FALSE(decode(stream, nullptr, standardVertexSignature(false, false)));

    // Faces in a patch without vertices.
    stream.clear();
    {
        RangeEncoder encoder(stream);
        // No positions are written because there are no vertices, so the one face can only refer
        // to vertices that do not exist.
        writeHeader(encoder, 0, 1);
        for (int i = 0; i < 64; ++i)
            encoder.uniform(0, 8);
        encoder.finish();
    }
    EXPECT_FALSE(decode(stream, nullptr, standardVertexSignature(false, false)));
}

TEST(TcompDecoder, PointCountMustMatchTheVertexCount)
{
    const Signature positionsOnly = standardVertexSignature(false, false);
    // Two or four points against a header of three must both fail, and the zero padding rules out
    // running out of bytes as the cause.
    for (uint32_t written : {2u, 4u}) {
        std::vector<char> stream;
        RangeEncoder encoder(stream);
        writeHeader(encoder, 3, 0);
        writeSequentialPositions(encoder, written, 12);
        for (int i = 0; i < 64; ++i)
            encoder.uniform(0, 8);
        encoder.finish();
        EXPECT_FALSE(decode(stream, nullptr, positionsOnly)) << written << " points for 3";
    }
    std::vector<char> stream;
    RangeEncoder encoder(stream);
    writeHeader(encoder, 3, 0);
    writeSequentialPositions(encoder, 3, 12);
    // The matching case needs no padding and decodes.
    encoder.finish();
    uint32_t size = 0;
    std::unique_ptr<char[]> raw = decode(stream, &size, positionsOnly);
    ASSERT_TRUE(raw);
    PatchData patch;
    ASSERT_TRUE(readRawPatch(positionsOnly, kFaces, raw.get(), size, patch));
    // Codes 0, 1, 2 are x = 1 then y = 1 on a 2-unit cube of 4096 steps.
    EXPECT_EQ(patch.positions, (std::vector<float>{0, 0, 0, 2.0f / 4096, 0, 0, 0, 2.0f / 4096, 0}));
}

TEST(TcompDecoder, ParametersOutOfRangeFail)
{
    // Each case breaks one parameter and pairs it with a layout that uses it: 22 coordinate bits,
    // a second parameter of 0 or 16, or a third parameter of 9.
    const struct {
        std::vector<uint32_t> bits;
        Signature vertex;
    } cases[] = {
        {{22, 10, 5, 6, 5}, standardVertexSignature(false, false)},
        {{12, 0, 5, 6, 5}, standardVertexSignature(true, false)},
        {{12, 16, 5, 6, 5}, standardVertexSignature(true, false)},
        {{12, 10, 9, 6, 5}, standardVertexSignature(false, true)},
    };
    for (const auto &c : cases) {
        std::vector<char> stream;
        RangeEncoder encoder(stream);
        // The stream has one vertex, no faces and 256 zero bytes, so the bad parameter, not the
        // stream length, is what fails.
        writeHeader(encoder, 1, 0, c.bits);
        for (int i = 0; i < 256; ++i)
            encoder.uniform(0, 8);
        encoder.finish();
        EXPECT_FALSE(decode(stream, nullptr, c.vertex)) << c.bits[0] << " " << c.bits[1];
    }
    // An exponent whose cube is not finite.
    std::vector<char> stream;
    RangeEncoder encoder(stream);
    // Exponent 200 is well past 127, where powerOfTwo is already infinite.
    writeHeader(encoder, 1, 0, {12, 10, 5, 6, 5}, uint32_t(zigzagEncode(200)));
    for (int i = 0; i < 256; ++i)
        encoder.uniform(0, 8);
    encoder.finish();
    EXPECT_FALSE(decode(stream, nullptr, standardVertexSignature(false, false)));
}

TEST(TcompDecoder, OnlyDrawableLayoutsDecode)
{
    const std::vector<char> stream = encodeSmallPatch();
    // Each altered layout moves one attribute's entry away from the standard one, and the same
    // valid stream must then be refused.
    Signature doublePositions = kFull;
    doublePositions[Signature::kPosition] = {8, 3};
    Signature rgbColours = kFull;
    rgbColours[Signature::kColour] = {2, 3};
    Signature floatNormals = kFull;
    floatNormals[Signature::kNormal] = {7, 3};
    for (const Signature &s : {doublePositions, rgbColours, floatNormals})
        EXPECT_FALSE(decode(stream, nullptr, s));
    Signature wideFaces = kFaces;
    // By the sizes the next test shows, {6, 3} makes a face 12 bytes instead of the standard 6.
    wideFaces[Signature::kIndices] = {6, 3};
    PatchDecoder decoder;
    EXPECT_EQ(decoder.decode(kFull, wideFaces, stream.data(), uint32_t(stream.size())), nullptr);
    // Faces without indices hold only a point cloud's empty face list.
    EXPECT_EQ(decoder.decode(kFull, Signature(), stream.data(), uint32_t(stream.size())), nullptr);
}

TEST(TcompDecoder, FurtherAttributesAreZeroFilledInPlace)
{
    const PatchData input = smallPatch();
    std::vector<char> stream;
    ASSERT_TRUE(PatchEncoder().encode(input, kFull, stream));
    Signature vertex = kFull;
    vertex[3] = {2, 1};  // one odd-sized byte per vertex after the colours
    Signature faces = kFaces;
    // This is a second face attribute of four bytes per face, as the size check shows.
    faces[1] = {6, 1};
    PatchDecoder decoder;
    uint32_t size = 0;
    std::unique_ptr<char[]> raw(decoder.decode(vertex, faces, stream.data(), uint32_t(stream.size()), &size));
    ASSERT_TRUE(raw);
    std::unique_ptr<char[]> plain = decode(stream);
    ASSERT_TRUE(plain);
    const uint32_t nvert = input.vertexCount(), nface = input.faceCount();
    // Counts take 4 bytes. A standard vertex takes 22 bytes and the extra byte makes 23; a
    // standard face takes 6 and the extra attribute makes 10.
    EXPECT_EQ(size, 4 + 23 * nvert + 10 * nface);
    // Same vertex blocks, then the extra byte block, then the same faces.
    EXPECT_EQ(std::memcmp(raw.get(), plain.get(), 4 + 22 * nvert), 0);
    for (uint32_t i = 0; i < nvert; ++i)
        EXPECT_EQ(raw[4 + 22 * nvert + i], 0);
    EXPECT_EQ(std::memcmp(raw.get() + 4 + 23 * nvert, plain.get() + 4 + 22 * nvert, 6 * nface), 0);
    // The extra face attribute follows the indices as 4 zero bytes per face.
    for (uint32_t i = 0; i < 4 * nface; ++i)
        EXPECT_EQ(raw[4 + 23 * nvert + 6 * nface + i], 0);
}

TEST(TcompDecoder, KeepsNoStateBetweenPatches)
{
    std::mt19937 rng(23);
    const PatchData a = tcomp_fixtures::makeSoup(50, 80, rng);
    const PatchData b = tcomp_fixtures::makeSoup(70, 30, rng);
    std::vector<char> sa, sb;
    EncoderParameters coarse;
    coarse.coordinateBits = 7;
    ASSERT_TRUE(PatchEncoder(coarse).encode(a, kFull, sa));
    ASSERT_TRUE(PatchEncoder().encode(b, kFull, sb));
    PatchDecoder shared;
    uint32_t size1 = 0, size2 = 0, size3 = 0;
    // One decoder runs b, then a with 7 coordinate bits, then b again, and the second decode of b
    // must match the first byte for byte.
    std::unique_ptr<char[]> first(shared.decode(kFull, kFaces, sb.data(), uint32_t(sb.size()), &size1));
    std::unique_ptr<char[]> other(shared.decode(kFull, kFaces, sa.data(), uint32_t(sa.size()), &size2));
    // The reported parameters follow the most recent stream.
    EXPECT_EQ(shared.coordinateBits(), 7);
    std::unique_ptr<char[]> again(shared.decode(kFull, kFaces, sb.data(), uint32_t(sb.size()), &size3));
    ASSERT_TRUE(first && other && again);
    ASSERT_EQ(size1, size3);
    EXPECT_EQ(std::memcmp(first.get(), again.get(), size1), 0);
}
