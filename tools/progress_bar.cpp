/*
 * Draws a bar on one terminal line from a done fraction, rounded to tenths of a per cent, plus a
 * time-left estimate. Each update takes the mutex, starts the clock on the first call since
 * construction or finish(), and rewrites the line after a carriage return only when the per mille
 * or estimate text changed.
 */
#include "tools/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace cn {

std::string ProgressBar::timeLeft(double fraction, double elapsedSeconds)
{
    // The first seconds and per cents say little about the pace.
    if (fraction < 0.01 || fraction >= 1.0 || elapsedSeconds < 2.0)
        return std::string();
    // Elapsed time scaled by what remains per part done: 0.25 done after 20 s gives 20 × 0.75 /
    // 0.25 = 60 s, shown as "1:00 left".
    const long seconds = std::lround(elapsedSeconds * (1.0 - fraction) / fraction);
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld left", seconds / 3600, seconds / 60 % 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld left", seconds / 60, seconds % 60);
    return text;
}

void ProgressBar::update(double fraction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // m_shown below zero means nothing drawn since construction or finish(), so timing starts
    // here.
    if (m_shown < 0)
        m_start = now;
    const int perMille = int(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    const std::string left = timeLeft(fraction, std::chrono::duration<double>(now - m_start).count());
    if (perMille == m_shown && left == m_shownLeft)
        return;
    m_shown = perMille;
    m_shownLeft = left;
    // Truncated to whole cells: 456 per mille on 40 cells fills 18.
    const int filled = perMille * m_width / 1000;
    const std::string bar = std::string(size_t(filled), '#') + std::string(size_t(m_width - filled), '.');
    // Padded so that a shorter estimate covers a longer one.
    std::fprintf(m_stream, "\r[%s] %5.1f%%  %-16s", bar.c_str(), perMille / 10.0, left.c_str());
    std::fflush(m_stream);
}

void ProgressBar::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ends the line only if a bar was drawn.
    if (m_shown >= 0)
        std::fputc('\n', m_stream);
    m_shown = -1;
    m_shownLeft.clear();
}

} // namespace cn
