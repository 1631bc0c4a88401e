#include "tools/source_mesh.h"

#include "mesh/poly_mesh.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace cn {

namespace {

const uint32_t NONE = UINT32_MAX;

struct PositionKey
{
    float p[3];
    bool operator==(const PositionKey &o) const { return std::memcmp(p, o.p, sizeof p) == 0; }
};

struct PositionHash
{
    size_t operator()(const PositionKey &k) const
    {
        uint32_t bits[3];
        std::memcpy(bits, k.p, sizeof bits);
        uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + bits[1] * 0xC2B2AE3D27D4EB4Full;
        h ^= (h >> 31) + bits[2] * 0x165667B19E3779F9ull;
        return size_t(h ^ (h >> 32));
    }
};

bool finite(const qvx::Point3f &p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Accumulates the attributes of the input vertices merged into one.
struct Accumulator
{
    std::vector<double> normals; // 3 per welded vertex
    std::vector<uint32_t> colours; // 4 per welded vertex
    std::vector<uint32_t> merged;  // input vertices per welded vertex
};

// Maps every usable input vertex to its welded vertex (NONE when unusable).
std::vector<uint32_t> weldVertices(const PolyMesh &mesh, SourceMesh &source, Accumulator &sums)
{
    std::vector<uint32_t> welded(mesh.vertices.size(), NONE);
    std::unordered_map<PositionKey, uint32_t, PositionHash> index;
    index.reserve(mesh.vertices.size());
    for (size_t i = 0; i < mesh.vertices.size(); ++i) {
        const MeshVertex &v = mesh.vertices[i];
        if (v.isDeleted() || !finite(v.position))
            continue;
        // -0 and +0 are one position.
        PositionKey key{{v.position[0] + 0.0f, v.position[1] + 0.0f, v.position[2] + 0.0f}};
        auto [it, added] = index.emplace(key, source.vertexCount());
        if (added) {
            source.positions.insert(source.positions.end(), key.p, key.p + 3);
            sums.normals.resize(sums.normals.size() + 3, 0.0);
            sums.colours.resize(sums.colours.size() + 4, 0);
            sums.merged.push_back(0);
        }
        const uint32_t w = it->second;
        welded[i] = w;
        if (finite(v.normal))
            for (int a = 0; a < 3; ++a)
                sums.normals[3 * size_t(w) + size_t(a)] += v.normal[a];
        for (int c = 0; c < 4; ++c)
            sums.colours[4 * size_t(w) + size_t(c)] += v.color[c];
        ++sums.merged[w];
    }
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
void compactVertices(SourceMesh &source, Accumulator &sums)
{
    std::vector<uint32_t> renumber(source.vertexCount(), NONE);
    std::vector<float> positions;
    Accumulator kept;
    for (uint32_t &v : source.triangles) {
        if (renumber[v] == NONE) {
            renumber[v] = uint32_t(kept.merged.size());
            positions.insert(positions.end(), &source.positions[3 * size_t(v)], &source.positions[3 * size_t(v)] + 3);
            kept.normals.insert(kept.normals.end(), &sums.normals[3 * size_t(v)], &sums.normals[3 * size_t(v)] + 3);
            kept.colours.insert(kept.colours.end(), &sums.colours[4 * size_t(v)], &sums.colours[4 * size_t(v)] + 4);
            kept.merged.push_back(sums.merged[v]);
        }
        v = renumber[v];
    }
    source.positions = std::move(positions);
    sums = std::move(kept);
}

int16_t normalComponent(double c)
{
    const double scaled = std::round(c * 32767.0);
    return int16_t(scaled > 32767.0 ? 32767 : (scaled < -32767.0 ? -32767 : scaled));
}

// Average normals; false when every one of them is zero (the input has none).
bool finishNormals(const Accumulator &sums, SourceMesh &source)
{
    bool any = false;
    source.normals.resize(sums.normals.size());
    for (size_t v = 0; v < sums.merged.size(); ++v) {
        const double *n = &sums.normals[3 * v];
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
bool finishColours(const Accumulator &sums, SourceMesh &source)
{
    bool any = false;
    source.colours.resize(sums.colours.size());
    for (size_t v = 0; v < sums.merged.size(); ++v)
        for (int c = 0; c < 4; ++c) {
            const uint32_t n = sums.merged[v];
            const uint8_t value = uint8_t((sums.colours[4 * v + size_t(c)] + n / 2) / n);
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
    if (source.triangles.empty()) {
        if (why)
            *why = QStringLiteral("the mesh has no triangles");
        source = SourceMesh();
        return false;
    }
    compactVertices(source, sums);
    if (options.normals == BuildOptions::Attribute::Off || !finishNormals(sums, source))
        source.normals.clear();
    if (options.colours == BuildOptions::Attribute::Off || !finishColours(sums, source))
        source.colours.clear();
    return true;
}

} // namespace cn
