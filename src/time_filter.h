#pragma once
// The time filter of the scene: the main window's time slider, in a number of
// steps, selects the photos taken up to a point between the collection's
// earliest and latest acquisition times.
#include <QDateTime>
#include <QStringList>
#include <QVector>

#include <utility>
#include <vector>

class time_filter
{
public:
    // One acquisition-time text per photo; steps is the number of slider
    // positions (at least 2 is useful; fewer behave as 2).
    time_filter(const QStringList &times, int steps);

    // Moves the filter to slider step v (0 .. steps - 1) and returns the
    // photos taken up to the resulting time, in time order.
    std::vector<int> set_step(int v);

    QDateTime current() const { return _current; }
    int earliest_photo() const { return _earliest; }
    int latest_photo() const { return _latest; }
    int steps() const { return _steps; }

private:
    int _steps;
    QVector<QDateTime> _times;
    // Each photo's time as milliseconds since the epoch.
    QVector<qint64> _epochMs;
    // (time, photo) of every photo, sorted.
    std::vector<std::pair<qint64, int>> _by_time;
    int _earliest = -1;
    int _latest = -1;
    QDateTime _current;
};
