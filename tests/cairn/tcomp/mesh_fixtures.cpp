/*
 * Builds the meshes the tcomp tests run on: a wavy height field, random triangle soups and meshes
 * read through Assimp, plus a splitter that cuts a whole mesh into patches. Normals are stored as
 * three int16 components, normalised and scaled by 32767; colours are four bytes per vertex; faces
 * are index triples into the position array. makeTerrain and loadWithAssimp fill a Mesh with
 * 32-bit indices, computeVertexNormals can then replace its normals, and splitIntoPatches turns it
 * into PatchData pieces with 16-bit local indices. makeSoup builds a PatchData directly from the
 * caller's generator, so its output depends on that generator's state.
 */
#include "tests/cairn/tcomp/mesh_fixtures.h"

#include "cairn/tcomp/coding.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tcomp_fixtures {

namespace {

// Clamping before scaling keeps a component that float rounding pushed just past 1 inside int16.
// For example, 0.5 gives lround(16383.5) = 16384 and -1 gives -32767, so -32768 never occurs.
int16_t toUnit16(float v)
{
    return int16_t(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 32767.0f));
}

// Divides by the length, so a zero vector must not reach this point; every caller here either
// substitutes (0, 0, 1) or rejects near-zero vectors first.
void appendNormal(std::vector<int16_t> &normals, float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    normals.push_back(toUnit16(x / length));
    normals.push_back(toUnit16(y / length));
    normals.push_back(toUnit16(z / length));
}

}  // namespace

Mesh makeTerrain(uint32_t columns, uint32_t rows, float spacing, float offset, uint32_t seed)
{
    Mesh mesh;
    // The seed only picks the two phases p1 and p2; everything else about the surface is fixed.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> phase(0.0f, 6.28f);
    const float p1 = phase(rng), p2 = phase(rng);
    // The bounds are inclusive, giving (columns + 1) x (rows + 1) vertices in row-major order, so
    // vertex (r, c) has index r * (columns + 1) + c.
    for (uint32_t r = 0; r <= rows; ++r) {
        for (uint32_t c = 0; c <= columns; ++c) {
            const float x = float(c) * spacing, y = float(r) * spacing;
            // A broad product of sine and cosine plus a small ripple, so |z| never exceeds 0.35.
            const float z = 0.3f * std::sin(x * 0.05f + p1) * std::cos(y * 0.07f + p2)
                            + 0.05f * std::sin(x * 0.9f + y * 0.4f);
            mesh.positions.insert(mesh.positions.end(), {x + offset, y + offset, z});
            // dx and dy are the exact partial derivatives of z; the normal of a height field is
            // (-dz/dx, -dz/dy, 1), normalised by appendNormal.
            const float dx = 0.3f * 0.05f * std::cos(x * 0.05f + p1) * std::cos(y * 0.07f + p2)
                             + 0.05f * 0.9f * std::cos(x * 0.9f + y * 0.4f);
            const float dy = -0.3f * 0.07f * std::sin(x * 0.05f + p1) * std::sin(y * 0.07f + p2)
                             + 0.05f * 0.4f * std::cos(x * 0.9f + y * 0.4f);
            appendNormal(mesh.normals, -dx, -dy, 1.0f);
            // Red and green stay within [28, 228], and blue within about [86, 170] because |z| <=
            // 0.35; the float to uint8 conversion truncates.
            mesh.colours.insert(mesh.colours.end(),
                                {uint8_t(128 + 100 * std::sin(x * 0.02f)),
                                 uint8_t(128 + 100 * std::cos(y * 0.03f)),
                                 uint8_t(128 + 120 * z), 255});
        }
    }
    const uint32_t stride = columns + 1;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // v is the cell's lower-left corner, and both triangles run counter-clockwise seen
            // from +z. With columns = 2, stride is 3 and cell (0, 0) gives {0, 1, 4} and {0, 4,
            // 3}.
            const uint32_t v = r * stride + c;
            mesh.faces.insert(mesh.faces.end(), {v, v + 1, v + stride + 1});
            mesh.faces.insert(mesh.faces.end(), {v, v + stride + 1, v + stride});
        }
    }
    return mesh;
}

void computeVertexNormals(Mesh &mesh)
{
    // One double accumulator per position coordinate. The unnormalised cross product is twice the
    // face area, so larger faces weigh more.
    std::vector<double> sums(mesh.positions.size(), 0.0);
    for (size_t f = 0; f < mesh.faces.size(); f += 3) {
        const float *p0 = &mesh.positions[size_t(mesh.faces[f]) * 3];
        const float *p1 = &mesh.positions[size_t(mesh.faces[f + 1]) * 3];
        const float *p2 = &mesh.positions[size_t(mesh.faces[f + 2]) * 3];
        const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const double v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                             u[0] * v[1] - u[1] * v[0]};
        for (int k = 0; k < 3; ++k)
            for (int axis = 0; axis < 3; ++axis)
                sums[size_t(mesh.faces[f + size_t(k)]) * 3 + size_t(axis)] += n[axis];
    }
    // Rebuilt from nothing, one triple per vertex. A vertex used by no face, or whose face normals
    // cancel exactly, gets (0, 0, 1).
    mesh.normals.clear();
    for (size_t i = 0; i < sums.size(); i += 3) {
        if (sums[i] == 0 && sums[i + 1] == 0 && sums[i + 2] == 0)
            appendNormal(mesh.normals, 0, 0, 1);
        else
            appendNormal(mesh.normals, float(sums[i]), float(sums[i + 1]), float(sums[i + 2]));
    }
}

// Coordinates are uniform in [-3, 5). Draws come from rng in a fixed order, so the same generator
// state reproduces the same soup.
cn::PatchData makeSoup(uint32_t nvert, uint32_t nface, std::mt19937 &rng)
{
    cn::PatchData patch;
    std::uniform_real_distribution<float> coordinate(-3.0f, 5.0f);
    std::uniform_real_distribution<float> direction(-1.0f, 1.0f);
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint32_t i = 0; i < nvert; ++i) {
        // i > 0 keeps rng() % i from dividing by zero. Roughly 20 in 256 later vertices copy an
        // earlier position bit for bit.
        if (i > 0 && byte(rng) < 20) {  // an exact duplicate of an earlier position
            const uint32_t j = uint32_t(rng() % i);
            for (int k = 0; k < 3; ++k)
                patch.positions.push_back(patch.positions[size_t(j) * 3 + size_t(k)]);
        } else {
            for (int k = 0; k < 3; ++k)
                patch.positions.push_back(coordinate(rng));
        }
        float n[3];
        // Rejection sampling keeps the squared length at 0.01 or more (length >= 0.1) before
        // normalising.
        do {
            for (float &c : n)
                c = direction(rng);
        } while (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 0.01f);
        appendNormal(patch.normals, n[0], n[1], n[2]);
        for (int k = 0; k < 4; ++k)
            patch.colours.push_back(uint8_t(byte(rng)));
    }
    // The nvert > 0 test avoids a modulo by zero. Indices are drawn independently, so faces may
    // repeat a vertex or leave vertices unused.
    for (uint32_t f = 0; f < nface && nvert > 0; ++f) {
        for (int k = 0; k < 3; ++k)
            patch.faces.push_back(uint16_t(rng() % nvert));
    }
    return patch;
}

std::vector<cn::PatchData> splitIntoPatches(const Mesh &mesh, uint32_t maxVertices)
{
    // Axis-aligned bounding box of all positions; i % 3 selects the axis.
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        low[i % 3] = std::min(low[i % 3], mesh.positions[i]);
        high[i % 3] = std::max(high[i % 3], mesh.positions[i]);
    }
    std::vector<std::pair<uint64_t, uint32_t>> order;
    for (uint32_t f = 0; f < mesh.faceCount(); ++f) {
        uint64_t code = 0;
        for (int axis = 0; axis < 3; ++axis) {
            float centre = 0;
            for (int k = 0; k < 3; ++k)
                centre += mesh.positions[size_t(mesh.faces[size_t(f) * 3 + size_t(k)]) * 3 + size_t(axis)];
            // The extent floor avoids dividing by zero on a flat axis. t places the centroid
            // inside the box, is capped at 1 and is scaled to 21 bits (2097151 = 2^21 - 1); each
            // axis's spreadBits result is shifted by the axis number before being OR-ed into the
            // key.
            const float extent = std::max(high[axis] - low[axis], 1e-20f);
            const float t = (centre / 3.0f - low[axis]) / extent;
            code |= cn::tcomp::spreadBits(uint32_t(std::min(t, 1.0f) * 2097151.0f)) << axis;
        }
        order.emplace_back(code, f);
    }
    // Pairs sort by code first and then by face index, so equal codes still give a fixed order.
    std::sort(order.begin(), order.end());

    std::vector<cn::PatchData> patches;
    // Maps a mesh vertex to its 16-bit patch index; indices are assigned in order of first use and
    // restart with each patch.
    std::unordered_map<uint32_t, uint16_t> local;
    cn::PatchData patch;
    // Skips pushing an empty patch, so a flush before anything has been added yields nothing. It
    // resets the map as well, because local indices begin again at 0.
    auto flush = [&]() {
        if (!patch.faces.empty())
            patches.push_back(std::move(patch));
        patch = cn::PatchData();
        local.clear();
    };
    for (const auto &entry : order) {
        const uint32_t *face = &mesh.faces[size_t(entry.second) * 3];
        size_t added = 0;
        for (int k = 0; k < 3; ++k)
            added += local.count(face[k]) ? 0 : 1;
        // Runs before the face is added, and faces are never split. For example, with maxVertices
        // 4000, a patch holding 3999 vertices and a face bringing 2 new ones is flushed first.
        if (local.size() + added > maxVertices || patch.faces.size() / 3 >= 65535)
            flush();
        for (int k = 0; k < 3; ++k) {
            auto it = local.find(face[k]);
            if (it == local.end()) {
                const uint32_t v = face[k];
                // The new local index is the map size before insertion, which matches the order in
                // which attributes are appended below.
                it = local.emplace(v, uint16_t(local.size())).first;
                patch.positions.insert(patch.positions.end(), &mesh.positions[size_t(v) * 3],
                                       &mesh.positions[size_t(v) * 3] + 3);
                // Normals and colours are copied only when the mesh has them; otherwise the
                // patch's arrays stay empty.
                if (!mesh.normals.empty())
                    patch.normals.insert(patch.normals.end(), &mesh.normals[size_t(v) * 3],
                                         &mesh.normals[size_t(v) * 3] + 3);
                if (!mesh.colours.empty())
                    patch.colours.insert(patch.colours.end(), &mesh.colours[size_t(v) * 4],
                                         &mesh.colours[size_t(v) * 4] + 4);
            }
            patch.faces.push_back(it->second);
        }
    }
    // Emits the last, partly filled patch.
    flush();
    return patches;
}

bool loadWithAssimp(const std::string &path, Mesh &mesh)
{
    Assimp::Importer importer;
    // The importer owns the scene and frees it on return, so all data is copied into mesh before
    // the function exits.
    const aiScene *scene = importer.ReadFile(
        path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals);
    if (!scene)
        return false;
    // The reset happens only after a successful read. If the file cannot be read, the caller's
    // mesh is left as it was; a later false return leaves it partly filled.
    mesh = Mesh();
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh *part = scene->mMeshes[m];
        // Sub-meshes are concatenated, so each one's indices are offset by the vertex count before
        // it.
        const uint32_t base = uint32_t(mesh.vertexCount());
        for (unsigned v = 0; v < part->mNumVertices; ++v) {
            const aiVector3D &p = part->mVertices[v];
            mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
            // A missing normal, a non-finite x or a zero length is replaced by (0, 0, 1); only x
            // is tested for finiteness.
            if (part->mNormals && std::isfinite(part->mNormals[v].x)
                && part->mNormals[v].Length() > 0)
                appendNormal(mesh.normals, part->mNormals[v].x, part->mNormals[v].y,
                             part->mNormals[v].z);
            else
                appendNormal(mesh.normals, 0, 0, 1);
            // Only the first colour set is read. Channels are clamped to [0, 1] and rounded to
            // bytes.
            const aiColor4D c = part->mColors[0] ? part->mColors[0][v] : aiColor4D(0.5f, 0.6f, 0.7f, 1);
            for (float channel : {c.r, c.g, c.b, c.a})
                mesh.colours.push_back(uint8_t(std::lround(std::max(0.0f, std::min(1.0f, channel)) * 255)));
        }
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            if (part->mFaces[f].mNumIndices != 3)
                continue;  // points and lines
            for (int k = 0; k < 3; ++k)
                mesh.faces.push_back(base + part->mFaces[f].mIndices[k]);
        }
    }
    // A single non-finite coordinate rejects the whole file.
    for (float c : mesh.positions) {
        if (!std::isfinite(c))
            return false;
    }
    return !mesh.faces.empty();
}

}  // namespace tcomp_fixtures
