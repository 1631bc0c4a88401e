// The node records of a built model: numbering, nesting of spheres and
// errors, patch sizes and attributes, and the viewer's best-first
// traversal meeting every parent before its children.
#include "tests/tools/build_fixture.h"

#include "cairn/cairn.h"
#include "tools/bound_sphere.h"
#include "tools/dag_builder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>

using namespace buildtest;

namespace {

class HierarchyTest : public BuildFixture
{
protected:
    static void SetUpTestSuite()
    {
        sphere = new TestMesh(bumpySphere(50));
        paint(*sphere);
    }
    static void TearDownTestSuite() { delete sphere; }

    static TestMesh *sphere;
};

TestMesh *HierarchyTest::sphere = nullptr;

// The viewer's projected error of a node seen from a viewpoint, in float
// as the viewer computes it (k: model units per pixel at unit distance).
float projectedError(const cn::NodeRecord &node, const float viewpoint[3], float k)
{
    float d2 = 0;
    for (int a = 0; a < 3; ++a)
        d2 += (node.sphere.center[a] - viewpoint[a]) * (node.sphere.center[a] - viewpoint[a]);
    float distance = std::sqrt(d2) - node.sphere.radius;
    if (distance < 0.1f)
        distance = 0.1f;
    return node.error / (k * distance);
}

// Best-first traversal as the viewer runs it: the queue yields the highest
// priority (lowest index among equals); it stops at the first node below
// the target. Returns the selected nodes.
std::vector<bool> traverse(const ReadModel &model, const float viewpoint[3], float k, float target)
{
    using Entry = std::pair<float, uint32_t>;
    const auto below = [](const Entry &a, const Entry &b) {
        return a.first < b.first || (a.first == b.first && a.second > b.second);
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(below)> queue(below);
    std::vector<bool> visited(model.nodes.size(), false), selected(model.nodes.size(), false);
    const auto visit = [&](uint32_t n) {
        if (n == model.sink() || visited[n])
            return;
        visited[n] = true;
        queue.push({projectedError(model.nodes[n], viewpoint, k), n});
    };
    visit(0);
    while (!queue.empty()) {
        const Entry top = queue.top();
        queue.pop();
        if (top.first < target)
            break;
        selected[top.second] = true;
        for (uint32_t l = model.nodes[top.second].first_link; l < model.nodes[top.second].end_link; ++l)
            visit(model.links[l].node);
    }
    return selected;
}

} // namespace

TEST_F(HierarchyTest, RootFirstSinkLastParentsBeforeChildren)
{
    ReadModel model;
    ASSERT_TRUE(buildAndRead(*sphere, smallPatches(256), model));
    ASSERT_GE(model.nodes.size(), 3u);
    const auto parents = model.parents();
    EXPECT_TRUE(parents[0].empty());
    const cn::NodeRecord &sink = model.nodes.back();
    EXPECT_EQ(sink.first_link, sink.end_link);
    std::vector<int> linksOfPatch(model.patches.size(), 0);
    for (uint32_t n = 0; n + 1 < model.nodes.size(); ++n) {
        EXPECT_LT(model.nodes[n].first_link, model.nodes[n].end_link) << "node " << n << " draws nothing";
        if (n > 0)
            EXPECT_FALSE(parents[n].empty()) << "node " << n << " cannot be reached";
        for (uint32_t p : parents[n])
            EXPECT_LT(p, n);
        for (uint32_t l = model.nodes[n].first_link; l < model.nodes[n].end_link; ++l)
            ++linksOfPatch[model.links[l].patch];
    }
    for (size_t p = 0; p < linksOfPatch.size(); ++p)
        EXPECT_EQ(linksOfPatch[p], 1) << "patch " << p;
    EXPECT_EQ(model.nodes.size(), summary.statistics.nodes);
    EXPECT_EQ(model.patches.size(), summary.statistics.patches);
}

TEST_F(HierarchyTest, SpheresAndErrorsNestFromRootToLeaves)
{
    ReadModel model;
    ASSERT_TRUE(buildAndRead(*sphere, smallPatches(256), model));
    for (uint32_t n = 0; n + 1 < model.nodes.size(); ++n) {
        const cn::NodeRecord &node = model.nodes[n];
        EXPECT_TRUE(std::isfinite(node.error) && node.error >= 0);
        for (uint32_t l = node.first_link; l < node.end_link; ++l) {
            const cn::LinkRecord &link = model.links[l];
            EXPECT_TRUE(cn::contains(node.sphere, model.patches[link.patch].sphere)) << "node " << n;
            if (link.node == model.sink())
                continue;
            const cn::NodeRecord &child = model.nodes[link.node];
            EXPECT_TRUE(cn::contains(node.sphere, child.sphere)) << "node " << n << " child " << link.node;
            EXPECT_GE(node.error, child.error) << "node " << n << " child " << link.node;
            if (child.error > 0)
                EXPECT_GT(node.error, child.error);
        }
    }
    // Coarser levels carry real simplification error; the model's sphere
    // is the root's.
    EXPECT_EQ(model.nodes[0].error, cn::DagBuilder::ROOT_ERROR);
    EXPECT_GT(model.nodes[1].error, 0.0f);
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(model.header.sphere.center[a], model.nodes[0].sphere.center[a]);
    EXPECT_EQ(model.header.sphere.radius, model.nodes[0].sphere.radius);
}

TEST_F(HierarchyTest, ViewerTraversalSelectsEveryParentBeforeItsChildren)
{
    ReadModel model;
    ASSERT_TRUE(buildAndRead(*sphere, smallPatches(256), model));
    const auto parents = model.parents();
    std::mt19937 random(99);
    std::uniform_real_distribution<float> place(-3.0f, 3.0f), resolution(1e-4f, 1e-2f), target(0.5f, 20.0f);
    int partial = 0;
    for (int view = 0; view < 300; ++view) {
        const float viewpoint[3] = {place(random), place(random), place(random)};
        const std::vector<bool> selected = traverse(model, viewpoint, resolution(random), target(random));
        size_t count = 0;
        for (uint32_t n = 0; n < selected.size(); ++n) {
            if (!selected[n])
                continue;
            ++count;
            for (uint32_t p : parents[n])
                ASSERT_TRUE(selected[p]) << "view " << view << ": node " << n << " without parent " << p;
        }
        partial += count > 1 && count + 1 < model.nodes.size() ? 1 : 0;
    }
    EXPECT_GT(partial, 30); // the views exercise real, partial cuts
}

TEST_F(HierarchyTest, PatchesCarryTheInputColoursAndNormals)
{
    ReadModel model;
    ASSERT_TRUE(buildAndRead(*sphere, smallPatches(512), model));
    EXPECT_TRUE(summary.colours);
    EXPECT_TRUE(summary.normals);
    EXPECT_TRUE(model.header.vertex[cn::Signature::kColour].present());
    EXPECT_TRUE(model.header.vertex[cn::Signature::kNormal].present());
    EXPECT_TRUE(model.normalsPresent);
    for (size_t v = 0; v < sphere->positions.size() / 3; ++v)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(model.colourOfVertex[v][size_t(c)], sphere->colours[4 * v + size_t(c)]) << "vertex " << v;
}

TEST_F(HierarchyTest, AttributesAreLeftOutWhenAbsentOrRefused)
{
    TestMesh plain = *sphere;
    plain.colours.clear();
    ReadModel model;
    ASSERT_TRUE(buildAndRead(plain, smallPatches(1024), model));
    EXPECT_FALSE(model.header.vertex[cn::Signature::kColour].present());
    EXPECT_TRUE(model.header.vertex[cn::Signature::kNormal].present());

    cn::BuildOptions refuse = smallPatches(1024);
    refuse.normals = cn::BuildOptions::Attribute::Off;
    refuse.colours = cn::BuildOptions::Attribute::Off;
    ReadModel bare;
    ASSERT_TRUE(buildAndRead(*sphere, refuse, bare));
    EXPECT_FALSE(bare.header.vertex[cn::Signature::kColour].present());
    EXPECT_FALSE(bare.header.vertex[cn::Signature::kNormal].present());
    EXPECT_EQ(bare.header.vertex.size(), 12u);
}

TEST_F(HierarchyTest, LargestPatchesStayWithinTheFileLimits)
{
    const TestMesh big = bumpySphere(100); // 80 000 triangles
    ReadModel model;
    ASSERT_TRUE(buildAndRead(big, smallPatches(cn::BuildOptions::MAX_PATCH_TRIANGLES), model));
    size_t largest = 0;
    for (size_t p = 0; p < model.patches.size(); ++p) {
        EXPECT_LE(model.patchTriangles[p].size(), 65535u);
        EXPECT_LE(model.patchVertices[p], 65535u);
        largest = std::max(largest, model.patchTriangles[p].size());
    }
    EXPECT_GT(largest, 30000u);
    EXPECT_LE(model.nodes.size(), 4u);
}

// A mesh smaller than one patch: root and sink only, the root drawing it whole.
TEST_F(HierarchyTest, SmallMeshIsOnePatchUnderTheRoot)
{
    const TestMesh tiny = bumpySphere(4);
    ReadModel model;
    ASSERT_TRUE(buildAndRead(tiny, smallPatches(4096), model));
    ASSERT_EQ(model.nodes.size(), 2u);
    ASSERT_EQ(model.links.size(), 1u);
    EXPECT_EQ(model.links[0].node, 1u);
    EXPECT_EQ(model.patchTriangles[0].size(), tiny.triangleCount());
    EXPECT_EQ(summary.statistics.levels, 1u);
}

// Compressed patches: the same hierarchy and faces; positions within the
// quantization step of a patch.
TEST_F(HierarchyTest, CompressedModelHasTheSamePatchesQuantized)
{
    ReadModel raw;
    ASSERT_TRUE(buildAndRead(*sphere, smallPatches(256), raw));
    cn::BuildOptions options = smallPatches(256);
    options.compress = true;
    options.encoding.coordinateBits = 14;
    const QString rawPath = lastOutput;
    const QString input = dir.filePath(QStringLiteral("mesh.ply"));
    const QString output = dir.filePath(QStringLiteral("compressed.crn"));
    cn::CairnBuilder builder(options);
    ASSERT_TRUE(builder.build(input, output)) << builder.errorString().toStdString();
    EXPECT_LT(double(builder.summary().fileBytes), 0.75 * double(QFileInfo(rawPath).size()));

    cn::Cairn cairn;
    ASSERT_TRUE(cairn.open(output, true));
    ASSERT_EQ(cairn.phase(), 3);
    EXPECT_TRUE(cairn.header().compressed());
    ASSERT_EQ(cairn.nodes().size(), raw.nodes.size());
    ASSERT_EQ(cairn.patches().size(), raw.patches.size());
    for (uint32_t p = 0; p < cairn.patches().size(); ++p) {
        const cn::PatchView view = cairn.loadPatch(p);
        ASSERT_TRUE(view.valid()) << "patch " << p;
        EXPECT_EQ(view.nface, raw.patchTriangles[p].size()) << "patch " << p;
        // Every decoded vertex is one of the raw patch's, moved by at most
        // a few quantization steps of the patch's extent.
        const float tolerance = 4.0f * 2.0f * raw.patches[p].sphere.radius / float(1 << 14);
        std::vector<uint32_t> rawVertices;
        for (const Triangle &t : raw.patchTriangles[p])
            rawVertices.insert(rawVertices.end(), t.begin(), t.end());
        for (uint16_t v = 0; v < view.nvert; ++v) {
            float q[3];
            std::memcpy(q, view.positions + 12 * size_t(v), 12);
            float nearest = 1e30f;
            for (uint32_t r : rawVertices) {
                const float *o = &sphere->positions[3 * size_t(r)];
                const float dx = q[0] - o[0], dy = q[1] - o[1], dz = q[2] - o[2];
                nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
            }
            ASSERT_LE(nearest, tolerance) << "patch " << p << " vertex " << v;
        }
        cairn.releasePatch(p, view.mem);
    }
}

// A build on disk, with parts small enough to be split there several times
// over, writes the model built in memory byte for byte, raw and compressed,
// with the vertices' work in memory or on disk; also of a soup of triangles
// (every position repeated, normals made from the faces), whose progress
// moves forward in small steps, to the end.
TEST_F(HierarchyTest, BuildOnDiskWritesTheModelBuiltInMemory)
{
    const TestMesh donut = torus(40, 30);
    TestMesh soup;
    for (uint32_t v : donut.triangles) {
        soup.triangles.push_back(uint32_t(soup.triangles.size()));
        soup.positions.insert(soup.positions.end(), &donut.positions[3 * v], &donut.positions[3 * v + 3]);
    }
    // Also a face with a non-finite corner and one that welding collapses.
    const uint32_t twin = uint32_t(std::find(donut.triangles.begin() + 1, donut.triangles.end(), donut.triangles[0])
                                   - donut.triangles.begin());
    const uint32_t nan = uint32_t(soup.positions.size() / 3);
    soup.positions.insert(soup.positions.end(), {NAN, 0, 0});
    soup.triangles.insert(soup.triangles.end(), {nan, 0, 1, 0, twin, 1});
    const QString soupFile = dir.filePath("soup.ply"), normalSoupFile = dir.filePath("normals.ply");
    ASSERT_TRUE(writePly(soup, soupFile));
    // Also with the file's own normals, different at each repeat of a position.
    for (size_t v = 0; v < soup.positions.size() / 3; ++v)
        soup.normals.insert(soup.normals.end(), {std::sin(float(v)), std::cos(float(v)), v % 7 ? 0.5f : NAN});
    ASSERT_TRUE(writePly(soup, normalSoupFile));
    for (const bool compress : {false, true}) {
        cn::BuildOptions options = smallPatches(256);
        options.compress = compress;
        QByteArray models[3], soups[3], normalSoups[3];
        for (const int disk : {0, 1, 2}) {
            options.storage = disk ? cn::BuildOptions::Storage::Disk : cn::BuildOptions::Storage::Memory;
            options.memoryTriangles = 1500;
            options.vertexMemory = disk == 2 ? 0 : cn::BuildOptions::MACHINE_SHARE;
            ReadModel model;
            ASSERT_TRUE(buildAndRead(*sphere, options, model));
            QFile file(lastOutput);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            models[disk] = file.readAll();
            cn::CairnBuilder builder(options);
            std::vector<double> shown; // what a progress bar would show
            ASSERT_TRUE(builder.build(soupFile, dir.filePath("soup.crn"), [&](double f) { shown.push_back(f); }))
                << builder.errorString().toStdString();
            EXPECT_TRUE(builder.summary().normals);
            EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()) && shown.back() == 1.0) << disk;
            // It keeps moving through every pass instead of jumping over one.
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_LT(shown[i] - shown[i - 1], 0.25) << disk << " at " << shown[i - 1];
            QFile soupModel(dir.filePath("soup.crn"));
            ASSERT_TRUE(soupModel.open(QIODevice::ReadOnly));
            soups[disk] = soupModel.readAll();
            ASSERT_TRUE(builder.build(normalSoupFile, dir.filePath("normals.crn")));
            QFile normalSoupModel(dir.filePath("normals.crn"));
            ASSERT_TRUE(normalSoupModel.open(QIODevice::ReadOnly));
            normalSoups[disk] = normalSoupModel.readAll();
            EXPECT_EQ(builder.summary().verticesOnDisk, disk == 2);
        }
        EXPECT_EQ(summary.statistics.inputTriangles, sphere->triangleCount());
        for (const int disk : {1, 2}) {
            EXPECT_TRUE(models[0] == models[disk]) << (compress ? "compressed " : "raw ") << disk;
            EXPECT_TRUE(soups[0] == soups[disk]) << (compress ? "compressed soup " : "raw soup ") << disk;
            EXPECT_TRUE(normalSoups[0] == normalSoups[disk]) << (compress ? "compressed " : "raw ") << disk;
        }
        // No scratch file is left next to the model.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("cairn-build").size(), 0);
    }
}
