#include "src/view_timeline.h"

#include "memory/base_token.h"
#include "src/imagecollection_renderer.h"
#include "src/scene_renderer.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace {

// The process's start in seconds of the boot-time clock, from /proc
// (1/100 s steps); -1 where it cannot be read.
double processStartSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray text = stat.readAll();
    // Fields after the command name (which may hold spaces) start past the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const int kStartTimeField = 19; // field 22 of the whole line
    bool ok = false;
    const double ticks = fields.size() > kStartTimeField ? fields[kStartTimeField].toDouble(&ok) : 0.0;
    const long perSecond = sysconf(_SC_CLK_TCK);
    return ok && perSecond > 0 ? ticks / double(perSecond) : -1.0;
}

double bootClockSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Watches a window's events for its first exposure.
class ExposeWatch : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            static bool shown = false;
            ViewTimeline::mark("window-shown", shown);
            watched->removeEventFilter(this);
        }
        return false;
    }
};

} // namespace

ViewTimeline::ViewTimeline()
{
    if (enabled())
        secondsSinceStart(); // fixes the fallback origin early
}

bool ViewTimeline::enabled()
{
    static const bool on = [] {
        const char *flag = std::getenv("VEDUTA_TIMELINE");
        return flag && std::strcmp(flag, "1") == 0;
    }();
    return on;
}

void ViewTimeline::watchWindow(QWidget *window)
{
    if (!enabled() || !window)
        return;
    window->winId(); // makes the native window now
    if (QWindow *handle = window->windowHandle())
        handle->installEventFilter(new ExposeWatch(window));
}

double ViewTimeline::secondsSinceStart()
{
    static const double start = processStartSeconds();
    static QElapsedTimer sinceFirstCall;
    if (!sinceFirstCall.isValid())
        sinceFirstCall.start();
    if (start >= 0.0)
        return bootClockSeconds() - start;
    return double(sinceFirstCall.nsecsElapsed()) / 1e9;
}

void ViewTimeline::mark(const char *event, bool &done)
{
    if (done)
        return;
    done = true;
    std::fprintf(stderr, "timeline: %s %.3f\n", event, secondsSinceStart());
    std::fflush(stderr);
}

void ViewTimeline::frameDrawn(const scene_renderer &scene, bool rendering, bool more)
{
    if (!enabled())
        return;
    mark("first-frame", _firstFrame);
    if (!rendering)
        return;
    if (scene.model() && scene.flag(scene_renderer::ModelReady))
        mark("model-shown", _modelShown);
    if (!_thumbnailsShown && visibleThumbnailsShown(scene))
        mark("thumbnails-shown", _thumbnailsShown);
    if (!_photoFull && currentPhotoFull(scene))
        mark("photo-full", _photoFull);
    // Every frame that asks for no other is told, also one that something
    // else asked for later (a photo arriving): the last is when the view
    // settled.
    if (!more) {
        bool told = false;
        mark("at-rest", told);
    }
}

bool ViewTimeline::visibleThumbnailsShown(const scene_renderer &scene)
{
    if (!scene.flag(scene_renderer::ThumbnailsVisible))
        return false;
    int bars = 0;
    for (int p = 0; p < 2; ++p) {
        const ThumbnailBar *bar = scene.bar(p);
        if (!bar || bar->thumbnailCount() == 0)
            continue;
        ++bars;
        const std::vector<float> visible = bar->visibilities();
        for (int i = 0; i < bar->thumbnailCount(); ++i)
            if (visible[size_t(i)] > 0.0f && bar->thumbnailAt(i)->texture() == Thumbnail::placeholderTexture())
                return false;
    }
    return bars > 0;
}

bool ViewTimeline::currentPhotoFull(const scene_renderer &scene)
{
    const ImageCollectionRenderer *photos = scene.active();
    if (!photos || photos->current() < 0)
        return false;
    const BaseToken *token = photos->hiResToken(photos->current());
    return token && token->onGPU();
}
