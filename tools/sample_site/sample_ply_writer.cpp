/*
 * Writes a SourceMesh as a binary little-endian PLY file. The ASCII header declares the vertex
 * count, float x, y and z, the optional uchar RGBA colour, and a face list with a uchar count and
 * uint indices. The body is built in memory and written after the header, with the file written in
 * two parts.
 */
#include "tools/sample_site/sample_ply_writer.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace sample {

namespace {

void putFloat(std::vector<char> &out, float value)
{
    uint32_t bits;
    // The float's bits are copied unchanged, then put in little-endian order, so the file's bytes
    // are the same on any host.
    std::memcpy(&bits, &value, 4);
    bits = qToLittleEndian(bits);
    const char *p = reinterpret_cast<const char *>(&bits);
    out.insert(out.end(), p, p + 4);
}

void putUint(std::vector<char> &out, uint32_t value)
{
    value = qToLittleEndian(value);
    const char *p = reinterpret_cast<const char *>(&value);
    out.insert(out.end(), p, p + 4);
}

} // namespace

bool SamplePlyWriter::write(const cn::SourceMesh &mesh, const QString &path, QString *error)
{
    // Colours are written only when there are exactly 4 bytes per vertex. Any other size drops
    // colour from the header and the body alike.
    const bool coloured = mesh.colours.size() == size_t(mesh.vertexCount()) * 4;
    QByteArray header = "ply\nformat binary_little_endian 1.0\ncomment VEDUTA sample site\n";
    header += "element vertex " + QByteArray::number(mesh.vertexCount()) + "\n";
    header += "property float x\nproperty float y\nproperty float z\n";
    if (coloured)
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    header += "element face " + QByteArray::number(qulonglong(mesh.triangleCount())) + "\n";
    header += "property list uchar uint vertex_indices\nend_header\n";

    std::vector<char> body;
    // Each vertex takes 12 bytes of position plus 4 of colour, and each face takes 1 count byte
    // plus 12 of indices.
    body.reserve(size_t(mesh.vertexCount()) * 16 + mesh.triangleCount() * 13);
    for (uint32_t v = 0; v < mesh.vertexCount(); ++v) {
        for (int k = 0; k < 3; ++k)
            putFloat(body, mesh.positions[size_t(v) * 3 + size_t(k)]);
        if (coloured)
            for (int k = 0; k < 4; ++k)
                body.push_back(char(mesh.colours[size_t(v) * 4 + size_t(k)]));
    }
    for (size_t t = 0; t < mesh.triangleCount(); ++t) {
        // Every face is a triangle, so each list starts with the count 3.
        body.push_back(char(3));
        for (int k = 0; k < 3; ++k)
            putUint(body, mesh.triangles[t * 3 + size_t(k)]);
    }

    QFile file(path);
    // A failure to open, or a short write of either the header or the body, reports the path and
    // Qt's error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(header) != header.size()
        || file.write(body.data(), qint64(body.size())) != qint64(body.size())) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace sample
