#include "tools/half_edge_table.h"

#include <algorithm>
#include <cassert>

namespace cn {

namespace {

// Vertex fans are small: insertion sort beats std::sort's set-up there.
void sortSmall(uint64_t *begin, uint64_t *end)
{
    if (end - begin > 32) {
        std::sort(begin, end);
        return;
    }
    for (uint64_t *i = begin + 1; i < end; ++i) {
        const uint64_t value = *i;
        uint64_t *j = i;
        for (; j > begin && *(j - 1) > value; --j)
            *j = *(j - 1);
        *j = value;
    }
}

} // namespace

void HalfEdgeTable::build(const uint32_t *triangles, size_t triangleCount, uint32_t vertexCount)
{
    const size_t corners = 3 * triangleCount;
    m_first.assign(size_t(vertexCount) + 1, 0);
    for (size_t i = 0; i < corners; ++i) {
        assert(triangles[i] < vertexCount);
        ++m_first[triangles[i] + 1];
    }
    for (uint32_t v = 0; v < vertexCount; ++v)
        m_first[v + 1] += m_first[v];
    m_entries.resize(corners);
    // Filled back to front from each vertex's end, which leaves m_first[v]
    // at the start of v's entries.
    for (size_t t = 0; t < triangleCount; ++t) {
        const uint32_t *tri = triangles + 3 * t;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = tri[k], b = tri[(k + 1) % 3], c = tri[(k + 2) % 3];
            m_entries[--m_first[a + 1]] = uint64_t(b) << 32 | c;
        }
    }
    // m_first[v + 1] now holds v's start: shift down by one.
    for (uint32_t v = 0; v < vertexCount; ++v)
        m_first[v] = m_first[v + 1];
    m_first[vertexCount] = uint32_t(corners);
    for (uint32_t v = 0; v < vertexCount; ++v)
        sortSmall(m_entries.data() + m_first[v], m_entries.data() + m_first[v + 1]);
}

const uint64_t *HalfEdgeTable::lowerBound(uint32_t from, uint64_t entry) const
{
    const uint64_t *begin = m_entries.data() + m_first[from], *end = m_entries.data() + m_first[from + 1];
    if (end - begin <= 16) {
        while (begin < end && *begin < entry)
            ++begin;
        return begin;
    }
    return std::lower_bound(begin, end, entry);
}

bool HalfEdgeTable::contains(uint32_t a, uint32_t b) const
{
    if (a + 1 >= m_first.size())
        return false;
    const uint64_t *e = lowerBound(a, uint64_t(b) << 32);
    return e < m_entries.data() + m_first[a + 1] && target(*e) == b;
}

bool HalfEdgeTable::containsEntry(uint32_t from, uint64_t entry) const
{
    const uint64_t *e = lowerBound(from, entry);
    return e < m_entries.data() + m_first[from + 1] && *e == entry;
}

// The half-edges into a vertex start at the third corners of its own
// entries (triangle a, b, c holds c -> a), so b -> a exists exactly when b
// is a third corner among a's entries: each vertex answers from its own list.
void HalfEdgeTable::openHalfEdges(std::vector<uint64_t> &open) const
{
    open.clear();
    for (uint32_t a = 0; a + 1 < m_first.size(); ++a) {
        const uint64_t *begin = m_entries.data() + m_first[a], *end = m_entries.data() + m_first[a + 1];
        const bool large = end - begin > 16;
        if (large) {
            m_thirds.clear();
            for (const uint64_t *e = begin; e < end; ++e)
                m_thirds.push_back(third(*e));
            std::sort(m_thirds.begin(), m_thirds.end());
        }
        for (const uint64_t *e = begin; e < end; ++e) {
            const uint32_t b = target(*e);
            bool closed = false;
            if (large)
                closed = std::binary_search(m_thirds.begin(), m_thirds.end(), b);
            else
                for (const uint64_t *f = begin; f < end && !closed; ++f)
                    closed = third(*f) == b;
            if (!closed)
                open.push_back(uint64_t(a) << 32 | b);
        }
    }
    // Entries are by first vertex, then by second: already in key order.
}

bool HalfEdgeTable::repeatedHalfEdges(std::vector<uint32_t> &offenders) const
{
    bool repeated = false;
    for (uint32_t a = 0; a + 1 < m_first.size(); ++a)
        for (uint32_t i = m_first[a] + 1; i < m_first[a + 1]; ++i)
            if (target(m_entries[i]) == target(m_entries[i - 1])) {
                offenders.push_back(a);
                offenders.push_back(target(m_entries[i]));
                repeated = true;
            }
    return repeated;
}

// Each triangle is looked at from its lowest vertex a, whose list holds
// both a copy in the same orientation (the same entry) and one in the
// opposite orientation (b and c swapped).
bool HalfEdgeTable::repeatedTriangles(std::vector<uint32_t> &offenders) const
{
    bool repeated = false;
    for (uint32_t a = 0; a + 1 < m_first.size(); ++a)
        for (uint32_t i = m_first[a]; i < m_first[a + 1]; ++i) {
            const uint64_t entry = m_entries[i];
            const uint32_t b = target(entry), c = third(entry);
            if (b < a || c < a)
                continue;
            const bool same = (i > m_first[a] && m_entries[i - 1] == entry)
                              || (i + 1 < m_first[a + 1] && m_entries[i + 1] == entry);
            if (same || containsEntry(a, uint64_t(c) << 32 | b)) {
                offenders.insert(offenders.end(), {a, b, c});
                repeated = true;
            }
        }
    return repeated;
}

} // namespace cn
