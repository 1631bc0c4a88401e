// The position index against a map, past its initial room, with positions
// that differ only in the last bit or in the sign of zero.
#include "tools/position_index.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

TEST(PositionIndex, NumbersDistinctPositionsInOrderOfFirstAppearance)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> coordinate(0, 40);
    cn::PositionIndex index(10); // far too small: it has to grow
    std::map<std::array<uint32_t, 3>, uint32_t> expected;
    std::vector<float> all;
    std::vector<uint32_t> numbers;
    for (int i = 0; i < 100000; ++i) {
        float p[3] = {float(coordinate(random)), float(coordinate(random)), float(coordinate(random)) * 0.1f};
        if (i % 7 == 0)
            p[0] = std::nextafter(p[0], 100.0f);
        if (i % 11 == 0)
            p[1] = -0.0f;
        std::array<uint32_t, 3> bits;
        std::memcpy(bits.data(), p, sizeof p);
        const uint32_t number = uint32_t(expected.size());
        const uint32_t want = expected.emplace(bits, number).first->second;
        ASSERT_EQ(index.insert(p), want) << "item " << i;
        all.insert(all.end(), p, p + 3);
        numbers.push_back(want);
    }
    // Batches fetched ahead number them alike, also while the table grows.
    cn::PositionIndex batched(10);
    std::vector<uint32_t> ids(numbers.size());
    for (size_t at = 0; at < numbers.size(); at += 1000)
        batched.insert(&all[3 * at], std::min<size_t>(1000, numbers.size() - at), &ids[at]);
    EXPECT_EQ(ids, numbers);
    EXPECT_EQ(index.size(), expected.size());
    EXPECT_GT(expected.size(), 30000u);
    // Bitwise: +0 and -0 are two keys here (the caller folds them).
    const float plus[3] = {0.0f, 0.0f, 0.0f}, minus[3] = {-0.0f, 0.0f, 0.0f};
    cn::PositionIndex zeros(2);
    EXPECT_EQ(zeros.insert(plus), 0u);
    EXPECT_EQ(zeros.insert(minus), 1u);
    EXPECT_EQ(zeros.insert(plus), 0u);
}
