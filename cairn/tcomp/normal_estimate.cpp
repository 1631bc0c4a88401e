/*
 * Builds a per-vertex normal by adding each face's unnormalised cross product (its length is twice
 * the face area) to the face's three corners, then scaling every sum to unit length. Float sums
 * depend on the order of the faces, so identical inputs give identical results.
 */
#include "cairn/tcomp/normal_estimate.h"

#include <cmath>

namespace cn {
namespace tcomp {

std::vector<float> estimateNormals(const float *positions, uint32_t vertexCount,
                                   const uint16_t *faces, uint32_t faceCount)
{
    // Starts at zero so a vertex that no face touches keeps a zero normal.
    std::vector<float> normals(size_t(vertexCount) * 3, 0.0f);
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint16_t *face = faces + size_t(f) * 3;
        const float *p0 = positions + size_t(face[0]) * 3;
        const float *p1 = positions + size_t(face[1]) * 3;
        const float *p2 = positions + size_t(face[2]) * 3;
        const float u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        // Cross product of the two edges from corner 0. Its direction follows the face's winding.
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
        for (int corner = 0; corner < 3; ++corner) {
            float *target = normals.data() + size_t(face[corner]) * 3;
            target[0] += n[0];
            target[1] += n[1];
            target[2] += n[2];
        }
    }
    for (uint32_t i = 0; i < vertexCount; ++i) {
        float *n = normals.data() + size_t(i) * 3;
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A zero sum, from an isolated vertex or from face normals that cancel, is left zero
        // instead of being divided by zero.
        if (length > 0.0f) {
            n[0] /= length;
            n[1] /= length;
            n[2] /= length;
        }
    }
    return normals;
}

}  // namespace tcomp
}  // namespace cn
