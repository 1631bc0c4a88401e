#pragma once
// A one-line progress bar on a terminal stream, redrawn in place only when
// its shown value changes.
#include <cstdio>
#include <mutex>

namespace cn {

class ProgressBar
{
public:
    explicit ProgressBar(FILE *stream, int width = 40) : m_stream(stream), m_width(width) {}

    // fraction in [0, 1]; safe to call from several threads.
    void update(double fraction);
    // Ends the line.
    void finish();

private:
    FILE *m_stream;
    int m_width;
    int m_shown = -1; // per mille
    std::mutex m_mutex;
};

} // namespace cn
