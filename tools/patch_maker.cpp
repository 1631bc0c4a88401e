#include "tools/patch_maker.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace cn {

PatchData makePatch(const SourceMesh &mesh, const uint32_t *triangles, size_t triangleCount)
{
    assert(triangleCount <= 65535);
    PatchData patch;
    std::unordered_map<uint32_t, uint16_t> local;
    local.reserve(triangleCount);
    patch.faces.resize(3 * triangleCount);
    for (size_t i = 0; i < 3 * triangleCount; ++i) {
        const uint32_t g = triangles[i];
        auto [it, added] = local.emplace(g, uint16_t(patch.vertexCount()));
        if (added) {
            assert(patch.vertexCount() < 65535);
            patch.positions.insert(patch.positions.end(), &mesh.positions[3 * size_t(g)], &mesh.positions[3 * size_t(g)] + 3);
            if (!mesh.normals.empty())
                patch.normals.insert(patch.normals.end(), &mesh.normals[3 * size_t(g)], &mesh.normals[3 * size_t(g)] + 3);
            if (!mesh.colours.empty())
                patch.colours.insert(patch.colours.end(), &mesh.colours[4 * size_t(g)], &mesh.colours[4 * size_t(g)] + 4);
        }
        patch.faces[i] = it->second;
    }
    return patch;
}

size_t distinctVertices(const uint32_t *triangles, size_t triangleCount)
{
    std::vector<uint32_t> corners(triangles, triangles + 3 * triangleCount);
    std::sort(corners.begin(), corners.end());
    return size_t(std::unique(corners.begin(), corners.end()) - corners.begin());
}

} // namespace cn
