#pragma once
// Decoder of tcomp patch streams: turns the entropy-coded form of one patch
// into a buffer with the raw patch layout (nvert, nface, vertex attributes
// attribute by attribute, then the index triples).
//
// Stream bytes come from disk or from a server, so nothing in them is
// trusted: a truncated or inconsistent stream makes decode() return null.

#include "cairn/tcomp/signature.h"

#include <cstdint>

namespace cn {

class PatchDecoder {
public:
    // Defaults for the parameters a stream overrides per patch; the patch
    // loader uses (12, 10, 5, 6, 5, 0). The sixth value is kept, unused.
    explicit PatchDecoder(int coordinateBits = 12, int normalBits = 10, int redBits = 5,
                          int greenBits = 6, int blueBits = 5, int reserved = 0);

    // Decodes one stream. Returns a buffer allocated with new char[] (the
    // caller frees it with delete[]) holding 4 + vertex size x nvert +
    // face size x nface bytes, its size in *decodedSize when given; or
    // nullptr when the stream is truncated or inconsistent, or when the
    // signatures are not the drawable layouts (position 3 x 4 bytes, normal
    // 3 x 2 bytes, colour 4 x 1 byte, face indices 3 x 2 bytes or none for
    // a point cloud, whose streams must then hold no faces). Attributes
    // the stream does not carry (vertex attributes 3-7, face attributes
    // 1-7) are zero-filled.
    char *decode(const Signature &vertexSignature, const Signature &faceSignature,
                 const char *stream, uint32_t length, uint32_t *decodedSize = nullptr);

    // Parameters in effect: the constructor's, overwritten by the last stream.
    int coordinateBits() const { return m_coordinateBits; }
    int normalBits() const { return m_normalBits; }
    int redBits() const { return m_redBits; }
    int greenBits() const { return m_greenBits; }
    int blueBits() const { return m_blueBits; }
    int reserved() const { return m_reserved; }

    // Quantization cube of the last decoded patch.
    const float *cubeMin() const { return m_min; }
    const float *cubeMax() const { return m_max; }
    int exponent() const { return m_exponent; }

private:
    int m_coordinateBits;
    int m_normalBits;
    int m_redBits;
    int m_greenBits;
    int m_blueBits;
    int m_reserved;
    float m_min[3] = {0, 0, 0};
    float m_max[3] = {0, 0, 0};
    int m_exponent = 0;
};

}  // namespace cn
