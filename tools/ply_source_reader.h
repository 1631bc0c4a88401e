#pragma once
// Reads a binary PLY file straight into the builder's source mesh, record by
// record: vertices are welded as they arrive and triangles go to the mesh or,
// for a build on disk, to a callback. The generic mesh readers hold the file's
// scene, a mesh of 60 bytes a triangle and then the source mesh at once,
// several times the input at 10^8 triangles.
//
// Layouts left to the generic readers are reported as Unsupported: ASCII
// files, polygons of more than three corners, indices out of range, colour or
// position types it does not convert, a truncated body.
#include "tools/build_options.h"
#include "tools/build_progress.h"
#include "tools/source_mesh.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cn {

class AttributeRanges;
class BucketWelder;
class ScratchFile;

class PlySourceReader
{
public:
    enum class Result { Read, Unsupported, Failed };
    // Batches of triangles (3 source vertex numbers each); false stops the read.
    using TriangleOutput = std::function<bool(const uint32_t *triangles, size_t count)>;
    // Hands the triangles given to the output over again, in order, a batch
    // at a time: at least those with a vertex in [low, high).
    using TriangleReplay = std::function<bool(uint32_t low, uint32_t high,
                                              const std::function<void(const uint32_t *, size_t)> &batch)>;

    explicit PlySourceReader(const BuildOptions &options);
    ~PlySourceReader();

    // Reads the header.
    Result open(const QString &path);
    uint64_t declaredVertices() const;
    uint64_t declaredFaces() const;
    // The most memory welding the positions and summing the normals in memory
    // takes for this file (keepOnDisk() bounds it instead).
    uint64_t inMemoryVertexBytes() const;
    // For a build on disk: positions are welded in scratch files in folder,
    // and normals made from the faces are summed afterwards, a range of
    // vertices at a time over the replayed triangles, and left on disk.
    void keepOnDisk(const QString &folder, const TriangleReplay &replay);
    // Plans the passes read() makes (after keepOnDisk()), which then reports
    // how far each has come.
    void planPasses(BuildProgress &progress);

    // Reads the body into mesh. With an output, the triangles go there and
    // mesh.streamedTriangles counts them. Vertices are numbered in order of
    // first appearance (those no triangle uses included).
    Result read(SourceMesh &mesh, const TriangleOutput &output = nullptr);

    QString errorString() const { return m_error; }

private:
    struct Layout;
    class Body;

    Result readVertices(Body &body, SourceMesh &mesh);
    Result weldOnDisk(Body &body, SourceMesh &mesh);
    Result readVerticesAgain(uint64_t vertexStart, const BucketWelder &welder, bool normals, bool colours);
    bool loadPositions(SourceMesh &mesh);
    bool faceNormalsOnDisk(SourceMesh &mesh);
    bool moveNormalsToDisk(SourceMesh &mesh);
    std::shared_ptr<DiskNormals> newDiskNormals();
    bool flushed(DiskNormals &disk);
    Result readFaces(Body &body, SourceMesh &mesh, const TriangleOutput &output);
    void report(BuildProgress::Pass pass, double fraction);
    bool normalsFromFaces() const;
    void addAttributes(const uint8_t *record, uint32_t sourceVertex, bool normals, bool colours);
    void readAttributes(const uint8_t *record, bool normals, bool colours, float normal[3], uint8_t colour[4]) const;
    bool finishAttributesOnDisk(SourceMesh &mesh);
    bool skipElements(Body &body, size_t from, size_t to);
    void finishAttributes(SourceMesh &mesh);
    Result fail(const QString &reason);

    BuildOptions m_options;
    QString m_path;
    std::unique_ptr<Layout> m_layout;
    std::vector<uint32_t> m_welded;      // input vertex -> source vertex, NONE when unusable
    std::vector<double> m_normalSums;    // 3 per source vertex: the file's normals
    std::vector<float> m_faceNormalSums; // 3 per source vertex: area-weighted face normals
    std::vector<uint32_t> m_colourSums;  // 4 per source vertex
    std::vector<uint32_t> m_merged;      // input vertices per source vertex
    bool m_anyFace = false;              // a face of three corners was read
    QString m_scratchFolder;             // for a build on disk
    TriangleReplay m_replay;
    BuildProgress *m_progress = nullptr;
    bool m_faceNormalsOnDisk = false;
    std::unique_ptr<ScratchFile> m_positionsOnDisk; // 3 floats per source vertex, until the faces are read
    std::unique_ptr<AttributeRanges> m_attributesOnDisk; // the file's normals and colours, when welded on disk
    bool m_normalsOnDisk = false, m_coloursOnDisk = false; // which of them are there
    uint32_t m_vertexCount = 0;
    QString m_error;
};

} // namespace cn
