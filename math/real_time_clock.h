#pragma once

#include "math/clock.h"

#include <cstdint>

namespace lin {

// A clock on the system's monotonic high-resolution counter.
class real_time_clock : public clock
{
public:
    real_time_clock();

    void restart() override;
    std::int64_t elapsed() const override;

    // The current instant of the monotonic counter in microseconds.
    static std::int64_t now_us();
    // counter / frequency seconds in whole microseconds, without overflow.
    static std::int64_t to_microseconds(std::int64_t counter, std::int64_t frequency);

private:
    std::int64_t origin_us_;
};

} // namespace lin
