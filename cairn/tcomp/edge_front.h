#pragma once
// The front of directed edges grown by the tcomp connectivity coder. The
// encoder runs the very same front as the decoder, so both agree on which
// edge comes next and on what every operation does to the front.
//
// A front edge (a, b) is an edge of an already written face, oriented as in
// that face; the face across it is written as (b, a, o).

#include <cassert>
#include <cstdint>
#include <memory>

namespace cn {
namespace tcomp {

struct FrontEdge {
    uint32_t a;
    uint32_t b;
    uint32_t previous;
    uint32_t next;
    bool done;
};

class EdgeFront {
public:
    // Room for the edges of `faces` faces: each written face adds at most three.
    // (Left uninitialised: every edge is written before it is read.)
    explicit EdgeFront(size_t faces)
        : m_capacity(faces * 3 + 3), m_edges(new FrontEdge[m_capacity])
    {
    }

    bool exhausted() const { return m_cursor >= m_size; }

    // Index of the edge at the cursor; advances the cursor.
    uint32_t take() { return uint32_t(m_cursor++); }

    const FrontEdge &edge(uint32_t i) const { return m_edges[i]; }
    bool done(uint32_t i) const { return m_edges[i].done; }
    void markDone(uint32_t i) { m_edges[i].done = true; }

    // Opens a new component with the face (w0, w1, w2).
    void startComponent(uint32_t w0, uint32_t w1, uint32_t w2)
    {
        const uint32_t e0 = uint32_t(m_size);
        append({w1, w2, e0 + 2, e0 + 1, false});
        append({w2, w0, e0, e0 + 2, false});
        append({w0, w1, e0 + 1, e0, false});
    }

    // Opposite vertex that each operation implies (new-vertex gives it explicitly).
    uint32_t previousStart(uint32_t e) const { return m_edges[m_edges[e].previous].a; }
    uint32_t nextEnd(uint32_t e) const { return m_edges[m_edges[e].next].b; }

    // The face across e closes a triangle with the previous and next edges.
    void close(uint32_t e)
    {
        const uint32_t p = m_edges[e].previous;
        const uint32_t n = m_edges[e].next;
        m_edges[p].done = true;
        m_edges[n].done = true;
        const uint32_t beforeP = m_edges[p].previous;
        const uint32_t afterN = m_edges[n].next;
        m_edges[beforeP].next = afterN;
        m_edges[afterN].previous = beforeP;
    }

    // The face across e also covers the previous edge: (o, e.b) replaces both.
    void joinPrevious(uint32_t e)
    {
        const uint32_t p = m_edges[e].previous;
        const uint32_t n = m_edges[e].next;
        m_edges[p].done = true;
        const uint32_t beforeP = m_edges[p].previous;
        const uint32_t added = uint32_t(m_size);
        append({m_edges[p].a, m_edges[e].b, beforeP, n, false});
        m_edges[beforeP].next = added;
        m_edges[n].previous = added;
    }

    // The face across e also covers the next edge: (e.a, o) replaces both.
    void joinNext(uint32_t e)
    {
        const uint32_t p = m_edges[e].previous;
        const uint32_t n = m_edges[e].next;
        m_edges[n].done = true;
        const uint32_t afterN = m_edges[n].next;
        const uint32_t added = uint32_t(m_size);
        append({m_edges[e].a, m_edges[n].b, p, afterN, false});
        m_edges[p].next = added;
        m_edges[afterN].previous = added;
    }

    // The face across e brings vertex o: (e.a, o) and (o, e.b) replace e.
    void newVertex(uint32_t e, uint32_t o)
    {
        const uint32_t p = m_edges[e].previous;
        const uint32_t n = m_edges[e].next;
        const uint32_t first = uint32_t(m_size);
        append({m_edges[e].a, o, p, first + 1, false});
        append({o, m_edges[e].b, first, n, false});
        m_edges[p].next = first;
        m_edges[n].previous = first + 1;
    }

private:
    void append(const FrontEdge &edge)
    {
        assert(m_size < m_capacity);
        m_edges[m_size++] = edge;
    }

    size_t m_capacity;
    std::unique_ptr<FrontEdge[]> m_edges;
    size_t m_size = 0;
    size_t m_cursor = 0;
};

}  // namespace tcomp
}  // namespace cn
