/*
 * Builds test meshes and small model files, and compares what loads back with what was written.
 * The patch builders fill flat position, normal, colour and face arrays; writeModel passes the
 * patches through CrnWriter and finishes the file with threeLevelIndex's nodes and links.
 * sortedTriangles and triangleDistance compare meshes without regard to face order or starting
 * corner, while faceTriples keeps the order for tests that check it. Each writer failure is
 * reported to gtest with the writer's error string, and writeModel then returns false.
 */
#include "tests/cairn/model/model_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace testsupport {

cn::PatchData gridPatch(int w, int h, float origin, bool normals, bool colours, bool shuffle)
{
    cn::PatchData patch;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A gentle bump in z, so the grid is not flat and the compressed positions have
            // something to encode.
            const float z = 0.25f * std::sin(0.7f * x) * std::cos(0.5f * y);
            patch.positions.insert(patch.positions.end(), {origin + float(x), float(y), z});
            if (normals)
                patch.normals.insert(patch.normals.end(), {int16_t(100 * x), int16_t(-50 * y), 32000});
            if (colours)
                patch.colours.insert(patch.colours.end(),
                                     {uint8_t(8 * x), uint8_t(4 * y), uint8_t(255 - 8 * x), uint8_t(255)});
        }
    std::vector<std::array<uint16_t, 3>> faces;
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            // Corners of cell (x, y) as uint16 indices. They fit while w*h is at most 65536; a 180
            // x 180 grid has 32400 vertices.
            const uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), c = uint16_t(a + w), d = uint16_t(c + 1);
            // Two triangles per cell, a-b-d and a-d-c, both with the same winding.
            faces.push_back({a, b, d});
            faces.push_back({a, d, c});
        }
    if (shuffle) {
        // The fixed seed gives the same shuffle and the same rotations on every run.
        std::mt19937 random(1234);
        std::shuffle(faces.begin(), faces.end(), random);
        for (auto &f : faces)
            if (random() % 2)
                std::rotate(f.begin(), f.begin() + 1, f.end());
    }
    for (const auto &f : faces)
        patch.faces.insert(patch.faces.end(), f.begin(), f.end());
    return patch;
}

cn::PatchData fanPatch(int faces, bool normals, bool colours)
{
    cn::PatchData patch;
    const int nvert = faces + 2;
    for (int v = 0; v < nvert; ++v) {
        // Vertex 0 is the centre; the rest lie on radius 10 at steps of 0.01 rad, so 256 faces
        // span about 2.57 rad.
        const float angle = v == 0 ? 0.0f : 0.01f * float(v);
        const float radius = v == 0 ? 0.0f : 10.0f;
        patch.positions.insert(patch.positions.end(), {radius * std::cos(angle), radius * std::sin(angle), 0.0f});
        if (normals)
            patch.normals.insert(patch.normals.end(), {0, 0, 32767});
        if (colours)
            patch.colours.insert(patch.colours.end(), {10, 20, 30, 255});
    }
    for (int f = 0; f < faces; ++f)
        patch.faces.insert(patch.faces.end(), {0, uint16_t(f + 1), uint16_t(f + 2)});
    return patch;
}

void threeLevelIndex(int patchCount, std::vector<cn::NodeRecord> &nodes, std::vector<cn::LinkRecord> &links)
{
    // Node 0 is the root, node 1 the middle level and node 2 the sink.
    nodes.assign(3, cn::NodeRecord());
    links.clear();
    nodes[0].error = 8.0f;
    nodes[0].sphere.radius = 100.0f;
    nodes[0].first_link = 0;
    nodes[0].end_link = 1;
    // For patchCount 2 the links end up as {1,0} from node 0 and {2,1} from node 1, two in all.
    links.push_back({1, 0});
    nodes[1].error = 2.0f;
    nodes[1].sphere.radius = 50.0f;
    nodes[1].first_link = 1;
    // With a single patch this adds nothing, and node 1's link range is empty.
    for (int p = 1; p < patchCount; ++p)
        links.push_back({2, uint32_t(p)});
    nodes[1].end_link = uint32_t(links.size());
    // The sink's link range is empty: first_link equals end_link.
    nodes[2].first_link = nodes[2].end_link = uint32_t(links.size());
}

bool writeModel(const QString &path, const std::vector<cn::PatchData> &patches, const cn::CrnWriter::Options &options)
{
    cn::CrnWriter writer(path);
    if (!writer.begin(options)) {
        ADD_FAILURE() << writer.errorString().toStdString();
        return false;
    }
    for (const cn::PatchData &patch : patches)
        if (writer.addPatch(patch) < 0) {
            ADD_FAILURE() << writer.errorString().toStdString();
            return false;
        }
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;
    threeLevelIndex(int(patches.size()), nodes, links);
    if (!writer.finish(nodes, links)) {
        ADD_FAILURE() << writer.errorString().toStdString();
        return false;
    }
    return true;
}

std::vector<Triangle> sortedTriangles(const cn::PatchData &patch)
{
    std::vector<Triangle> triangles;
    // A trailing incomplete triple is skipped.
    for (size_t f = 0; f + 2 < patch.faces.size(); f += 3) {
        Triangle t;
        for (int c = 0; c < 3; ++c)
            for (int a = 0; a < 3; ++a)
                t[size_t(c)][size_t(a)] = patch.positions[3 * size_t(patch.faces[f + size_t(c)]) + size_t(a)];
        // Lexicographic min_element puts the smallest corner first; the cyclic order stays, so the
        // same face written from another corner compares equal.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        triangles.push_back(t);
    }
    // Sorting the list makes the comparison independent of face order.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

float triangleDistance(const std::vector<Triangle> &a, const std::vector<Triangle> &b)
{
    // -1 marks a size mismatch, which callers catch with a test for distance >= 0.
    if (a.size() != b.size())
        return -1.0f;
    float worst = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::fabs(a[i][size_t(c)][size_t(k)] - b[i][size_t(c)][size_t(k)]));
    return worst;
}

std::vector<std::array<uint16_t, 3>> faceTriples(const cn::PatchData &patch)
{
    std::vector<std::array<uint16_t, 3>> triples;
    for (size_t f = 0; f + 2 < patch.faces.size(); f += 3)
        triples.push_back({patch.faces[f], patch.faces[f + 1], patch.faces[f + 2]});
    return triples;
}

} // namespace testsupport
