#pragma once
// The open half-edges of a triangle set: directed edges (a, b) of its
// triangles whose opposite (b, a) belongs to no triangle of the set. They
// are the set's boundary; two sets with the same open half-edges fit the
// same hole.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cn {

// Sorted keys a << 32 | b of the open half-edges (each listed as often as
// it occurs).
std::vector<uint64_t> openHalfEdges(const uint32_t *triangles, size_t triangleCount);

} // namespace cn
