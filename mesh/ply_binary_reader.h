#pragma once
// A direct reader for the PLY layout that scanners and the site tools write:
// binary little-endian, a vertex element with float coordinates (optionally
// float normals and 8-bit colours) and a face element of triangles only. It
// gives the mesh Assimp gives, without Assimp's per-face allocations and
// copies; any other layout, and any file it cannot read cleanly, is left to
// Assimp, which reports what is wrong with it.
#include <QString>

struct PolyMesh;

// True when the file had the layout and mesh now holds it; false leaves mesh
// empty for another reader.
bool readBinaryTrianglePly(PolyMesh &mesh, const QString &path);
