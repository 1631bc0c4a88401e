/*
 * Keeps the whole build's done fraction as the share-weighted mean of each pass's own fraction.
 * update marks every earlier pass as complete and reports only when the shown value rises, so the
 * value never goes back. Every public call takes the mutex, and computed() relies on it being
 * held.
 */
#include "tools/build_progress.h"

#include <algorithm>

namespace cn {

void BuildProgress::plan(Pass pass, double share)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_share[int(pass)] = std::max(0.0, share);
}

double BuildProgress::computed() const
{
    double total = 0, done = 0;
    for (int p = 0; p < PASSES; ++p) {
        total += m_share[p];
        done += m_share[p] * m_done[p];
    }
    return total > 0 ? done / total : 0;
}

void BuildProgress::update(Pass pass, double fraction)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // With shares Vertices 1 and Weld 3, update(Weld, 0.5) gives (1·1 + 3·0.5) / 4 = 0.625.
    std::fill(m_done, m_done + int(pass), 1.0);
    m_done[int(pass)] = std::clamp(fraction, 0.0, 1.0);
    // A pass may revise its own estimate downwards; what was shown stays.
    const double shown = std::max(m_shown, computed());
    if (shown == m_shown)
        return;
    m_shown = shown;
    if (m_report)
        m_report(shown);
}

BuildProgress::Report BuildProgress::of(Pass pass)
{
    if (!m_report)
        return nullptr;
    // The callback captures this, so it must not outlive the object.
    return [this, pass](double fraction) { update(pass, fraction); };
}

void BuildProgress::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::fill(m_done, m_done + PASSES, 1.0);
    m_shown = 1.0;
    if (m_report)
        m_report(1.0);
}

double BuildProgress::fraction() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

} // namespace cn
