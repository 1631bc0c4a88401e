#pragma once
// Per-vertex normal estimate from the decoded geometry: the sum of the
// area-weighted face normals around a vertex, normalised. Encoder and
// decoder both code normals as residuals against it, so both call this one
// function on the same positions and the same face order.

#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

// positions: 3 floats per vertex; faces: 3 indices per face, all below
// vertexCount. Returns 3 floats per vertex.
std::vector<float> estimateNormals(const float *positions, uint32_t vertexCount,
                                   const uint16_t *faces, uint32_t faceCount);

}  // namespace tcomp
}  // namespace cn
