#pragma once
// Numbers distinct positions (bit for bit) in order of first appearance and
// keeps them, 3 floats per number. The open-addressing table holds only the
// numbers (4 bytes a slot): on meshes of 10^8 triangles a slot with its key
// would cost more than the positions themselves.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cn {

class PositionIndex
{
public:
    // Room for `expected` distinct positions without growing.
    explicit PositionIndex(size_t expected);

    // The number of the position; a new one gets the next number.
    uint32_t insert(const float position[3]);
    // insert() for count positions (3 floats each) in turn, their numbers to
    // ids. The table is fetched ahead for the whole batch: one insert alone
    // mostly waits for memory.
    void insert(const float *positions, size_t count, uint32_t *ids);
    uint32_t size() const { return uint32_t(m_positions.size() / 3); }

    const std::vector<float> &positions() const { return m_positions; }
    // Hands the positions over and frees the table.
    std::vector<float> takePositions();

private:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    size_t slotOf(const uint32_t bits[3]) const { return slotFrom(hash(bits), bits); }
    size_t slotFrom(size_t hash, const uint32_t bits[3]) const;
    uint32_t insertAt(size_t hash, const float position[3]);
    static size_t hash(const uint32_t bits[3]);
    void grow();
    void makeSlots(size_t count);

    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
    std::vector<float> m_positions;
};

} // namespace cn
