#include "math/real_time_clock.h"

#include <ctime>

namespace lin {

namespace {

struct counter_frequency
{
    std::int64_t ticks_per_second;
};

// Queried once per process; the monotonic counter ticks in nanoseconds.
const counter_frequency &frequency()
{
    static const counter_frequency cached{1000000000};
    return cached;
}

std::int64_t read_counter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

// Whole seconds and the remainder are scaled separately: counter × 10⁶ would
// overflow 64 bits after a few hours of uptime.
std::int64_t real_time_clock::to_microseconds(std::int64_t counter, std::int64_t frequency)
{
    return (counter / frequency) * 1000000 + (counter % frequency) * 1000000 / frequency;
}

std::int64_t real_time_clock::now_us()
{
    return to_microseconds(read_counter(), frequency().ticks_per_second);
}

real_time_clock::real_time_clock() : origin_us_(now_us())
{
    resolution_ = 0;
}

void real_time_clock::restart()
{
    origin_us_ = now_us();
}

std::int64_t real_time_clock::elapsed() const
{
    return now_us() - origin_us_;
}

} // namespace lin
