#include "tools/position_index.h"

#include <cstring>

namespace cn {

namespace {

// At most half full: short probe runs.
size_t capacityFor(size_t count)
{
    size_t capacity = 64;
    while (capacity < 2 * count)
        capacity *= 2;
    return capacity;
}

size_t hash(const uint32_t bits[3])
{
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + bits[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) + bits[2] * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    return size_t(h * 0xD6E8FEB86659FD93ull >> 17);
}

} // namespace

PositionIndex::PositionIndex(size_t expected) : m_slots(capacityFor(expected), EMPTY), m_mask(m_slots.size() - 1)
{
    // Address space only: pages are touched as positions arrive.
    m_positions.reserve(3 * expected);
}

// The slot holding the position's number, or the free slot where it goes.
size_t PositionIndex::slotOf(const uint32_t bits[3]) const
{
    for (size_t i = hash(bits) & m_mask;; i = (i + 1) & m_mask) {
        const uint32_t id = m_slots[i];
        if (id == EMPTY || std::memcmp(&m_positions[3 * size_t(id)], bits, 3 * sizeof(float)) == 0)
            return i;
    }
}

uint32_t PositionIndex::insert(const float position[3])
{
    uint32_t bits[3];
    std::memcpy(bits, position, sizeof bits);
    const size_t slot = slotOf(bits);
    if (m_slots[slot] != EMPTY)
        return m_slots[slot];
    const uint32_t id = size();
    m_slots[slot] = id;
    m_positions.insert(m_positions.end(), position, position + 3);
    if (2 * size_t(size()) > m_slots.size())
        grow();
    return id;
}

void PositionIndex::grow()
{
    m_slots.assign(2 * m_slots.size(), EMPTY);
    m_mask = m_slots.size() - 1;
    for (uint32_t id = 0; id < size(); ++id) {
        uint32_t bits[3];
        std::memcpy(bits, &m_positions[3 * size_t(id)], sizeof bits);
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
