/*
 * Writes a PolyMesh in the VMI layout through a QSaveFile, so the target file is replaced only
 * once every byte is written and committed. The 16-byte header holds the magic, the version and
 * the two counts, and the vertex and face records follow as their in-memory bytes, with 4-byte
 * words turned little-endian on big-endian hosts.
 */
#include "mesh/vmi_format.h"

#include <QSaveFile>
#include <QtEndian>

#include <vector>

#include "mesh/poly_mesh.h"

namespace vmi {

namespace {

template <typename T>
bool writeRecords(QSaveFile &file, const std::vector<T> &records)
{
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
    // Swap a copy of each record's 4-byte words; colour bytes keep their order.
    for (T record : records) {
        // Each record is taken as seven 4-byte words: six floats and flags for a vertex, and three
        // indices, three floats and flags for a face; the vertex colour bytes after them stay as
        // they are.
        auto *w = reinterpret_cast<uint32_t *>(&record);
        for (int i = 0; i < 7; ++i)
            w[i] = qToLittleEndian(w[i]);
        if (file.write(reinterpret_cast<const char *>(&record), sizeof(T)) != qint64(sizeof(T)))
            return false;
    }
    return true;
#else
    const qint64 bytes = qint64(records.size()) * qint64(sizeof(T));
    return file.write(reinterpret_cast<const char *>(records.data()), bytes) == bytes;
#endif
}

} // namespace

bool write(const PolyMesh &mesh, const QString &path)
{
    // The header stores both counts as uint32, so larger meshes are refused before any file is
    // opened.
    if (mesh.vertices.size() > UINT32_MAX || mesh.faces.size() > UINT32_MAX)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    uchar header[headerSize];
    std::copy(magic, magic + 4, header);
    qToLittleEndian<uint32_t>(version, header + 4);
    qToLittleEndian<uint32_t>(uint32_t(mesh.vertices.size()), header + 8);
    qToLittleEndian<uint32_t>(uint32_t(mesh.faces.size()), header + 12);
    const bool written = file.write(reinterpret_cast<const char *>(header), headerSize) == headerSize &&
                         writeRecords(file, mesh.vertices) && writeRecords(file, mesh.faces);
    // When a write failed, commit is skipped and QSaveFile throws away its temporary file, which
    // leaves any existing file at path untouched.
    return written && file.commit();
}

} // namespace vmi
