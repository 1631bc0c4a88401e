// Splitting the halves of a large partition on several threads gives the
// partition of a single thread, also with a size check in use; parts sorted
// by id are the same parts.
#include "tools/spatial_partition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

TEST(SpatialPartition, SeveralWorkersGiveTheSinglePartition)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<float> points(3 * 300000);
    for (float &p : points)
        p = coordinate(random);
    // Some equal coordinates, where the tie-break by index decides.
    for (size_t i = 0; i < points.size(); i += 30)
        points[i] = 1.0f;
    const auto fits = [](const uint32_t *items, size_t count) { return count < 1000 || items[0] % 2 == 0; };
    for (const bool withCheck : {false, true}) {
        std::function<bool(const uint32_t *, size_t)> check;
        if (withCheck)
            check = fits;
        const cn::Partition one = cn::partitionPoints(points, 4096, check, 1);
        for (const unsigned workers : {2u, 3u, 8u}) {
            const cn::Partition many = cn::partitionPoints(points, 4096, check, workers);
            ASSERT_EQ(many.begin, one.begin) << workers << " workers";
            ASSERT_EQ(many.order, one.order) << workers << " workers";
        }
        EXPECT_GE(one.partCount(), 74u); // ceil(300000 / 4096)
        if (withCheck)
            continue;
        cn::Partition sorted = one;
        for (size_t p = 0; p < sorted.partCount(); ++p)
            std::sort(sorted.order.begin() + sorted.begin[p], sorted.order.begin() + sorted.begin[p + 1]);
        for (const unsigned workers : {1u, 3u}) {
            const cn::Partition bySortedParts = cn::partitionPoints(points, 4096, nullptr, workers, nullptr, true);
            ASSERT_EQ(bySortedParts.begin, sorted.begin);
            ASSERT_EQ(bySortedParts.order, sorted.order);
        }
    }
}
