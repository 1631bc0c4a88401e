#pragma once
// Runs body(item, worker) for every item in [0, count) on `workers` threads
// (the calling thread is worker 0). Items are handed out one at a time, so
// uneven items balance out.
#include <cstddef>
#include <functional>

namespace cn {

void parallelFor(size_t count, unsigned workers, const std::function<void(size_t item, unsigned worker)> &body);

// The number of workers to use for a requested count (0: one per processor).
unsigned workerCount(unsigned requested);

} // namespace cn
