#pragma once
// The time filter of a scene with up to two photo collections: one time
// axis from the earliest to the latest photo of either collection, and for
// each collection its own photos taken up to the slider's time.
#include <QDateTime>
#include <QStringList>

#include <vector>

#include "src/time_filter.h"

class scene_time_filter
{
public:
    // One acquisition-time text per photo of collection 0, then of
    // collection 1; steps is the number of slider positions.
    scene_time_filter(const QStringList &times0, const QStringList &times1, int steps);

    // Moves the filter to slider step v (0 .. steps - 1).
    void set_step(int v);
    int step() const { return _step; }
    // Photo numbers of the given collection that pass, in time order.
    const std::vector<int> &photos(int collection) const;
    QDateTime current() const { return _filter.current(); }

private:
    time_filter _filter;
    int _split;
    int _step;
    std::vector<int> _photos[2];
};
