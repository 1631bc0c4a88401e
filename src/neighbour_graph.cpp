#include "src/neighbour_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

// Each slot of photo c holds, among the photos on the slot's side of c (the
// sign of one component of the offset in c's frame), the one whose semantic
// tag is closest to c's, the lower index on a tie. Comparing every pair took
// minutes for large collections; here candidates are first taken in that
// order from the tag-sorted list, and a slot still empty after a few is
// searched in a spatial tree with bounds on the tags. Sides are always
// decided by the very same float computation, so the graph does not change.

namespace {

// Offsets are ordered by (tag distance, photo index).
struct Key
{
    std::int64_t tagDistance = std::numeric_limits<std::int64_t>::max();
    int index = std::numeric_limits<int>::max();

    bool operator<(const Key &other) const
    {
        return tagDistance != other.tagDistance ? tagDistance < other.tagDistance : index < other.index;
    }
};

// The six slots: the component of the offset (0 x, 1 y, 2 along the
// rotation's third row) and whether it must be positive or negative.
struct Slot
{
    int row;
    bool positive;
    int photo_neighbours::*field;
};
const Slot kSlots[6] = {
    {1, true, &photo_neighbours::up},     {1, false, &photo_neighbours::down},
    {0, false, &photo_neighbours::left},  {0, true, &photo_neighbours::right},
    {2, false, &photo_neighbours::ahead}, {2, true, &photo_neighbours::behind},
};

// Beyond this magnitude products could overflow a float; such photos are
// compared one by one.
const float kLargest = 1e15f;
const int kLeafSize = 8;
const int kCandidatesInTagOrder = 512;

bool ordinary(float v)
{
    return std::fabs(v) <= kLargest; // false for NaN too
}

class NeighbourSearch
{
public:
    NeighbourSearch(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems);
    photo_neighbours neighboursOf(int c) const;

private:
    struct Node
    {
        double lo[3], hi[3];
        int tagLo, tagHi;
        int minIndex;
        int begin, end;
        int left = -1, right = -1;
    };

    int tag(int i) const { return i < m_sems.size() ? m_sems[i] : 0; }
    // No photo of the node has a smaller key.
    static Key lowerBound(const Node &node, std::int64_t own)
    {
        const std::int64_t gap = own < node.tagLo ? node.tagLo - own : (own > node.tagHi ? own - node.tagHi : 0);
        return {gap, node.minIndex};
    }
    Key keyOf(int c, int i) const { return {std::llabs(std::int64_t(tag(i)) - tag(c)), i}; }
    // The component row of the offset from c to i in c's frame, computed as
    // it always was.
    float component(int c, int row, int i) const
    {
        const qvx::Shotf &s = m_cameras[c];
        const qvx::Point3f w = m_cameras[i].translation - s.translation;
        return s.rotation(row, 0) * w[0] + s.rotation(row, 1) * w[1] + s.rotation(row, 2) * w[2];
    }
    bool onSide(int c, const Slot &slot, int i) const
    {
        const float d = component(c, slot.row, i);
        return slot.positive ? d > 0 : d < 0;
    }
    bool ordinaryCamera(int c) const;

    int build(int begin, int end);
    void fillInTagOrder(int c, photo_neighbours &n, unsigned &open) const;
    bool sideSurelyEmpty(int at, int c, const Slot &slot) const;
    Key bestOnSide(int c, const Slot &slot) const;
    void search(int node, int c, const Slot &slot, Key &best) const;
    void componentBounds(const Node &node, int c, const Slot &slot, double &low, double &high, double &margin) const;
    Key bestByScan(int c, const Slot &slot, const std::vector<int> &photos) const;

    const QVector<qvx::Shotf> &m_cameras;
    const QVector<int> &m_sems;
    std::vector<int> m_byTag;     // photos sorted by (tag, index)
    std::vector<int> m_tagRank;   // position of each photo in m_byTag
    std::vector<int> m_groupBegin; // per position in m_byTag, where its run of equal tags begins
    std::vector<int> m_groupEnd;   // and where it ends
    std::vector<int> m_treeOrder; // ordinary photos, permuted by the tree
    std::vector<int> m_unusual;   // photos kept out of the tree
    std::vector<Node> m_nodes;
};

bool NeighbourSearch::ordinaryCamera(int c) const
{
    const qvx::Shotf &s = m_cameras[c];
    for (int row = 0; row < 3; ++row)
        if (!ordinary(s.translation[row]) || !ordinary(s.rotation(row, 0)) || !ordinary(s.rotation(row, 1))
            || !ordinary(s.rotation(row, 2)))
            return false;
    return true;
}

NeighbourSearch::NeighbourSearch(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems)
    : m_cameras(cameras), m_sems(sems)
{
    const int n = cameras.size();
    m_byTag.resize(size_t(n));
    std::iota(m_byTag.begin(), m_byTag.end(), 0);
    std::stable_sort(m_byTag.begin(), m_byTag.end(), [&](int a, int b) { return tag(a) < tag(b); });
    m_tagRank.resize(size_t(n));
    for (int r = 0; r < n; ++r)
        m_tagRank[size_t(m_byTag[size_t(r)])] = r;
    m_groupBegin.resize(size_t(n));
    m_groupEnd.resize(size_t(n));
    for (int r = 0; r < n; ++r)
        m_groupBegin[size_t(r)] = r > 0 && tag(m_byTag[size_t(r - 1)]) == tag(m_byTag[size_t(r)])
                                      ? m_groupBegin[size_t(r - 1)] : r;
    for (int r = n - 1; r >= 0; --r)
        m_groupEnd[size_t(r)] = r + 1 < n && tag(m_byTag[size_t(r + 1)]) == tag(m_byTag[size_t(r)])
                                    ? m_groupEnd[size_t(r + 1)] : r + 1;

    for (int i = 0; i < n; ++i) {
        const qvx::Point3f &t = cameras[i].translation;
        (ordinary(t[0]) && ordinary(t[1]) && ordinary(t[2]) ? m_treeOrder : m_unusual).push_back(i);
    }
    if (!m_treeOrder.empty())
        build(0, int(m_treeOrder.size()));
}

int NeighbourSearch::build(int begin, int end)
{
    Node node;
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::numeric_limits<double>::max();
        node.hi[a] = std::numeric_limits<double>::lowest();
    }
    node.tagLo = std::numeric_limits<int>::max();
    node.tagHi = std::numeric_limits<int>::min();
    node.minIndex = std::numeric_limits<int>::max();
    node.begin = begin;
    node.end = end;
    for (int k = begin; k < end; ++k) {
        const int i = m_treeOrder[size_t(k)];
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = std::min(node.lo[a], double(m_cameras[i].translation[a]));
            node.hi[a] = std::max(node.hi[a], double(m_cameras[i].translation[a]));
        }
        node.tagLo = std::min(node.tagLo, tag(i));
        node.tagHi = std::max(node.tagHi, tag(i));
        node.minIndex = std::min(node.minIndex, i);
    }
    const int at = int(m_nodes.size());
    m_nodes.push_back(node);
    if (end - begin <= kLeafSize)
        return at;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis])
            axis = a;
    const int middle = begin + (end - begin) / 2;
    std::nth_element(m_treeOrder.begin() + begin, m_treeOrder.begin() + middle, m_treeOrder.begin() + end,
                     [&](int a, int b) { return m_cameras[a].translation[axis] < m_cameras[b].translation[axis]; });
    const int left = build(begin, middle);
    const int right = build(middle, end);
    m_nodes[size_t(at)].left = left;
    m_nodes[size_t(at)].right = right;
    return at;
}

// Walks the photos in key order, nearest tags first, for a bounded number of
// candidates; open holds a bit for each slot still to be decided.
void NeighbourSearch::fillInTagOrder(int c, photo_neighbours &n, unsigned &open) const
{
    const int count = int(m_byTag.size());
    const std::int64_t own = tag(c);
    auto tagAt = [&](int r) { return std::int64_t(tag(m_byTag[size_t(r)])); };
    auto offer = [&](int i) {
        if (i == c)
            return;
        for (unsigned s = 0; s < 6; ++s)
            if ((open & (1u << s)) && onSide(c, kSlots[s], i)) {
                n.*kSlots[s].field = i;
                open &= ~(1u << s);
            }
    };
    // The group of equal tags holds c; lower and upper then step outwards.
    int lower = m_groupBegin[size_t(m_tagRank[size_t(c)])];
    const int groupEnd = m_groupEnd[size_t(lower)];
    int upper = lower;
    int budget = kCandidatesInTagOrder;
    for (; upper < groupEnd; ++upper) {
        if (open == 0 || budget-- == 0)
            return;
        offer(m_byTag[size_t(upper)]);
    }
    --lower;
    while (open > 0 && budget > 0 && (lower >= 0 || upper < count)) {
        const std::int64_t below = lower >= 0 ? own - tagAt(lower) : std::numeric_limits<std::int64_t>::max();
        const std::int64_t above = upper < count ? tagAt(upper) - own : std::numeric_limits<std::int64_t>::max();
        const std::int64_t distance = std::min(below, above);
        // The groups at this distance, each in index order, merged by index.
        int lowFirst = lower + 1, lowEnd = lower + 1;
        if (below == distance) {
            lowFirst = m_groupBegin[size_t(lower)];
            lowEnd = lower + 1;
            lower = lowFirst - 1;
        }
        int highFirst = upper, highEnd = upper;
        if (above == distance) {
            highEnd = m_groupEnd[size_t(upper)];
            upper = highEnd;
        }
        while ((lowFirst < lowEnd || highFirst < highEnd) && budget-- > 0 && open > 0) {
            const bool takeLow = highFirst >= highEnd
                                 || (lowFirst < lowEnd && m_byTag[size_t(lowFirst)] < m_byTag[size_t(highFirst)]);
            offer(m_byTag[size_t(takeLow ? lowFirst++ : highFirst++)]);
        }
        if (lowFirst < lowEnd || highFirst < highEnd)
            return; // budget spent inside these groups
    }
    if (lower < 0 && upper >= count)
        open = 0; // every photo was offered: empty slots stay empty
}

Key NeighbourSearch::bestByScan(int c, const Slot &slot, const std::vector<int> &photos) const
{
    Key best;
    for (int i : photos) {
        const Key key = keyOf(c, i);
        if (i != c && key < best && onSide(c, slot, i))
            best = key;
    }
    return best;
}

Key NeighbourSearch::bestOnSide(int c, const Slot &slot) const
{
    Key best = bestByScan(c, slot, m_unusual);
    if (!m_nodes.empty())
        search(0, c, slot, best);
    return best;
}

// Branch and bound: a node is skipped when its smallest possible key is not
// better than the best, or when no float result of its photos can fall on
// the slot's side. The bounds of the offset's component over the node's box
// are widened by far more than the float computation can round.
void NeighbourSearch::search(int at, int c, const Slot &slot, Key &best) const
{
    const Node &node = m_nodes[size_t(at)];
    const std::int64_t own = tag(c);
    const Key bound = lowerBound(node, own);
    if (!(bound < best))
        return;
    double low = 0.0, high = 0.0, margin = 0.0;
    componentBounds(node, c, slot, low, high, margin);
    const bool none = slot.positive ? high + margin <= 0.0 : low - margin >= 0.0;
    if (none)
        return;
    const bool all = slot.positive ? low - margin > 0.0 : high + margin < 0.0;
    if (all && node.tagLo == node.tagHi) {
        best = bound;
        return;
    }
    if (node.left < 0) {
        for (int k = node.begin; k < node.end; ++k) {
            const int i = m_treeOrder[size_t(k)];
            const Key key = keyOf(c, i);
            if (i != c && key < best && onSide(c, slot, i))
                best = key;
        }
        return;
    }
    const Key leftBound = lowerBound(m_nodes[size_t(node.left)], own);
    const Key rightBound = lowerBound(m_nodes[size_t(node.right)], own);
    const bool leftFirst = leftBound < rightBound;
    search(leftFirst ? node.left : node.right, c, slot, best);
    search(leftFirst ? node.right : node.left, c, slot, best);
}

// Bounds of the offset's component over the node's box, and a margin far
// wider than the float computation can round.
void NeighbourSearch::componentBounds(const Node &node, int c, const Slot &slot, double &low, double &high,
                                      double &margin) const
{
    const qvx::Shotf &s = m_cameras[c];
    double magnitude = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double r = s.rotation(slot.row, a);
        const double near = r * (node.lo[a] - s.translation[a]);
        const double far = r * (node.hi[a] - s.translation[a]);
        low += std::min(near, far);
        high += std::max(near, far);
        magnitude += std::max(std::fabs(near), std::fabs(far));
    }
    margin = magnitude > 0.0 ? 1e-5 * magnitude + 1e-37 : 0.0;
}

bool NeighbourSearch::sideSurelyEmpty(int at, int c, const Slot &slot) const
{
    double low = 0.0, high = 0.0, margin = 0.0;
    componentBounds(m_nodes[size_t(at)], c, slot, low, high, margin);
    return slot.positive ? high + margin <= 0.0 : low - margin >= 0.0;
}

photo_neighbours NeighbourSearch::neighboursOf(int c) const
{
    photo_neighbours n;
    if (!ordinaryCamera(c)) {
        // Rare: a camera whose values could overflow is compared with every photo.
        for (const Slot &slot : kSlots) {
            const Key best = bestByScan(c, slot, m_byTag);
            n.*slot.field = best.index == std::numeric_limits<int>::max() ? -1 : best.index;
        }
        return n;
    }
    // Sides that hold no photo at all (photos in one plane, on one line) are
    // mostly seen at the tree's root and need no walk.
    unsigned open = 0;
    for (unsigned s = 0; s < 6; ++s)
        if (!m_unusual.empty() || m_nodes.empty() || !sideSurelyEmpty(0, c, kSlots[s]))
            open |= 1u << s;
    fillInTagOrder(c, n, open);
    for (unsigned s = 0; s < 6; ++s) {
        if (!(open & (1u << s)))
            continue;
        const Slot &slot = kSlots[s];
        const Key best = bestOnSide(c, slot);
        n.*slot.field = best.index == std::numeric_limits<int>::max() ? -1 : best.index;
    }
    return n;
}

} // namespace

std::vector<photo_neighbours> build_neighbour_graph(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems)
{
    const NeighbourSearch search(cameras, sems);
    std::vector<photo_neighbours> graph;
    graph.reserve(size_t(cameras.size()));
    for (int c = 0; c < cameras.size(); ++c)
        graph.push_back(search.neighboursOf(c));
    return graph;
}
