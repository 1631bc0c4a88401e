#pragma once
// Welds positions out of core for a build on disk: the positions go to
// scratch files by hash, each file is welded in memory on its own, and the
// numbers come out as an in-memory PositionIndex gives them (distinct
// positions in order of first appearance). What stays in memory is the
// numbers (4 bytes per input vertex) and a bit per input vertex, not a table
// over all positions, nor the positions.
#include "tools/scratch_file.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace cn {

class BucketWelder
{
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    // inputVertices: how many vertices the input declares.
    BucketWelder(size_t inputVertices, unsigned workers);
    ~BucketWelder();

    bool create(const QString &folder);
    // The position (bits as compared: -0 already made +0) of input vertex `input`,
    // in increasing input order.
    void add(const float position[3], uint32_t input);
    // welded: input vertex -> number (NONE for those never added). The
    // scratch files are gone afterwards. progress receives the done fraction
    // (from several threads).
    bool weld(std::vector<uint32_t> &welded, const std::function<void(double)> &progress = nullptr);
    // Whether the input vertex is the first with its position (then its
    // number is that of the first before it plus one).
    bool first(uint32_t input) const { return m_first[input / 64] >> (input % 64) & 1; }
    uint32_t distinct() const { return m_distinct; }
    QString errorString() const { return m_error; }

private:
    struct Record;

    bool firstAppearances(std::vector<uint32_t> &welded, const std::function<void(double)> &progress);
    void number(std::vector<uint32_t> &welded);
    bool readBucket(size_t bucket, std::vector<Record> &records);
    uint32_t rank(uint32_t input) const;

    const size_t m_inputs;
    const unsigned m_workers;
    std::vector<std::unique_ptr<ScratchFile>> m_buckets;
    int m_bucketShift = 64;
    std::vector<uint64_t> m_first;     // bit per input vertex: the first with its position
    std::vector<uint32_t> m_rankBefore; // set bits before each word of m_first
    uint32_t m_distinct = 0;
    QString m_error;
};

} // namespace cn
