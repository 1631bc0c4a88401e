// Scene benchmark. Generates a dataset of 1 000 photos (800 in the bottom
// bar, 200 in the top one) over a ~200 000-triangle PLY terrain, opens it in
// a 1024 x 768 view and prints:
//  - time from open to loaded() (goal: within 1 s);
//  - time from open to every visible thumbnail's low-resolution image on the
//    GPU (every pile top, and every thumbnail with a visible fraction > 0);
//  - median and 95th-percentile frame time over a scripted tour of 20 flights,
//    next to the scene's mesh drawn alone through the same cameras, one such
//    frame after every tour frame (goal: median within 1.5 times the mesh alone);
//  - where a scene frame's time goes, step by step, over 5 more flights.
// With no --photos it runs itself for 1 000 and for 10 000 photos and prints
// how the larger set's figures compare (goals: loaded() within 2 s, tour
// median within 1.2 times the 1 000-photo one), with picking at the pointer
// and the neighbour graph timed for each set.
// Run under a display, software GL:
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x1024x24" ./scene_bench [--photos N]
//   [--gpu-mb N] (a budget that holds every thumbnail shows the bars fully loaded)
//   [--screenshot FILE.png]
#include <GL/glew.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/viewer_settings.h"
#include "bench/scene/bench_view.h"
#include "bench/scene/frame_stats.h"
#include "bench/scene/scene_dataset.h"
#include "bench/scene/thumbnail_watch.h"
#include "mesh/poly_model3d.h"
#include "src/imagecollection_renderer.h"
#include "src/neighbour_graph.h"
#include "src/scene_renderer.h"
#include "src/thumbnail.h"
#include "src/thumbnail_bar.h"
#include "src/touch_camera_controller.h"

namespace {

using namespace scenebench;

const int kViewWidth = 1024;
const int kViewHeight = 768;
const int kFlights = 20;
const int kBreakdownFlights = 5;
const int kIdleFrames = 20;
const double kLoadedGoalMs = 1000.0;
const double kFrameRatioGoal = 1.5;
// The scene's field of view (degrees); the baseline projects the same way.
const float kFieldOfView = 48.0f;
// Give up on a stage after this long rather than hang.
const qint64 kStageLimitMs = 120000;
// ... or once no visible thumbnail has reached the GPU for this long.
const qint64 kSettledMs = 5000;

struct Timeline
{
    double loadedMs = -1.0;
    double loadedThreadCpuMs = -1.0; // the GUI thread's own CPU time up to loaded()
    double pileTopsOnGpuMs = -1.0;
    double visibleOnGpuMs = -1.0;
    double visibleShownMs = -1.0;
    int pileTops = 0;
    int visibleThumbnails = 0;
    std::vector<double> loadingFrameMs;
    ThumbnailCensus census; // at the stage's end

    bool complete() const { return pileTopsOnGpuMs >= 0.0 && visibleOnGpuMs >= 0.0 && visibleShownMs >= 0.0; }
};

struct TourFrame
{
    double ms = 0.0;
    double aloneMs = 0.0; // the mesh alone through the same camera
};

// CPU time of the calling thread: what the load itself costs, whatever else
// the shared machine runs.
double threadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The one-minute load average, to judge how far other work skews the clocks.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 0);
}

// "--gpu-mb N": the photo cache's GPU budget, the viewer's default without it.
int gpuBudgetMB(const QStringList &arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--gpu-mb"));
    return at >= 0 && at + 1 < arguments.size() ? std::max(1, arguments[at + 1].toInt())
                                                : ViewerSettings::defaultGpuCacheMB;
}

void setUpSettings(int gpuMB)
{
    ViewerSettings &settings = ViewerSettings::global();
    settings.reset();
    settings.ramCacheMB = ViewerSettings::defaultRamCacheMB;
    settings.gpuCacheMB = gpuMB;
    settings.barHeight[0] = ViewerSettings::defaultBarHeight;
    settings.barHeight[1] = ViewerSettings::defaultBarHeight;
}

// GPU arrivals are the cache thread's own stamps; the bar showing them can
// only be seen after a frame, so that one is stamped after the frame.
void noteThumbnails(const ThumbnailCensus &census, double now, Timeline &timeline)
{
    if (timeline.pileTopsOnGpuMs < 0.0 && census.topsArrivalMs >= 0.0) {
        timeline.pileTopsOnGpuMs = census.topsArrivalMs;
        timeline.pileTops = census.tops;
    }
    if (timeline.visibleOnGpuMs < 0.0 && census.visibleArrivalMs >= 0.0) {
        timeline.visibleOnGpuMs = census.visibleArrivalMs;
        timeline.visibleThumbnails = census.visible;
    }
    if (timeline.visibleShownMs < 0.0 && census.visible > 0 && census.visibleShown == census.visible)
        timeline.visibleShownMs = now;
}

// open -> loaded() -> every visible thumbnail on the GPU, painting frames the
// way the event loop does once the scene renders.
bool openAndLoadThumbnails(BenchView &view, scene_renderer &scene, const QString &index, Timeline &timeline)
{
    QElapsedTimer clock;
    ThumbnailWatch watch(clock);
    bool failed = false;
    double cpuAtOpen = 0.0;
    QObject::connect(&scene, &scene_renderer::loaded, &view, [&] {
        timeline.loadedMs = double(clock.nsecsElapsed()) / 1e6;
        timeline.loadedThreadCpuMs = threadCpuMs() - cpuAtOpen;
        watch.attach(scene);
    });
    QObject::connect(&scene, &scene_renderer::error, &view, [&](const QString &title, const QString &body) {
        std::fprintf(stderr, "scene_bench: %s: %s\n", qPrintable(title), qPrintable(body));
        failed = true;
    });
    cpuAtOpen = threadCpuMs();
    clock.start();
    view.open(index);
    while (timeline.loadedMs < 0.0 && !failed && clock.elapsed() < kStageLimitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (timeline.loadedMs < 0.0)
        return false;

    // The GPU cache's budget may hold fewer thumbnails than are visible: once
    // no more arrive for a while, the stage ends with what is there.
    int onGpu = -1;
    qint64 lastArrival = clock.elapsed();
    while (!timeline.complete() && clock.elapsed() < kStageLimitMs
           && clock.elapsed() - lastArrival < kSettledMs) {
        timeline.loadingFrameMs.push_back(view.timedFrame());
        QCoreApplication::processEvents();
        timeline.census = watch.census(scene);
        noteThumbnails(timeline.census, double(clock.nsecsElapsed()) / 1e6, timeline);
        if (timeline.census.visibleOnGpu != onGpu) {
            onGpu = timeline.census.visibleOnGpu;
            lastArrival = clock.elapsed();
        }
    }
    // Thumbnails still missing at the stage's end are shown as -1: the
    // rest is still worth measuring.
    return true;
}

bool barsGliding(const scene_renderer &scene)
{
    for (int p = 0; p < 2; ++p) {
        if (scene.bar(p) && scene.bar(p)->isAnimating())
            return true;
    }
    return false;
}

// Paints until the opening flight has ended and the bars stand still. A
// request for more frames is not waited for to stop (see idleRepaints).
void settle(BenchView &view, scene_renderer &scene)
{
    QElapsedTimer clock;
    clock.start();
    do {
        view.timedFrame();
        QCoreApplication::processEvents();
    } while ((scene.is_animating() || barsGliding(scene)) && clock.elapsed() < kStageLimitMs);
}

// With nothing moving and every visible thumbnail loaded: how many of
// kIdleFrames frames still asked for another one.
int idleRepaints(BenchView &view)
{
    int asked = 0;
    for (int i = 0; i < kIdleFrames; ++i) {
        view.timedFrame();
        QCoreApplication::processEvents();
        asked += view.repaintRequested() ? 1 : 0;
    }
    return asked;
}

// Photo k of the tour: jumps of every length across the survey grid.
int tourDestination(int k, int photoCount)
{
    return (k * 317 + 101) % photoCount;
}

// Flies to photo `destination`, painting frames until the flight has ended.
template <typename AfterFrame>
void fly(BenchView &view, scene_renderer &scene, int destination, AfterFrame afterFrame)
{
    scene.go_to_id(destination);
    QElapsedTimer clock;
    clock.start();
    do {
        afterFrame(view.timedFrame());
        QCoreApplication::processEvents();
    } while (scene.is_animating() && clock.elapsed() < kStageLimitMs);
}

// Each frame of the tour is followed by the scene's own mesh object drawn
// alone through the same camera, so both see the same load on a shared machine.
std::vector<TourFrame> flyTour(BenchView &view, scene_renderer &scene)
{
    std::vector<TourFrame> frames;
    const int photoCount = scene.active()->photoCount();
    for (int k = 0; k < kFlights; ++k) {
        fly(view, scene, tourDestination(k, photoCount), [&](double ms) {
            TourFrame frame{ms, 0.0};
            view.showMeshAlone(scene.model(), scene.camera_controller()->camera(), kFieldOfView, scene.far_plane());
            frame.aloneMs = view.timedFrame();
            view.showScene();
            frames.push_back(frame);
        });
    }
    return frames;
}

struct Breakdown
{
    std::vector<double> frameMs;
    std::vector<double> stepMs[BenchView::StepCount];
    std::vector<double> quadsDrawn;
    std::vector<double> drawCalls;
    int arrayLayers = 0;
    int thumbnailsDrawn = 0;
    int pileTops = 0;
    double barOverdraw = 0.0;
};

// Thumbnails with an area on screen, and the sum of their rectangles' areas
// over the bars' areas (an upper bound: the image may be fitted narrower).
void measureBarOverdraw(const scene_renderer &scene, Breakdown &breakdown)
{
    double covered = 0.0;
    double bars = 0.0;
    for (int p = 0; p < 2; ++p) {
        const ThumbnailBar *bar = scene.bar(p);
        if (!bar)
            continue;
        const std::vector<float> visibility = bar->visibilities();
        for (int position = 0; position < bar->thumbnailCount(); ++position) {
            const Thumbnail::Geometry &g = bar->thumbnailAt(position)->current();
            if (g.w <= 0.0f || g.h <= 0.0f)
                continue;
            ++breakdown.thumbnailsDrawn;
            breakdown.pileTops += visibility[size_t(position)] >= 1.0f ? 1 : 0;
            // Normalised sizes span 2 across the bar.
            covered += double(g.w) * double(g.h) / 4.0;
        }
        bars += 1.0;
    }
    breakdown.barOverdraw = bars > 0.0 ? covered / bars : 0.0;
}

// More flights of the same tour with every frame split into its steps.
Breakdown breakDownFrames(BenchView &view, scene_renderer &scene)
{
    Breakdown breakdown;
    const int photoCount = scene.active()->photoCount();
    view.timeSteps(true);
    for (int k = 0; k < kBreakdownFlights; ++k) {
        fly(view, scene, tourDestination(k + kFlights, photoCount), [&](double ms) {
            breakdown.frameMs.push_back(ms);
            for (int s = 0; s < BenchView::StepCount; ++s)
                breakdown.stepMs[s].push_back(view.lastSteps()[size_t(s)]);
            breakdown.quadsDrawn.push_back(view.lastBarCounts().quads);
            breakdown.drawCalls.push_back(view.lastBarCounts().drawCalls);
            breakdown.arrayLayers = std::max(breakdown.arrayLayers, view.lastBarCounts().arrayLayers);
        });
    }
    view.showScene();
    measureBarOverdraw(scene, breakdown);
    return breakdown;
}

double meshReadMs(const QString &path, size_t *faces)
{
    PolyModel3D model;
    QElapsedTimer timer;
    timer.start();
    model.load(path);
    *faces = model.mesh().faces.size();
    return double(timer.nsecsElapsed()) / 1e6;
}

// "--screenshot FILE": the view as the tour left it, to see what was measured.
void saveScreenshot(BenchView &view, const QStringList &arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--screenshot"));
    if (at < 0 || at + 1 >= arguments.size())
        return;
    view.timedFrame();
    if (!view.grabFrameBuffer().save(arguments[at + 1]))
        std::fprintf(stderr, "scene_bench: cannot write %s\n", qPrintable(arguments[at + 1]));
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

void printTimeline(const Timeline &timeline)
{
    const FrameStats loading = summarize(timeline.loadingFrameMs);
    std::printf("\n%-46s %12s   %-16s %s\n", "measure", "figure", "goal", "");
    std::printf("%-46s %9.0f ms   %-16s %s\n", "open -> loaded()", timeline.loadedMs, "within 1000 ms",
                verdict(timeline.loadedMs >= 0.0 && timeline.loadedMs <= kLoadedGoalMs));
    std::printf("%-46s %9.0f ms\n", "  GUI thread's CPU time meanwhile", timeline.loadedThreadCpuMs);
    std::printf("%-46s %9.0f ms   (%d pile tops)\n", "open -> every pile top on the GPU", timeline.pileTopsOnGpuMs,
                timeline.pileTops);
    std::printf("%-46s %9.0f ms   (%d thumbnails with visibility > 0)\n",
                "open -> every visible thumbnail on the GPU", timeline.visibleOnGpuMs, timeline.visibleThumbnails);
    if (timeline.visibleOnGpuMs < 0.0)
        std::printf("  never: %d of %d visible thumbnails on the GPU when none came any more "
                    "(the GPU cache's %d MB hold that many)\n",
                    timeline.census.visibleOnGpu, timeline.census.visible, ViewerSettings::global().gpuCacheMB);
    std::printf("%-46s %9.0f ms   (seen after a frame)\n", "open -> every visible thumbnail in its bar",
                timeline.visibleShownMs);
    std::printf("%-46s %9.1f ms   (%d frames, 95th %.1f, worst %.1f)\n", "  frames meanwhile: median",
                loading.median, loading.frames, loading.p95, loading.worst);
}

void printFrames(const FrameStats &tour, const FrameStats &alone)
{
    const double ratio = alone.median > 0.0 ? tour.median / alone.median : 0.0;
    std::printf("%-46s %9.1f ms   (%d frames, mean %.1f, worst %.1f)\n", "tour of 20 flights: median frame",
                tour.median, tour.frames, tour.mean, tour.worst);
    std::printf("%-46s %9.1f ms\n", "tour of 20 flights: 95th percentile", tour.p95);
    std::printf("%-46s %9.1f ms   (95th %.1f)\n", "same mesh alone, same cameras: median", alone.median, alone.p95);
    std::printf("%-46s %11.2fx   %-16s %s\n", "tour median / mesh-alone median", ratio, "within 1.50x",
                verdict(ratio > 0.0 && ratio <= kFrameRatioGoal));
}

void printBreakdown(const Breakdown &breakdown)
{
    static const char *const names[BenchView::StepCount] = {
        "camera, bar gliding, priorities", "model and photos", "thumbnail bars", "minimap", "direction pad",
        "info text, redraw poll", "(what-if: bars with pile tops only)"};
    const FrameStats whole = summarize(breakdown.frameMs);
    std::printf("\nwhere a scene frame goes (%d frames of %d more flights, medians):\n", whole.frames,
                kBreakdownFlights);
    double steps = 0.0;
    for (int s = 0; s < BenchView::StepCount; ++s) {
        const double median = summarize(breakdown.stepMs[s]).median;
        if (s != BenchView::BarTopsOnly)
            steps += median;
        std::printf("  %-44s %9.1f ms\n", names[s], median);
    }
    const double whatIf = summarize(breakdown.stepMs[BenchView::BarTopsOnly]).median;
    std::printf("  %-44s %9.1f ms\n", "whole frame (steps each finished, + swap)", whole.median - whatIf);
    std::printf("  %-44s %9.1f ms\n", "  of which outside the steps (swap)", whole.median - whatIf - steps);
    std::printf("  thumbnails drawn per frame: %d, covering %.1f times the bars' area (%d pile tops)\n",
                breakdown.thumbnailsDrawn, breakdown.barOverdraw, breakdown.pileTops);
    const FrameStats quads = summarize(breakdown.quadsDrawn);
    const FrameStats calls = summarize(breakdown.drawCalls);
    std::printf("  of them sent to the GL per frame: median %.0f quads (most %.0f) in %.0f draw calls (most %.0f)\n",
                quads.median, quads.worst, calls.median, calls.worst);
    std::printf("  texture arrays of the bars: %d layers at most, %.1f MB at the end (cap %.0f MB)\n",
                breakdown.arrayLayers, double(ThumbnailLayers::totalBytes()) / (1 << 20),
                double(ThumbnailLayers::capForGpuBudget(ViewerSettings::global().gpuCacheMB)) / (1 << 20));
}

// Picking at pointer moves across the view, and the neighbour graph of the
// active collection built again: the costs that grow with the photo count.
void printPhotoScaling(BenchView &view, scene_renderer &scene)
{
    std::vector<double> pickMs;
    int hits = 0;
    for (int k = 0; k < 60; ++k) {
        const int x = 20 + (k * 97) % (view.width() - 40);
        const int y = 20 + (k * 61) % (view.height() - 40);
        QElapsedTimer timer;
        timer.start();
        hits += scene.pick(x, y) >= 0 ? 1 : 0;
        glFinish();
        pickMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const ImageCollectionRenderer *c = scene.active();
    QVector<qvx::Shotf> cameras;
    QVector<int> sems;
    for (int i = 0; i < c->photoCount(); ++i) {
        cameras.append(c->camera(i));
        sems.append(c->sem(i));
    }
    QElapsedTimer timer;
    timer.start();
    const size_t nodes = build_neighbour_graph(cameras, sems).size();
    const double graphMs = double(timer.nsecsElapsed()) / 1e6;
    const FrameStats picks = summarize(pickMs);
    std::printf("picking at the pointer: median %.2f ms (95th %.2f, %d of 60 over a frame)\n", picks.median,
                picks.p95, hits);
    std::printf("neighbour graph of the active collection: %.0f ms for %zu photos\n", graphMs, nodes);
}

// Everything after the view has appeared; false when the dataset did not load.
bool measure(BenchView &view, scene_renderer &scene, const WrittenDataset &dataset, const QStringList &arguments)
{
    Timeline timeline;
    if (!openAndLoadThumbnails(view, scene, dataset.indexPath, timeline)) {
        printTimeline(timeline);
        std::fprintf(stderr, "scene_bench: the dataset did not load in %lld s\n",
                     kStageLimitMs / 1000);
        return false;
    }
    if (!scene.model() || !scene.flag(scene_renderer::ModelReady)) {
        std::fprintf(stderr, "scene_bench: the scene has no mesh to compare with\n");
        return false;
    }
    settle(view, scene);
    const int idleAsked = idleRepaints(view);
    const std::vector<TourFrame> tour = flyTour(view, scene);
    saveScreenshot(view, arguments);
    std::vector<double> tourMs;
    std::vector<double> aloneMs;
    for (const TourFrame &frame : tour) {
        tourMs.push_back(frame.ms);
        aloneMs.push_back(frame.aloneMs);
    }
    const Breakdown breakdown = breakDownFrames(view, scene);
    size_t meshFaces = 0;
    const double meshMs = meshReadMs(dataset.meshPath, &meshFaces);

    printTimeline(timeline);
    printFrames(summarize(tourMs), summarize(aloneMs));
    printBreakdown(breakdown);
    std::printf("\nreading the mesh file alone (outside the scene): %.0f ms, %zu faces\n", meshMs, meshFaces);
    std::printf("idle view (nothing moving, thumbnails loaded): %d of %d frames asked for another\n", idleAsked,
                kIdleFrames);
    printPhotoScaling(view, scene);
    std::printf("load average at the end: %s (on %d cores)\n", qPrintable(loadAverage()),
                QThread::idealThreadCount());
    std::printf("summary: loaded %.1f ms, tour median %.2f ms\n", timeline.loadedMs, summarize(tourMs).median);
    return true;
}


// About 4 in 5 photos in the bottom bar, the rest in the top one, each a
// grid twice as wide as deep; the counts round to whole rows.
DatasetLayout layoutFor(int photos)
{
    DatasetLayout layout;
    const auto grid = [](int count, int &columns, int &rows) {
        rows = std::max(1, int(std::lround(std::sqrt(count / 2.0))));
        columns = std::max(1, (count + rows - 1) / rows);
    };
    grid(photos * 4 / 5, layout.bottomColumns, layout.bottomRows);
    grid(photos - photos * 4 / 5, layout.topColumns, layout.topRows);
    return layout;
}

int runOne(QApplication &app, int photos)
{
    QTemporaryDir folder;
    const DatasetLayout layout = layoutFor(photos);
    QElapsedTimer generation;
    generation.start();
    const WrittenDataset dataset = folder.isValid() ? writeDataset(folder.path(), layout) : WrittenDataset();
    if (dataset.indexPath.isEmpty()) {
        std::fprintf(stderr, "scene_bench: cannot write the dataset into %s\n", qPrintable(folder.path()));
        return 1;
    }
    std::printf("scene_bench: %d photos (%d bottom, %d top; photos %.1f MB, thumbnails %.1f MB), "
                "PLY terrain of %d triangles (%.1f MB), generated in %.1f s\n",
                layout.bottomCount() + layout.topCount(), layout.bottomCount(), layout.topCount(),
                dataset.photoBytes / 1048576.0, dataset.thumbnailBytes / 1048576.0, layout.triangleCount(),
                dataset.meshBytes / 1048576.0, generation.elapsed() / 1000.0);

    scene_renderer scene;
    int status = 1;
    {
        BenchView view(scene);
        view.resize(kViewWidth, kViewHeight);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            std::fprintf(stderr, "scene_bench: the view never appeared (no display?)\n");
            return 1;
        }
        view.timedFrame();
        std::printf("view: %d x %d, GL renderer: %s, load average at start: %s\n", view.width(), view.height(),
                    reinterpret_cast<const char *>(glGetString(GL_RENDERER)), qPrintable(loadAverage()));

        status = measure(view, scene, dataset, app.arguments()) ? 0 : 1;
        scene.release();
    }
    std::fflush(stdout);
    return status;
}

// Runs this program for one photo count, passing its output on; the figures
// of its summary line go to `loadedMs` and `tourMs`.
bool runChild(int photos, double &loadedMs, double &tourMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--photos"), QString::number(photos), QStringLiteral("--gpu-mb"),
                 QString::number(ViewerSettings::global().gpuCacheMB)});
    if (!child.waitForFinished(-1))
        return false;
    const QByteArray output = child.readAllStandardOutput();
    std::fwrite(output.constData(), 1, size_t(output.size()), stdout);
    std::fflush(stdout);
    const int at = output.lastIndexOf("summary: ");
    return child.exitCode() == 0 && at >= 0
           && std::sscanf(output.constData() + at, "summary: loaded %lf ms, tour median %lf ms", &loadedMs, &tourMs)
                  == 2;
}

int compareSizes()
{
    double loaded[2] = {0.0, 0.0}, tour[2] = {0.0, 0.0};
    const int counts[2] = {1000, 10000};
    for (int k = 0; k < 2; ++k) {
        std::printf("\n==== %d photos ====\n", counts[k]);
        std::fflush(stdout);
        if (!runChild(counts[k], loaded[k], tour[k])) {
            std::fprintf(stderr, "scene_bench: the %d-photo run failed\n", counts[k]);
            return 1;
        }
    }
    const double ratio = tour[0] > 0.0 ? tour[1] / tour[0] : 0.0;
    std::printf("\n10 000 photos: open -> loaded() %.0f ms (goal: within 2000 ms) %s\n", loaded[1],
                verdict(loaded[1] <= 2000.0));
    std::printf("10 000 photos: tour median %.1f ms = %.2fx the 1 000-photo %.1f ms (goal: within 1.20x) %s\n",
                tour[1], ratio, tour[0], verdict(ratio > 0.0 && ratio <= 1.2));
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    setUpSettings(gpuBudgetMB(app.arguments()));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int at = app.arguments().indexOf(QStringLiteral("--photos"));
    if (at < 0 || at + 1 >= app.arguments().size())
        return compareSizes();
    return runOne(app, std::max(2, app.arguments()[at + 1].toInt()));
}
