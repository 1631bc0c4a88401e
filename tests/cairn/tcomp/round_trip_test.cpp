// Encoder and decoder together: random and real meshes cut into patches,
// encoded, decoded and compared with the input.
#include "cairn/tcomp/patch_decoder.h"
#include "cairn/tcomp/patch_encoder.h"
#include "tests/cairn/tcomp/mesh_fixtures.h"
#include "tests/cairn/tcomp/round_trip_check.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <random>

using namespace cn;
using tcomp_fixtures::checkRoundTrip;

namespace {

// Vertex signature with both normals and colours, matching the (normals, colours) arguments used
// below.
const Signature kFull = standardVertexSignature(true, true);

}  // namespace

TEST(TcompRoundTrip, TerrainPatchesWithEveryAttributeLayout)
{
    // 121 x 91 = 11011 vertices and 2 x 120 x 90 = 21600 faces, so 4000-vertex patches give at
    // least three; the offset of 10 moves the grid off the origin.
    const tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(120, 90, 0.5f, 10.0f, 1);
    const std::vector<PatchData> patches = tcomp_fixtures::splitIntoPatches(mesh, 4000);
    ASSERT_GE(patches.size(), 3u);
    // Four attribute layouts times every patch; SCOPED_TRACE tags any failure with its layout.
    for (bool normals : {false, true}) {
        for (bool colours : {false, true}) {
            for (const PatchData &patch : patches) {
                SCOPED_TRACE(testing::Message() << "normals " << normals << " colours " << colours);
                const auto result = checkRoundTrip(patch, standardVertexSignature(normals, colours));
                // A smooth surface: no vertex merges at 12 bits.
                EXPECT_EQ(result.decoded.vertexCount(), patch.vertexCount());
                EXPECT_EQ(result.unreachableNormals, 0);
            }
        }
    }
}

TEST(TcompRoundTrip, ParameterRanges)
{
    const tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(40, 30, 0.25f, -3.0f, 2);
    // 41 x 31 vertices and 2400 faces fit a single patch, so front() is the whole mesh.
    const PatchData patch = tcomp_fixtures::splitIntoPatches(mesh, 65535).front();
    const EncoderParameters variants[] = {
        {1, 2, 1, 1, 1}, {4, 6, 3, 4, 3}, {16, 12, 8, 8, 8}, {21, 15, 7, 6, 2}, {12, 10, 5, 6, 5},
    };
    for (const EncoderParameters &p : variants) {
        SCOPED_TRACE(testing::Message() << "bits " << p.coordinateBits << "/" << p.normalBits);
        checkRoundTrip(patch, kFull, p);
    }
}

TEST(TcompRoundTrip, TriangleSoups)
{
    std::mt19937 rng(5);
    for (int round = 0; round < 40; ++round) {
        // The first 30 rounds draw up to 300 vertices and the last 10 up to 20000; nface may be 0,
        // and coordinateBits falls in [3, 21].
        const uint32_t nvert = 1 + rng() % (round < 30 ? 300 : 20000);
        const uint32_t nface = rng() % (3 * nvert);
        SCOPED_TRACE(testing::Message() << "soup " << nvert << " / " << nface);
        EncoderParameters p;
        p.coordinateBits = 3 + int(rng() % 19);
        const PatchData soup = tcomp_fixtures::makeSoup(nvert, nface, rng);
        checkRoundTrip(soup, kFull, p);
    }
}

TEST(TcompRoundTrip, VerticesInOneCellMerge)
{
    PatchData patch;
    // Vertex 3 is 1e-7 from vertex 1 in x, and the test expects the two to merge; its normal
    // points down and its colour differs, which shows which copy supplies the attributes.
    patch.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1.0000001f, 0, 0, 1, 1, 0};
    patch.normals = {0, 0, 32767, 0, 0, 32767, 0, 0, 32767, 0, 0, -32767, 0, 0, 32767};
    patch.colours = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160,
                     170, 180, 190, 200};
    // Faces 0 and 2 use the two copies of the same corner.
    patch.faces = {0, 1, 2, 1, 4, 2, 2, 3, 0};
    const auto result = checkRoundTrip(patch, kFull);
    EXPECT_EQ(result.decoded.vertexCount(), 4u);
    EXPECT_EQ(result.vertexMap[1], result.vertexMap[3]);
    // The first of the merged vertices gives the attributes.
    const uint32_t merged = result.vertexMap[1];
    EXPECT_GT(result.decoded.normals[merged * 3 + 2], 0);
    EXPECT_EQ(result.decoded.colours[merged * 4], 48);  // 50 at 5 bits
}

TEST(TcompRoundTrip, DegenerateAndEmptyPatches)
{
    PatchData empty;
    // An empty patch must still round-trip and decode to zero vertices.
    auto result = checkRoundTrip(empty, kFull);
    EXPECT_EQ(result.decoded.vertexCount(), 0u);

    PatchData pointsOnly;
    pointsOnly.positions = {1, 2, 3, 4, 5, 6};
    pointsOnly.normals = {0, 0, 32767, 0, 32767, 0};
    pointsOnly.colours = {255, 255, 255, 255, 0, 0, 0, 0};
    result = checkRoundTrip(pointsOnly, kFull);
    EXPECT_EQ(result.decoded.vertexCount(), 2u);
    // A point cloud's faces carry no indices at all.
    result = checkRoundTrip(pointsOnly, kFull, EncoderParameters(), Signature());
    EXPECT_EQ(result.decoded.vertexCount(), 2u);

    PatchData onePoint;
    onePoint.positions = {-7.5f, 1e-3f, 123456.0f};
    onePoint.normals = {0, 0, 0};  // no direction: takes the estimate
    onePoint.colours = {1, 2, 3, 4};
    // Two faces that both use vertex 0 three times must come back as two faces.
    onePoint.faces = {0, 0, 0, 0, 0, 0};
    result = checkRoundTrip(onePoint, kFull);
    EXPECT_EQ(result.decoded.faceCount(), 2u);
}

TEST(TcompRoundTrip, FarFromTheOrigin)
{
    // Near y = -4.46e6, floats are 0.5 apart, so the 0.01 spacing collapses onto a few values and
    // many vertices coincide; the single-precision term of the position tolerance covers rounding
    // at this size.
    tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(30, 30, 0.01f, 0.0f, 9);
    for (size_t i = 0; i < mesh.positions.size(); i += 3) {
        mesh.positions[i] += 651234.5f;
        mesh.positions[i + 1] -= 4456789.0f;
    }
    for (const PatchData &patch : tcomp_fixtures::splitIntoPatches(mesh, 65535))
        checkRoundTrip(patch, kFull);
}

TEST(TcompRoundTrip, EncoderRejectsWhatNoStreamCanHold)
{
    PatchData patch;
    patch.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Index 3 points past the three vertices.
    patch.faces = {0, 1, 3};
    std::vector<char> stream;
    const Signature positionsOnly = standardVertexSignature(false, false);
    EXPECT_FALSE(PatchEncoder().encode(patch, positionsOnly, stream));
    patch.faces = {0, 1, 2};
    EXPECT_FALSE(PatchEncoder().encode(patch, kFull, stream));  // no normals, no colours
    // A NaN coordinate is rejected.
    patch.positions[4] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(PatchEncoder().encode(patch, positionsOnly, stream));
    // The extent of 6e38 is beyond the largest float.
    patch.positions[4] = 3.0e38f;
    patch.positions[1] = -3.0e38f;
    EXPECT_FALSE(PatchEncoder().encode(patch, positionsOnly, stream));
    patch.positions[4] = 1;
    patch.positions[1] = 0;
    EncoderParameters tooFine;
    tooFine.coordinateBits = 22;
    EXPECT_FALSE(PatchEncoder(tooFine).encode(patch, positionsOnly, stream));
    // None of the rejected encodes left bytes in the stream.
    EXPECT_TRUE(stream.empty());
    EXPECT_TRUE(PatchEncoder().encode(patch, positionsOnly, stream));
}

TEST(TcompRoundTrip, RawBufferInterface)
{
    const tcomp_fixtures::Mesh mesh = tcomp_fixtures::makeTerrain(20, 20, 1.0f, 0.0f, 4);
    const PatchData patch = tcomp_fixtures::splitIntoPatches(mesh, 65535).front();
    const Signature faces = standardFaceSignature();
    // Encoding the raw buffer must give a stream byte-identical to encoding the arrays, and a
    // buffer one byte short must be rejected.
    const std::vector<char> raw = writeRawPatch(kFull, faces, patch);
    std::vector<char> fromRaw, fromArrays;
    ASSERT_TRUE(PatchEncoder().encode(kFull, faces, raw.data(), raw.size(), fromRaw));
    ASSERT_TRUE(PatchEncoder().encode(patch, kFull, fromArrays));
    EXPECT_EQ(fromRaw, fromArrays);
    EXPECT_FALSE(PatchEncoder().encode(kFull, faces, raw.data(), raw.size() - 1, fromRaw));
}

TEST(TcompRoundTrip, AssimpTestModels)
{
    // Scans the system's Assimp model directory. Directories named invalid, and files Assimp
    // cannot load or that have no faces, are skipped.
    QDirIterator it("/usr/share/assimp/models", {"*.ply", "*.obj", "*.PLY", "*.OBJ"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int meshes = 0;
    size_t triangles = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains("/invalid/"))
            continue;
        tcomp_fixtures::Mesh mesh;
        if (!tcomp_fixtures::loadWithAssimp(path.toStdString(), mesh))
            continue;
        SCOPED_TRACE(path.toStdString());
        ++meshes;
        triangles += mesh.faceCount();
        for (const PatchData &patch : tcomp_fixtures::splitIntoPatches(mesh, 2048))
            checkRoundTrip(patch, kFull);
    }
    // Skips when no model loaded at all; otherwise requires more than 10000 triangles in total.
    if (meshes == 0)
        GTEST_SKIP() << "assimp-testmodels not installed";
    EXPECT_GT(triangles, 10000u);
}
