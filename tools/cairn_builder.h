#pragma once
// The whole build of a .crn model: read the mesh (a binary PLY directly, other
// files through the viewer's mesh readers), build the node DAG and write the file.
#include "tools/build_options.h"
#include "tools/build_progress.h"
#include "tools/dag_builder.h"
#include "tools/source_mesh.h"

#include <QString>

#include <functional>
#include <memory>

namespace cn {

class TriangleBuckets;

struct BuildSummary
{
    BuildStatistics statistics;
    bool normals = false; // the model carries vertex normals
    bool colours = false; // and vertex colours
    uint64_t fileBytes = 0;
    double readSeconds = 0;  // reading and preparing the mesh
    double buildSeconds = 0; // building and writing the model
    QString warning;         // a read that went through with defects
    bool trianglesOnDisk = false; // a build on disk
    bool verticesOnDisk = false;  // whose per-vertex work was done in scratch files too
};

class CairnBuilder
{
public:
    using Progress = std::function<void(double)>;

    explicit CairnBuilder(const BuildOptions &options);

    // Reads a PLY, OBJ, STL, OFF or VMI file and builds the model.
    bool build(const QString &input, const QString &output, const Progress &progress = nullptr);
    // Builds the model of a mesh already in memory.
    bool build(const SourceMesh &mesh, const QString &output, const Progress &progress = nullptr);

    // Where the model is written until it is complete.
    static QString partialPath(const QString &output) { return output + QStringLiteral(".partial"); }

    const BuildSummary &summary() const { return m_summary; }
    QString errorString() const { return m_error; }

private:
    bool readMesh(const QString &input, const QString &output, SourceMesh &mesh,
                  std::unique_ptr<TriangleBuckets> &onDisk, BuildProgress &progress);
    bool readPly(const QString &input, const QString &output, SourceMesh &mesh,
                 std::unique_ptr<TriangleBuckets> &onDisk, BuildProgress &progress, bool &read);
    bool buildModel(const SourceMesh &mesh, const QString &output, const Progress &progress,
                    TriangleBuckets *onDisk);
    bool fail(const QString &reason);

    BuildOptions m_options;
    BuildSummary m_summary;
    QString m_error;
};

// The summary as the tool prints it, one "name: value" line each.
QString summaryText(const BuildSummary &summary);

} // namespace cn
