#include "cairn/tipsify.h"

namespace cn {

namespace {

constexpr unsigned DEAD_END_MASK = Tipsify::DEAD_END_CAPACITY - 1;
static_assert((Tipsify::DEAD_END_CAPACITY & DEAD_END_MASK) == 0, "the ring wraps by masking");

// The dead-end stack: a ring that loses its oldest entry when full.
struct DeadEnds
{
    int *slots;
    unsigned top = 0;
    unsigned bottom = 0;

    void push(int v)
    {
        slots[top] = v;
        top = (top + 1) & DEAD_END_MASK;
        bottom = (bottom + unsigned(top == bottom)) & DEAD_END_MASK;
    }

    // The most recent entry that still has faces to emit, or -1.
    int popLive(const int *live)
    {
        while (top != bottom) {
            top = (top - 1) & DEAD_END_MASK;
            if (live[slots[top]] > 0)
                return slots[top];
        }
        return -1;
    }
};

// The walk's state, kept in locals of one call so the hot loop does not
// reload it from memory after every store.
struct Walk
{
    const uint16_t *faces;
    const int *firstFace;
    const int *adjacent;
    int *live;
    int *cacheTime;
    uint8_t *emitted;
    int cacheSize;
    int time; // s in the paper: advances when a vertex enters the cache
    DeadEnds deadEnds;

    // Emits every pending face around f; their vertices are the last `count`
    // entries of the dead-end ring (at most 3 x 255, so none is lost yet).
    int emitFan(int f, uint16_t *&out)
    {
        int count = 0;
        for (int a = firstFace[f], end = firstFace[f + 1]; a < end; ++a) {
            const int t = adjacent[a];
            if (emitted[t])
                continue;
            emitted[t] = 1;
            const uint16_t *tri = faces + 3 * t;
            for (int c = 0; c < 3; ++c) {
                const int v = tri[c];
                *out++ = uint16_t(v);
                deadEnds.push(v);
                --live[v];
                if (time - cacheTime[v] > cacheSize)
                    cacheTime[v] = time++;
            }
            count += 3;
        }
        return count;
    }

    // Among the fan's vertices with faces left, the one that will still be in
    // the cache after them and entered it earliest; 0 priority for those that
    // would fall out. -1 when none has faces left.
    int nextVertex(int count) const
    {
        int best = -1;
        int bestPriority = -1;
        for (unsigned i = (deadEnds.top - unsigned(count)) & DEAD_END_MASK; i != deadEnds.top;
             i = (i + 1) & DEAD_END_MASK) {
            const int v = deadEnds.slots[i];
            if (live[v] <= 0)
                continue;
            const int age = time - cacheTime[v];
            const int priority = age + 2 * live[v] <= cacheSize ? age : 0;
            if (priority > bestPriority) {
                bestPriority = priority;
                best = v;
            }
        }
        return best;
    }
};

// The next vertex after `cursor` with faces left, or -1.
int skipToLive(const int *live, int &cursor, int nvert)
{
    while (cursor + 1 < nvert) {
        ++cursor;
        if (live[cursor] > 0)
            return cursor;
    }
    return -1;
}

} // namespace

bool Tipsify::buildAdjacency(const uint16_t *faces, int nface, int nvert)
{
    m_live.assign(nvert, 0);
    int *live = m_live.data();
    const int indices = 3 * nface;
    for (int i = 0; i < indices; ++i) {
        const int v = faces[i];
        if (v >= nvert || ++live[v] > MAX_VERTEX_FACES)
            return false;
    }
    // Each list's end first, then filled backwards so that it ends at its
    // start, in increasing face order.
    m_firstFace.resize(nvert + 1);
    int *first = m_firstFace.data();
    int sum = 0;
    for (int v = 0; v < nvert; ++v) {
        sum += live[v];
        first[v] = sum;
    }
    first[nvert] = sum;
    m_adjacent.resize(sum);
    int *adjacent = m_adjacent.data();
    for (int t = nface - 1; t >= 0; --t) {
        const uint16_t *tri = faces + 3 * t;
        adjacent[--first[tri[2]]] = t;
        adjacent[--first[tri[1]]] = t;
        adjacent[--first[tri[0]]] = t;
    }
    m_cacheTime.assign(nvert, 0);
    return true;
}

bool Tipsify::reorder(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out)
{
    if (cacheSize < 1 || nface < 1 || nvert <= 3 || !buildAdjacency(faces, nface, nvert))
        return false;
    m_emitted.assign(nface, 0);
    Walk walk{faces,       m_firstFace.data(), m_adjacent.data(), m_live.data(), m_cacheTime.data(),
              m_emitted.data(), cacheSize,     cacheSize + 1,     DeadEnds{m_deadEnd}};
    int cursor = 0;
    int f = 0;
    while (f != -1) {
        const int count = walk.emitFan(f, out);
        f = walk.nextVertex(count);
        if (f == -1)
            f = walk.deadEnds.popLive(walk.live);
        if (f == -1)
            f = skipToLive(walk.live, cursor, nvert);
    }
    return true;
}

bool tipsify(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out)
{
    thread_local Tipsify reorderer;
    return reorderer.reorder(faces, nface, nvert, cacheSize, out);
}

} // namespace cn
