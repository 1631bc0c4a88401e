#pragma once
// What cairn-build is asked to do: the choices of its command line.
#include "cairn/tcomp/patch_encoder.h"

#include <cstdint>

namespace cn {

struct BuildOptions
{
    // Whether a vertex attribute goes into the model: Auto keeps it when the
    // input mesh has it.
    enum class Attribute { Auto, Off };

    bool compress = false;          // patches in the tcomp form
    EncoderParameters encoding;     // quantization of compressed patches
    uint32_t patchTriangles = 4096; // most triangles of one patch
    uint32_t groupSize = 4;         // patches simplified together into the next level
    Attribute normals = Attribute::Auto;
    Attribute colours = Attribute::Auto;
    unsigned threads = 0;           // 0: one per processor
    bool quiet = false;             // no progress bar

    static constexpr uint32_t MIN_PATCH_TRIANGLES = 16;
    static constexpr uint32_t MAX_PATCH_TRIANGLES = 65535;
};

} // namespace cn
