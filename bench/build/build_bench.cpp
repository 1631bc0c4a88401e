// Model building speed: a bumpy sphere of 2 000 000 triangles is written as
// a binary PLY, then built into a .crn model the way cairn-build does it
// (read through the mesh readers, prepare, build, write). Prints input
// triangles per second and the process's peak resident memory.
//
//   build_bench [subdivision] [--compress] [--keep FILE]
//   (subdivision 500: 8 x 500^2 triangles; --keep copies the model to FILE)
#include "tools/cairn_builder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <array>
#include <map>
#include <vector>

namespace {

// Streams an octahedron subdivided n x n per face, pushed out to a bumpy
// sphere, to a binary PLY; returns the triangle count (0 on failure).
uint64_t writeSphere(const QString &path, int n)
{
    std::map<std::array<int, 3>, uint32_t> index;
    std::vector<float> positions;
    std::vector<uint32_t> triangles;
    const auto vertex = [&](int x, int y, int z) {
        auto [it, added] = index.emplace(std::array<int, 3>{x, y, z}, uint32_t(index.size()));
        if (added) {
            const double l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
            const double ux = x / l, uy = y / l, uz = z / l;
            const double r = 1.0 + 0.05 * std::sin(9 * ux) * std::cos(7 * uy) + 0.02 * std::sin(23 * uz);
            positions.insert(positions.end(), {float(ux * r), float(uy * r), float(uz * r)});
        }
        return it->second;
    };
    const int c[8][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                            {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                            {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (const auto &f : c) {
        const auto at = [&](int i, int j) {
            const int k = n - i - j;
            return vertex(f[0][0] * k + f[1][0] * i + f[2][0] * j, f[0][1] * k + f[1][1] * i + f[2][1] * j,
                          f[0][2] * k + f[1][2] * i + f[2][2] * j);
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n - i; ++j) {
                triangles.insert(triangles.end(), {at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + j < n - 1)
                    triangles.insert(triangles.end(), {at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    }
    index.clear();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    QByteArray header = "ply\nformat binary_little_endian 1.0\nelement vertex "
                        + QByteArray::number(qulonglong(positions.size() / 3))
                        + "\nproperty float x\nproperty float y\nproperty float z\nelement face "
                        + QByteArray::number(qulonglong(triangles.size() / 3))
                        + "\nproperty list uchar int vertex_indices\nend_header\n";
    file.write(header);
    file.write(reinterpret_cast<const char *>(positions.data()), qint64(positions.size() * 4));
    std::vector<char> faces(triangles.size() / 3 * 13);
    for (size_t t = 0; t < triangles.size() / 3; ++t) {
        faces[13 * t] = 3;
        std::memcpy(&faces[13 * t + 1], &triangles[3 * t], 12);
    }
    file.write(faces.data(), qint64(faces.size()));
    return triangles.size() / 3;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int n = 500;
    cn::BuildOptions options;
    options.quiet = true;
    QString keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compress") == 0)
            options.compress = true;
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else
            n = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    const QString input = dir.filePath("sphere.ply"), output = dir.filePath("sphere.crn");
    const uint64_t triangles = writeSphere(input, n);
    if (triangles == 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
        return 1;
    }
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    cn::CairnBuilder builder(options);
    if (!builder.build(input, output)) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(builder.errorString()));
        return 1;
    }
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    const cn::BuildSummary &s = builder.summary();
    const double seconds = s.readSeconds + s.buildSeconds;
    std::printf("%s\n", qPrintable(cn::summaryText(s)));
    std::printf("input triangles: %llu%s\n", (unsigned long long)triangles, options.compress ? " (compressed)" : "");
    std::printf("triangles per second (read + build): %.0f\n", double(triangles) / seconds);
    std::printf("triangles per second (build only): %.0f\n", double(triangles) / s.buildSeconds);
    std::printf("processor seconds: %.2f\n", double(after.ru_utime.tv_sec - before.ru_utime.tv_sec)
                                                 + 1e-6 * double(after.ru_utime.tv_usec - before.ru_utime.tv_usec));
    std::printf("peak resident memory: %.1f MB (before the build: %.1f MB)\n", double(after.ru_maxrss) / 1024.0,
                double(before.ru_maxrss) / 1024.0);
    if (!keep.isEmpty()) {
        QFile::remove(keep);
        if (!QFile::copy(output, keep)) {
            std::fprintf(stderr, "cannot copy the model to %s\n", qPrintable(keep));
            return 1;
        }
    }
    return 0;
}
