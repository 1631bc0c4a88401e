// Face reordering: when it must refuse, that it emits every face exactly once
// with its corners in order, and that the order it finds is cache-friendly.
#include "cairn/tipsify.h"
#include "tests/cairn/model/model_fixtures.h"

#include <meshoptimizer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// One cache size for tipsify and for the meshoptimizer analysis, so the ACMR figures can be
// compared.
const int kCache = 24;

std::vector<uint16_t> reorder(const std::vector<uint16_t> &faces, int nvert, bool *ok)
{
    // Slots start as 0xffff, so an unwritten slot makes the later comparisons fail.
    std::vector<uint16_t> out(faces.size(), 0xffff);
    *ok = cn::tipsify(faces.data(), int(faces.size() / 3), nvert, kCache, out.data());
    return out;
}

// Sorting removes the face order, but the corners in each triple keep their order, so a rotated
// face does not match.
std::vector<std::array<uint16_t, 3>> sortedTriples(const std::vector<uint16_t> &faces)
{
    std::vector<std::array<uint16_t, 3>> triples;
    for (size_t f = 0; f < faces.size(); f += 3)
        triples.push_back({faces[f], faces[f + 1], faces[f + 2]});
    std::sort(triples.begin(), triples.end());
    return triples;
}

float acmr(const std::vector<uint16_t> &faces, int nvert)
{
    const std::vector<unsigned int> indices(faces.begin(), faces.end());
    // meshoptimizer's average cache miss ratio per triangle for a FIFO cache of kCache entries;
    // the two zeros leave out warp and primitive group sizes.
    return meshopt_analyzeVertexCache(indices.data(), indices.size(), size_t(nvert), kCache, 0, 0).acmr;
}

} // namespace

TEST(Tipsify, FailsOnDegenerateInputs)
{
    const std::vector<uint16_t> quad = {0, 1, 2, 2, 1, 3};
    std::vector<uint16_t> out(6);
    // A cache of 0, zero faces, a single triangle over three vertices and an index equal to the
    // vertex count are all refused.
    EXPECT_FALSE(cn::tipsify(quad.data(), 2, 4, 0, out.data())) << "cache size 0";
    EXPECT_FALSE(cn::tipsify(quad.data(), 0, 4, kCache, out.data())) << "no faces";
    EXPECT_FALSE(cn::tipsify(quad.data(), 1, 3, kCache, out.data())) << "three vertices";
    EXPECT_TRUE(cn::tipsify(quad.data(), 2, 4, kCache, out.data()));
    EXPECT_TRUE(cn::tipsify(quad.data(), 2, 4, 1, out.data())) << "the smallest cache";
    const std::vector<uint16_t> outside = {0, 1, 2, 2, 1, 4};
    EXPECT_FALSE(cn::tipsify(outside.data(), 2, 4, kCache, out.data())) << "index 4 of 4 vertices";
}

TEST(Tipsify, FailsWhenAVertexHasMoreThan255Faces)
{
    bool ok = false;
    // In a fan of 255 faces vertex 0 is in all 255, which is still accepted.
    const cn::PatchData fan255 = testsupport::fanPatch(255, false, false);
    const std::vector<uint16_t> out = reorder(fan255.faces, fan255.vertexCount(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sortedTriples(out), sortedTriples(fan255.faces));

    const cn::PatchData fan256 = testsupport::fanPatch(256, false, false);
    reorder(fan256.faces, fan256.vertexCount(), &ok);
    EXPECT_FALSE(ok) << "an 8-bit reference count would wrap to 0";
}

// Traced by hand: starting at vertex 0 the fan walk follows the strip from
// its far end, each step to the candidate that entered the cache earliest.
TEST(Tipsify, WalksAReversedStripFromVertexZero)
{
    // Four triangles over six vertices, listed from the far end of the strip.
    const std::vector<uint16_t> strip = {4, 3, 5, 2, 3, 4, 2, 1, 3, 0, 1, 2};
    bool ok = false;
    const std::vector<uint16_t> out = reorder(strip, 6, &ok);
    ASSERT_TRUE(ok);
    // The walk gives the strip back in reverse, from the face at vertex 0 to the far end.
    EXPECT_EQ(out, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
}

TEST(Tipsify, EmitsEveryFaceOnceWithItsCornersInOrder)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        // Random soups with unused vertices (vertex 0 included), repeated
        // corners and several components: the dead-end stack and the cursor
        // must still reach every face.
        const int nvert = 4 + int(random() % 300);
        const int nface = 1 + int(random() % 600);
        std::vector<uint16_t> faces;
        for (int i = 0; i < 3 * nface; ++i)
            faces.push_back(uint16_t(1 + random() % uint32_t(nvert - 1)));
        std::vector<uint16_t> out(faces.size());
        if (!cn::tipsify(faces.data(), nface, nvert, 1 + int(random() % 40), out.data()))
            continue; // a vertex with more than 255 faces
        ASSERT_EQ(sortedTriples(out), sortedTriples(faces)) << "round " << round;
    }
}

TEST(Tipsify, LargePatchOverflowsTheDeadEndRingAndStillEmitsEverything)
{
    // 180 x 180 vertices give 2 * 179 * 179 = 64082 faces.
    const cn::PatchData grid = testsupport::gridPatch(180, 180, 0, false, false, true);
    bool ok = false;
    const std::vector<uint16_t> out = reorder(grid.faces, grid.vertexCount(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(sortedTriples(out), sortedTriples(grid.faces));
}

TEST(Tipsify, ReachesTheCacheEfficiencyOfAFifoOptimizer)
{
    // A shuffled 100 x 100 grid: 10000 vertices and 19602 faces.
    const cn::PatchData grid = testsupport::gridPatch(100, 100, 0, false, false, true);
    const int nvert = grid.vertexCount();
    bool ok = false;
    const std::vector<uint16_t> ours = reorder(grid.faces, nvert, &ok);
    ASSERT_TRUE(ok);

    const std::vector<unsigned int> in(grid.faces.begin(), grid.faces.end());
    std::vector<unsigned int> fifo(in.size());
    meshopt_optimizeVertexCacheFifo(fifo.data(), in.data(), in.size(), size_t(nvert), kCache);
    const float reference = acmr(std::vector<uint16_t>(fifo.begin(), fifo.end()), nvert);

    // The shuffled input must miss more than twice as often as meshoptimizer's order, and
    // tipsify's order must come within 5% of it.
    EXPECT_GT(acmr(grid.faces, nvert), 2.0f * reference) << "the shuffled order is poor to begin with";
    EXPECT_LT(acmr(ours, nvert), 1.05f * reference);
}
