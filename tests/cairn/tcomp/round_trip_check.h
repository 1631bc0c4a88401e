#pragma once
// Encodes a patch, decodes the stream and checks the decoded patch against
// the input: connectivity identical up to the vertex merge, positions within
// half a quantization cell, colours and normals within their quantization.

#include "cairn/tcomp/patch_data.h"
#include "cairn/tcomp/patch_encoder.h"
#include "cairn/tcomp/signature.h"

#include <cstdint>
#include <vector>

namespace tcomp_fixtures {

struct RoundTrip {
    std::vector<char> stream;
    cn::PatchData decoded;
    std::vector<uint32_t> vertexMap;
    // Normals too far from the decoder's estimate for the residual alphabet.
    int unreachableNormals = 0;
};

// Runs the round trip with gtest expectations; the result for further checks.
RoundTrip checkRoundTrip(const cn::PatchData &input, const cn::Signature &vertexSignature,
                         const cn::EncoderParameters &parameters = cn::EncoderParameters(),
                         const cn::Signature &faceSignature = cn::standardFaceSignature());

}  // namespace tcomp_fixtures
