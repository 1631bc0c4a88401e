#include "tests/tools/model_reader.h"

#include "cairn/cairn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace buildtest {

std::vector<std::vector<uint32_t>> ReadModel::parents() const
{
    std::vector<std::vector<uint32_t>> result(nodes.size());
    for (uint32_t n = 0; n < nodes.size(); ++n)
        for (uint32_t l = nodes[n].first_link; l < nodes[n].end_link; ++l)
            result[links[l].node].push_back(n);
    return result;
}

namespace {

void readPatch(const cn::PatchView &view, const std::map<std::array<float, 3>, uint32_t> &vertexAt,
               ReadModel &model, std::vector<Triangle> &triangles)
{
    std::vector<uint32_t> meshVertex(view.nvert, UINT32_MAX);
    for (uint16_t v = 0; v < view.nvert; ++v) {
        std::array<float, 3> p;
        std::memcpy(p.data(), view.positions + 12 * size_t(v), 12);
        const auto it = vertexAt.find(p);
        if (it == vertexAt.end()) {
            model.verticesFound = false;
            continue;
        }
        meshVertex[v] = it->second;
        if (view.colors)
            std::memcpy(model.colourOfVertex[it->second].data(), view.colors + 4 * size_t(v), 4);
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
    model.colourOfVertex.assign(mesh.positions.size() / 3, {0, 0, 0, 0});
    std::map<std::array<float, 3>, uint32_t> vertexAt;
    for (uint32_t v = 0; v < mesh.positions.size() / 3; ++v)
        vertexAt[{mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]}] = v;
    model.patchTriangles.resize(model.patches.size());
    model.patchVertices.resize(model.patches.size());
    for (uint32_t p = 0; p < model.patches.size(); ++p) {
        const cn::PatchView view = cairn.loadPatch(p);
        if (!view.valid()) {
            ADD_FAILURE() << "patch " << p << " does not load";
            return false;
        }
        model.patchVertices[p] = view.nvert;
        readPatch(view, vertexAt, model, model.patchTriangles[p]);
        cairn.releasePatch(p, view.mem);
    }
    return true;
}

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
