#pragma once
// A one-line progress bar on a terminal stream with an estimate of the time
// left, redrawn in place only when what it shows changes.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

namespace cn {

class ProgressBar
{
public:
    explicit ProgressBar(FILE *stream, int width = 40) : m_stream(stream), m_width(width) {}

    // fraction in [0, 1]; safe to call from several threads.
    void update(double fraction);
    // Ends the line.
    void finish();

    // "1:05 left" (or "1:02:05 left") from the time taken so far for the done
    // fraction, assuming the rest goes at the same pace; empty while too
    // little is done for an estimate.
    static std::string timeLeft(double fraction, double elapsedSeconds);

private:
    using Clock = std::chrono::steady_clock;

    FILE *m_stream;
    int m_width;
    int m_shown = -1; // per mille
    std::string m_shownLeft;
    Clock::time_point m_start;
    std::mutex m_mutex;
};

} // namespace cn
