#pragma once
// Seeded random numbers with the distributions written out here, so that a
// given seed gives the same site with every standard library.
#include <cstdint>
#include <random>

namespace sample {

class SampleRandom
{
public:
    explicit SampleRandom(uint32_t seed) : m_engine(seed) {}

    // Uniform in [0, 1).
    double unit() { return double(m_engine()) / 4294967296.0; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    // Uniform integer in [0, n).
    int below(int n) { return int(unit() * n); }

private:
    std::mt19937 m_engine;
};

// A well-mixed 32-bit hash of integer lattice coordinates and a seed: the
// same point always gets the same value.
inline uint32_t latticeHash(int32_t x, int32_t y, uint32_t seed)
{
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// latticeHash mapped to [0, 1).
inline double latticeUnit(int32_t x, int32_t y, uint32_t seed)
{
    return latticeHash(x, y, seed) / 4294967296.0;
}

// Smooth value noise in [0, 1): lattice values blended with a smoothstep.
double valueNoise(double x, double y, uint32_t seed);

} // namespace sample
