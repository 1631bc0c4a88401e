// The microsecond clocks.

#include "tests/math/fake_clock.h"

#include "math/real_time_clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(RealTimeClock, CountsForwardFromItsOrigin)
{
    lin::real_time_clock clock;
    const std::int64_t first = clock.elapsed();
    EXPECT_GE(first, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t later = clock.elapsed();
    EXPECT_GE(later - first, 20000);
    clock.restart();
    EXPECT_LT(clock.elapsed(), later);
}

TEST(RealTimeClock, MicrosecondsFromALargeCounter)
{
    // About 115 days of nanoseconds: the product with 10⁶ would not fit in 64 bits.
    EXPECT_EQ(lin::real_time_clock::to_microseconds(10000000000000123LL, 1000000000), 10000000000000LL);
    EXPECT_EQ(lin::real_time_clock::to_microseconds(2500, 1000), 2500000LL);
    EXPECT_EQ(lin::real_time_clock::to_microseconds(3, 10000000), 0LL);
    EXPECT_EQ(lin::real_time_clock::to_microseconds(25, 10000000), 2LL);
}

TEST(RealTimeClock, ResolutionIsMeasuredOnceAndCached)
{
    lin::real_time_clock clock;
    const std::int64_t tick = clock.resolution();
    EXPECT_GT(tick, 0);
    EXPECT_EQ(clock.resolution(), tick);
}

TEST(Clock, ResolutionOfASteppingClock)
{
    std::int64_t now = 0;
    mathtest::fake_clock clock(&now, 5);
    // Each reading moves the clock by 5: a = r, second = r + 5, the change is
    // seen at r + 10, b = r + 15.
    EXPECT_EQ(clock.resolution(), 15);
    now = 1000;
    EXPECT_EQ(clock.resolution(), 15);
}

} // namespace
