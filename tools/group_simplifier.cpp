/*
 * Halves a group's triangles with meshoptimizer while the group's boundary stays in place.
 * simplify renumbers the group to local vertices and records its open half-edges, triangles per
 * vertex and boundary vertices. It then loops: splitAtBoundary puts the triangles touching a
 * frozen vertex into a kept ring, attempt simplifies the rest with its border locked and appends
 * the ring, and acceptable checks the combined result. Offending vertices are frozen for the next
 * round. An attempt that fails without offenders ends the loop, as does reaching MAX_ROUNDS, and
 * the input is then returned unchanged. The members are reused scratch space, so an instance works
 * on one group at a time.
 */
#include "tools/group_simplifier.h"

#include <meshoptimizer.h>

#include <algorithm>

namespace cn {

namespace {
const int MAX_ROUNDS = 8;
}

GroupSimplifier::GroupSimplifier(const std::vector<float> &positions) : m_positions(positions) {}

// Renumbers the group's vertices 0..n-1 in order of first use.
void GroupSimplifier::makeLocal(const std::vector<uint32_t> &triangles)
{
    const uint32_t EMPTY = UINT32_MAX;
    // The table has a power-of-two number of slots, at least 16 and at least twice the corner
    // count. A group never has more vertices than corners, so the table stays at most half full.
    // For example, 30 corners give 64 slots.
    int bits = 4;
    while ((size_t(1) << bits) < 2 * triangles.size())
        ++bits;
    const size_t mask = (size_t(1) << bits) - 1;
    m_slotGlobal.assign(mask + 1, EMPTY);
    m_slotLocal.resize(mask + 1);
    m_global.clear();
    m_localPositions.clear();
    m_localTriangles.resize(triangles.size());
    for (size_t i = 0; i < triangles.size(); ++i) {
        const uint32_t g = triangles[i];
        // Multiplicative hashing takes the top bits of the product as the starting slot.
        // Collisions probe linearly and wrap around through the mask.
        size_t slot = size_t((uint64_t(g) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        while (m_slotGlobal[slot] != EMPTY && m_slotGlobal[slot] != g)
            slot = (slot + 1) & mask;
        if (m_slotGlobal[slot] == EMPTY) {
            m_slotGlobal[slot] = g;
            m_slotLocal[slot] = uint32_t(m_global.size());
            m_global.push_back(g);
            for (size_t a = 0; a < 3; ++a)
                m_localPositions.push_back(m_positions[3 * size_t(g) + a]);
        }
        m_localTriangles[i] = m_slotLocal[slot];
    }
}

// Fans: a boundary vertex keeps at least two triangles (one if it had one),
// an inner vertex at least three (fewer only if it had fewer). Edges: no new
// edge between two boundary vertices.
bool GroupSimplifier::staysManifold(const std::vector<uint32_t> &simplified)
{
    std::vector<uint32_t> &uses = m_resultUses;
    uses.assign(m_global.size(), 0);
    for (uint32_t v : simplified)
        ++uses[v];
    for (uint32_t v = 0; v < m_global.size(); ++v) {
        // A vertex missing from the result (uses 0) passes, because simplification may remove
        // inner vertices.
        const uint32_t least = std::min(m_inputUses[v], m_onBoundary[v] ? 2u : 3u);
        if (uses[v] > 0 && uses[v] < least)
            m_offenders.push_back(v);
    }
    for (size_t t = 0; t < simplified.size(); t += 3)
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t a = simplified[t + k], b = simplified[t + (k + 1) % 3];
            // A new edge is one that the input group lacked in both directions.
            if (m_onBoundary[a] && m_onBoundary[b] && !m_inputEdges.joins(a, b)) {
                m_offenders.push_back(a);
                m_offenders.push_back(b);
            }
        }
    return m_offenders.empty();
}

// The simplifier locks the vertices it classifies as border vertices; the
// boundary comparison catches a boundary vertex it saw otherwise (where
// borders touch).
bool GroupSimplifier::acceptable(const std::vector<uint32_t> &simplified)
{
    m_offenders.clear();
    m_resultEdges.build(simplified.data(), simplified.size() / 3, uint32_t(m_global.size()));
    m_resultEdges.openHalfEdges(m_resultBoundary);
    // A changed boundary adds no offenders, so simplify stops and keeps the group as it is.
    if (m_resultBoundary != m_boundary)
        return false;
    const bool fans = staysManifold(simplified);
    const bool triangles = !m_resultEdges.repeatedTriangles(m_offenders);
    const bool edges = !m_resultEdges.repeatedHalfEdges(m_offenders);
    return fans && triangles && edges;
}

void GroupSimplifier::splitAtBoundary()
{
    m_ring.clear();
    m_inner.clear();
    for (size_t t = 0; t < m_localTriangles.size(); t += 3) {
        const uint32_t *tri = &m_localTriangles[t];
        const bool touches = m_frozen[tri[0]] || m_frozen[tri[1]] || m_frozen[tri[2]];
        std::vector<uint32_t> &to = touches ? m_ring : m_inner;
        to.push_back(tri[0]);
        to.push_back(tri[1]);
        to.push_back(tri[2]);
    }
}

bool GroupSimplifier::attempt(size_t innerTarget, std::vector<uint32_t> &simplified, float &relativeError)
{
    simplified.resize(m_inner.size());
    relativeError = 0;
    // The target counts indices, three per triangle. The error limit of 1.0 is relative to the
    // mesh's extent, so the triangle target decides how far simplification goes.
    const size_t count = meshopt_simplify(simplified.data(), m_inner.data(), m_inner.size(), m_localPositions.data(),
                                          m_global.size(), 3 * sizeof(float), 3 * innerTarget, 1.0f,
                                          meshopt_SimplifyLockBorder, &relativeError);
    simplified.resize(count);
    m_offenders.clear();
    // An attempt that removed nothing leaves m_offenders empty, which ends the rounds.
    if (count >= m_inner.size())
        return false;
    // The ring's triangles are added unchanged, so the checks below see the whole group.
    simplified.insert(simplified.end(), m_ring.begin(), m_ring.end());
    return acceptable(simplified);
}

SimplifiedGroup GroupSimplifier::simplify(const std::vector<uint32_t> &triangles)
{
    SimplifiedGroup result;
    makeLocal(triangles);
    m_inputEdges.build(m_localTriangles.data(), m_localTriangles.size() / 3, uint32_t(m_global.size()));
    m_inputEdges.openHalfEdges(m_boundary);
    m_inputUses.assign(m_global.size(), 0);
    for (uint32_t v : m_localTriangles)
        ++m_inputUses[v];
    m_onBoundary.assign(m_global.size(), 0);
    for (uint64_t e : m_boundary)
        m_onBoundary[e >> 32] = m_onBoundary[e & 0xffffffffu] = 1;

    m_frozen = m_onBoundary;

    std::vector<uint32_t> simplified;
    float relativeError = 0;
    bool done = false;
    for (int round = 0; round < MAX_ROUNDS && !done; ++round) {
        splitAtBoundary();
        const size_t inner = m_inner.size() / 3;
        // The inside is halved, not made up for the kept triangles: where
        // boundaries and borders keep many, cutting the inside deeper to halve
        // the whole group crushes it, with errors many times its children's.
        const size_t target = inner / 2;
        // Fewer than two inner triangles cannot be halved. For example, 5 inner triangles give a
        // target of 2.
        if (inner < 2 || target >= inner)
            break;
        done = attempt(target, simplified, relativeError);
        if (m_offenders.empty())
            break;
        // A frozen vertex moves its triangles into the ring at the next split, which shrinks the
        // inside.
        for (uint32_t v : m_offenders)
            m_frozen[v] = 1;
    }
    if (!done) {
        result.triangles = triangles;
        // The group counts as kept only if at least two inner triangles were left to simplify.
        result.keptAsIs = m_inner.size() > 3;
        return result;
    }
    // This scale turns the relative error into model units.
    const float scale = meshopt_simplifyScale(m_localPositions.data(), m_global.size(), 3 * sizeof(float));
    result.error = double(relativeError) * double(scale);
    result.triangles.resize(simplified.size());
    // Maps the local indices back to the model's vertex numbers.
    for (size_t i = 0; i < simplified.size(); ++i)
        result.triangles[i] = m_global[simplified[i]];
    return result;
}

} // namespace cn
