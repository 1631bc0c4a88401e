#pragma once
// Quantization of a patch's positions for the tcomp encoder: chooses the
// patch cube (a power-of-two cell grid, the cube two cells wide) and maps
// every position to the Morton code of its nearest grid point, computing the
// decoded position exactly as the decoder will.

#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

struct PatchCube {
    int exponent = 0;
    int32_t corner[3] = {0, 0, 0};  // minimum corner in cells
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
};

class PositionQuantizer {
public:
    // positions: 3 finite floats per vertex.
    PositionQuantizer(const std::vector<float> &positions, int bits);

    // False when no cube of finite single-precision corners holds the positions.
    bool valid() const { return m_valid; }
    const PatchCube &cube() const { return m_cube; }
    // Morton code of every input vertex.
    const std::vector<uint64_t> &codes() const { return m_codes; }
    // Decoded position (3 floats) of a Morton code.
    void position(uint64_t code, float *out) const;

private:
    bool tryExponent(const std::vector<float> &positions, int exponent);
    bool quantize(float p, int axis, uint32_t &q) const;

    int m_bits;
    bool m_valid = false;
    PatchCube m_cube;
    std::vector<uint64_t> m_codes;
};

// Writes the sorted, distinct codes as the binary subdivision the decoder reads.
class RangeEncoder;
void encodeMortonCodes(RangeEncoder &encoder, const std::vector<uint64_t> &sortedCodes, int bits);

}  // namespace tcomp
}  // namespace cn
