#pragma once
// The finest level's triangles of a build on disk. They arrive in input order
// and go to a scratch file (before the positions are back in memory: only
// their vertices); once located, the spatial bisection that cuts
// them into patches then runs on disk, one split a pass over the part's file,
// until a part fits in memory, and those parts are handed over in order. The
// splits are the bisection's in memory (same sizes, ties broken by input
// number), so a build on disk makes the patches of a build in memory.
#include "tools/scratch_file.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace cn {

class TriangleBuckets
{
public:
    // A part: its place in the bisection's order (0, 1, ...), the threads it
    // may use, its triangles (3 source vertices each), their input numbers
    // and their centres (3 floats each). Parts may come out of order and on
    // several threads at once.
    using Part = std::function<bool(size_t index, unsigned threads, std::vector<uint32_t> &triangles,
                                    std::vector<uint32_t> &ids, std::vector<float> &centres)>;
    // Triangles passed over by a split on disk since the last call.
    using Progress = std::function<void(uint64_t triangles)>;

    // maxPart: the patch size the bisection aims at; memoryTriangles: the
    // largest part handed over.
    TriangleBuckets(uint32_t maxPart, size_t memoryTriangles);
    ~TriangleBuckets();

    bool create(const QString &folder);
    // Appends triangles in input order; false when the disk fails. They are
    // filed on a thread of their own while the caller reads on.
    bool add(const uint32_t *triangles, size_t count);
    // Waits until every triangle is filed; false when the disk failed.
    bool close();
    // Closes and takes the source mesh's positions (kept until the end):
    // one pass tallies where the triangles lie. forEachPart needs it done.
    // progress receives the done fraction (from several threads).
    bool locate(const std::vector<float> &positions, unsigned workers = 1,
                const std::function<void(double)> &progress = nullptr);
    uint64_t count() const;
    // The triangles filed so far (3 source vertices each), in input order,
    // a batch at a time, at least those with a vertex in [low, high): the
    // batches that have none are not read. False when the disk fails.
    bool forEachBatch(uint32_t low, uint32_t high,
                      const std::function<void(const uint32_t *triangles, size_t count)> &batch);
    QString folder() const { return m_folder; }
    // Splits on disk, each pass shared by `workers` threads, until the parts
    // fit in memory, then hands them over, as many at once as there are
    // workers. False when the disk or `part` fails.
    bool forEachPart(const Part &part, const Progress &progress = nullptr, unsigned workers = 1);
    // About how many triangles the splits on disk pass over in all.
    uint64_t splitWork() const;

    QString errorString() const { return m_error; }

private:
    struct Record;
    struct Located;
    struct Tally;
    struct Node;
    struct Cut;
    class Side;

    bool split(std::unique_ptr<Node> node, std::vector<std::unique_ptr<Node>> &parts, const Progress &progress,
               unsigned workers);
    bool sortOut(Node &node, const Cut &cut, Side &low, Side &high, std::vector<Located> &undecided,
                 const Progress &progress, unsigned workers);
    bool handOver(size_t index, unsigned threads, Node &node, const Part &part);
    void failWith(const QString &error);
    std::unique_ptr<Node> makeNode();
    size_t bin(float coordinate, int axis) const;
    void centre(const Record &record, float *centre) const;
    void count(Tally &tally, const Record &record) const;
    void count(Tally &tally, const float *centre) const;
    void addRecord(Node &node, const Located &located);
    void file(const std::vector<uint32_t> &triangles);
    void fileArrivals();
    void finishFiling();

    const std::vector<float> *m_positions = nullptr;
    const uint32_t m_maxPart;
    const size_t m_memoryTriangles;
    QString m_folder;
    double m_low[3] = {0, 0, 0}, m_scale[3] = {0, 0, 0}; // binning over the model's box
    std::unique_ptr<Node> m_root;
    std::vector<std::pair<uint32_t, uint32_t>> m_chunkSpans; // lowest and highest vertex per read of the root
    QString m_error;
    std::mutex m_errorMutex;

    std::thread m_filer;
    std::mutex m_arrivalsMutex;
    std::condition_variable m_arrivalsChanged;
    std::deque<std::vector<uint32_t>> m_arrivals;
    bool m_closing = false;
    std::atomic<bool> m_fileFailed{false};
};

} // namespace cn
