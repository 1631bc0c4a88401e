// libFuzzer target: cairn-build's mesh input. The first byte picks the file
// type (PLY, OBJ, OFF, STL), the rest is the file; it goes through the reader
// the name selects and is made into the builder's source mesh, as
// cairn-build does before building.
#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "mesh/mesh_reader.h"
#include "mesh/poly_mesh.h"
#include "tools/source_mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const endings[] = {"ply", "obj", "off", "stl"};
    static QTemporaryDir folder;
    if (size < 1 || size > (1 << 20))
        return 0;
    const QString path = folder.filePath(QStringLiteral("mesh.") + QLatin1String(endings[data[0] % 4]));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    }
    const MeshReader *reader = readerForFile(path);
    PolyMesh poly;
    reader->open(poly, path);
    cn::SourceMesh source;
    QString why;
    cn::makeSourceMesh(poly, cn::BuildOptions(), source, &why);
    return 0;
}
