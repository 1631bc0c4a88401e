#pragma once
// One patch as separate attribute arrays, and its conversion from and to the
// raw patch layout (nvert, nface, vertex attributes attribute by attribute,
// then the face attributes, index triples first).

#include "cairn/tcomp/signature.h"

#include <cstdint>
#include <vector>

namespace cn {

struct PatchData {
    std::vector<float> positions;  // 3 per vertex
    std::vector<int16_t> normals;  // 3 per vertex, or empty
    std::vector<uint8_t> colours;  // 4 per vertex (RGBA), or empty
    std::vector<uint16_t> faces;   // 3 vertex indices per face

    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
    uint32_t faceCount() const { return uint32_t(faces.size() / 3); }
};

// Reads the drawable attributes of a raw patch. Returns false when the
// signatures are not the drawable layouts or the buffer is shorter than its
// counts require.
bool readRawPatch(const Signature &vertexSignature, const Signature &faceSignature,
                  const char *data, uint64_t size, PatchData &patch);

// Writes a raw patch; attributes the signatures carry but the patch lacks
// (and the further attributes) are zero-filled. Returns an empty vector when
// the patch has more than 65535 vertices or faces or does not fit the layout.
std::vector<char> writeRawPatch(const Signature &vertexSignature, const Signature &faceSignature,
                                const PatchData &patch);

}  // namespace cn
