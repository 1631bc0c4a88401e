#include "src/time_filter.h"

#include <cmath>
#include <cstdlib>

#include "base/index_texts.h"

namespace {

// A photo whose time text is not a date (such as "0.0") counts as taken at
// the epoch, so that it sorts first instead of making the arithmetic invalid.
QDateTime usableTime(const QString &text)
{
    const QDateTime time = sli::acquisitionTime(text);
    return time.isValid() ? time : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
}

} // namespace

time_filter::time_filter(const QStringList &times, int steps)
    : _steps(steps)
{
    for (int i = 0; i < times.size(); ++i) {
        const QDateTime time = usableTime(times[i]);
        _times.append(time);
        _by_time.emplace(time, i);
        if (_earliest < 0 || time < _times[_earliest])
            _earliest = i;
        if (_latest < 0 || time > _times[_latest])
            _latest = i;
    }
    if (_latest >= 0)
        _current = _times[_latest];
}

std::vector<int> time_filter::set_step(int v)
{
    std::vector<int> selection;
    if (_times.isEmpty())
        return selection;
    const qint64 first = _times[_earliest].toSecsSinceEpoch();
    const qint64 last = _times[_latest].toSecsSinceEpoch();
    // With a single step the divisor would be 0: the one position is the end.
    const int divisor = _steps > 1 ? _steps - 1 : 1;
    const qint64 threshold = qint64(double(first) + double(last - first) * double(v) / double(divisor));

    qint64 best = 99999999;
    for (const auto &entry : _by_time) {
        const qint64 distance = std::llabs(entry.first.toSecsSinceEpoch() - threshold);
        if (distance < best) {
            best = distance;
            _current = entry.first;
        }
    }
    for (auto it = _by_time.cbegin(); it != _by_time.cend() && it->first <= _current; ++it)
        selection.push_back(it->second);
    return selection;
}
