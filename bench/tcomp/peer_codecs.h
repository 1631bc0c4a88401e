#pragma once
// The codecs tcomp is measured against, on the same patches and attributes:
// Draco (12-bit positions, 10-bit normals, colours as stored) and
// meshoptimizer's index and vertex codecs (positions quantized to 12 bits,
// normals to 10 bits, colours as stored, in 16-byte vertices).

#include "cairn/tcomp/patch_data.h"

#include <cstdint>
#include <vector>

namespace tcomp_bench {

class PeerCodec {
public:
    virtual ~PeerCodec() = default;
    virtual const char *name() const = 0;
    // Encodes one patch; false when the codec refuses it.
    virtual bool encode(const cn::PatchData &patch, std::vector<char> &out) = 0;
    // Decodes one stream to the codec's own in-memory form; false on failure.
    virtual bool decode(const std::vector<char> &in) = 0;
};

class DracoCodec : public PeerCodec {
public:
    explicit DracoCodec(int speed) : m_speed(speed) {}
    const char *name() const override;
    bool encode(const cn::PatchData &patch, std::vector<char> &out) override;
    bool decode(const std::vector<char> &in) override;

private:
    int m_speed;  // -1: the library's default
};

class MeshoptCodec : public PeerCodec {
public:
    const char *name() const override { return "meshoptimizer"; }
    bool encode(const cn::PatchData &patch, std::vector<char> &out) override;
    bool decode(const std::vector<char> &in) override;

private:
    std::vector<unsigned char> m_vertices;
    std::vector<uint16_t> m_indices;
};

}  // namespace tcomp_bench
