#pragma once
// Simplifies one group of patches, halving the triangles inside it, while
// its boundary stays exactly as it is, so the result can replace the group
// next to any neighbour of the group at any resolution.
//
// Fixed boundary vertices alone do not keep the surface sound where groups
// meet: a side that shrinks a boundary vertex's fan to one triangle, or
// joins two boundary vertices by a new edge, can meet the same triangle or
// edge from the neighbouring side. So the triangles touching the boundary
// are kept as they are and only the inside is simplified, with its own
// border fixed. Where the result still breaks a fan or repeats an edge or
// a triangle, the vertices involved are frozen too (their triangles kept)
// and the inside simplified again; after a few rounds the group is kept as
// it is.
#include "tools/half_edge_table.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cn {

struct SimplifiedGroup
{
    std::vector<uint32_t> triangles; // global vertex indices, 3 per triangle
    double error = 0;                // the simplification's error in model units
    bool keptAsIs = false;           // the group could not be simplified without moving its boundary
};

class GroupSimplifier
{
public:
    // positions: the model's vertices (3 floats each).
    explicit GroupSimplifier(const std::vector<float> &positions);

    SimplifiedGroup simplify(const std::vector<uint32_t> &triangles);

private:
    void makeLocal(const std::vector<uint32_t> &triangles);
    void splitAtBoundary();
    bool attempt(size_t innerTarget, std::vector<uint32_t> &simplified, float &relativeError);
    bool acceptable(const std::vector<uint32_t> &simplified);
    bool staysManifold(const std::vector<uint32_t> &simplified);

    const std::vector<float> &m_positions;
    // Global -> local index by open addressing over the group's vertices
    // (scratch space per model vertex would cost as much as the model per worker).
    std::vector<uint32_t> m_slotGlobal, m_slotLocal;
    std::vector<uint32_t> m_global;  // local -> global
    std::vector<float> m_localPositions;
    std::vector<uint32_t> m_localTriangles;
    std::vector<uint64_t> m_boundary;        // open half-edges of the group
    std::vector<uint32_t> m_inputUses;        // triangles per local vertex in the group
    std::vector<uint8_t> m_onBoundary;        // per local vertex
    std::vector<uint8_t> m_frozen;            // vertices whose triangles are kept as they are
    std::vector<uint32_t> m_offenders;        // vertices where the last attempt went wrong
    HalfEdgeTable m_inputEdges;               // the group's half-edges
    HalfEdgeTable m_resultEdges;              // those of the last attempt's result
    std::vector<uint64_t> m_resultBoundary;   // its open half-edges
    std::vector<uint32_t> m_resultUses;       // its triangles per local vertex
    std::vector<uint32_t> m_ring;             // triangles touching a frozen vertex (local)
    std::vector<uint32_t> m_inner;            // the others
};

} // namespace cn
