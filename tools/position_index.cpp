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

} // namespace

PositionIndex::PositionIndex(size_t expected)
    : m_slots(capacityFor(expected), Slot{{0, 0, 0}, EMPTY}), m_mask(m_slots.size() - 1)
{
}

size_t PositionIndex::hash(const uint32_t bits[3])
{
    uint64_t h = bits[0] * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + bits[1] * 0xC2B2AE3D27D4EB4Full;
    h ^= (h >> 31) + bits[2] * 0x165667B19E3779F9ull;
    h ^= h >> 32;
    return size_t(h * 0xD6E8FEB86659FD93ull >> 17);
}

uint32_t PositionIndex::insert(const float position[3])
{
    uint32_t bits[3];
    std::memcpy(bits, position, sizeof bits);
    for (size_t i = hash(bits) & m_mask;; i = (i + 1) & m_mask) {
        Slot &slot = m_slots[i];
        if (slot.id == EMPTY) {
            std::memcpy(slot.bits, bits, sizeof bits);
            slot.id = m_size++;
            if (2 * size_t(m_size) > m_slots.size())
                grow();
            return m_size - 1;
        }
        if (slot.bits[0] == bits[0] && slot.bits[1] == bits[1] && slot.bits[2] == bits[2])
            return slot.id;
    }
}

void PositionIndex::grow()
{
    std::vector<Slot> old(2 * m_slots.size(), Slot{{0, 0, 0}, EMPTY});
    old.swap(m_slots);
    m_mask = m_slots.size() - 1;
    for (const Slot &slot : old) {
        if (slot.id == EMPTY)
            continue;
        size_t i = hash(slot.bits) & m_mask;
        while (m_slots[i].id != EMPTY)
            i = (i + 1) & m_mask;
        m_slots[i] = slot;
    }
}

} // namespace cn
