/*
 * Records the first moment each low-resolution token of the scene's two collections reports a
 * texture, and summarises how much of each bar is visible and loaded. attach sizes the arrival
 * tables and connects a direct hook to each token. Stamps are written under a mutex in an Arrivals
 * object, which the watch and every hook share through a shared_ptr. census reads those stamps
 * together with the bars' visibilities and the tokens' GPU state; arrivals stay at -1 until attach
 * has run.
 */
#include "bench/scene/thumbnail_watch.h"

#include <algorithm>

#include "memory/base_token.h"
#include "src/imagecollection_renderer.h"
#include "src/scene_renderer.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"

namespace scenebench {

ThumbnailWatch::ThumbnailWatch(const QElapsedTimer &clock)
    : clock_(clock)
    , arrivals_(std::make_shared<Arrivals>())
{
}

ThumbnailWatch::~ThumbnailWatch()
{
    // Disconnecting here means no hook fires for this watch after destruction; the shared Arrivals
    // covers a signal already running.
    for (const QMetaObject::Connection &hook : hooks_)
        QObject::disconnect(hook);
}

void ThumbnailWatch::attach(scene_renderer &scene)
{
    arrivals_->clock = clock_; // a copy keeps the same start
    // Only indices 0 and 1 exist, matching ms[2]. A missing collection leaves its table empty, so
    // arrival returns -1 for it.
    for (int p = 0; p < 2; ++p) {
        ImageCollectionRenderer *collection = scene.collection(p);
        if (!collection)
            continue;
        {
            std::lock_guard<std::mutex> lock(arrivals_->mutex);
            // Every slot starts at -1 (not arrived) and is sized before any hook exists, so
            // arrived() never indexes past the end.
            arrivals_->ms[p].assign(size_t(collection->photoCount()), -1.0);
        }
        for (int i = 0; i < collection->photoCount(); ++i) {
            BaseToken *token = collection->loResToken(i);
            // Direct: stamped on the cache's thread the moment the texture exists.
            std::shared_ptr<Arrivals> arrivals = arrivals_;
            // The lambda holds its own shared_ptr copy, so Arrivals lives as long as any hook
            // does. A texture of 0 is not counted as an arrival.
            hooks_.push_back(QObject::connect(token, &BaseToken::GPUchanged, token, [arrivals, p, i](uint texture) {
                if (texture != 0)
                    arrivals->arrived(p, i);
            }, Qt::DirectConnection));
            // One that arrived before the hook counts from now.
            if (token->onGPU())
                arrivals_->arrived(p, i);
        }
    }
}

// Keeps only the first stamp; later texture changes on the same token leave it alone. nsecsElapsed
// / 1e6 gives milliseconds since the copied clock's start.
void ThumbnailWatch::Arrivals::arrived(int bar, int photo)
{
    std::lock_guard<std::mutex> lock(mutex);
    double &slot = ms[bar][size_t(photo)];
    if (slot < 0.0)
        slot = double(clock.nsecsElapsed()) / 1e6;
}

double ThumbnailWatch::arrival(int bar, int photo) const
{
    std::lock_guard<std::mutex> lock(arrivals_->mutex);
    // Only photo is bounds-checked; an index past the table reads as not arrived.
    return photo < int(arrivals_->ms[bar].size()) ? arrivals_->ms[bar][size_t(photo)] : -1.0;
}

// Counts thumbnails with any visible fraction, and separately those wholly visible (fraction >=
// 1). A group's arrival time is the latest stamp only if every member is on the GPU and stamped;
// otherwise it is -1. For example, arrivals at 10, 40 and 25 ms give 40, but one missing gives -1.
ThumbnailCensus ThumbnailWatch::census(const scene_renderer &scene) const
{
    ThumbnailCensus census;
    bool visibleComplete = true;
    bool topsComplete = true;
    double visibleLatest = 0.0;
    double topsLatest = 0.0;
    for (int p = 0; p < 2; ++p) {
        const ThumbnailBar *bar = scene.bar(p);
        const ImageCollectionRenderer *collection = scene.collection(p);
        if (!bar || !collection)
            continue;
        const std::vector<float> visibility = bar->visibilities();
        for (int position = 0; position < int(visibility.size()); ++position) {
            const float fraction = visibility[size_t(position)];
            // The negated test also skips NaN fractions, and positions past the photo count are
            // ignored.
            if (!(fraction > 0.0f) || position >= collection->photoCount())
                continue;
            // The scene fills its bars in photo order: positions are photo indices.
            const bool onGpu = collection->loResToken(position)->onGPU();
            const double at = arrival(p, position);
            const Thumbnail *thumbnail = bar->thumbnailAt(position);
            ++census.visible;
            census.visibleOnGpu += onGpu ? 1 : 0;
            // A thumbnail counts as shown only when it has one and it no longer draws the
            // placeholder texture.
            census.visibleShown += thumbnail && thumbnail->texture() != Thumbnail::placeholderTexture() ? 1 : 0;
            visibleComplete = visibleComplete && onGpu && at >= 0.0;
            visibleLatest = std::max(visibleLatest, at);
            if (fraction >= 1.0f) {
                ++census.tops;
                census.topsOnGpu += onGpu ? 1 : 0;
                topsComplete = topsComplete && onGpu && at >= 0.0;
                topsLatest = std::max(topsLatest, at);
            }
        }
    }
    // With no visible thumbnails the time is -1 rather than the starting 0.
    census.visibleArrivalMs = visibleComplete && census.visible > 0 ? visibleLatest : -1.0;
    census.topsArrivalMs = topsComplete && census.tops > 0 ? topsLatest : -1.0;
    return census;
}

} // namespace scenebench
