#pragma once
// Watches the scene's thumbnails while a dataset opens: the moment each
// low-resolution image reaches the GPU (taken on the photo cache's own
// thread, so it does not depend on when frames are painted), and which
// thumbnails the bars show how much of.
#include <QElapsedTimer>
#include <QMetaObject>

#include <memory>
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
    // Unhooks the tokens: the cache threads outlive the watch.
    ~ThumbnailWatch();
    ThumbnailWatch(const ThumbnailWatch &) = delete;
    ThumbnailWatch &operator=(const ThumbnailWatch &) = delete;

    // Hooks every low-resolution token of the scene's collections; call
    // as soon as the scene has loaded, before events are processed.
    void attach(scene_renderer &scene);
    ThumbnailCensus census(const scene_renderer &scene) const;

private:
    // What the cache threads write: held by their hooks too, so a late
    // arrival during unhooking still finds it.
    struct Arrivals
    {
        QElapsedTimer clock;
        std::mutex mutex;
        std::vector<double> ms[2];

        void arrived(int bar, int photo);
    };

    double arrival(int bar, int photo) const;

    const QElapsedTimer &clock_;
    std::shared_ptr<Arrivals> arrivals_;
    std::vector<QMetaObject::Connection> hooks_;
};

} // namespace scenebench
