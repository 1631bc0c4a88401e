/*
 * Reads a built model file back for tests as a ReadModel. readModel opens the file and copies its
 * header, node, link and patch tables. It then decodes each patch in turn, matching every patch
 * vertex to a test-mesh vertex by position through a VertexFinder and recording triangles, colours
 * and consistency flags. The decodedAt table is shared by all patches, so a mesh vertex held by
 * several patches can be checked for a single decoded position. parents and drawnTriangles work
 * only on the read tables, walking each node's link range from first_link up to end_link.
 */
#include "tests/tools/model_reader.h"

#include "cairn/cairn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace buildtest {

// Inverts the link ranges: node n is listed under every node its links point to. A child reached
// by two links from the same node lists that node twice.
std::vector<std::vector<uint32_t>> ReadModel::parents() const
{
    // Indexed by child, so each links[l].node must be below nodes.size().
    std::vector<std::vector<uint32_t>> result(nodes.size());
    for (uint32_t n = 0; n < nodes.size(); ++n)
        for (uint32_t l = nodes[n].first_link; l < nodes[n].end_link; ++l)
            result[links[l].node].push_back(n);
    return result;
}

namespace {

using Position = std::array<float, 3>;

// The mesh vertex at a decoded position: the one at exactly that position,
// or for quantized positions the nearest within the tolerance.
class VertexFinder
{
public:
    // Sorts (x, vertex) pairs so find scans only the slab of vertices whose x lies within the
    // tolerance of the query.
    VertexFinder(const TestMesh &mesh, float tolerance) : m_mesh(mesh), m_tolerance(tolerance)
    {
        // positions is flat xyz, so the vertex count is size / 3.
        for (uint32_t v = 0; v < mesh.positions.size() / 3; ++v)
            m_byX.push_back({mesh.positions[3 * v], v});
        std::sort(m_byX.begin(), m_byX.end());
    }

    // Keeps the candidate with the smallest largest-axis difference, accepted only up to the
    // tolerance. On equal distances the later candidate in x order wins. UINT32_MAX means no
    // vertex is close enough.
    uint32_t find(const Position &p) const
    {
        uint32_t best = UINT32_MAX;
        float bestDistance = m_tolerance;
        // The pair with index 0 sorts first among equal x, so the scan starts at the first vertex
        // with x at least p[0] - tolerance. With tolerance 0.5 and p[0] = 2, it visits the x
        // values from 1.5 to 2.5.
        for (auto it = std::lower_bound(m_byX.begin(), m_byX.end(), std::make_pair(p[0] - m_tolerance, 0u));
             it != m_byX.end() && it->first <= p[0] + m_tolerance; ++it) {
            const float *m = &m_mesh.positions[3 * size_t(it->second)];
            const float distance = std::max({std::fabs(m[0] - p[0]), std::fabs(m[1] - p[1]), std::fabs(m[2] - p[2])});
            // Uses <= because bestDistance starts at the tolerance. With tolerance 0 an exact
            // match has distance 0 and is accepted only through the equality.
            if (distance <= bestDistance) {
                best = it->second;
                bestDistance = distance;
            }
        }
        return best;
    }

private:
    const TestMesh &m_mesh;
    float m_tolerance;
    std::vector<std::pair<float, uint32_t>> m_byX;
};

// Patch buffers are read by byte offset: 12 bytes of three floats per position, 4 colour bytes,
// three int16 normal components, and three uint16 corners per face. Triangles are appended in
// mesh-vertex indices.
void readPatch(const cn::PatchView &view, const VertexFinder &finder, std::vector<Position> &decodedAt,
               ReadModel &model, std::vector<Triangle> &triangles)
{
    // A vertex not found keeps UINT32_MAX, and that value is carried into any triangle using it.
    std::vector<uint32_t> meshVertex(view.nvert, UINT32_MAX);
    for (uint16_t v = 0; v < view.nvert; ++v) {
        Position p;
        std::memcpy(p.data(), view.positions + 12 * size_t(v), 12);
        const uint32_t found = finder.find(p);
        if (found == UINT32_MAX) {
            model.verticesFound = false;
            continue;
        }
        // NaN marks a mesh vertex no earlier patch decoded; the first position seen becomes the
        // reference for later patches.
        if (std::isnan(decodedAt[found][0]))
            decodedAt[found] = p;
        // Once false, positionsAgree stays false for the rest of the model.
        model.positionsAgree = model.positionsAgree && decodedAt[found] == p;
        meshVertex[v] = found;
        // When several patches hold a vertex, the colour from the last patch read is the one kept.
        if (view.colors)
            std::memcpy(model.colourOfVertex[found].data(), view.colors + 4 * size_t(v), 4);
        if (view.normals) {
            int16_t n[3];
            std::memcpy(n, view.normals + 6 * size_t(v), 6);
            model.normalsPresent = model.normalsPresent || n[0] != 0 || n[1] != 0 || n[2] != 0;
        }
    }
    for (uint16_t f = 0; f < view.nface; ++f) {
        uint16_t corner[3];
        std::memcpy(corner, view.faces + 6 * size_t(f), 6);
        triangles.push_back({meshVertex[corner[0]], meshVertex[corner[1]], meshVertex[corner[2]]});
    }
}

} // namespace

// Opening must already have reached phase 3, so no event processing happens here. Any load failure
// is reported through gtest and returns false, leaving model partly filled.
bool readModel(const QString &path, const TestMesh &mesh, ReadModel &model)
{
    cn::Cairn cairn;
    if (!cairn.open(path, true) || cairn.phase() != 3) {
        ADD_FAILURE() << "model does not load: " << path.toStdString();
        return false;
    }
    model.header = cairn.header();
    model.nodes = cairn.nodes();
    model.links = cairn.links();
    model.patches = cairn.patches();
    // Mesh vertices that no patch covers keep colour {0, 0, 0, 0}.
    model.colourOfVertex.assign(mesh.positions.size() / 3, {0, 0, 0, 0});
    // Quantization moves a vertex by far less than the meshes' vertex spacing.
    const VertexFinder finder(mesh, model.header.compressed() ? model.header.sphere.radius / 256 : 0.0f);
    std::vector<Position> decodedAt(mesh.positions.size() / 3, Position{NAN, NAN, NAN});
    model.patchTriangles.resize(model.patches.size());
    model.patchVertices.resize(model.patches.size());
    for (uint32_t p = 0; p < model.patches.size(); ++p) {
        // Each patch is loaded, read and released before the next one, so only one decoded patch
        // is held at a time.
        const cn::PatchView view = cairn.loadPatch(p);
        if (!view.valid()) {
            ADD_FAILURE() << "patch " << p << " does not load";
            return false;
        }
        model.patchVertices[p] = view.nvert;
        readPatch(view, finder, decodedAt, model, model.patchTriangles[p]);
        cairn.releasePatch(p, view.mem);
    }
    return true;
}

// selected must have one entry per node. A link's patch is drawn only when it crosses from a
// selected node to an unselected child. Example: node 0 selected with a link to node 1 carrying
// patch 5 draws patch 5's triangles; with node 1 selected too, that link adds nothing.
std::vector<Triangle> drawnTriangles(const ReadModel &model, const std::vector<bool> &selected)
{
    std::vector<Triangle> drawn;
    for (uint32_t n = 0; n < model.nodes.size(); ++n) {
        if (!selected[n])
            continue;
        for (uint32_t l = model.nodes[n].first_link; l < model.nodes[n].end_link; ++l) {
            const cn::LinkRecord &link = model.links[l];
            if (!selected[link.node]) {
                const std::vector<Triangle> &t = model.patchTriangles[link.patch];
                drawn.insert(drawn.end(), t.begin(), t.end());
            }
        }
    }
    return drawn;
}

} // namespace buildtest
