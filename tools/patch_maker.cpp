#include "tools/patch_maker.h"

#include <algorithm>
#include <cassert>

namespace cn {

namespace {

// Global vertex -> patch vertex, open addressing for the patch's corners.
class LocalNumbers
{
public:
    explicit LocalNumbers(size_t corners)
    {
        while ((size_t(1) << m_bits) < 2 * corners)
            ++m_bits;
        m_keys.assign(size_t(1) << m_bits, EMPTY);
        m_values.resize(m_keys.size());
    }

    // The slot of g: m_keys[slot] is g, or EMPTY when g is new.
    size_t find(uint32_t g) const
    {
        const size_t mask = m_keys.size() - 1;
        size_t i = size_t((uint64_t(g) * 0x9E3779B97F4A7C15ull) >> (64 - m_bits)) & mask;
        while (m_keys[i] != EMPTY && m_keys[i] != g)
            i = (i + 1) & mask;
        return i;
    }
    bool isNew(size_t slot) const { return m_keys[slot] == EMPTY; }
    void set(size_t slot, uint32_t g, uint16_t local)
    {
        m_keys[slot] = g;
        m_values[slot] = local;
    }
    uint16_t value(size_t slot) const { return m_values[slot]; }

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;
    int m_bits = 4;
    std::vector<uint32_t> m_keys;
    std::vector<uint16_t> m_values;
};

} // namespace

namespace {

void appendVertex(const SourceMesh &mesh, uint32_t g, PatchData &patch)
{
    patch.positions.insert(patch.positions.end(), &mesh.positions[3 * size_t(g)], &mesh.positions[3 * size_t(g)] + 3);
    if (!mesh.normals.empty())
        patch.normals.insert(patch.normals.end(), &mesh.normals[3 * size_t(g)], &mesh.normals[3 * size_t(g)] + 3);
    if (!mesh.colours.empty())
        patch.colours.insert(patch.colours.end(), &mesh.colours[4 * size_t(g)], &mesh.colours[4 * size_t(g)] + 4);
}

} // namespace

PatchData makePointPatch(const SourceMesh &mesh, const uint32_t *points, size_t pointCount)
{
    assert(pointCount <= 65535);
    PatchData patch;
    for (size_t i = 0; i < pointCount; ++i)
        appendVertex(mesh, points[i], patch);
    return patch;
}

PatchData makePatch(const SourceMesh &mesh, const uint32_t *triangles, size_t triangleCount)
{
    assert(triangleCount <= 65535);
    PatchData patch;
    LocalNumbers local(3 * triangleCount);
    patch.faces.resize(3 * triangleCount);
    for (size_t i = 0; i < 3 * triangleCount; ++i) {
        const uint32_t g = triangles[i];
        const size_t slot = local.find(g);
        if (local.isNew(slot)) {
            assert(patch.vertexCount() < 65535);
            local.set(slot, g, uint16_t(patch.vertexCount()));
            appendVertex(mesh, g, patch);
        }
        patch.faces[i] = local.value(slot);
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
