/*
 * Measures the step of elapsed() by busy-waiting for tick edges; resolution() runs ten such
 * trials, keeps the shortest and caches it in resolution_ so later calls return at once.
 */
#include "math/clock.h"

namespace lin {

clock::~clock() = default;

std::int64_t clock::resolution()
{
    if (resolution_ != 0)
        return resolution_;
    std::int64_t best = measure_tick();
    // A trial stretched by a delay between readings only comes out longer, so the minimum of the
    // ten is kept.
    for (int trial = 1; trial < 10; ++trial) {
        const std::int64_t tick = measure_tick();
        if (tick < best)
            best = tick;
    }
    resolution_ = best;
    return resolution_;
}

std::int64_t clock::wait_for_change_from(std::int64_t reading) const
{
    std::int64_t now = elapsed();
    while (now == reading)
        now = elapsed();
    return now;
}

// One trial: align to a tick edge, then time the next full tick.
std::int64_t clock::measure_tick() const
{
    wait_for_change_from(elapsed());
    const std::int64_t a = elapsed();
    const std::int64_t second = elapsed();
    wait_for_change_from(second);
    const std::int64_t b = elapsed();
    return b - a;
}

} // namespace lin
