#include "tools/triangle_buckets.h"

#include "tools/parallel_for.h"

#include <algorithm>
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

// A triangle on disk: its centre is computed from the positions when needed
// (in memory by then), which costs less than its 12 bytes on every pass.
struct TriangleBuckets::Record
{
    uint32_t id;
    uint32_t vertex[3];
};

struct TriangleBuckets::Located
{
    float centre[3];
    Record record;
};

// Where centres lie: their count, box and 3 histograms.
struct TriangleBuckets::Tally
{
    uint64_t count = 0;
    float lo[3], hi[3];
    std::vector<uint32_t> counts; // BINS per axis

    Tally() : counts(3 * BINS, 0)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::numeric_limits<float>::max();
            hi[a] = -std::numeric_limits<float>::max();
        }
    }

    void merge(const Tally &other)
    {
        count += other.count;
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], other.lo[a]);
            hi[a] = std::max(hi[a], other.hi[a]);
        }
        for (size_t b = 0; b < counts.size(); ++b)
            counts[b] += other.counts[b];
    }
};

struct TriangleBuckets::Node : Tally
{
    ScratchFile file;
};

// A split: the records of bins below splitBin along axis go low, those above
// it high; those of splitBin are decided in memory.
struct TriangleBuckets::Cut
{
    int axis = 0;
    size_t splitBin = 0;
};

// One child of a split while the workers of a pass fill it.
class TriangleBuckets::Side
{
public:
    explicit Side(Node &node) : m_node(node) {}

    void append(std::vector<Record> &records)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_node.file.append(records.data(), records.size() * sizeof(Record));
        records.clear();
    }
    Node &node() { return m_node; }

private:
    Node &m_node;
    std::mutex m_mutex;
};

TriangleBuckets::TriangleBuckets(uint32_t maxPart, size_t memoryTriangles)
    : m_maxPart(std::max<uint32_t>(maxPart, 1)), m_memoryTriangles(std::max<size_t>(memoryTriangles, m_maxPart))
{
}

// As the bisection in memory computes centres.
void TriangleBuckets::centre(const Record &record, float *centre) const
{
    const std::vector<float> &positions = *m_positions;
    for (size_t a = 0; a < 3; ++a) {
        float sum = 0;
        for (size_t k = 0; k < 3; ++k)
            sum += positions[3 * size_t(record.vertex[k]) + a];
        centre[a] = sum / 3.0f;
    }
}

bool TriangleBuckets::locate(const std::vector<float> &positions, unsigned workers,
                             const std::function<void(double)> &progress)
{
    if (!close())
        return false;
    m_positions = &positions;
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
    // The root's tally, a share per worker.
    const size_t chunks = size_t((m_root->count + RECORDS_PER_READ - 1) / RECORDS_PER_READ);
    workers = unsigned(std::max<size_t>(1, std::min<size_t>(std::max(1u, workers), chunks)));
    std::vector<Tally> tallies(workers);
    std::vector<std::vector<Record>> in(workers);
    std::atomic<bool> unread{false};
    std::atomic<size_t> located{0};
    parallelFor(chunks, workers, [&](size_t chunk, unsigned w) {
        const uint64_t at = uint64_t(chunk) * RECORDS_PER_READ;
        const size_t n = size_t(std::min<uint64_t>(RECORDS_PER_READ, m_root->count - at));
        in[w].resize(n);
        if (unread || !m_root->file.read(at * sizeof(Record), in[w].data(), n * sizeof(Record))) {
            unread = true;
            return;
        }
        for (const Record &record : in[w])
            count(tallies[w], record);
        if (progress)
            progress(double(++located) / double(chunks));
    });
    if (unread) {
        m_error = QStringLiteral("cannot read a scratch file");
        return false;
    }
    const uint64_t total = m_root->count;
    for (const Tally &tally : tallies)
        m_root->merge(tally);
    m_root->count = total;
    return true;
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
    // Truncation is the floor for the positive values it is applied to,
    // without a call per coordinate.
    const double b = (double(coordinate) - m_low[axis]) * m_scale[axis];
    return b < 1 ? 0 : (b >= double(BINS - 1) ? BINS - 1 : size_t(b));
}

void TriangleBuckets::count(Tally &tally, const Record &record) const
{
    float c[3];
    centre(record, c);
    count(tally, c);
}

void TriangleBuckets::count(Tally &tally, const float *centre) const
{
    ++tally.count;
    for (int a = 0; a < 3; ++a) {
        tally.lo[a] = std::min(tally.lo[a], centre[a]);
        tally.hi[a] = std::max(tally.hi[a], centre[a]);
        ++tally.counts[size_t(a) * BINS + bin(centre[a], a)];
    }
}

void TriangleBuckets::addRecord(Node &node, const Located &located)
{
    node.file.append(&located.record, sizeof located.record);
    count(node, located.centre);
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
        record.id = uint32_t(m_root->count++);
        std::copy_n(&triangles[3 * t], 3, record.vertex);
        m_root->file.append(&record, sizeof record);
        if (record.id % RECORDS_PER_READ == 0)
            m_chunkSpans.emplace_back(UINT32_MAX, 0);
        auto &span = m_chunkSpans.back();
        for (uint32_t v : record.vertex) {
            span.first = std::min(span.first, v);
            span.second = std::max(span.second, v);
        }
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

bool TriangleBuckets::forEachBatch(uint32_t low, uint32_t high,
                                   const std::function<void(const uint32_t *, size_t)> &batch)
{
    if (!close())
        return false;
    std::vector<Record> records;
    std::vector<uint32_t> triangles;
    for (uint64_t at = 0; at < m_root->count; at += RECORDS_PER_READ) {
        const auto &span = m_chunkSpans[size_t(at / RECORDS_PER_READ)];
        if (span.second < low || span.first >= high)
            continue;
        const size_t n = size_t(std::min<uint64_t>(RECORDS_PER_READ, m_root->count - at));
        records.resize(n);
        if (!m_root->file.read(at * sizeof(Record), records.data(), n * sizeof(Record))) {
            m_error = QStringLiteral("cannot read a scratch file");
            return false;
        }
        triangles.resize(3 * n);
        for (size_t i = 0; i < n; ++i)
            std::copy_n(records[i].vertex, 3, &triangles[3 * i]);
        batch(triangles.data(), n);
    }
    return true;
}

bool TriangleBuckets::forEachPart(const Part &part, const Progress &progress, unsigned workers)
{
    if (!close())
        return false;
    workers = std::max(1u, workers);
    std::vector<std::unique_ptr<Node>> parts;
    if (m_root->count == 0)
        return true;
    if (!split(std::move(m_root), parts, progress, workers))
        return false;
    // A part's own bisection starts on one thread: parts side by side keep
    // the processors busy.
    const unsigned together = unsigned(std::min<size_t>(workers, parts.size()));
    std::atomic<bool> failed{false};
    parallelFor(parts.size(), together, [&](size_t p, unsigned) {
        std::unique_ptr<Node> node = std::move(parts[p]);
        if (!failed && !handOver(p, std::max(1u, workers / together), *node, part))
            failed = true;
    });
    return !failed;
}

void TriangleBuckets::failWith(const QString &error)
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    if (m_error.isEmpty())
        m_error = error;
}

bool TriangleBuckets::handOver(size_t index, unsigned threads, Node &node, const Part &part)
{
    static_assert(sizeof(Record) == 16, "record layout");
    const size_t count = size_t(node.count);
    // Not zeroed: read over at once.
    std::unique_ptr<Record[]> records(new Record[count]);
    if (!node.file.read(0, records.get(), count * sizeof(Record))) {
        failWith(QStringLiteral("cannot read a scratch file"));
        return false;
    }
    std::vector<uint32_t> triangles(3 * count), ids(count);
    std::vector<float> centres(3 * count);
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(records[i].vertex, 3, &triangles[3 * i]);
        centre(records[i], &centres[3 * i]);
        ids[i] = records[i].id;
    }
    records.reset();
    return part(index, threads, triangles, ids, centres);
}

// One pass over the node's file, its chunks shared by the workers: records
// go to low or high, those of the split's bin to undecided. The order of the
// records in a file does not matter: every choice made on them is by
// (centre, input number), and parts list their triangles by input number.
bool TriangleBuckets::sortOut(Node &node, const Cut &cut, Side &low, Side &high, std::vector<Located> &undecided,
                              const Progress &progress, unsigned workers)
{
    const size_t chunks = size_t((node.count + RECORDS_PER_READ - 1) / RECORDS_PER_READ);
    workers = unsigned(std::max<size_t>(1, std::min<size_t>(workers, chunks)));
    struct Worker
    {
        std::vector<Record> in, low, high;
        std::vector<Located> undecided;
        Tally lowTally, highTally;
    };
    std::vector<Worker> shares(workers);
    std::atomic<bool> unread{false};
    std::mutex progressMutex;
    parallelFor(chunks, workers, [&](size_t chunk, unsigned w) {
        Worker &share = shares[w];
        const uint64_t at = uint64_t(chunk) * RECORDS_PER_READ;
        const size_t n = size_t(std::min<uint64_t>(RECORDS_PER_READ, node.count - at));
        share.in.resize(n);
        if (unread || !node.file.read(at * sizeof(Record), share.in.data(), n * sizeof(Record))) {
            unread = true;
            return;
        }
        for (const Record &record : share.in) {
            Located located;
            located.record = record;
            centre(record, located.centre);
            const size_t b = bin(located.centre[cut.axis], cut.axis);
            if (b == cut.splitBin) {
                share.undecided.push_back(located);
                continue;
            }
            const bool below = b < cut.splitBin;
            (below ? share.low : share.high).push_back(record);
            count(below ? share.lowTally : share.highTally, located.centre);
        }
        // Read for the last time: the split needs no more disk than its parts.
        node.file.release(at * sizeof(Record), n * sizeof(Record));
        low.append(share.low);
        high.append(share.high);
        if (progress) {
            std::lock_guard<std::mutex> lock(progressMutex);
            progress(n);
        }
    });
    if (unread) {
        m_error = QStringLiteral("cannot read a scratch file");
        return false;
    }
    for (Worker &share : shares) {
        low.node().merge(share.lowTally);
        high.node().merge(share.highTally);
        undecided.insert(undecided.end(), share.undecided.begin(), share.undecided.end());
    }
    return true;
}

// One step of the bisection: the `left` first triangles by (centre along the
// longest side, input number) go to one file, the others to another.
bool TriangleBuckets::split(std::unique_ptr<Node> node, std::vector<std::unique_ptr<Node>> &parts,
                            const Progress &progress, unsigned workers)
{
    if (node->count <= m_memoryTriangles) {
        parts.push_back(std::move(node));
        return true;
    }
    const uint64_t count = node->count;
    const uint64_t pieces = std::max<uint64_t>(2, (count + m_maxPart - 1) / m_maxPart);
    const uint64_t left = count * (pieces / 2) / pieces;
    Cut cut;
    for (int a = 1; a < 3; ++a)
        if (node->hi[a] - node->lo[a] > node->hi[cut.axis] - node->lo[cut.axis])
            cut.axis = a;
    // The bin that holds the split, and how many of its triangles go left.
    const uint32_t *counts = &node->counts[size_t(cut.axis) * BINS];
    uint64_t below = 0;
    while (below + counts[cut.splitBin] <= left)
        below += counts[cut.splitBin++];
    node->counts = std::vector<uint32_t>();

    std::unique_ptr<Node> low = makeNode(), high = makeNode();
    if (!low || !high)
        return false;
    std::vector<Located> undecided;
    {
        Side lowSide(*low), highSide(*high);
        if (!sortOut(*node, cut, lowSide, highSide, undecided, progress, workers))
            return false;
    }
    node.reset();
    const size_t toLow = size_t(left - below);
    const int axis = cut.axis;
    const auto order = [axis](const Located &a, const Located &b) {
        return a.centre[axis] < b.centre[axis] || (a.centre[axis] == b.centre[axis] && a.record.id < b.record.id);
    };
    std::nth_element(undecided.begin(), undecided.begin() + std::ptrdiff_t(toLow), undecided.end(), order);
    for (size_t i = 0; i < undecided.size(); ++i)
        addRecord(i < toLow ? *low : *high, undecided[i]);
    undecided = std::vector<Located>();
    if (!low->file.flush() || !high->file.flush()) {
        m_error = low->file.failed() ? low->file.errorString() : high->file.errorString();
        return false;
    }
    return split(std::move(low), parts, progress, workers) && split(std::move(high), parts, progress, workers);
}

} // namespace cn
