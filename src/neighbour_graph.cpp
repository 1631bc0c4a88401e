#include "src/neighbour_graph.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace {

// Fills slot with candidate unless it is already taken.
void offer(int &slot, int candidate)
{
    if (slot < 0)
        slot = candidate;
}

// The offset from c to the candidate in c's camera frame, z pointing along
// c's viewing direction.
qvx::Point3f offsetInView(const qvx::Shotf &c, const qvx::Point3f &worldOffset)
{
    qvx::Point3f d;
    for (int row = 0; row < 3; ++row)
        d[row] = c.rotation(row, 0) * worldOffset[0] + c.rotation(row, 1) * worldOffset[1]
                 + c.rotation(row, 2) * worldOffset[2];
    d[2] = -d[2];
    return d;
}

photo_neighbours neighboursOf(int c, const QVector<qvx::Shotf> &cameras, const QVector<int> &sems)
{
    auto sem = [&](int i) { return i < sems.size() ? sems[i] : 0; };
    std::vector<int> order(size_t(cameras.size()));
    std::iota(order.begin(), order.end(), 0);
    order.erase(order.begin() + c);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return std::llabs(qint64(sem(a)) - sem(c)) < std::llabs(qint64(sem(b)) - sem(c));
    });

    photo_neighbours n;
    for (int i : order) {
        const qvx::Point3f d = offsetInView(cameras[c], cameras[i].translation - cameras[c].translation);
        if (d[1] > 0)
            offer(n.up, i);
        else if (d[1] < 0)
            offer(n.down, i);
        if (d[0] < 0)
            offer(n.left, i);
        else if (d[0] > 0)
            offer(n.right, i);
        if (d[2] > 0)
            offer(n.ahead, i);
        else if (d[2] < 0)
            offer(n.behind, i);
    }
    return n;
}

} // namespace

std::vector<photo_neighbours> build_neighbour_graph(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems)
{
    std::vector<photo_neighbours> graph;
    graph.reserve(size_t(cameras.size()));
    for (int c = 0; c < cameras.size(); ++c)
        graph.push_back(neighboursOf(c, cameras, sems));
    return graph;
}
