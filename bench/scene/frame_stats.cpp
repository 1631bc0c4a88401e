/*
 * Reduces a run of frame times to its count, median, 95th percentile, mean and worst by sorting
 * the by-value copy once and reading nearest ranks from it; an empty run keeps the zeroed
 * defaults.
 */
#include "bench/scene/frame_stats.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace scenebench {

namespace {

double percentile(const std::vector<double> &sorted, double fraction)
{
    // Nearest rank is one-based: with 5 frames and 0.5, ceil(2.5) gives rank 3, read at index 2,
    // the middle frame.
    const size_t rank = size_t(std::ceil(fraction * double(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank > 0 ? rank - 1 : 0)];
}

} // namespace

FrameStats summarize(std::vector<double> milliseconds)
{
    FrameStats stats;
    // Returning here keeps percentile from indexing an empty vector.
    if (milliseconds.empty())
        return stats;
    std::sort(milliseconds.begin(), milliseconds.end());
    stats.frames = int(milliseconds.size());
    stats.median = percentile(milliseconds, 0.5);
    stats.p95 = percentile(milliseconds, 0.95);
    stats.mean = std::accumulate(milliseconds.begin(), milliseconds.end(), 0.0) / double(milliseconds.size());
    stats.worst = milliseconds.back();
    return stats;
}

} // namespace scenebench
