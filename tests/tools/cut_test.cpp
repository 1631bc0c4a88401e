// Every consistent cut of a built model's DAG draws a surface without
// cracks or overlaps: the drawn triangles have exactly the input's open
// edges and no edge or triangle is drawn twice.
#include "tests/tools/build_fixture.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace buildtest;

namespace {

using HalfEdge = std::pair<uint32_t, uint32_t>;

std::multiset<HalfEdge> openEdges(const std::vector<Triangle> &triangles)
{
    std::multiset<HalfEdge> edges;
    for (const Triangle &t : triangles)
        for (int k = 0; k < 3; ++k)
            edges.insert({t[size_t(k)], t[size_t((k + 1) % 3)]});
    std::multiset<HalfEdge> open;
    for (const HalfEdge &e : edges)
        if (edges.count({e.second, e.first}) == 0)
            open.insert(e);
    return open;
}

std::vector<Triangle> inputTriangles(const TestMesh &mesh)
{
    std::vector<Triangle> triangles;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3)
        triangles.push_back({mesh.triangles[t], mesh.triangles[t + 1], mesh.triangles[t + 2]});
    return triangles;
}

// Empty when the drawn surface is sound, else what is wrong with it.
std::string surfaceDefects(const std::vector<Triangle> &drawn, const std::multiset<HalfEdge> &inputOpen)
{
    std::ostringstream defects;
    std::set<Triangle> seen;
    std::map<HalfEdge, int> uses;
    for (Triangle t : drawn) {
        if (t[0] == UINT32_MAX || t[1] == UINT32_MAX || t[2] == UINT32_MAX) {
            defects << "triangle with a vertex not in the input; ";
            continue;
        }
        for (int k = 0; k < 3; ++k)
            ++uses[{t[size_t(k)], t[size_t((k + 1) % 3)]}];
        std::sort(t.begin(), t.end());
        if (!seen.insert(t).second)
            defects << "triangle " << t[0] << "," << t[1] << "," << t[2] << " drawn twice; ";
    }
    for (const auto &[edge, count] : uses)
        if (count > 1)
            defects << "edge " << edge.first << "->" << edge.second << " drawn " << count << " times; ";
    if (openEdges(drawn) != inputOpen)
        defects << "open edges differ from the input's (" << openEdges(drawn).size() << " against "
                << inputOpen.size() << ")";
    return defects.str();
}

// A random selection closed under parents: every selected node's parents
// are selected. The root is always selected, the sink never.
std::vector<bool> randomCut(const ReadModel &model, const std::vector<std::vector<uint32_t>> &parents,
                            std::mt19937 &random)
{
    const size_t count = model.nodes.size();
    std::vector<bool> selected(count, false);
    selected[0] = true;
    const size_t wanted = std::uniform_int_distribution<size_t>(1, count - 1)(random);
    for (size_t chosen = 1; chosen < wanted;) {
        std::vector<uint32_t> ready;
        for (uint32_t n = 1; n + 1 < count; ++n)
            if (!selected[n]
                && std::all_of(parents[n].begin(), parents[n].end(), [&](uint32_t p) { return bool(selected[p]); }))
                ready.push_back(n);
        if (ready.empty())
            break;
        selected[ready[std::uniform_int_distribution<size_t>(0, ready.size() - 1)(random)]] = true;
        ++chosen;
    }
    return selected;
}

class CutTest : public BuildFixture
{
protected:
    void checkCuts(const TestMesh &mesh, const ReadModel &model, int cuts)
    {
        ASSERT_TRUE(model.verticesFound);
        EXPECT_TRUE(model.positionsAgree) << "a vertex shared by patches decodes apart in them";
        const std::multiset<HalfEdge> inputOpen = openEdges(inputTriangles(mesh));
        const auto parents = model.parents();
        std::mt19937 random(1234);
        for (int c = 0; c < cuts; ++c) {
            const std::vector<bool> selected = randomCut(model, parents, random);
            const std::string defects = surfaceDefects(drawnTriangles(model, selected), inputOpen);
            ASSERT_EQ(defects, "") << "cut " << c << " of " << model.nodes.size() << " nodes";
        }
        // Everything selected but the sink: exactly the input.
        std::vector<bool> all(model.nodes.size(), true);
        all[model.sink()] = false;
        std::vector<Triangle> drawn = drawnTriangles(model, all), input = inputTriangles(mesh);
        for (std::vector<Triangle> *t : {&drawn, &input})
            for (Triangle &x : *t)
                std::rotate(x.begin(), std::min_element(x.begin(), x.end()), x.end());
        std::sort(drawn.begin(), drawn.end());
        std::sort(input.begin(), input.end());
        EXPECT_EQ(drawn, input);
        // The root alone: the coarsest surface, also sound and much smaller.
        std::vector<bool> root(model.nodes.size(), false);
        root[0] = true;
        const std::vector<Triangle> coarse = drawnTriangles(model, root);
        EXPECT_EQ(surfaceDefects(coarse, inputOpen), "");
        EXPECT_LT(coarse.size(), mesh.triangleCount() / 4);
    }
};

} // namespace

TEST_F(CutTest, ClosedSphereDrawsAWatertightSurfaceAtEveryCut)
{
    const TestMesh mesh = bumpySphere(60);
    ReadModel model;
    ASSERT_TRUE(buildAndRead(mesh, smallPatches(256), model));
    EXPECT_GE(summary.statistics.levels, 5u);
    checkCuts(mesh, model, 60);
}

// Compressed patches too: each is quantized on its own cube, but the
// vertices neighbouring patches share must still decode alike.
TEST_F(CutTest, TorusInPairsOfSmallPatches)
{
    const TestMesh mesh = torus(120, 60);
    for (bool compress : {false, true}) {
        cn::BuildOptions options = smallPatches(128, 2);
        options.compress = compress;
        ReadModel model;
        ASSERT_TRUE(buildAndRead(mesh, options, model));
        SCOPED_TRACE(compress ? "compressed" : "raw");
        checkCuts(mesh, model, 60);
    }
}

TEST_F(CutTest, OpenTerrainKeepsExactlyItsOwnBorder)
{
    const TestMesh mesh = terrain(100);
    for (bool compress : {false, true}) {
        cn::BuildOptions options = smallPatches(300, 6);
        options.compress = compress;
        ReadModel model;
        ASSERT_TRUE(buildAndRead(mesh, options, model));
        SCOPED_TRACE(compress ? "compressed" : "raw");
        checkCuts(mesh, model, 60);
    }
}

// STL repeats every vertex per triangle: the builder must join them again
// or no patch would share a vertex with its neighbour.
TEST_F(CutTest, StlInputIsJoinedIntoOneSurface)
{
    const TestMesh mesh = bumpySphere(40);
    ReadModel model;
    ASSERT_TRUE(buildAndRead(mesh, smallPatches(200), model, "stl"));
    checkCuts(mesh, model, 30);
}
