#pragma once
// Order statistics of a run of frame times, in milliseconds.
#include <vector>

namespace scenebench {

struct FrameStats
{
    int frames = 0;
    double median = 0.0;
    double p95 = 0.0;
    double mean = 0.0;
    double worst = 0.0;
};

// Nearest-rank percentiles; an empty run gives all zeros.
FrameStats summarize(std::vector<double> milliseconds);

} // namespace scenebench
