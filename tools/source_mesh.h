#pragma once
// The input mesh as the builder needs it: one vertex per distinct position
// (so that neighbouring triangles share their vertices, also for formats
// such as STL that repeat them per triangle), triangles as index triples,
// normals and colours only when the model carries them.
#include "tools/build_options.h"
#include "tools/scratch_file.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct PolyMesh;

namespace cn {

// Normals kept on disk (3 int16 per vertex) while a model is built on disk;
// unread tells that the file failed to give some back.
struct DiskNormals
{
    ScratchFile file;
    mutable std::atomic<bool> unread{false};
};

struct SourceMesh
{
    std::vector<float> positions;  // 3 per vertex
    std::vector<int16_t> normals;  // 3 per vertex (unit vector x 32767), or empty
    std::vector<uint8_t> colours;  // 4 per vertex (RGBA), or empty
    std::vector<uint32_t> triangles; // 3 vertex indices per triangle; none for a point cloud
    size_t streamedTriangles = 0;    // triangles kept on disk instead, for a build on disk
    // The normals on disk instead (3 int16 per vertex), for a build on disk.
    std::shared_ptr<const DiskNormals> normalsOnDisk;

    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
    size_t triangleCount() const { return triangles.size() / 3 + streamedTriangles; }
    bool pointCloud() const { return triangleCount() == 0; }
    bool hasNormals() const { return !normals.empty() || normalsOnDisk; }
};

// Builds the source mesh from a read mesh: deleted elements, faces that
// refer to missing or deleted vertices, non-finite positions and faces that
// collapse once equal positions are merged are left out. Merged vertices
// get the average of their normals and colours. A mesh without faces is a
// point cloud of its distinct positions. False, with the reason, when no
// triangle remains of a mesh with faces, or a point cloud has no point.
bool makeSourceMesh(const PolyMesh &mesh, const BuildOptions &options, SourceMesh &source,
                    QString *why);

} // namespace cn
