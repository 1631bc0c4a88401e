// The four Assimp-backed readers. Each has its own message table, with one
// entry per AssimpReadError in the same order.
#include "mesh/assimp_import.h"
#include "mesh/mesh_reader.h"

namespace {

// Indexed by the value readPlyFile returns: AssimpTooLarge, for example, is 5 and picks the counts
// message, and a value at or past AssimpReadErrorCount has no entry.
const char *const plyMessages[] = {
    "No error",
    "Can't open PLY file",
    "PLY file is empty or too short",
    "Malformed PLY header or data",
    "PLY face refers to a missing vertex",
    "PLY element counts exceed the file or the memory",
    "PLY file holds no vertices",
    "Not a PLY file",
    "PLY file has defects that were skipped",
};

// STL files reach Assimp with no header check, since checkDeclaredCounts passes any file that
// starts with neither a PLY nor an OFF keyword.
const char *const stlMessages[] = {
    "No error",
    "Can't open STL file",
    "STL file is empty or too short",
    "Malformed STL data",
    "STL facet refers to a missing vertex",
    "STL facet count exceeds the file or the memory",
    "STL file holds no facets",
    "Not an STL file",
    "STL file has defects that were skipped",
};

// OFF face lines are checked before Assimp reads them, so a bad corner count or index comes back
// as the malformed entry, not the missing-vertex one.
const char *const offMessages[] = {
    "No error",
    "Can't open OFF file",
    "OFF file is empty or too short",
    "Malformed OFF header or data",
    "OFF face refers to a missing vertex",
    "OFF vertex or face count exceeds the file or the memory",
    "OFF file holds no vertices",
    "Not an OFF file",
    "OFF file has defects that were skipped",
};

const char *const objMessages[] = {
    "No error",
    "Can't open OBJ file",
    "OBJ file is empty or too short",
    "Malformed OBJ data",
    "OBJ face refers to a missing vertex",
    "OBJ element counts exceed the file or the memory",
    "OBJ file holds no vertices",
    "Not an OBJ file",
    "OBJ file has defects that were skipped",
};

// An enum value added without a line in every table stops the build here; the order of the lines
// is not checked.
static_assert(sizeof(plyMessages) / sizeof(*plyMessages) == AssimpReadErrorCount, "PLY table");
static_assert(sizeof(stlMessages) / sizeof(*stlMessages) == AssimpReadErrorCount, "STL table");
static_assert(sizeof(offMessages) / sizeof(*offMessages) == AssimpReadErrorCount, "OFF table");
static_assert(sizeof(objMessages) / sizeof(*objMessages) == AssimpReadErrorCount, "OBJ table");

} // namespace

// Only PLY goes through readPlyFile, which tries the direct binary reader before Assimp; the other
// three call Assimp at once.
const MeshReader plyReader = {"ply", readPlyFile, plyMessages, AssimpReadErrorCount};
const MeshReader stlReader = {"stl", readWithAssimp, stlMessages, AssimpReadErrorCount};
const MeshReader offReader = {"off", readWithAssimp, offMessages, AssimpReadErrorCount};
const MeshReader objReader = {"obj", readWithAssimp, objMessages, AssimpReadErrorCount};
