/*
 * Shares the items out through one atomic counter: each worker, the caller as worker 0 among them,
 * takes the next number until it reaches count, and parallelFor returns only once every spawned
 * thread has joined.
 */
#include "tools/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace cn {

void parallelFor(size_t count, unsigned workers, const std::function<void(size_t, unsigned)> &body)
{
    std::atomic<size_t> next{0};
    auto work = [&](unsigned worker) {
        for (size_t item = next++; item < count; item = next++)
            body(item, worker);
    };
    workers = unsigned(std::max<size_t>(1, std::min<size_t>(workers, count)));
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < workers; ++w)
        threads.emplace_back(work, w);
    work(0);
    for (std::thread &t : threads)
        t.join();
}

unsigned workerCount(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace cn
