#include "cairn/tipsify.h"

namespace cn {

bool Tipsify::buildAdjacency(const uint16_t *faces, int nface, int nvert)
{
    m_live.assign(nvert, 0);
    const int indices = 3 * nface;
    for (int i = 0; i < indices; ++i) {
        const int v = faces[i];
        if (v >= nvert || ++m_live[v] > MAX_VERTEX_FACES)
            return false;
    }
    m_firstFace.resize(nvert + 1);
    int sum = 0;
    for (int v = 0; v < nvert; ++v) {
        m_firstFace[v] = sum;
        sum += m_live[v];
    }
    m_firstFace[nvert] = sum;
    // Fill each list from its start; m_cacheTime serves as the fill cursor here.
    m_adjacent.resize(sum);
    m_cacheTime.assign(m_firstFace.begin(), m_firstFace.end() - 1);
    for (int i = 0; i < indices; ++i)
        m_adjacent[m_cacheTime[faces[i]]++] = i / 3;
    m_cacheTime.assign(nvert, 0);
    return true;
}

void Tipsify::pushDeadEnd(int v)
{
    m_deadEnd[m_deadTop] = v;
    m_deadTop = (m_deadTop + 1) % DEAD_END_CAPACITY;
    if (m_deadTop == m_deadBottom) // full ring: the oldest entry is lost
        m_deadBottom = (m_deadBottom + 1) % DEAD_END_CAPACITY;
}

// Emits every pending face around f, noting their vertices as candidates.
void Tipsify::emitFan(int f, const uint16_t *faces, uint16_t *&out)
{
    m_candidates.clear();
    for (int a = m_firstFace[f], end = m_firstFace[f + 1]; a < end; ++a) {
        const int t = m_adjacent[a];
        if (m_emitted[t])
            continue;
        const uint16_t *tri = faces + 3 * t;
        for (int c = 0; c < 3; ++c) {
            const int v = tri[c];
            *out++ = uint16_t(v);
            pushDeadEnd(v);
            m_candidates.push_back(v);
            --m_live[v];
            if (m_time - m_cacheTime[v] > m_cacheSize)
                m_cacheTime[v] = m_time++;
        }
        m_emitted[t] = 1;
    }
}

// The candidate that will still be in the cache after its remaining faces,
// and entered it earliest; 0 priority for those that would fall out.
int Tipsify::nextVertex() const
{
    int best = -1;
    int bestPriority = -1;
    for (int v : m_candidates) {
        if (m_live[v] <= 0)
            continue;
        const int age = m_time - m_cacheTime[v];
        const int priority = age + 2 * m_live[v] <= m_cacheSize ? age : 0;
        if (priority > bestPriority) {
            bestPriority = priority;
            best = v;
        }
    }
    return best;
}

int Tipsify::skipDeadEnd(int nvert)
{
    while (m_deadTop != m_deadBottom) {
        m_deadTop = (m_deadTop + DEAD_END_CAPACITY - 1) % DEAD_END_CAPACITY;
        const int v = m_deadEnd[m_deadTop];
        if (m_live[v] > 0)
            return v;
    }
    while (m_cursor + 1 < nvert) {
        ++m_cursor;
        if (m_live[m_cursor] > 0)
            return m_cursor;
    }
    return -1;
}

bool Tipsify::reorder(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out)
{
    if (cacheSize < 1 || nface < 1 || nvert <= 3 || !buildAdjacency(faces, nface, nvert))
        return false;
    m_emitted.assign(nface, 0);
    m_deadTop = m_deadBottom = 0;
    m_time = cacheSize + 1;
    m_cursor = 0;
    m_cacheSize = cacheSize;
    int f = 0;
    while (f != -1) {
        emitFan(f, faces, out);
        f = nextVertex();
        if (f == -1)
            f = skipDeadEnd(nvert);
    }
    return true;
}

bool tipsify(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out)
{
    thread_local Tipsify reorderer;
    return reorderer.reorder(faces, nface, nvert, cacheSize, out);
}

} // namespace cn
