#pragma once
// The attribute signatures of a Cairn model: which attributes a vertex and a
// face carry and how many bytes each takes. Laid out exactly as stored in the
// model header (8 descriptors of type code + component count), so a header
// record can embed a Signature and copy the 16 bytes in directly.

#include <cstdint>

namespace cn {

struct AttributeDescriptor {
    uint8_t type = 0;   // type code; 0 = attribute absent
    uint8_t count = 0;  // component count

    bool present() const { return type != 0; }
    // Bytes of one component for this type code (0 for absent or unknown codes).
    uint32_t componentSize() const;
    uint32_t size() const { return componentSize() * count; }
};

struct Signature {
    static constexpr int kAttributes = 8;
    // Roles of the descriptors in a vertex signature.
    static constexpr int kPosition = 0;
    static constexpr int kNormal = 1;
    static constexpr int kColour = 2;
    // Role of the first descriptor in a face signature.
    static constexpr int kIndices = 0;

    AttributeDescriptor attributes[kAttributes];

    // Reads the 16 bytes of a signature as stored in a model header.
    static Signature fromBytes(const void *bytes);

    AttributeDescriptor &operator[](int i) { return attributes[i]; }
    const AttributeDescriptor &operator[](int i) const { return attributes[i]; }

    // Sum of the sizes of all 8 attributes: the bytes of one vertex (face).
    uint32_t size() const;
    // Bytes of the attribute blocks stored before attribute i, per element.
    uint32_t sizeBefore(int i) const;
};

static_assert(sizeof(AttributeDescriptor) == 2, "descriptor is 2 bytes on disk");
static_assert(sizeof(Signature) == 16, "signature is 16 bytes on disk");

// The layouts the renderer draws: position 3 x float, normal 3 x int16,
// colour 4 x uint8, face 3 x uint16.
Signature standardVertexSignature(bool normals, bool colours);
Signature standardFaceSignature();

}  // namespace cn
