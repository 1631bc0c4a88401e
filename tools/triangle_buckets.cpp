#include "tools/triangle_buckets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace cn {

namespace {
// Bins per axis of the histograms that find a split without sorting: the
// triangles of the median's bin are all a split holds in memory.
const size_t BINS = size_t(1) << 18;
const size_t RECORDS_PER_READ = size_t(1) << 16;
const size_t MAX_ARRIVALS = 4; // batches waiting to be filed
} // namespace

struct TriangleBuckets::Record
{
    float centre[3];
    uint32_t id;
    uint32_t vertex[3];
};

struct TriangleBuckets::Node
{
    ScratchFile file;
    uint64_t count = 0;
    float lo[3], hi[3];            // box of the centres
    std::vector<uint32_t> counts;  // 3 histograms of the centres, BINS each

    Node() : counts(3 * BINS, 0)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::numeric_limits<float>::max();
            hi[a] = -std::numeric_limits<float>::max();
        }
    }
};

TriangleBuckets::TriangleBuckets(const std::vector<float> &positions, uint32_t maxPart, size_t memoryTriangles)
    : m_positions(positions), m_maxPart(std::max<uint32_t>(maxPart, 1)),
      m_memoryTriangles(std::max<size_t>(memoryTriangles, m_maxPart))
{
    // Centres lie in the box of the vertices (up to rounding, which bin() clamps).
    float lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::numeric_limits<float>::max();
        hi[a] = -std::numeric_limits<float>::max();
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], positions[i]);
        hi[i % 3] = std::max(hi[i % 3], positions[i]);
    }
    for (int a = 0; a < 3; ++a) {
        m_low[a] = positions.empty() ? 0.0 : double(lo[a]);
        const double extent = positions.empty() ? 0.0 : double(hi[a]) - double(lo[a]);
        m_scale[a] = extent > 0 ? double(BINS) / extent : 0.0;
    }
}

TriangleBuckets::~TriangleBuckets()
{
    finishFiling();
}

std::unique_ptr<TriangleBuckets::Node> TriangleBuckets::makeNode()
{
    auto node = std::make_unique<Node>();
    if (!node->file.create(m_folder)) {
        m_error = node->file.errorString();
        return nullptr;
    }
    return node;
}

bool TriangleBuckets::create(const QString &folder)
{
    m_folder = folder;
    m_root = makeNode();
    if (!m_root)
        return false;
    m_filer = std::thread([this] { fileArrivals(); });
    return true;
}

void TriangleBuckets::fileArrivals()
{
    for (;;) {
        std::vector<uint32_t> batch;
        {
            std::unique_lock<std::mutex> lock(m_arrivalsMutex);
            m_arrivalsChanged.wait(lock, [this] { return m_closing || !m_arrivals.empty(); });
            if (m_arrivals.empty())
                return;
            batch = std::move(m_arrivals.front());
            m_arrivals.pop_front();
        }
        m_arrivalsChanged.notify_all();
        file(batch);
    }
}

void TriangleBuckets::finishFiling()
{
    if (!m_filer.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_arrivalsMutex);
        m_closing = true;
    }
    m_arrivalsChanged.notify_all();
    m_filer.join();
}

uint64_t TriangleBuckets::count() const
{
    return m_root ? m_root->count : 0;
}

// Monotone in the coordinate, so that the bins keep the order of the split.
size_t TriangleBuckets::bin(float coordinate, int axis) const
{
    const double b = std::floor((double(coordinate) - m_low[axis]) * m_scale[axis]);
    return b <= 0 ? 0 : (b >= double(BINS - 1) ? BINS - 1 : size_t(b));
}

void TriangleBuckets::addRecord(Node &node, const Record &record)
{
    node.file.append(&record, sizeof record);
    ++node.count;
    for (int a = 0; a < 3; ++a) {
        node.lo[a] = std::min(node.lo[a], record.centre[a]);
        node.hi[a] = std::max(node.hi[a], record.centre[a]);
        ++node.counts[size_t(a) * BINS + bin(record.centre[a], a)];
    }
}

bool TriangleBuckets::add(const uint32_t *triangles, size_t count)
{
    std::unique_lock<std::mutex> lock(m_arrivalsMutex);
    m_arrivalsChanged.wait(lock, [this] { return m_arrivals.size() < MAX_ARRIVALS; });
    m_arrivals.emplace_back(triangles, triangles + 3 * count);
    lock.unlock();
    m_arrivalsChanged.notify_all();
    return !m_fileFailed;
}

void TriangleBuckets::file(const std::vector<uint32_t> &triangles)
{
    const size_t count = triangles.size() / 3;
    for (size_t t = 0; t < count; ++t) {
        Record record;
        record.id = uint32_t(m_root->count);
        std::copy_n(&triangles[3 * t], 3, record.vertex);
        // As the bisection in memory computes centres.
        for (size_t a = 0; a < 3; ++a) {
            float sum = 0;
            for (size_t k = 0; k < 3; ++k)
                sum += m_positions[3 * size_t(record.vertex[k]) + a];
            record.centre[a] = sum / 3.0f;
        }
        addRecord(*m_root, record);
    }
    m_fileFailed = m_root->file.failed();
}

uint64_t TriangleBuckets::splitWork() const
{
    // Every triangle is passed over once per halving above the memory limit.
    uint64_t work = 0;
    for (uint64_t size = count(); size > m_memoryTriangles; size = (size + 1) / 2)
        work += count();
    return work;
}

bool TriangleBuckets::close()
{
    finishFiling();
    if (!m_root || !m_root->file.flush()) {
        m_error = m_root ? m_root->file.errorString() : m_error;
        return false;
    }
    return true;
}

bool TriangleBuckets::forEachPart(const Part &part, const Progress &progress)
{
    if (!close())
        return false;
    return m_root->count == 0 || split(std::move(m_root), part, progress);
}

bool TriangleBuckets::handOver(Node &node, const Part &part)
{
    static_assert(sizeof(Record) == 28, "record layout");
    std::vector<Record> records(size_t(node.count));
    if (!node.file.read(0, records.data(), records.size() * sizeof(Record))) {
        m_error = QStringLiteral("cannot read a scratch file");
        return false;
    }
    std::vector<uint32_t> triangles(3 * records.size()), ids(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::copy_n(records[i].vertex, 3, &triangles[3 * i]);
        ids[i] = records[i].id;
    }
    records = std::vector<Record>();
    return part(triangles, ids);
}

// One step of the bisection: the `left` first triangles by (centre along the
// longest side, input number) go to one file, the others to another.
bool TriangleBuckets::split(std::unique_ptr<Node> node, const Part &part, const Progress &progress)
{
    if (node->count <= m_memoryTriangles)
        return handOver(*node, part);
    const uint64_t count = node->count;
    const uint64_t parts = std::max<uint64_t>(2, (count + m_maxPart - 1) / m_maxPart);
    const uint64_t left = count * (parts / 2) / parts;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (node->hi[a] - node->lo[a] > node->hi[axis] - node->lo[axis])
            axis = a;
    // The bin that holds the split, and how many of its triangles go left.
    const uint32_t *counts = &node->counts[size_t(axis) * BINS];
    uint64_t below = 0;
    size_t splitBin = 0;
    while (below + counts[splitBin] <= left)
        below += counts[splitBin++];
    node->counts = std::vector<uint32_t>();

    std::unique_ptr<Node> low = makeNode(), high = makeNode();
    if (!low || !high)
        return false;
    std::vector<Record> undecided;
    std::vector<Record> records(RECORDS_PER_READ);
    for (uint64_t at = 0; at < count; at += RECORDS_PER_READ) {
        const size_t n = size_t(std::min<uint64_t>(RECORDS_PER_READ, count - at));
        if (!node->file.read(at * sizeof(Record), records.data(), n * sizeof(Record))) {
            m_error = QStringLiteral("cannot read a scratch file");
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const size_t b = bin(records[i].centre[axis], axis);
            if (b == splitBin)
                undecided.push_back(records[i]);
            else
                addRecord(b < splitBin ? *low : *high, records[i]);
        }
        if (progress)
            progress(n);
    }
    node.reset();
    const size_t toLow = size_t(left - below);
    const auto order = [axis](const Record &a, const Record &b) {
        return a.centre[axis] < b.centre[axis] || (a.centre[axis] == b.centre[axis] && a.id < b.id);
    };
    std::nth_element(undecided.begin(), undecided.begin() + std::ptrdiff_t(toLow), undecided.end(), order);
    for (size_t i = 0; i < undecided.size(); ++i)
        addRecord(i < toLow ? *low : *high, undecided[i]);
    undecided = std::vector<Record>();
    if (!low->file.flush() || !high->file.flush()) {
        m_error = low->file.failed() ? low->file.errorString() : high->file.errorString();
        return false;
    }
    return split(std::move(low), part, progress) && split(std::move(high), part, progress);
}

} // namespace cn
