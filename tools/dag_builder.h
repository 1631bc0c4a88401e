#pragma once
// Builds the node DAG of a multiresolution model from a source mesh.
//
// Level 0 cuts the mesh into patches. Each further level gathers the
// patches of the previous one into spatial groups, halves the triangles
// inside every group with the group's boundary fixed (thins a point
// cloud's group to about half its points), and cuts the result into new
// patches. A group is a node: selecting it draws the group's own patches
// instead of their simplified replacement; its links lead to the nodes
// that made those patches (the sink for level 0). The last level's patches
// belong to the root.
//
// Nodes are numbered root first and coarse to fine (every parent has a
// lower index than its children), the sink last. Every node's sphere holds
// its patches and its children's spheres, and its error is above its
// children's, so a best-first traversal meets parents before children.
#include "cairn/crn_format.h"
#include "cairn/tcomp/patch_data.h"
#include "tools/build_options.h"
#include "tools/source_mesh.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace cn {

class GroupSimplifier;
class ScratchFile;
class TriangleBuckets;

// Where the patches go as they are made.
class PatchSink
{
public:
    virtual ~PatchSink() = default;
    // The patch's index (0, 1, ... in call order), or -1 on failure.
    virtual int addPatch(const PatchData &patch, const Sphere &sphere) = 0;
    // Called once, before the first addPatch, with the finest level's
    // patches, for settings that must hold for the whole model. False on failure.
    virtual bool prepare(const std::vector<const PatchData *> &finestPatches)
    {
        (void)finestPatches;
        return true;
    }
};

struct BuildStatistics
{
    uint32_t levels = 0;
    uint32_t nodes = 0;   // including root and sink
    uint32_t patches = 0;
    uint64_t inputTriangles = 0;
    uint64_t inputPoints = 0;     // of a point cloud
    uint64_t storedTriangles = 0; // over all patches of all levels
    uint64_t storedVertices = 0;
    uint32_t groupsKeptAsIs = 0;  // groups whose boundary the simplifier would have moved
};

class DagBuilder
{
public:
    // The error of the root: not drawing the model at all. Finite so that
    // projected errors stay finite numbers, larger than any real error.
    static constexpr float ROOT_ERROR = 1e30f;

    // With finestOnDisk, the mesh's triangles are there (mesh.streamedTriangles)
    // and the levels keep their triangles on disk too; the model is the same.
    DagBuilder(const SourceMesh &mesh, const BuildOptions &options, PatchSink &sink,
               TriangleBuckets *finestOnDisk = nullptr);
    ~DagBuilder();

    // progress receives the done fraction (0..1). False when the sink failed
    // or, for a build on disk, the disk (see errorString()).
    bool build(const std::function<void(double)> &progress = nullptr);
    QString errorString() const { return m_error; }

    const std::vector<NodeRecord> &nodes() const { return m_nodes; }
    const std::vector<LinkRecord> &links() const { return m_links; }
    const BuildStatistics &statistics() const { return m_statistics; }
    // The root's sphere: the whole model.
    Sphere modelSphere() const;

private:
    struct Cluster;
    struct BuiltNode;
    struct GroupResult;

    // ids: the items' input numbers, for items of the finest level gathered
    // from disk; centres: the items' centres when known (taken over);
    // without patches, the clusters' data is only their box; report: the
    // work counts for level 0's progress.
    std::vector<Cluster> splitIntoClusters(const std::vector<uint32_t> &items, uint32_t generator,
                                           unsigned workers, const uint32_t *ids = nullptr,
                                           std::vector<float> *centres = nullptr, bool patches = true,
                                           bool report = false) const;
    bool makeLevelZero();
    bool makeLevelZeroOnDisk();
    void appendItems(const Cluster &cluster, std::vector<uint32_t> &items) const;
    bool spillReadable();
    bool spillWritten(bool flush);
    bool writeCluster(Cluster &cluster);
    bool makeLevel(uint32_t groupSize, bool first);
    uint64_t itemsOfLevel() const;
    // Points of a point cloud are thinned instead (no simplifier).
    GroupResult processGroup(const std::vector<uint32_t> &members, uint32_t nodeId, GroupSimplifier *simplifier) const;
    BuiltNode makeNode(const std::vector<uint32_t> &members, float localError) const;
    bool writeClusters(std::vector<Cluster> &clusters);
    void makeRoot();
    void numberNodes();
    void reportProgress(double work) const;
    void planLevels(uint64_t items, double kept, bool first);

    const SourceMesh &m_mesh;
    const size_t m_corners; // vertices per item: 3 for triangles, 1 for the points of a point cloud
    BuildOptions m_options;
    PatchSink &m_sink;
    TriangleBuckets *m_finestOnDisk;
    std::unique_ptr<ScratchFile> m_spill; // the levels' items in a build on disk
    mutable std::atomic<bool> m_spillUnread{false};
    QString m_error;
    std::function<void(double)> m_progress;
    mutable double m_workDone = 0;
    double m_workTotal = 1;
    mutable std::mutex m_progressMutex;

    std::vector<Cluster> m_clusters; // the current level's patches
    std::vector<BuiltNode> m_built;  // in order of construction: finest first, root last
    std::vector<NodeRecord> m_nodes;
    std::vector<LinkRecord> m_links;
    BuildStatistics m_statistics;
};

} // namespace cn
