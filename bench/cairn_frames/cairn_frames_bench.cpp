// Drawing speed of a streamed model: a 2 000 000-triangle terrain is built
// into a .crn model, then drawn at 1024 x 768 along a fixed 300-frame path,
// once from the local file and once from nginx on loopback. Prints the time
// from load to the first drawn patch, the time until the first view is fully
// refined, median and 95th-percentile frame times, traversal and
// prioritizing time per frame, patches and bytes read, peak memory, and per
// frame the triangles, draw calls, uploads and the processor time of all
// threads (the figure that a loaded machine disturbs least).
//
//   xvfb-run -s "-screen 0 1280x1024x24" cairn_frames_bench [cells per side] [--model FILE]
//       [--flush-faces N] [--compare] [--pictures DIR]
//   (--model keeps the built model in FILE and reuses it on later runs: large
//   models take minutes to build; --flush-faces sets the renderer's faces
//   between flushes, 0 for none; --compare draws each path frame of the local
//   file without flushes and with them, instead of local and nginx; --pictures
//   draws path frames fully refined at the largest error, without and with
//   flushes, saves them in DIR and counts the pixels that differ)
#include <GL/glew.h>

#include "cairn/cairn.h"
#include "cairn/cairn_controller.h"
#include "cairn/cairn_model3d.h"
#include "tests/support/nginx_server.h"
#include "tools/cairn_builder.h"

#include <QApplication>
#include <QFileInfo>
#include <QGLWidget>
#include <QImage>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Processor time of every thread of the process: on a loaded machine it
// says more about a frame's cost than the wall clock does.
double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// A rolling terrain of n x n cells (2 n^2 triangles) over [0, n] x [0, n].
cn::SourceMesh terrain(int n)
{
    cn::SourceMesh mesh;
    const int side = n + 1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float h = 8.0f * std::sin(x * 0.013f) * std::cos(y * 0.017f) + 1.5f * std::sin(x * 0.11f + y * 0.07f);
            mesh.positions.insert(mesh.positions.end(), {float(x), float(y), h});
            mesh.colours.insert(mesh.colours.end(),
                                {uint8_t(100 + h * 8), uint8_t(140 + h * 6), uint8_t(90), uint8_t(255)});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    return mesh;
}

// Frame f of the path: a low flight across the terrain, looking ahead and down.
void setCamera(int frame, int n)
{
    const float t = float(frame) / 299.0f;
    const float x = n * (0.1f + 0.8f * t), y = n * (0.2f + 0.3f * std::sin(t * 3.0f)), z = 40.0f + 20.0f * t;
    glViewport(0, 0, 1024, 768);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.5, 0.5, -0.375, 0.375, 0.5, 4000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-60, 1, 0, 0); // look 30 degrees below the horizon, toward +y
    glTranslatef(-x, -y, -z);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

bool drawFrame(CairnModel3D &model, int frame, int n)
{
    setCamera(frame, n);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    model.render();
    glFinish();
    return CairnController::instance().renderer.faces_drawn > 0;
}

void run(const char *label, const QString &location, QGLWidget &widget, int n)
{
    CairnController &controller = CairnController::instance();
    const quint64 patches0 = controller.ram->patches_read, bytes0 = controller.ram->bytes_read;
    const Clock::time_point start = Clock::now();
    CairnModel3D model;
    if (!model.load(location)) {
        std::printf("%s: cannot open %s\n", label, qPrintable(location));
        return;
    }
    model.initGL(&widget);
    // Hold the first view until it is drawn, then until it is fully refined.
    double firstPatch = -1, refined = -1;
    for (int i = 0; refined < 0 && i < 100000; ++i) {
        QCoreApplication::processEvents();
        const bool drawn = drawFrame(model, 0, n);
        if (drawn && firstPatch < 0)
            firstPatch = secondsSince(start);
        if (drawn && !controller.renderer.blocked)
            refined = secondsSince(start);
    }
    std::vector<double> frames, traversal, errors, faces, draws;
    double uploads = 0;
    const double cpuStart = processSeconds();
    for (int f = 0; f < 300; ++f) {
        QCoreApplication::processEvents();
        const Clock::time_point frameStart = Clock::now();
        drawFrame(model, f, n);
        frames.push_back(secondsSince(frameStart) * 1000);
        traversal.push_back(controller.renderer.traversal_seconds * 1000);
        errors.push_back(controller.renderer.target_error);
        faces.push_back(controller.renderer.faces_drawn);
        draws.push_back(controller.renderer.patches_drawn);
        uploads += controller.renderer.uploads;
    }
    const double cpuPerFrame = (processSeconds() - cpuStart) / 300 * 1000;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: first patch %.3f s, first view refined %.3f s, frame median %.2f ms, p95 %.2f ms, "
                "traversal+prioritizing median %.3f ms, patches read %llu, bytes read %llu, peak RSS %ld MiB\n",
                label, firstPatch, refined, percentile(frames, 0.5), percentile(frames, 0.95),
                percentile(traversal, 0.5), (unsigned long long)(controller.ram->patches_read - patches0),
                (unsigned long long)(controller.ram->bytes_read - bytes0), usage.ru_maxrss / 1024);
    std::printf("%s: target error median %.2f px (max %.2f), triangles drawn median %.0f, draw calls median %.0f, "
                "uploads per frame %.1f, processor time per frame %.1f ms\n",
                label, percentile(errors, 0.5), percentile(errors, 1.0), percentile(faces, 0.5),
                percentile(draws, 0.5), uploads / 300, cpuPerFrame);
    std::fflush(stdout);
}

void drawUntilRefined(CairnModel3D &model, int frame, int n)
{
    for (int i = 0; i < 100000; ++i) {
        QCoreApplication::processEvents();
        if (drawFrame(model, frame, n) && !CairnController::instance().renderer.blocked)
            return;
    }
}

// Frame `frame` of the path at the largest error, drawn until fully refined.
QImage refinedPicture(CairnModel3D &model, int frame, int n)
{
    drawUntilRefined(model, frame, n);
    QImage picture(1024, 768, QImage::Format_RGBA8888);
    glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, picture.bits());
    return picture.mirrored();
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// The pictures the user sees must not depend on how the frame is flushed.
void comparePictures(const QString &location, QGLWidget &widget, int n, const QString &dir)
{
    CairnController &controller = CairnController::instance();
    const uint32_t flushFaces = controller.renderer.flush_faces;
    controller.target_fps = 0; // no adaptation: the same error for both
    controller.renderer.target_error = controller.prioritizer.target_error = controller.max_error;
    CairnModel3D model;
    if (!model.load(location))
        return;
    model.initGL(&widget);
    for (int frame : {0, 150, 299}) {
        controller.renderer.flush_faces = 0;
        const QImage unflushed = refinedPicture(model, frame, n);
        controller.renderer.flush_faces = flushFaces;
        const QImage flushed = refinedPicture(model, frame, n);
        const QString name = QStringLiteral("%1/frame-%2-flush-%3.png").arg(dir).arg(frame);
        unflushed.save(name.arg(0));
        flushed.save(name.arg(flushFaces));
        std::printf("pictures: frame %d, %u triangles, %d pixels differ with flushes every %u faces\n", frame,
                    controller.renderer.faces_drawn, differingPixels(unflushed, flushed), flushFaces);
    }
    std::fflush(stdout);
}

// Each frame of the path drawn without flushes and with them, in turns, so
// that both see the same load of a shared machine.
void compareFlushing(const QString &location, QGLWidget &widget, int n)
{
    CairnController &controller = CairnController::instance();
    const uint32_t settings[2] = {0, controller.renderer.flush_faces};
    CairnModel3D model;
    if (!model.load(location))
        return;
    model.initGL(&widget);
    drawUntilRefined(model, 0, n);
    std::vector<double> wall[2], processor[2];
    for (int f = 0; f < 300; ++f)
        for (int turn = 0; turn < 2; ++turn) {
            const int s = (f + turn) % 2;
            controller.renderer.flush_faces = settings[s];
            QCoreApplication::processEvents();
            const Clock::time_point frameStart = Clock::now();
            const double cpuStart = processSeconds();
            drawFrame(model, f, n);
            processor[s].push_back((processSeconds() - cpuStart) * 1000);
            wall[s].push_back(secondsSince(frameStart) * 1000);
        }
    for (int s = 0; s < 2; ++s)
        std::printf("flush every %u faces (0: none): frame median %.2f ms, p95 %.2f ms, processor time median %.1f ms\n",
                    settings[s], percentile(wall[s], 0.5), percentile(wall[s], 0.95), percentile(processor[s], 0.5));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int n = 1000;
    QString kept, pictures;
    bool compare = false;
    cn::Renderer &renderer = CairnController::instance().renderer;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--model") == 0 && i + 1 < argc)
            kept = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--pictures") == 0 && i + 1 < argc)
            pictures = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--flush-faces") == 0 && i + 1 < argc)
            renderer.flush_faces = uint32_t(std::max(0, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--compare") == 0)
            compare = true;
        else
            n = std::max(10, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    const QString path = kept.isEmpty() ? dir.filePath("terrain.crn") : QFileInfo(kept).absoluteFilePath();
    if (QFileInfo::exists(path)) {
        std::printf("model: %llu triangles, reused %s\n", (unsigned long long)(2ull * n * n), qPrintable(path));
    } else {
        cn::BuildOptions options;
        options.quiet = true;
        cn::CairnBuilder builder(options);
        const Clock::time_point buildStart = Clock::now();
        if (!builder.build(terrain(n), path)) {
            std::printf("build failed: %s\n", qPrintable(builder.errorString()));
            return 1;
        }
        std::printf("model: %llu triangles, built in %.1f s\n", (unsigned long long)(2ull * n * n),
                    secondsSince(buildStart));
    }
    std::fflush(stdout);

    QGLWidget widget;
    widget.resize(1024, 768);
    widget.show();
    QCoreApplication::processEvents();
    widget.makeCurrent();
    if (glewInit() != GLEW_OK)
        return 1;
    glEnable(GL_DEPTH_TEST);

    if (!pictures.isEmpty()) {
        comparePictures(path, widget, n, pictures);
        return 0;
    }
    if (compare) {
        compareFlushing(path, widget, n);
        return 0;
    }
    run("local", path, widget, n);
    testsupport::NginxServer server;
    if (server.start(QFileInfo(path).absolutePath()))
        run("nginx", server.url(QFileInfo(path).fileName()), widget, n);
    else
        std::printf("nginx: %s\n", qPrintable(server.errorString()));
    widget.doneCurrent();
    return 0;
}
