#pragma once
// Face reordering for the GPU's post-transform vertex cache: the Tipsify
// algorithm of Sander, Nehab and Barczak, on 16-bit index triples.
#include <cstdint>
#include <vector>

namespace cn {

class Tipsify
{
public:
    static constexpr int DEAD_END_CAPACITY = 1024;
    static constexpr int MAX_VERTEX_FACES = 255; // reference counts are 8-bit

    // Writes the nface triples of `faces` to `out` in cache-friendly order.
    // Fails (out unusable) when cacheSize < 1, nface < 1, nvert <= 3, an index
    // is not below nvert, or a vertex is used by more than 255 faces.
    // Reusing one object saves the allocations of its work arrays.
    bool reorder(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out);

private:
    bool buildAdjacency(const uint16_t *faces, int nface, int nvert);

    std::vector<int> m_live;        // faces of a vertex not yet emitted
    std::vector<int> m_cacheTime;   // time stamp of a vertex's last entry into the cache
    std::vector<int> m_firstFace;   // start of a vertex's list in m_adjacent (prefix sums)
    std::vector<int> m_adjacent;    // faces around each vertex
    std::vector<uint8_t> m_emitted; // per face
    int m_deadEnd[DEAD_END_CAPACITY];
};

// Convenience: reorders with a per-thread Tipsify.
bool tipsify(const uint16_t *faces, int nface, int nvert, int cacheSize, uint16_t *out);

} // namespace cn
