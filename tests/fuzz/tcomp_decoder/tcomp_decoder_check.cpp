/*
 * Decodes one fuzz input with the patch decoder and checks the layout of what comes back. The
 * buffer starts with 4 bytes holding two 16-bit counts: vertices, then faces. After them come
 * nvert vertex records and nface face records, each the size of its signature. The low three bits
 * of the first input byte choose the signatures, and the rest of the input is the stream. Any
 * broken promise traps, so the fuzzer records it as a crash.
 */
#include "tests/fuzz/tcomp_decoder/tcomp_decoder_check.h"

#include "cairn/tcomp/patch_decoder.h"
#include "cairn/tcomp/signature.h"

#include <cstring>
#include <memory>

namespace tcomp_fuzz {

namespace {

// Bit 0: normals, bit 1: colours, bit 2: an extra 1-byte vertex attribute
// and an extra 4-byte face attribute (odd offsets for the faces).
void signatures(uint8_t selector, cn::Signature &vertex, cn::Signature &face)
{
    vertex = cn::standardVertexSignature(selector & 1, selector & 2);
    face = cn::standardFaceSignature();
    if (selector & 4) {
        vertex[3] = {2, 1};
        face[1] = {6, 1};
    }
}

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

}  // namespace

bool decodeAndCheck(const uint8_t *data, size_t size)
{
    if (size < 1)
        return false;
    cn::Signature vertex, face;
    signatures(data[0], vertex, face);
    cn::PatchDecoder decoder;
    uint32_t decodedSize = 0;
    // unique_ptr<char[]> releases the decoded buffer with delete[] on every return path below.
    std::unique_ptr<char[]> raw(decoder.decode(vertex, face,
                                               reinterpret_cast<const char *>(data + 1),
                                               uint32_t(size - 1), &decodedSize));
    if (!raw)
        return false;
    uint16_t counts[2];
    std::memcpy(counts, raw.get(), 4);
    const uint32_t nvert = counts[0], nface = counts[1];
    require(decodedSize == 4 + vertex.size() * nvert + face.size() * nface);
    const char *faces = raw.get() + 4 + vertex.size() * nvert;
    // Each face holds three 2-byte indices, read with memcpy because the face records can sit at
    // odd offsets; every index must be below nvert.
    for (uint32_t i = 0; i < 3 * nface; ++i) {
        uint16_t index;
        std::memcpy(&index, faces + 2 * i, 2);
        require(index < nvert);
    }
    return true;
}

}  // namespace tcomp_fuzz
