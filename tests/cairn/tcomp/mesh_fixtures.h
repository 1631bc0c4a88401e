#pragma once
// Meshes for the tcomp tests and benchmark: generated surfaces and soups,
// meshes read with Assimp, and a splitter that cuts a mesh into patches of
// bounded vertex count.

#include "cairn/tcomp/patch_data.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tcomp_fixtures {

// A whole mesh, before it is cut into patches (32-bit indices).
struct Mesh {
    std::vector<float> positions;
    std::vector<int16_t> normals;
    std::vector<uint8_t> colours;
    std::vector<uint32_t> faces;

    size_t vertexCount() const { return positions.size() / 3; }
    size_t faceCount() const { return faces.size() / 3; }
};

// A wavy height field of (columns + 1) x (rows + 1) vertices and
// 2 x columns x rows faces, with analytic normals and smooth colours.
Mesh makeTerrain(uint32_t columns, uint32_t rows, float spacing, float offset, uint32_t seed);

// Replaces the normals by the area-weighted face normals around each vertex,
// as most scanned and reconstructed meshes carry them.
void computeVertexNormals(Mesh &mesh);

// nface random triangles over nvert random points (duplicates, degenerate and
// non-manifold faces included), with random normals and colours.
cn::PatchData makeSoup(uint32_t nvert, uint32_t nface, std::mt19937 &rng);

// Cuts a mesh into patches of at most maxVertices vertices: faces sorted by
// the Morton order of their centroids, taken greedily.
std::vector<cn::PatchData> splitIntoPatches(const Mesh &mesh, uint32_t maxVertices);

// Reads every mesh of a file with Assimp (triangulated, identical vertices
// joined) into one; false when Assimp cannot read it or it has no faces.
bool loadWithAssimp(const std::string &path, Mesh &mesh);

}  // namespace tcomp_fixtures
