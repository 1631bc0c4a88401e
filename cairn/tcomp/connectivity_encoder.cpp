/*
 * Encodes a patch's triangle connectivity with the range coder. The constructor builds a
 * vertex-to-corner index, so that faceAcross() finds the unwritten face holding a directed edge by
 * scanning one vertex's corners only. encode() grows an EdgeFront edge by edge: each edge taken
 * writes one operation, a new vertex is written as an integer relative to the edge's smaller end,
 * and when the front runs dry nextSeed() starts a new component with the lowest unwritten face,
 * whose three indices are written in full. The returned faces follow the order and rotation in
 * which they were written.
 */
#include "cairn/tcomp/connectivity_encoder.h"

#include "cairn/tcomp/adaptive_model.h"
#include "cairn/tcomp/coding.h"
#include "cairn/tcomp/edge_front.h"

namespace cn {
namespace tcomp {

ConnectivityEncoder::ConnectivityEncoder(const std::vector<uint16_t> &faces, uint32_t vertexCount)
    : m_faces(faces), m_cornerStart(size_t(vertexCount) + 1, 0), m_corners(faces.size()),
      m_written(faces.size() / 3, false)
{
    // Counting sort of corners by vertex; e.g. faces {0,1,2, 2,1,3} with 4 vertices count
    // [0,1,2,2,1], and the prefix sums give [0,1,3,5,6], so vertex 1's corners 1 and 4 sit at
    // positions 1 and 2.
    for (uint16_t v : faces)
        ++m_cornerStart[size_t(v) + 1];
    for (size_t v = 0; v < vertexCount; ++v)
        m_cornerStart[v + 1] += m_cornerStart[v];
    // Next free slot of each vertex's range, starting at its begin.
    std::vector<uint32_t> fill(m_cornerStart.begin(), m_cornerStart.end() - 1);
    for (size_t corner = 0; corner < faces.size(); ++corner)
        m_corners[fill[faces[corner]]++] = uint32_t(corner);
}

int64_t ConnectivityEncoder::faceAcross(uint32_t from, uint32_t to, uint32_t &opposite) const
{
    // Corner k lies at `from`; the face holds from -> to when its next corner is `to`, and its
    // third corner is the opposite vertex.
    for (uint32_t i = m_cornerStart[from]; i < m_cornerStart[from + 1]; ++i) {
        const uint32_t corner = m_corners[i];
        const uint32_t face = corner / 3;
        const uint32_t k = corner % 3;
        if (m_written[face] || m_faces[face * 3 + (k + 1) % 3] != to)
            continue;
        opposite = m_faces[face * 3 + (k + 2) % 3];
        return face;
    }
    return -1;
}

uint32_t ConnectivityEncoder::nextSeed()
{
    // m_seed only moves past written faces, which never become unwritten, so earlier faces need no
    // rescan; encode() calls this only while a face remains unwritten.
    while (m_written[m_seed])
        ++m_seed;
    return m_seed;
}

std::vector<uint16_t> ConnectivityEncoder::encode(RangeEncoder &encoder)
{
    OperationModel operations(kLongLimit);
    IntegerModel integers(kLongLimit);
    const uint32_t faceCount = uint32_t(m_faces.size() / 3);
    EdgeFront front(faceCount);
    std::vector<uint16_t> order;
    order.reserve(m_faces.size());
    for (uint32_t remaining = faceCount; remaining > 0;) {
        if (front.exhausted()) {
            const uint32_t face = nextSeed();
            const uint16_t *w = &m_faces[size_t(face) * 3];
            for (int k = 0; k < 3; ++k)
                encodeInteger(encoder, integers, 0, w[k]);
            order.insert(order.end(), w, w + 3);
            front.startComponent(w[0], w[1], w[2]);
            m_written[face] = true;
            --remaining;
            continue;
        }
        const uint32_t e = front.take();
        // Edges consumed by a close or a join are skipped without writing anything.
        if (front.done(e))
            continue;
        front.markDone(e);
        const uint32_t a = front.edge(e).a;
        const uint32_t b = front.edge(e).b;
        uint32_t opposite = 0;
        // The face across front edge (a, b) holds it reversed, as (b, a, o).
        const int64_t face = faceAcross(b, a, opposite);
        if (face < 0) {
            operations.encode(encoder, kBoundary);
            continue;
        }
        const bool previous = front.previousStart(e) == opposite;
        const bool next = front.nextEnd(e) == opposite;
        // Close is tested first: both neighbours ending at the opposite vertex means the face
        // fills a triangular hole.
        if (previous && next) {
            operations.encode(encoder, kClose);
            front.close(e);
        } else if (previous) {
            operations.encode(encoder, kJoinPrevious);
            front.joinPrevious(e);
        } else if (next) {
            operations.encode(encoder, kJoinNext);
            front.joinNext(e);
        } else {
            operations.encode(encoder, kNewVertex);
            // E.g. edge (40, 42) with opposite 45 writes the difference 5, zig-zag 10.
            encodeInteger(encoder, integers, a < b ? a : b, opposite);
            front.newVertex(e, opposite);
        }
        // Written as (b, a, o), the rotation the front implies for the face across the edge.
        order.push_back(uint16_t(b));
        order.push_back(uint16_t(a));
        order.push_back(uint16_t(opposite));
        m_written[size_t(face)] = true;
        --remaining;
    }
    return order;
}

}  // namespace tcomp
}  // namespace cn
