// VMI layout, all numbers little-endian:
//   offset 0   4 bytes   magic "VMIM"
//   offset 4   uint32    version (1)
//   offset 8   uint32    vertex count V
//   offset 12  uint32    face count F
//   offset 16  V vertex records of 32 bytes: position x, y, z and normal
//              x, y, z (float32), flags (uint32), colour R, G, B, A (uint8)
//   then       F face records of 28 bytes: vertex indices 0, 1, 2 (uint32),
//              normal x, y, z (float32), flags (uint32)
// The file ends right after the last face record. The records are the
// in-memory layout of MeshVertex and MeshFace.
#include "mesh/vmi_format.h"

#include <QDebug>
#include <QFile>

#include "base/regular_file.h"
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <new>

#include "mesh/mesh_reader.h"
#include "mesh/poly_mesh.h"

namespace vmi {

namespace {

const char *const messages[] = {
    "No error",
    "Can't open VMI file",
    "Not a VMI file",
    "Unsupported VMI version",
    "VMI file size does not match its element counts",
    "VMI face refers to a missing vertex",
    "Not enough memory for the VMI mesh",
};
static_assert(sizeof(messages) / sizeof(*messages) == ReadErrorCount, "VMI table");

template <typename T>
bool readRecords(QFile &file, std::vector<T> &records)
{
    const qint64 bytes = qint64(records.size()) * qint64(sizeof(T));
    return file.read(reinterpret_cast<char *>(records.data()), bytes) == bytes;
}

#if Q_BYTE_ORDER == Q_BIG_ENDIAN
// Every field is a 4-byte word except the colour bytes, which keep their order.
void swapWords(void *record, int words)
{
    auto *w = static_cast<uint32_t *>(record);
    for (int i = 0; i < words; ++i)
        w[i] = qFromLittleEndian(w[i]);
}
#endif

void toHostOrder(PolyMesh &mesh)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    for (MeshVertex &v : mesh.vertices)
        swapWords(&v, 7);
    for (MeshFace &f : mesh.faces)
        swapWords(&f, 7);
#else
    Q_UNUSED(mesh);
#endif
}

// Drops the faces that refer beyond the vertex array; true when none did.
bool dropBadFaces(PolyMesh &mesh)
{
    const size_t before = mesh.faces.size();
    const size_t count = mesh.vertices.size();
    mesh.faces.erase(std::remove_if(mesh.faces.begin(), mesh.faces.end(),
                                    [count](const MeshFace &f) {
                                        return f.vertex[0] >= count || f.vertex[1] >= count ||
                                               f.vertex[2] >= count;
                                    }),
                     mesh.faces.end());
    return mesh.faces.size() == before;
}

int readBody(PolyMesh &mesh, QFile &file)
{
    uchar header[headerSize];
    if (file.read(reinterpret_cast<char *>(header), headerSize) != headerSize ||
        std::memcmp(header, magic, 4) != 0)
        return NotVmi;
    if (qFromLittleEndian<uint32_t>(header + 4) != version)
        return UnsupportedVersion;
    const uint64_t vertexCount = qFromLittleEndian<uint32_t>(header + 8);
    const uint64_t faceCount = qFromLittleEndian<uint32_t>(header + 12);
    // Counts are checked against the size before anything is allocated.
    const uint64_t expected = headerSize + vertexCount * vertexRecordSize + faceCount * faceRecordSize;
    if (uint64_t(file.size()) != expected)
        return WrongSize;
    try {
        mesh.vertices.resize(vertexCount);
        mesh.faces.resize(faceCount);
    } catch (const std::bad_alloc &) {
        mesh.clear();
        return OutOfMemory;
    }
    if (!readRecords(file, mesh.vertices) || !readRecords(file, mesh.faces)) {
        mesh.clear();
        return WrongSize;
    }
    toHostOrder(mesh);
    return dropBadFaces(mesh) ? NoError : BadFaceIndex;
}

} // namespace

int read(PolyMesh &mesh, const QString &path)
{
    mesh.clear();
    QFile file;
    QString why;
    if (!regular_file::open(file, path, QIODevice::ReadOnly, &why)) {
        qDebug().noquote() << why;
        return CannotOpen;
    }
    return readBody(mesh, file);
}

} // namespace vmi

const MeshReader vmiReader = {"vmi", vmi::read, vmi::messages, vmi::ReadErrorCount};
