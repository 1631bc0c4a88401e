/*
 * Positions are spread over a power-of-two number of scratch files by the top bits of a hash of
 * their bit patterns, so equal patterns always share a file. weld flushes the files, then reads
 * each one in parallel and finds the first record of each pattern with an open-addressing table.
 * It marks that record's input in a bitmap and maps every input to it, then turns those first
 * inputs into dense numbers by prefix popcounts. The calls run in the order create, add (in
 * increasing input order), weld; first() and distinct() are read afterwards.
 */
#include "tools/bucket_welder.h"

#include "tools/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace cn {

namespace {

// Positions per scratch file aimed at: one file's records and table take
// about 100 MB while it is welded.
const size_t BUCKET_POSITIONS = size_t(1) << 22;
// The cap of 1024 files keeps the shift at 54 or more.
const size_t MAX_BUCKETS = 1024;

uint64_t hashOf(const uint32_t bits[3])
{
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + bits[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) + bits[2] * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    return h * 0xD6E8FEB86659FD93ull;
}

} // namespace

struct BucketWelder::Record
{
    // The fields are left unset because add fills all of them, and the vector resize in readBucket
    // does not zero memory that read then overwrites.
    Record() {} // not zeroed: read over at once
    uint32_t bits[3];
    uint32_t input;
};

BucketWelder::BucketWelder(size_t inputVertices, unsigned workers)
    : m_inputs(inputVertices), m_workers(std::max(1u, workers))
{
}

BucketWelder::~BucketWelder() = default;

bool BucketWelder::create(const QString &folder)
{
    // Doubles the file count until the files hold about BUCKET_POSITIONS each: 10M inputs give 2,
    // then 4 files (4·4M ≥ 10M), so bits = 2 and the shift is 62.
    size_t buckets = 1;
    while (buckets < MAX_BUCKETS && buckets * BUCKET_POSITIONS < m_inputs)
        buckets *= 2;
    int bits = 0;
    while ((size_t(1) << bits) < buckets)
        ++bits;
    m_bucketShift = 64 - bits;
    for (size_t b = 0; b < buckets; ++b) {
        m_buckets.push_back(std::make_unique<ScratchFile>());
        if (!m_buckets.back()->create(folder)) {
            m_error = m_buckets.back()->errorString();
            return false;
        }
    }
    return true;
}

void BucketWelder::add(const float position[3], uint32_t input)
{
    Record record;
    std::memcpy(record.bits, position, sizeof record.bits);
    record.input = input;
    const uint64_t h = hashOf(record.bits);
    // With a single file the shift is 64, and shifting a 64-bit value by 64 is undefined, so that
    // case picks file 0 directly.
    const size_t bucket = m_bucketShift >= 64 ? 0 : size_t(h >> m_bucketShift);
    m_buckets[bucket]->append(&record, sizeof record);
}

bool BucketWelder::readBucket(size_t bucket, std::vector<Record> &records)
{
    ScratchFile &file = *m_buckets[bucket];
    records.resize(size_t(file.size() / sizeof(Record)));
    const bool read = file.read(0, records.data(), records.size() * sizeof(Record));
    // The file is released right after reading, whether or not the read succeeded.
    file.releaseAll();
    return read;
}

// Within a file the records are in input order: the first of each position
// is the first in the whole input. welded receives, for now, that first
// input vertex of each.
bool BucketWelder::firstAppearances(std::vector<uint32_t> &welded, const std::function<void(double)> &progress)
{
    // One bit per input, rounded up to whole 64-bit words.
    m_first.assign((m_inputs + 63) / 64, 0);
    std::atomic<bool> unread{false};
    std::atomic<size_t> welds{0};
    struct Scratch
    {
        std::vector<Record> records;
        std::vector<uint32_t> table;
    };
    std::vector<Scratch> scratch(m_workers);
    // Each input lives in one file only, so writes to welded never overlap between files.
    // Neighbouring inputs can share a word of m_first, hence the atomic OR.
    parallelFor(m_buckets.size(), m_workers, [&](size_t bucket, unsigned worker) {
        std::vector<Record> &records = scratch[worker].records;
        std::vector<uint32_t> &table = scratch[worker].table;
        if (!readBucket(bucket, records)) {
            unread = true;
            return;
        }
        // The table is a power of two of at least 64 slots and at least twice the records, so the
        // mask works and probing always finds an empty slot. For example, 3000 records give 8192
        // slots.
        size_t size = 64;
        while (size < 2 * records.size())
            size *= 2;
        table.assign(size, NONE);
        const size_t mask = size - 1;
        for (uint32_t r = 0; r < records.size(); ++r) {
            const Record &record = records[r];
            size_t slot = size_t(hashOf(record.bits)) & mask;
            // Linear probing compares the full bit patterns, so two positions whose hashes collide
            // stay apart.
            while (table[slot] != NONE && std::memcmp(records[table[slot]].bits, record.bits, sizeof record.bits) != 0)
                slot = (slot + 1) & mask;
            // An empty slot means the pattern is new to this file; since records come in input
            // order, this input is the first in the whole input with it.
            if (table[slot] == NONE) {
                table[slot] = r;
                __atomic_fetch_or(&m_first[record.input / 64], uint64_t(1) << (record.input % 64), __ATOMIC_RELAXED);
            }
            welded[record.input] = records[table[slot]].input;
        }
        // welds is shared by the workers, so each report counts every file finished so far.
        if (progress)
            progress(double(++welds) / double(m_buckets.size()));
    });
    return !unread;
}

// Counts the first-appearance bits before the input. For example, with bits 0, 1 and 3 set in word
// 0, input 3 gets rank 2.
uint32_t BucketWelder::rank(uint32_t input) const
{
    const uint64_t below = m_first[input / 64] & ((uint64_t(1) << (input % 64)) - 1);
    return m_rankBefore[input / 64] + uint32_t(__builtin_popcountll(below));
}

// Numbers in order of first appearance: the first input vertices before it.
void BucketWelder::number(std::vector<uint32_t> &welded)
{
    // Prefix sums of the set bits per word, which let rank() count only within one word.
    m_rankBefore.resize(m_first.size());
    m_distinct = 0;
    for (size_t w = 0; w < m_first.size(); ++w) {
        m_rankBefore[w] = m_distinct;
        m_distinct += uint32_t(__builtin_popcountll(m_first[w]));
    }
    // Slices of 2^20 entries: 3M inputs give 3 slices, the last one partial.
    const size_t slices = (welded.size() + (size_t(1) << 20) - 1) >> 20;
    parallelFor(slices, m_workers, [&](size_t slice, unsigned) {
        const size_t end = std::min(welded.size(), (slice + 1) << 20);
        for (size_t i = slice << 20; i < end; ++i)
            welded[i] = welded[i] == NONE ? NONE : rank(welded[i]);
    });
}

bool BucketWelder::weld(std::vector<uint32_t> &welded, const std::function<void(double)> &progress)
{
    // Appended data must reach the files before they are read back.
    for (const auto &bucket : m_buckets)
        if (!bucket->flush()) {
            m_error = bucket->errorString();
            return false;
        }
    welded.assign(m_inputs, NONE);
    const bool done = firstAppearances(welded, progress);
    // The scratch files are deleted whether or not the reading succeeded.
    m_buckets.clear();
    if (!done) {
        m_error = QStringLiteral("cannot read a scratch file back");
        return false;
    }
    number(welded);
    // The prefix sums are needed only by number(), while m_first stays for first().
    m_rankBefore = std::vector<uint32_t>();
    return true;
}

} // namespace cn
