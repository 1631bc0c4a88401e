/*
 * Builds patches from sets of source triangles or points. makePatch renumbers each distinct source
 * vertex in order of first use through a small open-addressed table and writes the faces in those
 * numbers. fillVertices then copies positions, normals and colours for that vertex list. Normals
 * come from memory when the mesh holds them, otherwise from its disk file, read in runs of nearby
 * vertex numbers.
 */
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
        // The slot count is the smallest power of two that is at least twice the corners and at
        // least 16, so the table stays at most half full and each probe ends at an empty slot; for
        // 30 corners m_bits goes 4, 5, 6, giving 64 slots.
        while ((size_t(1) << m_bits) < 2 * corners)
            ++m_bits;
        m_keys.assign(size_t(1) << m_bits, EMPTY);
        m_values.resize(m_keys.size());
    }

    // The slot of g: m_keys[slot] is g, or EMPTY when g is new.
    size_t find(uint32_t g) const
    {
        const size_t mask = m_keys.size() - 1;
        // Multiplies by a 64-bit odd constant and keeps the top m_bits bits as the home slot;
        // collisions step to the next slot, wrapping through the mask.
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

// Normals read from disk by runs of nearby source vertices: those of a patch
// are mostly few runs (neighbours are numbered close together).
void readNormals(const DiskNormals &disk, const std::vector<uint32_t> &vertices, std::vector<int16_t> &normals)
{
    // A run grows while the next sorted number is at most maxGap past the previous one and less
    // than maxSpan past the run's first; e.g. 10, 100, 500 split into runs 10..100 and 500, since
    // 500 is 400 past 100.
    const uint32_t maxGap = 256, maxSpan = 16384;
    std::vector<uint32_t> order(vertices.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Patch positions are sorted by source number, so order[i] tells where each value read goes
    // back.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return vertices[a] < vertices[b]; });
    std::vector<int16_t> run;
    for (size_t first = 0, end = 0; first < order.size(); first = end) {
        const uint32_t low = vertices[order[first]];
        for (end = first + 1; end < order.size() && vertices[order[end]] - vertices[order[end - 1]] <= maxGap
                              && vertices[order[end]] - low < maxSpan;
             ++end) {
        }
        // Each run is read in one piece, gaps included: span vertices of three int16 values, 6
        // bytes each, from byte 6 * low.
        const size_t span = size_t(vertices[order[end - 1]] - low) + 1;
        run.resize(3 * span);
        // A failed read is noted in disk.unread rather than stopping the patch.
        if (!disk.file.read(6 * uint64_t(low), run.data(), 6 * span))
            disk.unread = true;
        for (size_t i = first; i < end; ++i)
            std::copy_n(&run[3 * size_t(vertices[order[i]] - low)], 3, &normals[3 * size_t(order[i])]);
    }
}

// The patch's attributes of the listed source vertices, in order: filled
// in place, as inserting three values at a time costs a call each.
void fillVertices(const SourceMesh &mesh, const std::vector<uint32_t> &vertices, PatchData &patch)
{
    const size_t n = vertices.size();
    patch.positions.resize(3 * n);
    for (size_t v = 0; v < n; ++v)
        for (size_t a = 0; a < 3; ++a)
            patch.positions[3 * v + a] = mesh.positions[3 * size_t(vertices[v]) + a];
    // Normals in memory take precedence over the disk file; with neither, the patch has no
    // normals.
    if (!mesh.normals.empty()) {
        patch.normals.resize(3 * n);
        for (size_t v = 0; v < n; ++v)
            for (size_t a = 0; a < 3; ++a)
                patch.normals[3 * v + a] = mesh.normals[3 * size_t(vertices[v]) + a];
    } else if (mesh.normalsOnDisk) {
        patch.normals.resize(3 * n);
        readNormals(*mesh.normalsOnDisk, vertices, patch.normals);
    }
    if (!mesh.colours.empty()) {
        patch.colours.resize(4 * n);
        for (size_t v = 0; v < n; ++v)
            for (size_t c = 0; c < 4; ++c)
                patch.colours[4 * v + c] = mesh.colours[4 * size_t(vertices[v]) + c];
    }
}

} // namespace

PatchData makePointPatch(const SourceMesh &mesh, const uint32_t *points, size_t pointCount)
{
    assert(pointCount <= 65535);
    PatchData patch;
    // Points are used as given, without renumbering: patch vertex i is points[i].
    fillVertices(mesh, std::vector<uint32_t>(points, points + pointCount), patch);
    return patch;
}

PatchData makePatch(const SourceMesh &mesh, const uint32_t *triangles, size_t triangleCount)
{
    assert(triangleCount <= 65535);
    PatchData patch;
    // Sized for the worst case, every corner a new vertex.
    LocalNumbers local(3 * triangleCount);
    std::vector<uint32_t> vertices; // source vertex of each patch vertex
    vertices.reserve(3 * triangleCount);
    patch.faces.resize(3 * triangleCount);
    for (size_t i = 0; i < 3 * triangleCount; ++i) {
        const uint32_t g = triangles[i];
        const size_t slot = local.find(g);
        // A first use gets the next patch number: triangles (7,3,9) and (3,9,5) give vertices 7,
        // 3, 9, 5 and faces 0, 1, 2, 1, 2, 3.
        if (local.isNew(slot)) {
            assert(vertices.size() < 65535);
            local.set(slot, g, uint16_t(vertices.size()));
            vertices.push_back(g);
        }
        patch.faces[i] = local.value(slot);
    }
    fillVertices(mesh, vertices, patch);
    return patch;
}

size_t distinctVertices(const uint32_t *triangles, size_t triangleCount)
{
    // Sorts a copy of the corners and drops repeats; corners (4,2,4) give 2.
    std::vector<uint32_t> corners(triangles, triangles + 3 * triangleCount);
    std::sort(corners.begin(), corners.end());
    return size_t(std::unique(corners.begin(), corners.end()) - corners.begin());
}

} // namespace cn
