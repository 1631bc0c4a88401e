#pragma once
// Watches the scene's thumbnails while a dataset opens: the moment each
// low-resolution image reaches the GPU (taken on the photo cache's own
// thread, so it does not depend on when frames are painted), and which
// thumbnails the bars show how much of.
#include <QElapsedTimer>

#include <mutex>
#include <vector>

class scene_renderer;

namespace scenebench {

struct ThumbnailCensus
{
    int visible = 0;      // visible fraction above 0
    int visibleOnGpu = 0; // of those, low-resolution image on the GPU
    int visibleShown = 0; // of those, showing their own texture in the bar
    int tops = 0;         // wholly visible: pile tops and lone thumbnails
    int topsOnGpu = 0;
    // Latest arrival on the GPU among the visible ones / the tops, in ms
    // of the clock; -1 while one is missing.
    double visibleArrivalMs = -1.0;
    double topsArrivalMs = -1.0;
};

class ThumbnailWatch
{
public:
    // Times are milliseconds of clock, which must outlive the watch.
    explicit ThumbnailWatch(const QElapsedTimer &clock);

    // Hooks every low-resolution token of the scene's collections; call
    // as soon as the scene has loaded, before events are processed.
    void attach(scene_renderer &scene);
    ThumbnailCensus census(const scene_renderer &scene) const;

private:
    void arrived(int bar, int photo);
    double arrival(int bar, int photo) const;

    const QElapsedTimer &clock_;
    mutable std::mutex mutex_;
    std::vector<double> arrivalMs_[2];
};

} // namespace scenebench
