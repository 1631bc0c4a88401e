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
    // positions: 3 finite floats per vertex, quantized with `bits` bits per
    // axis of the patch's own cube.
    PositionQuantizer(const std::vector<float> &positions, int bits);

    // Quantizes onto the grid of step 2^gridExponent shared by all patches
    // of a model: a position gives the same grid point, and so decodes to
    // the very same floats, in every patch that holds it. The bits follow
    // from the patch's extent.
    static PositionQuantizer onGrid(const std::vector<float> &positions, int gridExponent);

    // False when no cube of finite single-precision corners holds the
    // positions (on a grid: when they span more than 2^kMaxCoordinateBits
    // steps or the grid is too fine to be exact at their magnitude).
    bool valid() const { return m_valid; }
    int bits() const { return m_bits; }
    const PatchCube &cube() const { return m_cube; }
    // Morton code of every input vertex.
    const std::vector<uint64_t> &codes() const { return m_codes; }
    // Decoded position (3 floats) of a Morton code.
    void position(uint64_t code, float *out) const;

private:
    explicit PositionQuantizer(int bits) : m_bits(bits) {}
    bool fitGrid(const std::vector<float> &positions, int gridExponent);
    bool tryExponent(const std::vector<float> &positions, int exponent);
    bool quantize(float p, int axis, uint32_t &q) const;

    int m_bits;
    bool m_valid = false;
    PatchCube m_cube;
    std::vector<uint64_t> m_codes;
};

// Chooses the grid step of a model whose patches are quantized on one grid:
// the step that the median patch would get on its own cube with the given
// bits, made coarse enough that every position is exact on the grid and
// that any patch within the model spans at most 2^kMaxCoordinateBits steps.
class ModelGrid {
public:
    void addPatch(const std::vector<float> &positions);
    // The grid exponent; false when no grid fits the model.
    bool exponent(int bits, int &gridExponent) const;

private:
    std::vector<int> m_patchExponents;  // smallest e with 2^e >= the patch's extent
    double m_low[3] = {0, 0, 0};
    double m_high[3] = {0, 0, 0};
    bool m_empty = true;
};

// Writes the sorted, distinct codes as the binary subdivision the decoder reads.
class RangeEncoder;
void encodeMortonCodes(RangeEncoder &encoder, const std::vector<uint64_t> &sortedCodes, int bits);

}  // namespace tcomp
}  // namespace cn
