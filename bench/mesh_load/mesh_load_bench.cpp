// Loads a generated binary PLY of 1 000 000 faces with vertex colours through
// PolyModel3D and prints the load time and the process's peak resident memory.
// Goal on the development machine: under 2 seconds and under 250 MB.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <sys/resource.h>

#include <cstdio>

#include "mesh/poly_model3d.h"

namespace {

// A (w + 1) x (h + 1) vertex grid, two triangles per cell.
const int gridWidth = 1000;
const int gridHeight = 500;
const double goalSeconds = 2.0;
const double goalMegabytes = 250.0;

// Writes the value's bytes in little-endian order on any host, matching the binary_little_endian
// header.
template <typename T>
void put(QByteArray &buffer, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    buffer.append(bytes, sizeof(T));
}

// Each face record is a uchar count of 3 followed by three int32 indices, 13 bytes, as "list uchar
// int" declares.
void putTriangle(QByteArray &buffer, qint32 a, qint32 b, qint32 c)
{
    put<quint8>(buffer, 3);
    put<qint32>(buffer, a);
    put<qint32>(buffer, b);
    put<qint32>(buffer, c);
}

// Writes in slices, so generating the file costs no memory worth measuring.
bool writePly(const QString &path, long long *faceCount)
{
    // 1001 * 501 = 501 501 vertices and 2 * 1000 * 500 = 1 000 000 faces.
    const int vertexCount = (gridWidth + 1) * (gridHeight + 1);
    *faceCount = 2LL * gridWidth * gridHeight;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer = QByteArray("ply\nformat binary_little_endian 1.0\n") +
                        "element vertex " + QByteArray::number(vertexCount) + "\n" +
                        "property float x\nproperty float y\nproperty float z\n"
                        "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
                        "element face " + QByteArray::number(*faceCount) + "\n" +
                        "property list uchar int vertex_indices\nend_header\n";
    // Each vertex record is 16 bytes (three floats, four uchars), so each row writes 1001 * 16 =
    // 16 016 bytes and the buffer is then emptied.
    for (int j = 0; j <= gridHeight; ++j) {
        for (int i = 0; i <= gridWidth; ++i) {
            put<float>(buffer, float(i));
            put<float>(buffer, float(j));
            put<float>(buffer, float((i * j) % 7));
            put<quint8>(buffer, quint8(i));
            put<quint8>(buffer, quint8(j));
            put<quint8>(buffer, 128);
            put<quint8>(buffer, 255);
        }
        file.write(buffer);
        buffer.clear();
    }
    for (int j = 0; j < gridHeight; ++j) {
        for (int i = 0; i < gridWidth; ++i) {
            // a is the cell's lower-left vertex, a + 1 is its right neighbour, and a + gridWidth +
            // 1 and a + gridWidth + 2 lie one row up. For example, cell (0,0) gives triangles (0,
            // 1, 1002) and (0, 1002, 1001).
            const qint32 a = j * (gridWidth + 1) + i;
            putTriangle(buffer, a, a + 1, a + gridWidth + 2);
            putTriangle(buffer, a, a + gridWidth + 2, a + gridWidth + 1);
        }
        file.write(buffer);
        buffer.clear();
    }
    return file.error() == QFile::NoError;
}

// User plus system time of the process: unlike the wall clock, not inflated
// by other work on a shared machine.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Adds whole seconds and microseconds separately, then scales the microsecond sum to seconds.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0; // kilobytes on Linux
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("grid.ply");
    long long faceCount = 0;
    if (!dir.isValid() || !writePly(path, &faceCount)) {
        std::fprintf(stderr, "mesh_load: cannot write %s\n", qPrintable(path));
        return 1;
    }
    // ru_maxrss is a high-water mark, so the figure after loading also covers everything before
    // it; this earlier value shows the part that predates the load.
    const double residentBefore = peakResidentMegabytes();

    PolyModel3D model;
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    const bool loaded = model.load(path);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const double peak = peakResidentMegabytes();

    const PolyMesh &mesh = model.mesh();
    std::printf("mesh_load: binary PLY, %.1f MB, %lld faces with vertex colours\n",
                QFile(path).size() / 1048576.0, faceCount);
    std::printf("loaded: %s, %zu faces, %zu vertices\n", loaded ? "yes" : "no", mesh.faces.size(),
                mesh.vertices.size());
    std::printf("load time: %.3f s wall, %.3f s CPU (goal: under %.0f s) %s\n", seconds, cpu, goalSeconds,
                seconds < goalSeconds ? "met" : "MISSED");
    std::printf("peak resident memory: %.1f MB (before loading: %.1f MB; goal: under %.0f MB) %s\n", peak,
                residentBefore, goalMegabytes, peak < goalMegabytes ? "met" : "MISSED");
    // Exits with 0 only when the load succeeded and the mesh holds exactly the generated face
    // count.
    return loaded && mesh.faces.size() == size_t(faceCount) ? 0 : 1;
}
