#pragma once
// Turns a set of the source mesh's triangles into a patch: its own vertex
// list (in order of first use) with the attributes the model carries.
#include "cairn/tcomp/patch_data.h"
#include "tools/source_mesh.h"

namespace cn {

// At most 65535 distinct vertices and 65535 triangles (asserted: the
// partition guarantees it).
PatchData makePatch(const SourceMesh &mesh, const uint32_t *triangles, size_t triangleCount);
// The same for points of a point cloud (distinct, at most 65535): a patch without faces.
PatchData makePointPatch(const SourceMesh &mesh, const uint32_t *points, size_t pointCount);

// Distinct vertices the triangles use.
size_t distinctVertices(const uint32_t *triangles, size_t triangleCount);

} // namespace cn
