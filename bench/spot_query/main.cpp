// Photos-of-a-spot benchmark. A 200 x 200 terrain of sine hills
// (80 000 triangles) and a square grid of photos 8 units above it, looking
// down with a 40-degree field; for 100 and for 10 000 photos it prints the
// time of the first query at each of 20 spots (depth maps of the photos that
// may see it rendered then) and of the same queries again (maps cached).
//   LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a ./spot_query_bench
#include <GL/glew.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <cstdio>

#include "mesh/poly_model3d.h"
#include "src/spot_query.h"

namespace {

const int kCells = 200;
const float kSide = 200.0f;

float heightAt(float x, float y) { return 2.0f * std::sin(x * 0.15f) * std::cos(y * 0.11f); }

QString writeTerrain(const QString &folder)
{
    const QString path = folder + QStringLiteral("/terrain.ply");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    QTextStream out(&file);
    const int n = kCells + 1;
    out << "ply\nformat ascii 1.0\nelement vertex " << n * n << "\nproperty float x\nproperty float y\nproperty float z\n"
        << "element face " << 2 * kCells * kCells << "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = kSide * float(i) / kCells - kSide / 2;
            const float y = kSide * float(j) / kCells - kSide / 2;
            out << x << ' ' << y << ' ' << heightAt(x, y) << '\n';
        }
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const int a = j * n + i;
            out << "3 " << a << ' ' << a + 1 << ' ' << a + n + 1 << "\n3 " << a << ' ' << a + n + 1 << ' ' << a + n << '\n';
        }
    return path;
}

qvx::Shotf downCamera(float x, float y)
{
    qvx::Shotf camera;
    camera.FocalMm = 20.0f;
    camera.ViewportPx = qvx::Point2<std::int32_t>(640, 480);
    camera.PixelSizeMm = qvx::Point2f(0.0226f, 0.0226f); // about 40 degrees across
    camera.CenterPx = qvx::Point2f(320.0f, 240.0f);
    camera.translation = qvx::Point3f(x, y, 8.0f);
    return camera; // identity rotation: looking down
}

void run(spot_photos &spots, Model3D &model, int side)
{
    std::vector<qvx::Shotf> cameras[2];
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            cameras[0].push_back(downCamera(kSide * (i + 0.5f) / side - kSide / 2, kSide * (j + 0.5f) / side - kSide / 2));
    spots.setScene(&model, cameras);
    const int queries = 20;
    double first = 0.0, again = 0.0;
    size_t hits = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (int q = 0; q < queries; ++q) {
            const float x = -60.0f + 6.0f * q;
            const float y = 40.0f - 4.0f * q;
            QElapsedTimer timer;
            timer.start();
            hits += spots.query(qvx::Point3f(x, y, heightAt(x, y)), qvx::Point3f(0, 0, 1)).size();
            glFinish();
            (pass == 0 ? first : again) += double(timer.nsecsElapsed()) / 1e6;
        }
    std::printf("%6d photos: first query %.2f ms, repeated %.3f ms (mean of %d; %.1f photos see a spot; %d maps kept)\n",
                side * side, first / queries, again / queries, queries, double(hits) / (2 * queries), spots.cachedMaps());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QGLWidget view;
    view.resize(320, 240);
    view.show();
    view.makeCurrent();
    glewInit();
    PolyModel3D model;
    if (!model.load(writeTerrain(dir.path()))) {
        std::fprintf(stderr, "terrain not loaded\n");
        return 1;
    }
    model.initGL(&view);
    view.makeCurrent();
    spot_photos spots;
    run(spots, model, 10);
    run(spots, model, 100);
    return 0;
}
