/*
 * Turns a mesh file, or a mesh already in memory, into a written .crn model, and records what
 * happened in a BuildSummary. The file path goes through readMesh, which first offers the file to
 * readPly; readPly can put the triangles, and maybe the vertex work, into scratch files. Other
 * files go through the generic mesh readers and makeSourceMesh. buildModel then runs DagBuilder,
 * which sends each patch through WriterSink into a CrnWriter at the partial path, and the finished
 * file is renamed onto the output. Errors go through fail into m_error; buildModel clears
 * m_summary, so build saves the read results and puts them back afterwards.
 */
#include "tools/cairn_builder.h"

#include "cairn/crn_writer.h"
#include "mesh/assimp_import.h"
#include "mesh/mesh_reader.h"
#include "mesh/poly_mesh.h"
#include "tools/heap_reuse.h"
#include "tools/parallel_for.h"
#include "tools/ply_source_reader.h"
#include "tools/triangle_buckets.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace cn {

namespace {

// About how long the passes after reading take, in seconds per input
// triangle (or point), for the progress.
const double LOCATE_COST = 0.5e-7;
// For example, 10 000 000 input triangles plan 35 s for the Levels pass in memory, or 40 s when
// the triangles are on disk.
const double LEVELS_COST = 3.5e-6;
const double LEVELS_ON_DISK_COST = 4e-6;
// A generic reader's share of its whole build.
const double GENERIC_READ_SHARE = 0.2;

// Patches go straight to the file.
class WriterSink : public PatchSink
{
public:
    explicit WriterSink(CrnWriter &writer) : m_writer(writer) {}

    // Every patch is written with the same zeroed cone array. The writer's index is returned as
    // is; DagBuilder treats a negative index as a failed write.
    int addPatch(const PatchData &patch, const Sphere &sphere) override
    {
        const int16_t noCone[4] = {0, 0, 0, 0};
        return m_writer.addPatch(patch, sphere, noCone);
    }

    // Called once, before any patch is written. In a build on disk, the finest patches are only
    // two-corner boxes, so the grid can rest only on their extents.
    bool prepare(const std::vector<const PatchData *> &finestPatches) override
    {
        return m_writer.fitSharedGrid(finestPatches);
    }

private:
    CrnWriter &m_writer;
};

// MACHINE_SHARE means a quarter of physical memory: 16 GiB of RAM gives a 4 GiB budget. If sysconf
// reports no page count or page size, the budget is 0, so any vertices of a build on disk go to
// scratch files.
uint64_t vertexMemoryBudget(const BuildOptions &options)
{
    if (options.vertexMemory != BuildOptions::MACHINE_SHARE)
        return options.vertexMemory;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) / 4 : 0;
}

} // namespace

CairnBuilder::CairnBuilder(const BuildOptions &options) : m_options(options) {}

// Returns false so that callers can end with `return fail(...)`; the reason stays in m_error for
// errorString().
bool CairnBuilder::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

// A binary PLY straight into the source mesh; read is false when the file
// is left to the generic readers.
bool CairnBuilder::readPly(const QString &input, const QString &output, SourceMesh &mesh,
                           std::unique_ptr<TriangleBuckets> &onDisk, BuildProgress &progress, bool &read)
{
    read = false;
    PlySourceReader ply(m_options);
    PlySourceReader::Result result = ply.open(input);
    if (result != PlySourceReader::Result::Read)
        return result == PlySourceReader::Result::Unsupported || fail(QStringLiteral("%1: %2").arg(input, ply.errorString()));
    // Triangles go on disk when this is asked for, or, under Auto, when the header declares at
    // least DISK_TRIANGLES faces.
    const bool disk = m_options.storage == BuildOptions::Storage::Disk
                      || (m_options.storage == BuildOptions::Storage::Auto
                          && ply.declaredFaces() >= BuildOptions::DISK_TRIANGLES);
    PlySourceReader::TriangleOutput toDisk;
    // Vertices go on disk only in a build whose triangles are on disk, and only when they would
    // outgrow the vertex memory budget.
    m_summary.verticesOnDisk = disk && ply.inMemoryVertexBytes() > vertexMemoryBudget(m_options);
    if (!m_summary.verticesOnDisk)
        keepFreedMemoryForReuse();
    else
        ply.keepOnDisk(QFileInfo(output).absolutePath(),
                       [&](uint32_t low, uint32_t high, const std::function<void(const uint32_t *, size_t)> &batch) {
                           // If no triangle batch ever reached disk, there are no buckets: the
                           // callback succeeds without visiting anything.
                           return !onDisk || onDisk->forEachBatch(low, high, batch);
                       });
    if (disk)
        toDisk = [&](const uint32_t *triangles, size_t count) {
            // The buckets are made lazily on the first batch, in the output's folder. The patch
            // size is clamped as DagBuilder clamps it, so the buckets' parts match its patches.
            if (!onDisk) {
                const uint32_t patch = std::clamp(m_options.patchTriangles, BuildOptions::MIN_PATCH_TRIANGLES,
                                                  BuildOptions::MAX_PATCH_TRIANGLES);
                onDisk = std::make_unique<TriangleBuckets>(patch, m_options.memoryTriangles);
                if (!onDisk->create(QFileInfo(output).absolutePath()))
                    return false;
            }
            return onDisk->add(triangles, count);
        };
    ply.planPasses(progress);
    // A point cloud declares no faces, so its vertices size the later passes.
    const uint64_t items = ply.declaredFaces() > 0 ? ply.declaredFaces() : ply.declaredVertices();
    if (disk)
        progress.plan(BuildProgress::Pass::Locate, double(items) * LOCATE_COST);
    progress.plan(BuildProgress::Pass::Levels, double(items) * (disk ? LEVELS_ON_DISK_COST : LEVELS_COST));
    result = ply.read(mesh, toDisk);
    // Triangles on disk are then sorted against the vertex positions just read; if that fails, the
    // read counts as failed.
    if (result == PlySourceReader::Result::Read && onDisk
        && !onDisk->locate(mesh.positions, workerCount(m_options.threads), progress.of(BuildProgress::Pass::Locate)))
        result = PlySourceReader::Result::Failed;
    if (result == PlySourceReader::Result::Failed) {
        // The buckets' message is preferred when they have one, since the PLY reader may have
        // succeeded.
        const QString reason = onDisk && !onDisk->errorString().isEmpty() ? onDisk->errorString() : ply.errorString();
        onDisk.reset();
        return fail(QStringLiteral("%1: %2").arg(input, reason));
    }
    // A file found unsupported only while reading drops any buckets, so the generic path starts
    // without them.
    if (result == PlySourceReader::Result::Unsupported)
        onDisk.reset();
    read = result == PlySourceReader::Result::Read;
    // Vertices count as on disk only when this reader's read succeeded.
    m_summary.verticesOnDisk = m_summary.verticesOnDisk && read;
    return true;
}

bool CairnBuilder::readMesh(const QString &input, const QString &output, SourceMesh &mesh,
                            std::unique_ptr<TriangleBuckets> &onDisk, BuildProgress &progress)
{
    const MeshReader *reader = readerForFile(input);
    bool read = false;
    // Only files given to the PLY reader try the direct path; a false return here is already a
    // recorded error.
    if (reader == &plyReader && !readPly(input, output, mesh, onDisk, progress, read))
        return false;
    if (read)
        return true;
    // An on-disk request that the direct path could not honour is not an error; it leaves a
    // warning.
    if (m_options.storage == BuildOptions::Storage::Disk)
        m_summary.warning = QStringLiteral("%1: built in memory: only binary PLY files are built on disk").arg(input);
    if (!reader)
        return fail(QStringLiteral("%1: unknown mesh type (PLY, OBJ, STL, OFF or VMI expected)").arg(input));
    // A generic read has no known size, so the progress is split as fixed shares: 20% reading, 80%
    // building.
    progress.plan(BuildProgress::Pass::Vertices, GENERIC_READ_SHARE);
    progress.plan(BuildProgress::Pass::Faces, 0);
    progress.plan(BuildProgress::Pass::Levels, 1 - GENERIC_READ_SHARE);
    PolyMesh poly;
    const int code = reader->open(poly, input);
    // The Assimp readers still deliver what they could read when the file
    // had defects; a model of it is better than none, with a warning.
    const bool defects = reader != &vmiReader && code == AssimpDefects && !poly.faces.empty();
    if (code != 0 && !defects)
        return fail(QStringLiteral("%1: %2").arg(input, reader->errorMessage(code)));
    // The warning is appended, with "; " between, after any earlier warning about on-disk storage.
    if (defects)
        m_summary.warning += (m_summary.warning.isEmpty() ? QString() : QStringLiteral("; "))
                             + QStringLiteral("%1: %2").arg(input, reader->errorMessage(code));
    QString why;
    if (!makeSourceMesh(poly, m_options, mesh, &why))
        return fail(QStringLiteral("%1: %2").arg(input, why));
    return true;
}

bool CairnBuilder::build(const QString &input, const QString &output, const Progress &progress)
{
    m_summary = BuildSummary();
    QElapsedTimer timer;
    timer.start();
    SourceMesh mesh;
    std::unique_ptr<TriangleBuckets> onDisk;
    BuildProgress passes(progress);
    if (!readMesh(input, output, mesh, onDisk, passes))
        return false;
    const double readSeconds = double(timer.nsecsElapsed()) * 1e-9;
    // buildModel clears m_summary, so the read's warning and vertex placement are saved here and
    // restored below.
    const BuildSummary read = m_summary;
    const bool built = buildModel(mesh, output, passes.of(BuildProgress::Pass::Levels), onDisk.get());
    if (built)
        passes.finish();
    m_summary.readSeconds = readSeconds;
    m_summary.warning = read.warning;
    // True exactly when readPly created buckets, whatever their later fate.
    m_summary.trianglesOnDisk = onDisk != nullptr;
    m_summary.verticesOnDisk = read.verticesOnDisk;
    return built;
}

bool CairnBuilder::build(const SourceMesh &mesh, const QString &output, const Progress &progress)
{
    return buildModel(mesh, output, progress, nullptr);
}

bool CairnBuilder::buildModel(const SourceMesh &mesh, const QString &output, const Progress &progress,
                              TriangleBuckets *onDisk)
{
    // Cleared here too, so that the in-memory overload starts from an empty summary.
    m_summary = BuildSummary();
    QElapsedTimer timer;
    timer.start();
    CrnWriter::Options options;
    options.normals = mesh.hasNormals();
    options.colors = !mesh.colours.empty();
    options.faces = !mesh.pointCloud();
    options.compressed = m_options.compress;
    options.encoding = m_options.encoding;
    // The model takes its name only once complete: an interrupted or failed
    // build leaves no half-written model under it.
    const QString partial = partialPath(output);
    CrnWriter writer(partial);
    if (!writer.begin(options))
        return fail(QStringLiteral("%1: %2").arg(output, writer.errorString()));
    WriterSink sink(writer);
    DagBuilder dag(mesh, m_options, sink, onDisk);
    // A build also fails when a normals scratch file could not be read back, even if the DAG
    // itself completed.
    const bool failed = !dag.build(progress) || (mesh.normalsOnDisk && mesh.normalsOnDisk->unread);
    if (failed) {
        QString reason = dag.errorString().isEmpty() ? writer.errorString() : dag.errorString();
        if (reason.isEmpty())
            reason = QStringLiteral("cannot read a scratch file back");
        // Empty nodes and links: finish is called only to close the file before it is removed.
        writer.finish({}, {}); // closes the file, which is then of no use
        QFile::remove(partial);
        return fail(QStringLiteral("%1: %2").arg(output, reason));
    }
    const Sphere sphere = dag.modelSphere();
    if (!writer.finish(dag.nodes(), dag.links(), &sphere)) {
        QFile::remove(partial);
        return fail(QStringLiteral("%1: %2").arg(output, writer.errorString()));
    }
    // std::rename replaces an existing output; until then, the previous model under that name
    // stays as it was.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(output).constData()) != 0) {
        QFile::remove(partial);
        return fail(QStringLiteral("%1: cannot replace the file").arg(output));
    }
    m_summary.statistics = dag.statistics();
    m_summary.normals = options.normals;
    m_summary.colours = options.colors;
    // Measured after the rename, so this is the size of the finished model.
    m_summary.fileBytes = uint64_t(QFileInfo(output).size());
    m_summary.buildSeconds = double(timer.nsecsElapsed()) * 1e-9;
    return true;
}

QString summaryText(const BuildSummary &summary)
{
    const BuildStatistics &s = summary.statistics;
    const double seconds = summary.readSeconds + summary.buildSeconds;
    // For example, 2 000 000 triangles in 4 s give 500 000 triangles/s; a zero time gives a rate
    // of 0 rather than a division by zero.
    const double rate = seconds > 0 ? double(s.inputTriangles + s.inputPoints) / seconds : 0;
    QStringList lines;
    lines << QStringLiteral("levels: %1").arg(s.levels);
    lines << QStringLiteral("nodes: %1").arg(s.nodes);
    lines << QStringLiteral("patches: %1").arg(s.patches);
    if (s.inputPoints > 0)
        lines << QStringLiteral("points: %1 input, %2 in all levels").arg(s.inputPoints).arg(s.storedVertices);
    else
        lines << QStringLiteral("triangles: %1 input, %2 in all levels").arg(s.inputTriangles).arg(s.storedTriangles);
    lines << QStringLiteral("attributes: positions%1%2")
                 .arg(summary.normals ? QStringLiteral(", normals") : QString(),
                      summary.colours ? QStringLiteral(", colours") : QString());
    lines << QStringLiteral("bytes: %1").arg(summary.fileBytes);
    lines << QStringLiteral("time: %1 s (read %2 s, build %3 s), %4 %5/s")
                 .arg(seconds, 0, 'f', 2)
                 .arg(summary.readSeconds, 0, 'f', 2)
                 .arg(summary.buildSeconds, 0, 'f', 2)
                 .arg(qint64(rate))
                 .arg(s.inputPoints > 0 ? QStringLiteral("points") : QStringLiteral("triangles"));
    // This line appears only for builds whose triangles were on disk; the vertex placement matters
    // only then.
    if (summary.trianglesOnDisk)
        lines << QStringLiteral("working set: triangles on disk, vertices %1")
                     .arg(summary.verticesOnDisk ? QStringLiteral("on disk") : QStringLiteral("in memory"));
    if (s.groupsKeptAsIs > 0)
        lines << QStringLiteral("groups left unsimplified: %1").arg(s.groupsKeptAsIs);
    if (!summary.warning.isEmpty())
        lines << QStringLiteral("warning: %1").arg(summary.warning);
    return lines.join(QLatin1Char('\n'));
}

} // namespace cn
