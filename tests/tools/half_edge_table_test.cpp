// The half-edge table against plain answers worked out pair by pair, on
// random triangle soups with repeated, flipped and fan-shaped triangles.
#include "tools/half_edge_table.h"
#include "tools/open_edges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

namespace {

using Triangles = std::vector<uint32_t>;

// Random triangles over few vertices, so that edges and triangles repeat,
// sometimes copied in the same or the opposite orientation; a vertex with a
// large fan where `hub` is set.
Triangles soup(std::mt19937 &random, uint32_t vertices, size_t count, bool hub)
{
    std::uniform_int_distribution<uint32_t> vertex(0, vertices - 1);
    Triangles t;
    while (t.size() < 3 * count) {
        // In hub rounds, vertex 0 is the first corner of every triangle, so all of them meet in
        // one fan around it.
        uint32_t a = hub ? 0 : vertex(random), b = vertex(random), c = vertex(random);
        // Degenerate triangles are skipped and redrawn, so every triangle has three distinct
        // corners.
        if (a == b || b == c || a == c)
            continue;
        t.insert(t.end(), {a, b, c});
        // One draw in eight appends a rotated copy, which repeats the triangle with the same
        // half-edges. Another appends a flipped copy, which repeats the triangle but turns its
        // half-edges into matched pairs. Because copies are appended, the soup can end one
        // triangle past `count`.
        const uint32_t copy = vertex(random) % 8;
        if (copy == 0)
            t.insert(t.end(), {b, c, a});
        else if (copy == 1)
            t.insert(t.end(), {a, c, b});
    }
    return t;
}

// Brute-force answers worked out from multisets of half-edges and of corner sets, with no table.
struct Expected
{
    // Each entry is packed as from << 32 | to. The multiset is walked in pair order, so the list
    // is ascending, and an open half-edge that occurs twice appears twice.
    std::vector<uint64_t> open;
    std::set<uint32_t> repeatedEdgeVertices;
    std::set<uint32_t> repeatedTriangleVertices;
    std::set<std::pair<uint32_t, uint32_t>> halfEdges;
};

Expected expected(const Triangles &t)
{
    Expected e;
    std::multiset<std::pair<uint32_t, uint32_t>> edges;
    std::multiset<std::array<uint32_t, 3>> sets;
    for (size_t i = 0; i < t.size(); i += 3) {
        for (int k = 0; k < 3; ++k)
            edges.insert({t[i + size_t(k)], t[i + size_t(k + 1) % 3]});
        // Corners are sorted, so rotated and flipped copies count as the same triangle.
        std::array<uint32_t, 3> s = {t[i], t[i + 1], t[i + 2]};
        std::sort(s.begin(), s.end());
        sets.insert(s);
    }
    for (const auto &edge : edges) {
        e.halfEdges.insert(edge);
        if (edges.count({edge.second, edge.first}) == 0)
            e.open.push_back(uint64_t(edge.first) << 32 | edge.second);
        // A half-edge occurring more than once in the same direction marks both of its endpoints
        // as offenders.
        if (edges.count(edge) > 1)
            e.repeatedEdgeVertices.insert({edge.first, edge.second});
    }
    for (const auto &s : sets)
        if (sets.count(s) > 1)
            e.repeatedTriangleVertices.insert(s.begin(), s.end());
    return e;
}

} // namespace

TEST(HalfEdgeTable, AgreesWithPairByPairAnswersOnRandomSoups)
{
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        const bool hub = round % 5 == 0; // a fan long enough for the sorted search
        const uint32_t vertices = hub ? 80 : 6 + uint32_t(round % 20);
        const Triangles t = soup(random, vertices, hub ? 60 : 1 + size_t(round % 25), hub);
        const Expected e = expected(t);
        cn::HalfEdgeTable table;
        // The loop below queries up to vertices + 3, one number past the count given here.
        table.build(t.data(), t.size() / 3, vertices + 3); // unused vertices too
        std::vector<uint64_t> open;
        table.openHalfEdges(open);
        ASSERT_EQ(open, e.open) << "round " << round;
        std::vector<uint32_t> offenders;
        EXPECT_EQ(table.repeatedHalfEdges(offenders), !e.repeatedEdgeVertices.empty());
        EXPECT_EQ(std::set<uint32_t>(offenders.begin(), offenders.end()), e.repeatedEdgeVertices);
        offenders.clear();
        EXPECT_EQ(table.repeatedTriangles(offenders), !e.repeatedTriangleVertices.empty());
        EXPECT_EQ(std::set<uint32_t>(offenders.begin(), offenders.end()), e.repeatedTriangleVertices);
        for (uint32_t a = 0; a < vertices + 4; ++a)
            for (uint32_t b = 0; b < vertices + 4; ++b) {
                // `contains` asks about one direction only, while `joins` accepts either
                // direction.
                ASSERT_EQ(table.contains(a, b), e.halfEdges.count({a, b}) == 1) << a << " " << b;
                ASSERT_EQ(table.joins(a, b), e.halfEdges.count({a, b}) + e.halfEdges.count({b, a}) > 0);
            }
        // Far-apart vertex numbers take the sorting route: the same edges.
        Triangles spread = t;
        for (uint32_t &v : spread)
            v = v * 1000003u + 7;
        std::vector<uint64_t> spreadOpen;
        for (uint64_t edge : e.open)
            spreadOpen.push_back(uint64_t(uint32_t(edge >> 32) * 1000003u + 7) << 32 | (uint32_t(edge) * 1000003u + 7));
        std::sort(spreadOpen.begin(), spreadOpen.end());
        ASSERT_EQ(cn::openHalfEdges(spread.data(), spread.size() / 3), spreadOpen);
        ASSERT_EQ(cn::openHalfEdges(t.data(), t.size() / 3), e.open);
    }
}

TEST(HalfEdgeTable, EmptyTableHasNothing)
{
    cn::HalfEdgeTable table;
    table.build(nullptr, 0, 0);
    // The vector is prefilled so the check shows that `openHalfEdges` replaces the contents rather
    // than appending to them.
    std::vector<uint64_t> open = {1};
    table.openHalfEdges(open);
    EXPECT_TRUE(open.empty());
    std::vector<uint32_t> offenders;
    EXPECT_FALSE(table.repeatedHalfEdges(offenders));
    EXPECT_FALSE(table.repeatedTriangles(offenders));
    EXPECT_FALSE(table.contains(0, 1));
    EXPECT_TRUE(offenders.empty());
}
