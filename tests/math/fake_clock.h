#pragma once

#include "math/clock.h"

#include <cstdint>

namespace mathtest {

// A clock that shows whatever time the test sets. `step` advances it on every
// reading, for code that waits for the clock to move.
class fake_clock : public lin::clock
{
public:
    explicit fake_clock(std::int64_t *now_us, std::int64_t step = 0) : now_(now_us), step_(step) {}

    void restart() override
    {
        origin_ = *now_;
        ++restarts;
    }
    std::int64_t elapsed() const override
    {
        const std::int64_t reading = *now_ - origin_;
        *now_ += step_;
        return reading;
    }

    int restarts = 0;

private:
    std::int64_t *now_;
    std::int64_t step_;
    std::int64_t origin_ = 0;
};

} // namespace mathtest
