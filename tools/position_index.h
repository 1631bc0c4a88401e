#pragma once
// Numbers distinct positions (bit for bit) in order of first appearance:
// an open-addressing table with the key in the slot, so that a look-up
// costs about one cache miss on meshes of millions of vertices.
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
    uint32_t size() const { return m_size; }

private:
    struct Slot
    {
        uint32_t bits[3];
        uint32_t id; // EMPTY when free
    };
    static constexpr uint32_t EMPTY = UINT32_MAX;

    static size_t hash(const uint32_t bits[3]);
    void grow();

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    uint32_t m_size = 0;
};

} // namespace cn
