#pragma once
// The directed half-edges of a triangle set over local vertices 0..n-1,
// grouped by their first vertex and sorted by (second vertex, third corner
// of their triangle). Answers the neighbourhood questions of the group
// simplifier (open edges, repeated edges and triangles, adjacency) in about
// linear time, where sorting whole edge lists took most of its time.
// One table is used by one thread at a time (it keeps scratch space).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cn {

class HalfEdgeTable
{
public:
    // Every index in triangles must be below vertexCount (asserted).
    void build(const uint32_t *triangles, size_t triangleCount, uint32_t vertexCount);

    // Whether the half-edge a -> b belongs to a triangle.
    bool contains(uint32_t a, uint32_t b) const;
    // Whether a and b share an edge in either direction.
    bool joins(uint32_t a, uint32_t b) const { return contains(a, b) || contains(b, a); }

    // Sorted keys a << 32 | b of the half-edges whose opposite is missing,
    // each as often as it occurs (as openHalfEdges).
    void openHalfEdges(std::vector<uint64_t> &open) const;
    // Appends both vertices of every half-edge used more than once; true if any.
    bool repeatedHalfEdges(std::vector<uint32_t> &offenders) const;
    // Appends the corners of every triangle whose three vertices another
    // triangle has too (in either orientation); true if any.
    bool repeatedTriangles(std::vector<uint32_t> &offenders) const;

private:
    static uint32_t target(uint64_t entry) { return uint32_t(entry >> 32); }
    static uint32_t third(uint64_t entry) { return uint32_t(entry); }
    bool containsEntry(uint32_t from, uint64_t entry) const;
    const uint64_t *lowerBound(uint32_t from, uint64_t entry) const;

    std::vector<uint32_t> m_first;   // per vertex, its first entry; size n + 1
    std::vector<uint64_t> m_entries; // target << 32 | third corner, by first vertex
    mutable std::vector<uint32_t> m_thirds; // scratch for large fans
};

} // namespace cn
