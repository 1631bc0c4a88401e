/*
 * Builds a k-d tree over the finite centres once, then answers nearest queries by branch and
 * bound. The constructor filters centres and calls build, which reorders _tree in place so each
 * range's median splits it on x, y, then z by depth. nearest seeds a Search with the fallback and
 * the ceiling, and search visits each range's median before its query-side half, entering the far
 * half only when the gap along the axis allows a closer centre.
 */
#include "src/nearest_centres.h"

#include <algorithm>
#include <cmath>

struct nearest_centres::Search
{
    qvx::Point3f query;
    float ceiling;
    int best;
    float bestDistance;
};

nearest_centres::nearest_centres(const std::vector<qvx::Point3f> &centres)
    : _centres(centres)
{
    // A centre with a coordinate that is not finite is never nearest: its
    // distance is infinite or not a number.
    for (int i = 0; i < int(_centres.size()); ++i) {
        const qvx::Point3f &c = _centres[size_t(i)];
        if (std::isfinite(c.x()) && std::isfinite(c.y()) && std::isfinite(c.z()))
            _tree.push_back(i);
    }
    build(0, int(_tree.size()), 0);
}

void nearest_centres::build(int begin, int end, int axis)
{
    if (end - begin < 2)
        return;
    const int middle = begin + (end - begin) / 2;
    std::nth_element(_tree.begin() + begin, _tree.begin() + middle, _tree.begin() + end, [&](int a, int b) {
        const float ca = _centres[size_t(a)][axis], cb = _centres[size_t(b)][axis];
        // Breaking coordinate ties by index keeps the split well defined when many centres share a
        // coordinate.
        return ca != cb ? ca < cb : a < b;
    });
    build(begin, middle, (axis + 1) % 3);
    build(middle + 1, end, (axis + 1) % 3);
}

int nearest_centres::nearest(const qvx::Point3f &query, int fallback, float ceiling) const
{
    // The ceiling is the starting best distance, so only centres strictly closer replace the
    // fallback.
    Search s{query, ceiling, fallback, ceiling};
    search(0, int(_tree.size()), 0, s);
    return s.best;
}

void nearest_centres::search(int begin, int end, int axis, Search &s) const
{
    if (begin >= end)
        return;
    const int middle = begin + (end - begin) / 2;
    const int i = _tree[size_t(middle)];
    const qvx::Point3f &centre = _centres[size_t(i)];
    const float d = qvx::distance(centre, s.query);
    // A tie goes to the lower index, as in a scan, but only once a real centre is held: the
    // fallback is never displaced at exactly the ceiling.
    if (d < s.bestDistance || (d == s.bestDistance && s.bestDistance < s.ceiling && i < s.best)) {
        s.bestDistance = d;
        s.best = i;
    }
    const float offset = s.query[axis] - centre[axis];
    const int next = (axis + 1) % 3;
    const bool lowerFirst = offset < 0.0f;
    search(lowerFirst ? begin : middle + 1, lowerFirst ? middle : end, next, s);
    // No centre beyond the split comes closer than the gap along its axis
    // (with room for the distance's rounding).
    if (!(std::fabs(offset) * (1.0f - 1e-5f) > s.bestDistance))
        search(lowerFirst ? middle + 1 : begin, lowerFirst ? end : middle, next, s);
}
