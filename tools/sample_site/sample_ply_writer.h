#pragma once
// Writes a mesh as a binary little-endian PLY file with vertex colours: the
// plain-mesh form of the sample site, read whole by the viewer.
#include "tools/source_mesh.h"

#include <QString>

namespace sample {

class SamplePlyWriter
{
public:
    static bool write(const cn::SourceMesh &mesh, const QString &path, QString *error);
};

} // namespace sample
