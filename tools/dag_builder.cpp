#include "tools/dag_builder.h"

#include "tools/bound_sphere.h"
#include "tools/group_simplifier.h"
#include "tools/parallel_for.h"
#include "tools/patch_maker.h"
#include "tools/point_thinner.h"
#include "tools/scratch_file.h"
#include "tools/spatial_partition.h"
#include "tools/triangle_buckets.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <numeric>

namespace cn {

namespace {

const uint32_t SINK = UINT32_MAX;
const uint32_t MAX_PATCH_VERTICES = 65535;
const uint64_t IN_MEMORY = UINT64_MAX;

// The centre of each item of `corners` vertices (a triangle or a point), 3 floats per item.
std::vector<float> itemCentres(const std::vector<float> &positions, const std::vector<uint32_t> &items,
                               size_t corners)
{
    std::vector<float> centres(3 * (items.size() / corners));
    for (size_t i = 0; i < items.size(); i += corners)
        for (size_t a = 0; a < 3; ++a) {
            float sum = 0;
            for (size_t k = 0; k < corners; ++k)
                sum += positions[3 * size_t(items[i + k]) + a];
            centres[3 * (i / corners) + a] = sum / float(corners);
        }
    return centres;
}

// A stand-in for a patch where only its box matters: the two corners of
// the box of its vertices.
PatchData boxOfVertices(const std::vector<float> &positions, const std::vector<uint32_t> &vertices)
{
    PatchData box;
    box.positions.resize(6);
    for (size_t a = 0; a < 3; ++a) {
        box.positions[a] = box.positions[3 + a] = positions[3 * size_t(vertices[0]) + a];
        for (uint32_t v : vertices) {
            box.positions[a] = std::min(box.positions[a], positions[3 * size_t(v) + a]);
            box.positions[3 + a] = std::max(box.positions[3 + a], positions[3 * size_t(v) + a]);
        }
    }
    return box;
}

// Progress in units of about the time level 0 takes per item: cutting into
// parts and making the patches share it, a split on disk passes over an item
// in a fraction of it, simplification takes more, the more so above the
// first level, where each level keeps about LEVEL_KEEPS of its items.
const double PARTITION_WORK = 0.5;
const double PATCH_WORK = 0.5;
const double SPLIT_WORK = 0.15;
const double FIRST_LEVEL_WORK = 1.2;
const double LEVEL_WORK = 1.8;
const double LEVEL_KEEPS = 0.57;

} // namespace

struct DagBuilder::Cluster
{
    std::vector<uint32_t> items;    // global vertex indices, 3 per triangle or 1 per point
    size_t itemCount = 0;           // items.size() also once they are on disk
    uint64_t spillOffset = IN_MEMORY; // where the items are on disk
    uint32_t generator = SINK;      // the node whose selection draws this patch's region finer
    uint32_t patch = 0;
    Sphere sphere;
    PatchData data;                 // until written
};

struct DagBuilder::BuiltNode
{
    std::vector<uint32_t> patches;
    std::vector<uint32_t> children; // built node ids, SINK for the sink
    Sphere sphere;
    float error = 0;
};

struct DagBuilder::GroupResult
{
    BuiltNode node;
    std::vector<Cluster> clusters;
    bool keptAsIs = false;
};

DagBuilder::DagBuilder(const SourceMesh &mesh, const BuildOptions &options, PatchSink &sink,
                       TriangleBuckets *finestOnDisk)
    : m_mesh(mesh), m_corners(mesh.pointCloud() ? 1 : 3), m_options(options), m_sink(sink),
      m_finestOnDisk(finestOnDisk)
{
    m_options.patchTriangles = std::clamp(m_options.patchTriangles, BuildOptions::MIN_PATCH_TRIANGLES,
                                          BuildOptions::MAX_PATCH_TRIANGLES);
    m_options.groupSize = std::max(2u, m_options.groupSize);
}

DagBuilder::~DagBuilder() = default;

Sphere DagBuilder::modelSphere() const
{
    return m_built.empty() ? Sphere() : m_built.back().sphere;
}

void DagBuilder::reportProgress(double work) const
{
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_workDone += work;
    if (m_progress)
        m_progress(std::min(0.99, m_workDone / std::max(1.0, m_workTotal)));
}

// The simplification levels still to come, from the items the next one
// gets and the share of them each level keeps.
void DagBuilder::planLevels(uint64_t items, double kept, bool first)
{
    kept = std::clamp(kept, 0.3, 0.9);
    const double later = double(items) * (first ? kept : 1.0) / (1.0 - kept);
    std::lock_guard<std::mutex> lock(m_progressMutex);
    m_workTotal = m_workDone + (first ? FIRST_LEVEL_WORK * double(items) : 0.0) + LEVEL_WORK * later;
}

// Cuts items into patches of at most patchTriangles items and 65535
// vertices, with their spheres and patch data.
std::vector<DagBuilder::Cluster> DagBuilder::splitIntoClusters(const std::vector<uint32_t> &items,
                                                               uint32_t generator, unsigned workers,
                                                               const uint32_t *ids,
                                                               std::vector<float> *knownCentres, bool patches,
                                                               bool report) const
{
    std::vector<float> centres = knownCentres ? std::move(*knownCentres) : itemCentres(m_mesh.positions, items, m_corners);
    std::function<bool(const uint32_t *, size_t)> fits;
    // Points are distinct vertices, as many as patchTriangles allows.
    if (m_corners == 3 && 3 * uint64_t(m_options.patchTriangles) > MAX_PATCH_VERTICES)
        fits = [&](const uint32_t *chosen, size_t count) {
            std::vector<uint32_t> corners(3 * count);
            for (size_t i = 0; i < count; ++i)
                std::copy_n(&items[3 * size_t(chosen[i])], 3, &corners[3 * i]);
            return distinctVertices(corners.data(), count) <= MAX_PATCH_VERTICES;
        };
    // The finest level's parts list their triangles in input order, as they
    // come out of a build on disk too.
    const Partition parts = partitionPoints(centres, m_options.patchTriangles, fits, workers, ids, generator == SINK);
    if (report)
        reportProgress(PARTITION_WORK * double(items.size() / m_corners));
    std::vector<Cluster> clusters(parts.partCount());
    parallelFor(parts.partCount(), workers, [&](size_t p, unsigned) {
        Cluster &c = clusters[p];
        c.generator = generator;
        c.items.resize(m_corners * parts.partSize(p));
        c.itemCount = c.items.size();
        uint32_t *out = c.items.data();
        for (uint32_t i = parts.begin[p]; i < parts.begin[p + 1]; ++i, out += m_corners)
            for (size_t k = 0; k < m_corners; ++k)
                out[k] = items[m_corners * size_t(parts.order[i]) + k];
        c.sphere = toRecord(sphereOfVertices(m_mesh.positions, c.items.data(), c.items.size()));
        if (!patches)
            c.data = boxOfVertices(m_mesh.positions, c.items);
        else
            c.data = m_corners == 3 ? makePatch(m_mesh, c.items.data(), c.items.size() / 3)
                                    : makePointPatch(m_mesh, c.items.data(), c.items.size());
        if (report && patches)
            reportProgress(PATCH_WORK * double(parts.partSize(p)));
    });
    return clusters;
}

// Hands the cluster's patch to the sink and frees its data; in a build on
// disk, its items go to disk until the next level needs them.
bool DagBuilder::writeCluster(Cluster &c)
{
    const int index = m_sink.addPatch(c.data, c.sphere);
    if (index < 0)
        return false;
    c.patch = uint32_t(index);
    m_statistics.storedTriangles += c.data.faceCount();
    m_statistics.storedVertices += c.data.vertexCount();
    ++m_statistics.patches;
    c.data = PatchData();
    if (m_spill && c.spillOffset == IN_MEMORY) {
        c.spillOffset = m_spill->append(c.items.data(), c.items.size() * sizeof(uint32_t));
        c.items = std::vector<uint32_t>();
    }
    return spillWritten(false);
}

// Whether the items went to disk (after a flush, when asked for).
bool DagBuilder::spillWritten(bool flush)
{
    if (!m_spill || (flush ? m_spill->flush() : !m_spill->failed()))
        return true;
    m_error = m_spill->errorString();
    return false;
}

bool DagBuilder::writeClusters(std::vector<Cluster> &clusters)
{
    for (Cluster &c : clusters)
        if (!writeCluster(c))
            return false;
    return spillWritten(true);
}

void DagBuilder::appendItems(const Cluster &c, std::vector<uint32_t> &items) const
{
    if (c.spillOffset == IN_MEMORY) {
        items.insert(items.end(), c.items.begin(), c.items.end());
        return;
    }
    const size_t at = items.size();
    items.resize(at + c.itemCount);
    if (!m_spill->read(c.spillOffset, items.data() + at, c.itemCount * sizeof(uint32_t)))
        m_spillUnread = true;
}

// A scratch file that cannot be read back ends the build.
bool DagBuilder::spillReadable()
{
    if (m_spillUnread)
        m_error = QStringLiteral("cannot read a scratch file back");
    return !m_spillUnread;
}

// The finest level from the triangles on disk: the parts that fit in memory
// come in order and are cut into patches as in memory. The patch data of all
// of them cannot be held at once, yet the sink must see the finest patches
// before the first is written: it is given their boxes, and the patches are
// made again from their triangles, which are on disk for the next level.
bool DagBuilder::makeLevelZeroOnDisk()
{
    std::vector<PatchData> boxes;
    const unsigned workers = workerCount(m_options.threads);
    const auto splitting = [&](uint64_t count) { reportProgress(SPLIT_WORK * double(count)); };
    // Parts are taken in the bisection's order as soon as those before them are.
    std::mutex taking;
    std::vector<std::vector<Cluster>> done;
    size_t taken = 0;
    bool spilled = true;
    const auto part = [&](size_t index, unsigned threads, std::vector<uint32_t> &triangles, std::vector<uint32_t> &ids,
                          std::vector<float> &centres) {
        std::vector<Cluster> clusters = splitIntoClusters(triangles, SINK, threads, ids.data(), &centres, false, true);
        std::lock_guard<std::mutex> lock(taking);
        done.resize(std::max(done.size(), index + 1));
        done[index] = std::move(clusters);
        for (; taken < done.size() && !done[taken].empty(); ++taken) {
            for (Cluster &c : done[taken]) {
                boxes.push_back(std::move(c.data));
                c.spillOffset = m_spill->append(c.items.data(), c.items.size() * sizeof(uint32_t));
                c.items = std::vector<uint32_t>();
                m_clusters.push_back(std::move(c));
            }
            done[taken] = std::vector<Cluster>();
            spilled = spilled && m_spill->flush();
        }
        return spilled;
    };
    const bool split = m_finestOnDisk->forEachPart(part, splitting, workers);
    if (!split) {
        m_error = m_spill->failed() ? m_spill->errorString() : m_finestOnDisk->errorString();
        return false;
    }
    std::vector<const PatchData *> finest;
    for (const PatchData &box : boxes)
        finest.push_back(&box);
    if (!m_sink.prepare(finest))
        return false;
    boxes = std::vector<PatchData>();
    // Made side by side, written in order as soon as those before are.
    std::vector<char> made(m_clusters.size(), 0);
    size_t written = 0;
    bool ok = true;
    std::mutex writing;
    parallelFor(m_clusters.size(), workers, [&](size_t i, unsigned) {
        Cluster &c = m_clusters[i];
        std::vector<uint32_t> items;
        appendItems(c, items);
        c.data = makePatch(m_mesh, items.data(), items.size() / 3);
        reportProgress(PATCH_WORK * double(c.itemCount / 3));
        std::lock_guard<std::mutex> lock(writing);
        made[i] = 1;
        for (; written < made.size() && made[written]; ++written)
            ok = ok && !m_spillUnread && writeCluster(m_clusters[written]);
    });
    if (!spillReadable() || !ok)
        return false;
    return true;
}

bool DagBuilder::makeLevelZero()
{
    if (m_finestOnDisk)
        return makeLevelZeroOnDisk();
    std::vector<uint32_t> points;
    if (m_mesh.pointCloud()) {
        points.resize(m_mesh.vertexCount());
        std::iota(points.begin(), points.end(), 0u);
    }
    const std::vector<uint32_t> &items = m_mesh.pointCloud() ? points : m_mesh.triangles;
    m_clusters = splitIntoClusters(items, SINK, workerCount(m_options.threads), nullptr, nullptr, true, true);
    std::vector<const PatchData *> finest;
    for (const Cluster &c : m_clusters)
        finest.push_back(&c.data);
    return m_sink.prepare(finest) && writeClusters(m_clusters);
}

// The node of a group of the current level's clusters, before its own
// simplification error is known.
DagBuilder::BuiltNode DagBuilder::makeNode(const std::vector<uint32_t> &members, float localError) const
{
    BuiltNode node;
    std::vector<BoundSphere> spheres;
    float childError = 0;
    for (uint32_t m : members) {
        const Cluster &c = m_clusters[m];
        node.patches.push_back(c.patch);
        node.children.push_back(c.generator);
        spheres.push_back(fromRecord(c.sphere));
        if (c.generator != SINK) {
            spheres.push_back(fromRecord(m_built[c.generator].sphere));
            childError = std::max(childError, m_built[c.generator].error);
        }
    }
    node.sphere = toRecord(mergeSpheres(spheres));
    // The simplified surface lies within localError of the children's
    // patches, which lie within their errors of the input: the sum bounds
    // the distance to the input (the larger of the two alone would not).
    // Strictly above the children's (unless zero), so that rounding in the
    // viewer's projection cannot rank a child before its parent.
    node.error = std::max(childError + localError, childError * (1.0f + 1.0f / 1024));
    return node;
}

DagBuilder::GroupResult DagBuilder::processGroup(const std::vector<uint32_t> &members, uint32_t nodeId,
                                                 GroupSimplifier *simplifier) const
{
    std::vector<uint32_t> items;
    for (uint32_t m : members) {
        const Cluster &c = m_clusters[m];
        appendItems(c, items);
        // Read for the last time: the levels on disk take the space of about one.
        if (c.spillOffset != IN_MEMORY)
            m_spill->release(c.spillOffset, c.itemCount * sizeof(uint32_t));
    }
    GroupResult result;
    if (!simplifier) {
        const ThinnedPoints thinned = thinPoints(m_mesh.positions, items);
        result.node = makeNode(members, float(thinned.error));
        result.clusters = splitIntoClusters(thinned.points, nodeId, 1);
        return result;
    }
    const SimplifiedGroup simplified = simplifier->simplify(items);
    result.keptAsIs = simplified.keptAsIs;
    result.node = makeNode(members, float(simplified.error));
    // Groups already run in parallel.
    result.clusters = splitIntoClusters(simplified.triangles, nodeId, 1);
    return result;
}

bool DagBuilder::makeLevel(uint32_t groupSize, bool first)
{
    std::vector<float> centres;
    for (const Cluster &c : m_clusters)
        centres.insert(centres.end(), c.sphere.center, c.sphere.center + 3);
    const Partition groups = partitionPoints(centres, groupSize);
    const unsigned workers = workerCount(m_options.threads);
    std::vector<std::unique_ptr<GroupSimplifier>> simplifiers;
    for (unsigned w = 0; !m_mesh.pointCloud() && w < std::min<size_t>(workers, groups.partCount()); ++w)
        simplifiers.push_back(std::make_unique<GroupSimplifier>(m_mesh.positions));

    // Groups are written in order as soon as those before them are, so that
    // only the few in progress hold their patches. The built nodes are not
    // moved meanwhile: the groups read their children there.
    const uint32_t firstNode = uint32_t(m_built.size());
    m_built.reserve(m_built.size() + groups.partCount() + 1);
    std::vector<GroupResult> results(groups.partCount());
    std::vector<char> done(groups.partCount(), 0);
    size_t written = 0;
    bool ok = true;
    std::mutex writing;
    std::vector<Cluster> next;
    parallelFor(groups.partCount(), workers, [&](size_t g, unsigned worker) {
        const std::vector<uint32_t> members(groups.order.begin() + groups.begin[g],
                                            groups.order.begin() + groups.begin[g + 1]);
        GroupResult result = processGroup(members, firstNode + uint32_t(g),
                                          simplifiers.empty() ? nullptr : simplifiers[worker].get());
        size_t work = 0;
        for (uint32_t m : members)
            work += m_clusters[m].itemCount / m_corners;
        reportProgress((first ? FIRST_LEVEL_WORK : LEVEL_WORK) * double(work));
        std::lock_guard<std::mutex> lock(writing);
        results[g] = std::move(result);
        done[g] = 1;
        for (; written < done.size() && done[written]; ++written) {
            GroupResult &r = results[written];
            m_built.push_back(std::move(r.node));
            m_statistics.groupsKeptAsIs += r.keptAsIs ? 1 : 0;
            for (Cluster &c : r.clusters) {
                ok = ok && writeCluster(c);
                next.push_back(std::move(c));
            }
            r = GroupResult();
        }
    });
    m_clusters = std::move(next);
    return ok && spillReadable() && spillWritten(true);
}

uint64_t DagBuilder::itemsOfLevel() const
{
    uint64_t items = 0;
    for (const Cluster &c : m_clusters)
        items += c.itemCount / m_corners;
    return items;
}

void DagBuilder::makeRoot()
{
    std::vector<uint32_t> all(m_clusters.size());
    for (uint32_t i = 0; i < all.size(); ++i)
        all[i] = i;
    BuiltNode root = makeNode(all, 0.0f);
    root.error = ROOT_ERROR;
    m_built.push_back(std::move(root));
    m_clusters.clear();
}

// File order: root first, then the levels from coarse to fine, sink last.
void DagBuilder::numberNodes()
{
    const uint32_t built = uint32_t(m_built.size());
    const auto fileIndex = [built](uint32_t id) { return id == SINK ? built : built - 1 - id; };
    m_nodes.clear();
    m_links.clear();
    for (uint32_t id = built; id-- > 0;) {
        const BuiltNode &b = m_built[id];
        NodeRecord node;
        node.sphere = b.sphere;
        node.error = b.error;
        node.first_link = uint32_t(m_links.size());
        for (size_t l = 0; l < b.patches.size(); ++l) {
            assert(b.children[l] == SINK || fileIndex(b.children[l]) > fileIndex(id));
            m_links.push_back(LinkRecord{fileIndex(b.children[l]), b.patches[l]});
        }
        node.end_link = uint32_t(m_links.size());
        m_nodes.push_back(node);
    }
    NodeRecord sink;
    sink.sphere.center[0] = m_built.back().sphere.center[0];
    sink.sphere.center[1] = m_built.back().sphere.center[1];
    sink.sphere.center[2] = m_built.back().sphere.center[2];
    sink.first_link = sink.end_link = uint32_t(m_links.size());
    m_nodes.push_back(sink);
}

bool DagBuilder::build(const std::function<void(double)> &progress)
{
    m_progress = progress;
    m_error.clear();
    if (m_finestOnDisk) {
        m_spill = std::make_unique<ScratchFile>();
        if (!m_spill->create(m_finestOnDisk->folder())) {
            m_error = m_spill->errorString();
            return false;
        }
    }
    m_statistics = BuildStatistics();
    m_statistics.inputTriangles = m_mesh.triangleCount();
    m_statistics.inputPoints = m_mesh.pointCloud() ? m_mesh.vertexCount() : 0;
    const uint64_t items = m_statistics.inputTriangles + m_statistics.inputPoints;
    m_workDone = 0;
    planLevels(items, LEVEL_KEEPS, true);
    m_workTotal += (PARTITION_WORK + PATCH_WORK) * double(items)
                   + (m_finestOnDisk ? SPLIT_WORK * double(m_finestOnDisk->splitWork()) : 0.0);
    m_built.clear();
    if (!makeLevelZero())
        return false;
    m_statistics.levels = 1;
    uint32_t groupSize = m_options.groupSize;
    while (m_clusters.size() > 1) {
        const size_t before = m_clusters.size();
        const uint64_t in = itemsOfLevel();
        if (!makeLevel(groupSize, m_statistics.levels == 1))
            return false;
        ++m_statistics.levels;
        planLevels(itemsOfLevel(), double(itemsOfLevel()) / double(std::max<uint64_t>(1, in)), false);
        if (m_clusters.size() < before)
            continue;
        // No progress: larger groups have relatively less fixed boundary;
        // once one group holds everything, what is left is the root's.
        if (groupSize >= before)
            break;
        groupSize = uint32_t(std::min<size_t>(before, 2 * size_t(groupSize)));
    }
    // Closing a large scratch file takes its time too (the file system
    // frees its blocks): within the build, not after it.
    m_spill.reset();
    makeRoot();
    numberNodes();
    m_statistics.nodes = uint32_t(m_nodes.size());
    if (m_progress)
        m_progress(1.0);
    return true;
}

} // namespace cn
