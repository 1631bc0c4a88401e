/*
 * Builds the status panel's lines from the scene, the cairn controller, the photo cache and the
 * HTTP counters. frameDrawn regathers on frames the view draws anyway, at most once per
 * kRefreshMs. The timer runs only while the panel shows and calls refresh, which asks for a frame
 * only when a line changed. Frame times go into a deque pruned to the last second, and _ownFrame
 * keeps the frame that refresh asked for out of it.
 */
#include "src/status_panel.h"

#include <utility>

#include "base/http_transfer.h"
#include "cairn/cairn_controller.h"
#include "cairn/cairn_model3d.h"
#include "memory/image_gpu.h"
#include "memory/image_ram.h"
#include "memory/pccontroller.h"
#include "mesh/poly_model3d.h"
#include "src/scene_renderer.h"

namespace {

// Gathering more often than this makes the figures unreadable anyway.
constexpr qint64 kRefreshMs = 300;
// The timer's look while the view rests: streaming goes on without frames.
constexpr int kIdleLookMs = 700;
constexpr qint64 kRateWindowMs = 1000;

QString megabytes(quint64 bytes)
{
    // Binary megabytes with one decimal: 1572864 bytes gives 1.5.
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

QString useOfBudget(quint64 used, quint64 capacity)
{
    return QStringLiteral("%1 / %2 MB").arg(megabytes(used), megabytes(capacity));
}

} // namespace

status_panel::status_panel(const scene_renderer &scene, std::function<void()> requestFrame, QObject *parent)
    : QObject(parent)
    , _scene(scene)
    , _requestFrame(std::move(requestFrame))
{
    _clock.start();
    // The timer only starts once toggle shows the panel.
    _timer.setInterval(kIdleLookMs);
    connect(&_timer, &QTimer::timeout, this, [this] { refresh(); });
}

void status_panel::toggle()
{
    _visible = !_visible;
    if (!_visible) {
        _timer.stop();
        return;
    }
    // Gathers at once, so the first frame after showing already has lines.
    _lines = gather();
    _timer.start();
}

void status_panel::frameDrawn()
{
    const qint64 now = _clock.elapsed();
    // std::exchange reads and clears the flag in one step: the frame refresh asked for is not
    // counted, and the next one is.
    if (!std::exchange(_ownFrame, false))
        _frameTimes.push_back(now);
    // Between gatherings the lines stay as they were, however many frames are drawn.
    if (_visible && now - _gatheredAt >= kRefreshMs)
        _lines = gather();
}

bool status_panel::refresh()
{
    if (!_visible)
        return false;
    const QStringList lines = gather();
    // Equal lines ask for no frame, so the timer does not keep a resting view redrawing.
    if (lines == _lines)
        return false;
    _lines = lines;
    _ownFrame = true;
    _requestFrame();
    return true;
}

int status_panel::framesPerSecond()
{
    const qint64 now = _clock.elapsed();
    // Drops the times older than the window, and the count left is the rate: 45 frames in the last
    // 1000 ms read as 45.
    while (!_frameTimes.empty() && now - _frameTimes.front() > kRateWindowMs)
        _frameTimes.pop_front();
    return int(_frameTimes.size());
}

QStringList status_panel::gather()
{
    _gatheredAt = _clock.elapsed();
    // Called here so the pruning runs even when no frames arrive, letting the rate fall to 0.
    const int fps = framesPerSecond();
    return {fps > 0 ? tr("Frames per second: %1").arg(fps) : tr("Frames per second: 0 (the view is at rest)"),
            modelLine(), patchLine(), photoLine(), networkLine()};
}

QString status_panel::modelLine() const
{
    // Until the scene flags the model ready, it is treated as absent.
    Model3D *model = _scene.flag(scene_renderer::ModelReady) ? _scene.model() : nullptr;
    // Only a streamed model reports the target error and the drawn triangles, both read from the
    // controller singleton.
    if (dynamic_cast<CairnModel3D *>(model)) {
        const CairnController &controller = CairnController::instance();
        return tr("Model: target error %1 px, %2 triangles drawn")
            .arg(double(controller.current_error), 0, 'f', 2)
            .arg(qint64(controller.faces_drawn));
    }
    if (const auto *mesh = dynamic_cast<PolyModel3D *>(model))
        return tr("Model: whole mesh, %1 triangles drawn").arg(qint64(mesh->mesh().faces.size()));
    return tr("Model: none");
}

QString status_panel::patchLine() const
{
    if (!dynamic_cast<CairnModel3D *>(_scene.flag(scene_renderer::ModelReady) ? _scene.model() : nullptr))
        return tr("Patches: none (the model is not streamed)");
    const CairnController &controller = CairnController::instance();
    return tr("Patches: RAM %1, GPU %2")
        .arg(useOfBudget(controller.ram->used, controller.ram->capacity),
             useOfBudget(controller.gpu->used, controller.gpu->capacity));
}

QString status_panel::photoLine() const
{
    const PCController *cache = _scene.photo_cache();
    // A cache without both its RAM and GPU levels is shown as none.
    if (!cache || !cache->ramLevel() || !cache->gpuLevel())
        return tr("Photos: none");
    return tr("Photos: %1 in all, RAM %2, GPU %3")
        .arg(cache->photoCount())
        .arg(useOfBudget(cache->ramLevel()->used, cache->ramLevel()->capacity),
             useOfBudget(cache->gpuLevel()->used, cache->gpuLevel()->capacity));
}

QString status_panel::budgetNotice(const scene_renderer &scene)
{
    const PCController *cache = scene.photo_cache();
    if (!cache)
        return QString();
    const PCController::ThumbnailFit fit = cache->thumbnailFit();
    // Empty unless the thumbnails in view exceed what the GPU budget holds.
    if (!fit.budgetShort())
        return QString();
    return tr("GPU budget full: %1 of %2 thumbnails loaded. Raise it under Options (O).")
        .arg(fit.inViewOnGpu)
        .arg(fit.inView);
}

QString status_panel::networkLine()
{
    const int requests = HttpTransfer::transfersInFlight();
    // %n picks the singular or plural form from the request count.
    return tr("Streamed: %1 MB, %n request(s) in flight", "", requests)
        .arg(megabytes(HttpTransfer::bytesReceivedTotal()));
}
