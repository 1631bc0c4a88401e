/*
 * Picks a reader by file ending and runs it, turning its numeric result into a logged message.
 * importMesh empties the mesh first, so an unknown ending leaves it empty.
 */
#include "mesh/mesh_reader.h"

#include <QDebug>

#include "mesh/poly_mesh.h"

QString MeshReader::errorMessage(int code) const
{
    if (code < 0 || code >= messageCount)
        return QStringLiteral("Unknown error");
    return QString::fromLatin1(messages[code]);
}

const MeshReader *readerForFile(const QString &fileName)
{
    static const MeshReader *const readers[] = {&plyReader, &stlReader, &offReader, &objReader,
                                                &vmiReader};
    // Readers are checked in the array's order, so the first ending that matches wins.
    for (const MeshReader *reader : readers)
        if (fileName.endsWith(QLatin1String(reader->ending), Qt::CaseInsensitive))
            return reader;
    return nullptr;
}

int importMesh(PolyMesh &mesh, const QString &path)
{
    mesh.clear();
    const MeshReader *reader = readerForFile(path);
    if (!reader) {
        qDebug().noquote() << "Unknown type";
        return -1;
    }
    const int code = reader->open(mesh, path);
    if (code != 0)
        qDebug().noquote() << reader->errorMessage(code);
    return code;
}
