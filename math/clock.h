#pragma once

#include <cstdint>

namespace lin {

// A stopwatch counting microseconds from an origin.
class clock
{
public:
    virtual ~clock();

    // Makes the current instant the origin.
    virtual void restart() = 0;
    // Microseconds since the origin.
    virtual std::int64_t elapsed() const = 0;
    // The smallest step of elapsed() in microseconds, measured on first use
    // (busy-waits for a few ticks) and then cached.
    virtual std::int64_t resolution();

protected:
    // 0 while not measured yet.
    std::int64_t resolution_ = 0;

private:
    std::int64_t measure_tick() const;
    std::int64_t wait_for_change_from(std::int64_t reading) const;
};

} // namespace lin
