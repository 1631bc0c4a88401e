#include "tools/source_mesh.h"

#include "mesh/poly_mesh.h"
#include "tools/position_index.h"

#include <algorithm>
#include <numeric>
#include <cmath>
#include <cstring>

namespace cn {

namespace {

const uint32_t NONE = UINT32_MAX;

bool finite(const qvx::Point3f &p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Accumulates the attributes of the input vertices merged into one.
struct Accumulator
{
    std::vector<double> normals;   // 3 per welded vertex
    std::vector<uint32_t> colours; // 4 per welded vertex
    std::vector<uint32_t> merged;  // input vertices per welded vertex

    // Zeroed room up to welded vertex w, grown in large steps (element by
    // element growth was a tenth of the preparation time).
    void makeRoom(uint32_t w)
    {
        if (w < merged.size())
            return;
        const size_t size = std::min(std::max<size_t>(4096, 2 * size_t(w)), merged.capacity());
        normals.resize(3 * size, 0.0);
        colours.resize(4 * size, 0);
        merged.resize(size, 0);
    }
};

// Maps every usable input vertex to its welded vertex (NONE when unusable).
std::vector<uint32_t> weldVertices(const PolyMesh &mesh, SourceMesh &source, Accumulator &sums)
{
    std::vector<uint32_t> welded(mesh.vertices.size(), NONE);
    PositionIndex index(mesh.vertices.size());
    sums.normals.reserve(3 * mesh.vertices.size());
    sums.colours.reserve(4 * mesh.vertices.size());
    sums.merged.reserve(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const MeshVertex &v = mesh.vertices[i];
        if (v.isDeleted() || !finite(v.position))
            continue;
        // -0 and +0 are one position.
        const float key[3] = {v.position[0] + 0.0f, v.position[1] + 0.0f, v.position[2] + 0.0f};
        const uint32_t w = index.insert(key);
        sums.makeRoom(w);
        welded[i] = w;
        if (finite(v.normal))
            for (int a = 0; a < 3; ++a)
                sums.normals[3 * size_t(w) + size_t(a)] += v.normal[a];
        for (int c = 0; c < 4; ++c)
            sums.colours[4 * size_t(w) + size_t(c)] += v.color[c];
        ++sums.merged[w];
    }
    source.positions = index.takePositions();
    return welded;
}

void addTriangles(const PolyMesh &mesh, const std::vector<uint32_t> &welded, SourceMesh &source)
{
    source.triangles.reserve(3 * mesh.faces.size());
    for (const MeshFace &f : mesh.faces) {
        if (f.isDeleted())
            continue;
        uint32_t t[3];
        bool usable = true;
        for (int k = 0; k < 3; ++k) {
            usable = usable && f.vertex[k] < welded.size() && welded[f.vertex[k]] != NONE;
            t[k] = usable ? welded[f.vertex[k]] : NONE;
        }
        if (usable && t[0] != t[1] && t[1] != t[2] && t[0] != t[2])
            source.triangles.insert(source.triangles.end(), t, t + 3);
    }
}

// Drops the vertices no triangle uses and renumbers the rest in order of
// first use (so that neighbouring triangles have nearby vertex numbers).
// Returns the welded vertex of each new one.
std::vector<uint32_t> compactVertices(SourceMesh &source)
{
    std::vector<uint32_t> renumber(source.vertexCount(), NONE);
    std::vector<uint32_t> order;
    order.reserve(source.vertexCount());
    for (uint32_t &v : source.triangles) {
        if (renumber[v] == NONE) {
            renumber[v] = uint32_t(order.size());
            order.push_back(v);
        }
        v = renumber[v];
    }
    std::vector<float> positions(3 * order.size());
    for (size_t v = 0; v < order.size(); ++v)
        std::memcpy(&positions[3 * v], &source.positions[3 * size_t(order[v])], 3 * sizeof(float));
    source.positions = std::move(positions);
    return order;
}

int16_t normalComponent(double c)
{
    const double scaled = std::round(c * 32767.0);
    return int16_t(scaled > 32767.0 ? 32767 : (scaled < -32767.0 ? -32767 : scaled));
}

// Average normals; false when every one of them is zero (the input has none).
bool finishNormals(const Accumulator &sums, const std::vector<uint32_t> &order, SourceMesh &source)
{
    bool any = false;
    source.normals.resize(3 * order.size());
    for (size_t v = 0; v < order.size(); ++v) {
        const double *n = &sums.normals[3 * size_t(order[v])];
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int a = 0; a < 3; ++a)
            source.normals[3 * v + size_t(a)] = length > 0 ? normalComponent(n[a] / length) : 0;
        any = any || length > 0;
    }
    if (!any)
        source.normals.clear();
    return any;
}

// Average colours; false when every vertex is opaque white, the reader's
// colour for a mesh without colours.
bool finishColours(const Accumulator &sums, const std::vector<uint32_t> &order, SourceMesh &source)
{
    bool any = false;
    source.colours.resize(4 * order.size());
    for (size_t v = 0; v < order.size(); ++v)
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = order[v], n = sums.merged[w];
            const uint8_t value = uint8_t((sums.colours[4 * size_t(w) + size_t(c)] + n / 2) / n);
            source.colours[4 * v + size_t(c)] = value;
            any = any || value != 255;
        }
    if (!any)
        source.colours.clear();
    return any;
}

} // namespace

bool makeSourceMesh(const PolyMesh &mesh, const BuildOptions &options, SourceMesh &source, QString *why)
{
    source = SourceMesh();
    Accumulator sums;
    const std::vector<uint32_t> welded = weldVertices(mesh, source, sums);
    addTriangles(mesh, welded, source);
    const bool points = mesh.faces.empty();
    if (points ? source.positions.empty() : source.triangles.empty()) {
        if (why)
            *why = points ? QStringLiteral("the mesh has neither triangles nor points")
                          : QStringLiteral("the mesh has no triangles");
        source = SourceMesh();
        return false;
    }
    std::vector<uint32_t> order(source.vertexCount());
    if (points)
        std::iota(order.begin(), order.end(), 0u);
    else
        order = compactVertices(source);
    if (options.normals == BuildOptions::Attribute::Off || !finishNormals(sums, order, source))
        source.normals.clear();
    if (options.colours == BuildOptions::Attribute::Off || !finishColours(sums, order, source))
        source.colours.clear();
    return true;
}

} // namespace cn
