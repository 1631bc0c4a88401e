/*
 * Derives attribute byte sizes from type codes, reads a signature from its stored 16 bytes and
 * builds the standard layouts; absent or unknown codes size to 0, so they add nothing to size().
 */
#include "cairn/tcomp/signature.h"

#include <cstring>

namespace cn {

uint32_t AttributeDescriptor::componentSize() const
{
    switch (type) {
    case 1: case 2: return 1;
    case 3: case 4: return 2;
    case 5: case 6: case 7: return 4;
    case 8: return 8;
    default: return 0;
    }
}

Signature Signature::fromBytes(const void *bytes)
{
    Signature s;
    std::memcpy(&s, bytes, sizeof(s));
    return s;
}

uint32_t Signature::size() const
{
    return sizeBefore(kAttributes);
}

uint32_t Signature::sizeBefore(int i) const
{
    uint32_t total = 0;
    for (int k = 0; k < i; ++k)
        total += attributes[k].size();
    return total;
}

Signature standardVertexSignature(bool normals, bool colours)
{
    Signature s;
    // Type 7 with 3 components is 4 x 3 = 12 bytes; with normals (2 x 3) and colours (1 x 4) a
    // vertex takes 12 + 6 + 4 = 22 bytes.
    s[Signature::kPosition] = {7, 3};
    if (normals)
        s[Signature::kNormal] = {3, 3};
    if (colours)
        s[Signature::kColour] = {2, 4};
    return s;
}

Signature standardFaceSignature()
{
    Signature s;
    s[Signature::kIndices] = {4, 3};
    return s;
}

}  // namespace cn
