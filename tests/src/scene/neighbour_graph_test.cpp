// Arrow-key neighbours: directions in the photo's own frame, candidates by
// closeness of their semantic tag, first come keeps the slot.
#include <gtest/gtest.h>

#include "src/neighbour_graph.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <random>

namespace {

qvx::Shotf cameraAt(float x, float y, float z)
{
    qvx::Shotf camera;
    camera.rotation = qvx::Matrix44f::identity();
    camera.translation = qvx::Point3f(x, y, z);
    return camera;
}

TEST(NeighbourGraph, DirectionsFollowThePhotosOwnFrame)
{
    // Photo 0 looks down -z; photo 1 right of it, 2 above, 3 ahead.
    QVector<qvx::Shotf> cameras{cameraAt(0, 0, 0), cameraAt(1, 0, 0), cameraAt(0, 1, 0), cameraAt(0, 0, -1)};
    const std::vector<photo_neighbours> graph = build_neighbour_graph(cameras, {0, 0, 0, 0});
    EXPECT_EQ(graph[0].right, 1);
    EXPECT_EQ(graph[0].up, 2);
    EXPECT_EQ(graph[0].ahead, 3);
    EXPECT_EQ(graph[0].left, -1);
    EXPECT_EQ(graph[0].down, -1);
    EXPECT_EQ(graph[0].behind, -1);
    // Seen from photo 1, photo 0 is on the left; 1 has nothing to its right.
    EXPECT_EQ(graph[1].left, 0);
    EXPECT_EQ(graph[1].right, -1);

    // A camera turned half round about y sees the same offsets mirrored.
    QVector<qvx::Shotf> turned = cameras;
    turned[0].rotation(0, 0) = -1.0f;
    turned[0].rotation(2, 2) = -1.0f;
    const std::vector<photo_neighbours> mirrored = build_neighbour_graph(turned, {0, 0, 0, 0});
    EXPECT_EQ(mirrored[0].left, 1);
    EXPECT_EQ(mirrored[0].behind, 3);
}

TEST(NeighbourGraph, CloserTagsWinAndTiesKeepIndexOrder)
{
    // Photos 1, 2 and 3 are all to the right of 0; tags 7, 3, 3 against 2.
    QVector<qvx::Shotf> cameras{cameraAt(0, 0, 0), cameraAt(1, 0, 0), cameraAt(2, 0, 0), cameraAt(3, 0, 0)};
    EXPECT_EQ(build_neighbour_graph(cameras, {2, 7, 3, 3})[0].right, 2);
    EXPECT_EQ(build_neighbour_graph(cameras, {2, 3, 3, 3})[0].right, 1);
    // A missing tag counts as 0; a single photo has no neighbours.
    EXPECT_EQ(build_neighbour_graph(cameras, {0})[0].right, 1);
    const photo_neighbours alone = build_neighbour_graph({cameraAt(0, 0, 0)}, {})[0];
    EXPECT_EQ(alone.up + alone.down + alone.left + alone.right, -4);
}

// The rule as first written: every other photo in order of tag closeness
// (stable, so index order on ties), the first on each side keeps the slot.
std::vector<photo_neighbours> pairwiseGraph(const QVector<qvx::Shotf> &cameras, const QVector<int> &sems)
{
    auto sem = [&](int i) { return i < sems.size() ? sems[i] : 0; };
    std::vector<photo_neighbours> graph;
    for (int c = 0; c < cameras.size(); ++c) {
        std::vector<int> order(size_t(cameras.size()));
        std::iota(order.begin(), order.end(), 0);
        order.erase(order.begin() + c);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return std::llabs(qint64(sem(a)) - sem(c)) < std::llabs(qint64(sem(b)) - sem(c));
        });
        photo_neighbours n;
        auto offer = [](int &slot, int i) { slot = slot < 0 ? i : slot; };
        for (int i : order) {
            const qvx::Point3f w = cameras[i].translation - cameras[c].translation;
            float d[3];
            for (int row = 0; row < 3; ++row)
                d[row] = cameras[c].rotation(row, 0) * w[0] + cameras[c].rotation(row, 1) * w[1]
                         + cameras[c].rotation(row, 2) * w[2];
            d[2] = -d[2];
            if (d[1] > 0) offer(n.up, i); else if (d[1] < 0) offer(n.down, i);
            if (d[0] < 0) offer(n.left, i); else if (d[0] > 0) offer(n.right, i);
            if (d[2] > 0) offer(n.ahead, i); else if (d[2] < 0) offer(n.behind, i);
        }
        graph.push_back(n);
    }
    return graph;
}

TEST(NeighbourGraph, LargeCollectionsGiveThePairwiseRuleResult)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // Scattered, on a grid in one plane, on a line, with shared positions,
    // with non-finite and huge values; tags all equal, few, or all distinct.
    for (int shape = 0; shape < 4; ++shape) {
        for (int tags : {1, 5, 100000}) {
            const int count = 700;
            QVector<qvx::Shotf> cameras(count);
            QVector<int> sems(count);
            for (int i = 0; i < count; ++i) {
                qvx::Shotf &c = cameras[i];
                c.rotation = qvx::Matrix44f::identity();
                if (shape == 0)
                    for (int k = 0; k < 9; ++k)
                        c.rotation(k / 3, k % 3) = unit(random);
                const float a = unit(random) * 50, b = unit(random) * 50, z = unit(random) * 50;
                c.translation = shape == 0   ? qvx::Point3f(a, b, z)
                                : shape == 1 ? qvx::Point3f(float(i % 30), float(i / 30), 0)
                                : shape == 2 ? qvx::Point3f(float(i), 0, 0)
                                             : qvx::Point3f(std::round(a / 20), std::round(b / 20), 0);
                sems[i] = tags == 100000 ? int(random() % 100000) - 50000 : int(random() % unsigned(tags));
            }
            if (shape == 3) {
                cameras[3].translation[0] = NAN;
                cameras[5].translation[1] = 1e30f;
                cameras[8].rotation(1, 1) = INFINITY;
            }
            EXPECT_TRUE(build_neighbour_graph(cameras, sems.mid(0, count - 3)) == pairwiseGraph(cameras, sems.mid(0, count - 3)))
                << "shape " << shape << " tags " << tags;
        }
    }
}

} // namespace
