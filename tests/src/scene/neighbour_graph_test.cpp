// Arrow-key neighbours: directions in the photo's own frame, candidates by
// closeness of their semantic tag, first come keeps the slot.
#include <gtest/gtest.h>

#include "src/neighbour_graph.h"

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

} // namespace
