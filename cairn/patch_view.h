#pragma once
// A loaded patch in the raw layout: `mem` points at the vertex count, the
// attribute pointers into the same block. Pointers are byte pointers because
// the attribute blocks need not be aligned for their element types.
#include <cstdint>

namespace cn {

struct PatchView
{
    char *mem = nullptr; // null: the patch could not be loaded
    uint16_t nvert = 0;
    uint16_t nface = 0;
    uint32_t size = 0;   // 4 + vertex size x nvert + face size x nface
    char *positions = nullptr;
    char *normals = nullptr; // null when the model has none
    char *colors = nullptr;  // null when the model has none
    char *faces = nullptr;

    bool valid() const { return mem != nullptr; }
};

} // namespace cn
