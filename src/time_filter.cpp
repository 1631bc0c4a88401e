#include "src/time_filter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <QHash>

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
    // A local time's conversion to the epoch consults the system's zone
    // every time: each distinct text is converted once, and the filter
    // compares the epoch values only.
    QHash<QString, int> firstWithText;
    _times.reserve(times.size());
    _epochMs.reserve(times.size());
    for (int i = 0; i < times.size(); ++i) {
        const int earlier = firstWithText.value(times[i], -1);
        if (earlier >= 0) {
            _times.append(_times[earlier]);
            _epochMs.append(_epochMs[earlier]);
        } else {
            firstWithText.insert(times[i], i);
            _times.append(usableTime(times[i]));
            _epochMs.append(_times.last().toMSecsSinceEpoch());
        }
        const qint64 ms = _epochMs.last();
        _by_time.emplace_back(ms, i);
        if (_earliest < 0 || ms < _epochMs[_earliest])
            _earliest = i;
        if (_latest < 0 || ms > _epochMs[_latest])
            _latest = i;
    }
    // By time, then photo number: equal times keep photo order.
    std::sort(_by_time.begin(), _by_time.end());
    if (_latest >= 0)
        _current = _times[_latest];
}

std::vector<int> time_filter::set_step(int v)
{
    std::vector<int> selection;
    if (_times.isEmpty())
        return selection;
    const qint64 first = _epochMs[_earliest] / 1000;
    const qint64 last = _epochMs[_latest] / 1000;
    // With a single step the divisor would be 0: the one position is the end.
    const int divisor = _steps > 1 ? _steps - 1 : 1;
    const qint64 threshold = qint64(double(first) + double(last - first) * double(v) / double(divisor));

    qint64 best = 99999999;
    qint64 currentMs = _current.toMSecsSinceEpoch();
    for (const auto &entry : _by_time) {
        const qint64 distance = std::llabs(entry.first / 1000 - threshold);
        if (distance < best) {
            best = distance;
            currentMs = entry.first;
            _current = _times[entry.second];
        }
    }
    for (auto it = _by_time.cbegin(); it != _by_time.cend() && it->first <= currentMs; ++it)
        selection.push_back(it->second);
    return selection;
}
