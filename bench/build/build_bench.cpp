// Model building speed: a bumpy sphere of 2 000 000 triangles is written as
// a binary PLY, then built into a .crn model the way cairn-build does it
// (read, prepare, build, write). Prints input triangles per second and the
// peak resident memory of the build (each build runs in a process of its own,
// as does the generator, so that neither counts in the other's figures).
//
//   build_bench [subdivision] [--compress] [--keep FILE] [--on-disk | --in-memory | --both]
//               [--memory-triangles N] [--input FILE.ply]
//   subdivision 500: 8 x 500^2 triangles; --keep copies the model to FILE;
//   --both builds in memory and on disk and compares the two models byte by byte;
//   --input reads FILE.ply, made first when missing (and kept), with its models beside it.
#include "tools/cairn_builder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Numbers the points of the octahedron surface |x| + |y| + |z| = n: rings of
// equal z from -n up, each ring counter-clockwise from (m, 0, z), m = n - |z|.
class OctahedronPoints
{
public:
    explicit OctahedronPoints(int n) : m_n(n)
    {
        uint64_t start = 0;
        for (int z = -n; z <= n; ++z) {
            m_ringStart.push_back(start);
            start += ringSize(z);
        }
        m_count = start;
    }

    uint64_t count() const { return m_count; }
    uint64_t ringSize(int z) const { return m_n == std::abs(z) ? 1 : 4 * uint64_t(m_n - std::abs(z)); }

    uint64_t index(int x, int y, int z) const
    {
        const int64_t m = m_n - std::abs(z);
        int64_t k = 0;
        if (m == 0)
            k = 0;
        else if (x > 0 && y >= 0)
            k = y;
        else if (x <= 0 && y > 0)
            k = m - x;
        else if (x < 0 && y <= 0)
            k = 2 * m - y;
        else
            k = 3 * m + x;
        return m_ringStart[size_t(z + m_n)] + uint64_t(k);
    }

    // The point of ring z at position k.
    void point(int z, int64_t k, int &x, int &y) const
    {
        const int64_t m = m_n - std::abs(z);
        if (k < m) { x = int(m - k); y = int(k); }
        else if (k < 2 * m) { x = int(m - k); y = int(2 * m - k); }
        else if (k < 3 * m) { x = int(k - 3 * m); y = int(2 * m - k); }
        else { x = int(k - 3 * m); y = int(k - 4 * m); }
    }

private:
    int m_n;
    uint64_t m_count = 0;
    std::vector<uint64_t> m_ringStart;
};

// Streams an octahedron subdivided n x n per face, pushed out to a bumpy
// sphere, to a binary PLY; returns the triangle count (0 on failure).
uint64_t writeSphere(const QString &path, int n)
{
    const OctahedronPoints points(n);
    const uint64_t triangles = 8 * uint64_t(n) * uint64_t(n);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    const QByteArray header = "ply\nformat binary_little_endian 1.0\nelement vertex "
                              + QByteArray::number(qulonglong(points.count()))
                              + "\nproperty float x\nproperty float y\nproperty float z\nelement face "
                              + QByteArray::number(qulonglong(triangles))
                              + "\nproperty list uchar int vertex_indices\nend_header\n";
    file.write(header);
    std::vector<float> ring;
    for (int z = -n; z <= n; ++z) {
        ring.clear();
        for (int64_t k = 0; k < int64_t(points.ringSize(z)); ++k) {
            int x = 0, y = 0;
            points.point(z, k, x, y);
            const double l = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
            const double ux = x / l, uy = y / l, uz = z / l;
            const double r = 1.0 + 0.05 * std::sin(9 * ux) * std::cos(7 * uy) + 0.02 * std::sin(23 * uz);
            ring.insert(ring.end(), {float(ux * r), float(uy * r), float(uz * r)});
        }
        file.write(reinterpret_cast<const char *>(ring.data()), qint64(ring.size() * 4));
    }
    const int c[8][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                            {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                            {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                            {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    std::vector<char> faces;
    const auto addFace = [&faces](uint64_t a, uint64_t b, uint64_t d) {
        const uint32_t t[3] = {uint32_t(a), uint32_t(b), uint32_t(d)};
        faces.push_back(3);
        faces.insert(faces.end(), reinterpret_cast<const char *>(t), reinterpret_cast<const char *>(t) + 12);
    };
    for (const auto &f : c) {
        const auto at = [&](int i, int j) {
            const int k = n - i - j;
            return points.index(f[0][0] * k + f[1][0] * i + f[2][0] * j, f[0][1] * k + f[1][1] * i + f[2][1] * j,
                                f[0][2] * k + f[1][2] * i + f[2][2] * j);
        };
        for (int i = 0; i < n; ++i) {
            faces.clear();
            for (int j = 0; j < n - i; ++j) {
                addFace(at(i, j), at(i + 1, j), at(i, j + 1));
                if (i + j < n - 1)
                    addFace(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
            if (file.write(faces.data(), qint64(faces.size())) != qint64(faces.size()))
                return 0;
        }
    }
    return file.flush() ? triangles : 0;
}

// Runs f in a child process; true when it exits with 0.
template <typename F> bool inChild(F f)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int code = f();
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int build(const QString &input, const QString &output, const cn::BuildOptions &options, const char *label)
{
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
    const double triangles = double(s.statistics.inputTriangles);
    std::printf("== build %s%s\n%s\n", label, options.compress ? " (compressed)" : "", qPrintable(cn::summaryText(s)));
    std::printf("triangles per second (read + build): %.0f\n", triangles / seconds);
    std::printf("triangles per second (build only): %.0f\n", triangles / s.buildSeconds);
    std::printf("processor seconds: %.2f\n", double(after.ru_utime.tv_sec - before.ru_utime.tv_sec)
                                                 + 1e-6 * double(after.ru_utime.tv_usec - before.ru_utime.tv_usec)
                                                 + double(after.ru_stime.tv_sec - before.ru_stime.tv_sec)
                                                 + 1e-6 * double(after.ru_stime.tv_usec - before.ru_stime.tv_usec));
    std::printf("peak resident memory: %.1f MB\n", double(after.ru_maxrss) / 1024.0);
    return 0;
}

bool sameFiles(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 24) != fb.read(1 << 24))
            return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int n = 500;
    cn::BuildOptions options;
    options.quiet = true;
    QString keep, input;
    bool both = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compress") == 0)
            options.compress = true;
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--input") == 0 && i + 1 < argc)
            input = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--memory-triangles") == 0 && i + 1 < argc)
            options.memoryTriangles = size_t(std::atoll(argv[++i]));
        else if (std::strcmp(argv[i], "--on-disk") == 0)
            options.storage = cn::BuildOptions::Storage::Disk;
        else if (std::strcmp(argv[i], "--in-memory") == 0)
            options.storage = cn::BuildOptions::Storage::Memory;
        else if (std::strcmp(argv[i], "--both") == 0)
            both = true;
        else
            n = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    if (input.isEmpty())
        input = dir.filePath("sphere.ply");
    if (!QFileInfo::exists(input)) {
        const double start = double(clock()) / CLOCKS_PER_SEC;
        if (!inChild([&] { return writeSphere(input, n) > 0 ? 0 : 1; })) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(input));
            return 1;
        }
        std::printf("input written: %s (%.0f s of processor time)\n", qPrintable(input),
                    double(clock()) / CLOCKS_PER_SEC - start);
    }
    // The models go beside the input (the disk a large input is on), in a
    // folder of this run's own.
    QTemporaryDir models(QFileInfo(input).absolutePath() + QStringLiteral("/build-bench-XXXXXX"));
    const QString output = models.filePath("model.crn"), other = models.filePath("model-disk.crn");
    const char *label = options.storage == cn::BuildOptions::Storage::Disk ? "on disk"
                        : options.storage == cn::BuildOptions::Storage::Memory ? "in memory" : "";
    if (both)
        options.storage = cn::BuildOptions::Storage::Memory, label = "in memory";
    bool ok = inChild([&] { return build(input, output, options, label); });
    if (ok && both) {
        options.storage = cn::BuildOptions::Storage::Disk;
        ok = inChild([&] { return build(input, other, options, "on disk"); });
        if (ok)
            std::printf("models in memory and on disk byte-identical: %s\n", sameFiles(output, other) ? "yes" : "NO");
    }
    if (ok && !keep.isEmpty()) {
        QFile::remove(keep);
        ok = QFile::copy(output, keep);
        if (!ok)
            std::fprintf(stderr, "cannot copy the model to %s\n", qPrintable(keep));
    }
    return ok ? 0 : 1;
}
