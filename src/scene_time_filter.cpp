/*
 * Runs one time filter over both collections' times together, then splits the photos that pass
 * back into per-collection numbers.
 */
#include "src/scene_time_filter.h"

scene_time_filter::scene_time_filter(const QStringList &times0, const QStringList &times1, int steps)
    : _filter(times0 + times1, steps)
    , _split(times0.size())
    , _step(steps - 1)
{
    set_step(_step);
}

void scene_time_filter::set_step(int v)
{
    _step = v;
    _photos[0].clear();
    _photos[1].clear();
    // Combined numbers at or above _split belong to collection 1: with 5 photos in collection 0,
    // number 7 becomes its photo 2.
    for (int photo : _filter.set_step(v)) {
        if (photo < _split)
            _photos[0].push_back(photo);
        else
            _photos[1].push_back(photo - _split);
    }
}

const std::vector<int> &scene_time_filter::photos(int collection) const
{
    static const std::vector<int> none;
    return collection == 0 || collection == 1 ? _photos[collection] : none;
}
