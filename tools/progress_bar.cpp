#include "tools/progress_bar.h"

#include <algorithm>
#include <string>

namespace cn {

void ProgressBar::update(double fraction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int perMille = int(std::clamp(fraction, 0.0, 1.0) * 1000.0);
    if (perMille == m_shown)
        return;
    m_shown = perMille;
    const int filled = perMille * m_width / 1000;
    const std::string bar = std::string(size_t(filled), '#') + std::string(size_t(m_width - filled), '.');
    std::fprintf(m_stream, "\r[%s] %5.1f%%", bar.c_str(), perMille / 10.0);
    std::fflush(m_stream);
}

void ProgressBar::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_shown >= 0)
        std::fputc('\n', m_stream);
    m_shown = -1;
}

} // namespace cn
