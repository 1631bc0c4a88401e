/*
 * Converts between PatchData arrays and the raw patch buffer. The buffer holds a 4-byte header of
 * two 16-bit counts, then each vertex attribute as one contiguous array over all vertices, then
 * the face attributes. Both directions first require the drawable layout. Each attribute's offset
 * is the signature's sizeBefore for that attribute times the vertex count.
 */
#include "cairn/tcomp/patch_data.h"

#include <cstring>

namespace cn {

namespace {

// Drawable means 12-byte positions (3 floats) and, when present, 6-byte face indices, 6-byte
// normals (3 int16) and 4-byte colours. Other attributes may have any size.
bool drawable(const Signature &vertex, const Signature &face)
{
    return vertex[Signature::kPosition].size() == 12
           && (!face[Signature::kIndices].present() || face[Signature::kIndices].size() == 6)
           && (!vertex[Signature::kNormal].present() || vertex[Signature::kNormal].size() == 6)
           && (!vertex[Signature::kColour].present() || vertex[Signature::kColour].size() == 4);
}

// Resizes even for a count of zero, so data from a reused PatchData is dropped. memcpy is skipped
// when empty because data() of an empty vector may be null.
template <typename T>
void copyOut(const char *from, uint64_t count, std::vector<T> &to)
{
    to.resize(count);
    if (count > 0)
        std::memcpy(to.data(), from, count * sizeof(T));
}

}  // namespace

bool readRawPatch(const Signature &vertexSignature, const Signature &faceSignature,
                  const char *data, uint64_t size, PatchData &patch)
{
    // The 4-byte minimum lets the counts be read before the full length check.
    if (!drawable(vertexSignature, faceSignature) || size < 4)
        return false;
    uint16_t counts[2];
    std::memcpy(counts, data, 4);
    const uint64_t nvert = counts[0];
    const uint64_t nface = counts[1];
    // Full length check. For example, 100 vertices of a 22-byte vertex signature and 50 faces of 6
    // bytes need 4 + 2200 + 300 = 2504 bytes. Faces are refused when the face signature stores no
    // indices, since there would be nothing to read them from.
    if (size < 4 + vertexSignature.size() * nvert + faceSignature.size() * nface
        || (nface > 0 && !faceSignature[Signature::kIndices].present()))
        return false;
    const char *vertices = data + 4;
    copyOut(vertices, nvert * 3, patch.positions);
    // Cleared so that attributes the signature lacks leave these arrays empty instead of holding
    // an earlier patch's values.
    patch.normals.clear();
    patch.colours.clear();
    if (vertexSignature[Signature::kNormal].present())
        copyOut(vertices + vertexSignature.sizeBefore(Signature::kNormal) * nvert, nvert * 3,
                patch.normals);
    if (vertexSignature[Signature::kColour].present())
        copyOut(vertices + vertexSignature.sizeBefore(Signature::kColour) * nvert, nvert * 4,
                patch.colours);
    // Index triples are the first face attribute, so they start right after the last vertex array.
    copyOut(vertices + vertexSignature.size() * nvert, nface * 3, patch.faces);
    return true;
}

std::vector<char> writeRawPatch(const Signature &vertexSignature, const Signature &faceSignature,
                                const PatchData &patch)
{
    const uint64_t nvert = patch.vertexCount();
    const uint64_t nface = patch.faceCount();
    // Counts above 65535 would not fit the 16-bit header fields.
    if (!drawable(vertexSignature, faceSignature) || nvert > 65535 || nface > 65535
        || (nface > 0 && !faceSignature[Signature::kIndices].present()))
        return {};
    // Zero-initialised, so attributes the patch lacks and any further attributes come out as zero.
    std::vector<char> raw(4 + vertexSignature.size() * nvert + faceSignature.size() * nface, 0);
    const uint16_t counts[2] = {uint16_t(nvert), uint16_t(nface)};
    std::memcpy(raw.data(), counts, 4);
    char *vertices = raw.data() + 4;
    if (nvert > 0)
        std::memcpy(vertices, patch.positions.data(), nvert * 12);
    // Normal or colour arrays whose length does not match the vertex count are not copied and stay
    // zero.
    if (nvert > 0 && vertexSignature[Signature::kNormal].present()
        && patch.normals.size() == nvert * 3)
        std::memcpy(vertices + vertexSignature.sizeBefore(Signature::kNormal) * nvert,
                    patch.normals.data(), nvert * 6);
    if (nvert > 0 && vertexSignature[Signature::kColour].present()
        && patch.colours.size() == nvert * 4)
        std::memcpy(vertices + vertexSignature.sizeBefore(Signature::kColour) * nvert,
                    patch.colours.data(), nvert * 4);
    if (nface > 0)
        std::memcpy(vertices + vertexSignature.size() * nvert, patch.faces.data(), nface * 6);
    return raw;
}

}  // namespace cn
