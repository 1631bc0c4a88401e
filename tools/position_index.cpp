/*
 * Numbers positions by their exact bits with a linear-probing table of position numbers; the
 * positions themselves live in one growing array. A lookup hashes the bits, walks slots from the
 * hashed one and compares against the stored positions. The batched insert splits each lookup into
 * prefetch stages, and the table doubles and is rebuilt whenever it passes half full.
 */
#include "tools/position_index.h"

#include "tools/huge_pages.h"

#include <algorithm>
#include <cstring>

namespace cn {

namespace {

// At most half full: short probe runs.
size_t capacityFor(size_t count)
{
    // Always a power of two, so m_mask = capacity - 1 replaces a modulo; for 100 positions: 64,
    // 128, then 256, the first at least 200.
    size_t capacity = 64;
    while (capacity < 2 * count)
        capacity *= 2;
    return capacity;
}

// Up to this many positions are fetched ahead.
const size_t BATCH = 32;

} // namespace

size_t PositionIndex::hash(const uint32_t bits[3])
{
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + bits[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) + bits[2] * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    // Only the low bits of this value are used, through m_mask, to pick the home slot.
    return size_t(h * 0xD6E8FEB86659FD93ull >> 17);
}

PositionIndex::PositionIndex(size_t expected)
{
    // Address space only: pages are touched as positions arrive.
    m_positions.reserve(3 * expected);
    // reserve() already gives a valid data() over the whole capacity, so the advice covers memory
    // not yet touched.
    adviseHugePages(m_positions.data(), m_positions.capacity() * sizeof(float));
    makeSlots(capacityFor(expected));
}

void PositionIndex::makeSlots(size_t count)
{
    // Assigning an empty vector frees the old table before the new one is reserved; filling it
    // only after the advice lets its pages be huge ones.
    m_slots = std::vector<uint32_t>();
    m_slots.reserve(count);
    adviseHugePages(m_slots.data(), count * sizeof(uint32_t));
    m_slots.assign(count, EMPTY);
    m_mask = count - 1;
}

// The slot holding the position's number, or the free slot where it goes.
size_t PositionIndex::slotFrom(size_t hash, const uint32_t bits[3]) const
{
    // The probe always ends: the table is kept at most half full, so an empty slot exists.
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const uint32_t id = m_slots[i];
        // A bitwise comparison: 0.0 and -0.0 get different numbers.
        if (id == EMPTY || std::memcmp(&m_positions[3 * size_t(id)], bits, 3 * sizeof(float)) == 0)
            return i;
    }
}

uint32_t PositionIndex::insertAt(size_t hash, const float position[3])
{
    uint32_t bits[3];
    std::memcpy(bits, position, sizeof bits);
    const size_t slot = slotFrom(hash, bits);
    if (m_slots[slot] != EMPTY)
        return m_slots[slot];
    const uint32_t id = size();
    m_slots[slot] = id;
    for (int a = 0; a < 3; ++a)
        m_positions.push_back(position[a]);
    // Grows once more than half full: with 64 slots the 33rd position gives 66 > 64 and 128 slots.
    if (2 * size_t(size()) > m_slots.size())
        grow();
    return id;
}

uint32_t PositionIndex::insert(const float position[3])
{
    uint32_t bits[3];
    std::memcpy(bits, position, sizeof bits);
    return insertAt(hash(bits), position);
}

void PositionIndex::insert(const float *positions, size_t count, uint32_t *ids)
{
    size_t hashes[BATCH];
    for (size_t first = 0; first < count; first += BATCH) {
        const size_t n = std::min(BATCH, count - first);
        const float *batch = positions + 3 * first;
        // The slots first, then the positions they name, then the inserts:
        // each stage finds the memory the previous one asked for.
        for (size_t i = 0; i < n; ++i) {
            uint32_t bits[3];
            std::memcpy(bits, batch + 3 * i, sizeof bits);
            hashes[i] = hash(bits);
            // Only the home slot is prefetched; later slots in a probe run are read without it.
            __builtin_prefetch(&m_slots[hashes[i] & m_mask]);
        }
        for (size_t i = 0; i < n; ++i) {
            const uint32_t id = m_slots[hashes[i] & m_mask];
            if (id != EMPTY)
                __builtin_prefetch(&m_positions[3 * size_t(id)]);
        }
        // Inserts run in input order, so the numbers match single inserts; the stored hashes, not
        // slots, stay valid if a grow changes m_mask mid-batch.
        for (size_t i = 0; i < n; ++i)
            ids[first + i] = insertAt(hashes[i], batch + 3 * i);
    }
}

void PositionIndex::grow()
{
    makeSlots(2 * m_slots.size());
    for (uint32_t id = 0; id < size(); ++id) {
        uint32_t bits[3];
        std::memcpy(bits, &m_positions[3 * size_t(id)], sizeof bits);
        // The stored positions are all distinct, so each probe ends on an empty slot.
        m_slots[slotOf(bits)] = id;
    }
}

std::vector<float> PositionIndex::takePositions()
{
    m_slots = std::vector<uint32_t>();
    m_mask = 0;
    return std::move(m_positions);
}

} // namespace cn
