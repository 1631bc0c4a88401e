// The builder's parts: spatial partition, open edges, sphere records, the
// boundary-keeping group simplification and scratch files.
#include "tools/bound_sphere.h"
#include "tools/group_simplifier.h"
#include "tools/open_edges.h"
#include "tools/scratch_file.h"
#include "tools/spatial_partition.h"

#include "tests/tools/test_meshes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <set>

TEST(SpatialPartition, EveryItemOnceInFewBalancedCompactParts)
{
    // Points along a line: compact parts are intervals.
    std::vector<float> points;
    // 1000 random x values in [0, 100) with a fixed seed, placed on a line so that compact parts
    // are x intervals.
    std::mt19937 random(5);
    std::vector<float> xs(1000);
    for (float &x : xs)
        x = std::uniform_real_distribution<float>(0, 100)(random);
    for (float x : xs)
        points.insert(points.end(), {x, 0.5f, 0.0f});
    const cn::Partition parts = cn::partitionPoints(points, 64);
    ASSERT_EQ(parts.partCount(), 16u); // ceil(1000 / 64)
    // Sorted, the order must read 0 to 999 exactly: no index lost or repeated.
    std::vector<uint32_t> sorted = parts.order;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i)
        ASSERT_EQ(sorted[i], i);
    float previousHigh = -1;
    std::vector<std::pair<float, float>> ranges;
    for (size_t p = 0; p < parts.partCount(); ++p) {
        EXPECT_LE(parts.partSize(p), 64u);
        // At least 60 per part: 16 parts of at most 64 hold 1000 items, and balancing keeps each
        // close to 1000 / 16 = 62.5.
        EXPECT_GE(parts.partSize(p), 60u);
        float lo = 1e9f, hi = -1e9f;
        for (uint32_t i = parts.begin[p]; i < parts.begin[p + 1]; ++i) {
            lo = std::min(lo, xs[parts.order[i]]);
            hi = std::max(hi, xs[parts.order[i]]);
        }
        ranges.push_back({lo, hi});
    }
    // Sorted by their low ends, each interval must start above the previous one's high end, so the
    // parts do not overlap along x.
    std::sort(ranges.begin(), ranges.end());
    for (const auto &r : ranges) {
        EXPECT_GT(r.first, previousHigh);
        previousHigh = r.second;
    }
}

TEST(SpatialPartition, RejectedPartsAreSplitFurtherAndEmptyInputGivesNoPart)
{
    std::vector<float> points;
    for (int i = 0; i < 100; ++i)
        points.insert(points.end(), {float(i), 0, 0});
    // The callback rejects any part of more than 10 items, so 100 points under a limit of 100 must
    // be split into at least 10 parts.
    const cn::Partition parts = cn::partitionPoints(points, 100, [](const uint32_t *, size_t count) { return count <= 10; });
    EXPECT_GE(parts.partCount(), 10u);
    for (size_t p = 0; p < parts.partCount(); ++p)
        EXPECT_LE(parts.partSize(p), 10u);
    // No points give no part; one point (three floats) gives one part.
    EXPECT_EQ(cn::partitionPoints({}, 10).partCount(), 0u);
    EXPECT_EQ(cn::partitionPoints({1, 2, 3}, 10).partCount(), 1u);
}

TEST(OpenEdges, BoundaryOfTriangleSets)
{
    // Every directed edge of the closed tetrahedron has its reverse in another face, so none is
    // open.
    const uint32_t tetrahedron[] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
    EXPECT_TRUE(cn::openHalfEdges(tetrahedron, 4).empty());
    const uint32_t square[] = {0, 1, 2, 0, 2, 3};
    const std::vector<uint64_t> open = cn::openHalfEdges(square, 2);
    // Half-edges are packed as from << 32 | to; the square's shared diagonal appears as 0→2 and
    // 2→0 and cancels, leaving its four sides in ascending order.
    const std::vector<uint64_t> expected = {0ull << 32 | 1, 1ull << 32 | 2, 2ull << 32 | 3, 3ull << 32 | 0};
    EXPECT_EQ(open, expected);
    // Two triangles on the same side of an edge: both copies stay open.
    const uint32_t folded[] = {0, 1, 2, 0, 1, 3};
    // Edge 0→1 appears twice in the same direction with no reverse, so all six half-edges stay
    // open.
    EXPECT_EQ(cn::openHalfEdges(folded, 2).size(), 6u);
}

TEST(BoundSphere, RecordsContainWhatTheyBoundFarFromTheOrigin)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> offset(-1.0, 1.0);
    // 200 rounds of three random spheres about 250000 on each axis, where stored coordinates lose
    // precision: the parent record must still contain every child's record.
    for (int round = 0; round < 200; ++round) {
        std::vector<cn::BoundSphere> children(3);
        for (cn::BoundSphere &c : children) {
            for (int a = 0; a < 3; ++a)
                c.center[a] = 250000.0 + offset(random);
            c.radius = 0.001 + std::fabs(offset(random));
        }
        std::vector<cn::Sphere> records;
        std::vector<cn::BoundSphere> rounded;
        for (const cn::BoundSphere &c : children) {
            records.push_back(cn::toRecord(c));
            rounded.push_back(cn::fromRecord(records.back()));
        }
        // The parent is merged from the children as read back from their records, not from the
        // exact originals.
        const cn::Sphere parent = cn::toRecord(cn::mergeSpheres(rounded));
        for (const cn::Sphere &r : records)
            ASSERT_TRUE(cn::contains(parent, r));
    }
    EXPECT_TRUE(cn::mergeSpheres({}).empty());
    // Nearly the smallest: the corners of an equilateral triangle of side 10.
    std::vector<cn::BoundSphere> corners(3);
    const double xy[3][2] = {{0, 0}, {10, 0}, {5, 5 * std::sqrt(3.0)}};
    for (int i = 0; i < 3; ++i)
        corners[i] = cn::BoundSphere{{xy[i][0], xy[i][1], 0}, 0};
    // The smallest sphere through the three corners has the circumradius 10 / sqrt(3), about 5.77;
    // the merge may exceed it by less than 1%.
    EXPECT_LT(cn::mergeSpheres(corners).radius, 1.01 * 10 / std::sqrt(3.0));
}

namespace {

// Triangles of a terrain that lie in a checkerboard of 10 x 10 quad blocks:
// the selection's boundary has vertices where two blocks touch at a corner.
std::vector<uint32_t> checkerboard(const buildtest::TestMesh &terrain, int n)
{
    // Each quad holds 6 indices (two triangles) starting at 6 * (y * n + x); a quad is kept when
    // its 10 x 10 block coordinates sum to an even number, e.g. quad (12, 3) lies in block (1, 0)
    // and is skipped.
    std::vector<uint32_t> group;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if ((x / 10 + y / 10) % 2 == 0) {
                const size_t quad = size_t(y * n + x);
                group.insert(group.end(), terrain.triangles.begin() + long(6 * quad),
                             terrain.triangles.begin() + long(6 * quad + 6));
            }
    return group;
}

std::vector<uint64_t> boundary(const std::vector<uint32_t> &triangles)
{
    // Triangle count is the index count divided by 3.
    return cn::openHalfEdges(triangles.data(), triangles.size() / 3);
}

} // namespace

TEST(GroupSimplifier, HalvesAGroupAndKeepsItsBoundaryAlsoWhereBlocksTouch)
{
    // 60 x 60 quads form 6 x 6 blocks, of which the checkerboard keeps 18.
    const buildtest::TestMesh terrain = buildtest::terrain(60);
    cn::GroupSimplifier simplifier(terrain.positions);
    const std::vector<uint32_t> group = checkerboard(terrain, 60);
    const cn::SimplifiedGroup result = simplifier.simplify(group);
    EXPECT_FALSE(result.keptAsIs);
    // The result must hold fewer than three quarters of the group's indices.
    EXPECT_LT(result.triangles.size(), group.size() * 3 / 4);
    EXPECT_GT(result.error, 0.0);
    EXPECT_LT(result.error, 0.1);
    // Its many kept boundary triangles do not make it cut the inside deeper.
    EXPECT_LT(result.error, 2 * simplifier.simplify(terrain.triangles).error);
    // Open edges before and after must match exactly, also at the corners where blocks touch.
    EXPECT_EQ(boundary(result.triangles), boundary(group));
    // No new vertices: every index in the result must be one the group already used.
    const std::set<uint32_t> used(group.begin(), group.end());
    for (uint32_t v : result.triangles)
        ASSERT_TRUE(used.count(v));
    // The same simplifier, reused, gives the same answer.
    EXPECT_EQ(simplifier.simplify(group).triangles, result.triangles);
}

TEST(GroupSimplifier, ClosedSurfaceShrinksAndTinyGroupsStay)
{
    const buildtest::TestMesh sphere = buildtest::bumpySphere(20);
    cn::GroupSimplifier simplifier(sphere.positions);
    const cn::SimplifiedGroup whole = simplifier.simplify(sphere.triangles);
    // At most half the indices plus one triangle's three.
    EXPECT_LE(whole.triangles.size(), sphere.triangles.size() / 2 + 3);
    // A closed sphere has no open edges and must stay closed.
    EXPECT_TRUE(boundary(whole.triangles).empty());

    const std::vector<uint32_t> one(sphere.triangles.begin(), sphere.triangles.begin() + 3);
    // A lone triangle cannot shrink: it comes back unchanged with zero error, yet keptAsIs is
    // false.
    const cn::SimplifiedGroup same = simplifier.simplify(one);
    EXPECT_EQ(same.triangles, one);
    EXPECT_EQ(same.error, 0.0);
    EXPECT_FALSE(same.keptAsIs);
}

// Released ranges are given back by whole blocks once complete, in any order;
// what is not released yet reads back intact.
TEST(ScratchFile, ReleasedBlocksAreFreedAndTheRestKept)
{
    QTemporaryDir dir;
    cn::ScratchFile file;
    ASSERT_TRUE(file.create(dir.path()));
    // Blocks of 1 << 24 bytes (16 MiB); the file holds two whole blocks plus 4096 bytes.
    const size_t block = size_t(1) << 24;
    const std::vector<char> data(2 * block + 4096, 'x');
    file.append(data.data(), data.size());
    ASSERT_TRUE(file.flush());
    const auto byteAt = [&](uint64_t offset) {
        char c = 0;
        EXPECT_TRUE(file.read(offset, &c, 1));
        return c;
    };
    // Covers from block / 2 for one block's length: the second half of block 0 and the first half
    // of block 1. Neither block is complete, so byte 0 still reads 'x'.
    file.release(block / 2, block);
    EXPECT_EQ(byteAt(0), 'x');
    // Block 0 is now fully released and reads back as zeros, while the unreleased second half of
    // block 1 is intact.
    file.release(0, block / 2);
    EXPECT_EQ(byteAt(0), 0);
    EXPECT_EQ(byteAt(block + block / 2), 'x');
    // Completes block 1 and reaches 100 bytes into block 2: block 1 reads zeros, but byte 2 *
    // block + 100, just past the range, is kept.
    file.release(block + block / 2, block / 2 + 100);
    EXPECT_EQ(byteAt(block), 0);
    EXPECT_EQ(byteAt(2 * block + 100), 'x');
}
