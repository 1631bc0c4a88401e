#pragma once
// Reading PLY, STL, OFF and OBJ files through Assimp into a PolyMesh.
#include <QString>

struct PolyMesh;

// Failure classes of an Assimp read; every Assimp-backed reader's message
// table has one entry per class, in this order.
enum AssimpReadError {
    AssimpNoError = 0,
    AssimpCannotOpen,     // missing or unreadable file
    AssimpEmptyFile,      // no bytes, or too few for the format
    AssimpMalformed,      // the parser rejected the contents
    AssimpBadFaceIndex,   // a face refers to a vertex that does not exist
    AssimpTooLarge,       // counts beyond what the file can hold, or out of memory
    AssimpNoGeometry,     // read, but not a single vertex
    AssimpWrongFormat,    // no parser recognised the contents
    AssimpDefects,        // read, but the parser reported errors it skipped
    AssimpReadErrorCount
};

// Replaces mesh with the file's geometry: triangles (polygons tessellated),
// vertex colours and normals kept, points and lines dropped as faces but
// their vertices kept. Returns an AssimpReadError.
int readWithAssimp(PolyMesh &mesh, const QString &path);

// The same for PLY files, with their common binary triangle layout read
// directly (much faster; the same mesh).
int readPlyFile(PolyMesh &mesh, const QString &path);

// The failure class of one of Assimp's error texts.
AssimpReadError classifyAssimpError(const QString &message);
