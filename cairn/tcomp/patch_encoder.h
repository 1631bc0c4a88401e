#pragma once
// Encoder of tcomp patch streams, the counterpart of PatchDecoder: positions
// quantized to the patch cube and coded as a Morton-ordered subdivision,
// colour deltas, edge-front connectivity and normal residuals against the
// decoder's own estimate.
//
// The decoded patch lists its vertices in Morton order; vertices that
// quantize to the same cell become one (the first of them gives the normal
// and colour). Every face is kept, rotated and reordered, with its
// orientation. Alpha is not stored (decodes as 255), nor are the further
// vertex and face attributes (decode as zero).

#include "cairn/tcomp/patch_data.h"
#include "cairn/tcomp/signature.h"

#include <cstdint>
#include <vector>

namespace cn {

struct EncoderParameters {
    int coordinateBits = 12;  // 1..21, per axis within the patch cube
    int normalBits = 10;      // 2..15
    int redBits = 5;          // 1..8 each
    int greenBits = 6;
    int blueBits = 5;
    // Quantize on one grid of step 2^gridExponent instead of each patch's
    // own cube (coordinateBits then unused): a vertex that neighbouring
    // patches share decodes to the same position in each, so they meet
    // without cracks. ModelGrid chooses the exponent.
    bool sharedGrid = false;
    int gridExponent = 0;
};

class PatchEncoder {
public:
    explicit PatchEncoder(const EncoderParameters &parameters = EncoderParameters());

    // Encodes a patch whose normals and colours are coded when the vertex
    // signature carries them (the patch must then hold them). vertexMap,
    // when given, receives for every input vertex its decoded index.
    // Returns false (stream left empty) for parameters out of range,
    // non-finite positions, face indices out of range, more than 65535
    // vertices or faces, or missing attributes.
    bool encode(const PatchData &patch, const Signature &vertexSignature,
                std::vector<char> &stream, std::vector<uint32_t> *vertexMap = nullptr) const;

    // Encodes a raw patch buffer (the layout PatchDecoder produces).
    bool encode(const Signature &vertexSignature, const Signature &faceSignature,
                const char *raw, uint64_t rawSize, std::vector<char> &stream) const;

    const EncoderParameters &parameters() const { return m_parameters; }

private:
    bool acceptable(const PatchData &patch, const Signature &vertexSignature) const;

    EncoderParameters m_parameters;
};

}  // namespace cn
