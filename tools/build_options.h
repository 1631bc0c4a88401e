#pragma once
// What cairn-build is asked to do: the choices of its command line.
#include "cairn/tcomp/patch_encoder.h"

#include <cstddef>
#include <cstdint>

namespace cn {

struct BuildOptions
{
    // Whether a vertex attribute goes into the model: Auto keeps it when the
    // input mesh has it.
    enum class Attribute { Auto, Off };

    bool compress = false;          // patches in the tcomp form
    EncoderParameters encoding;     // quantization of compressed patches
    // Most triangles of one patch. A node whose sphere holds the viewpoint is
    // always refined: smaller patches make that cost less near the viewer.
    uint32_t patchTriangles = 2048;
    uint32_t groupSize = 4;         // patches simplified together into the next level
    Attribute normals = Attribute::Auto;
    Attribute colours = Attribute::Auto;
    unsigned threads = 0;           // 0: one per processor
    bool quiet = false;             // no progress bar

    // Where the triangles are kept while the model is built: on disk the
    // working set stays bounded (binary PLY input only); the model is the same.
    enum class Storage { Auto, Memory, Disk };
    Storage storage = Storage::Auto;
    size_t memoryTriangles = size_t(1) << 23; // the most a build on disk holds at once
    // Auto builds inputs of at least this many triangles on disk.
    static constexpr uint64_t DISK_TRIANGLES = uint64_t(1) << 25;
    // Most bytes the per-vertex work of a build on disk (welding positions,
    // summing normals) may hold in memory, where it is fastest; a mesh whose
    // vertices need more has it done in scratch files too, in bounded memory.
    static constexpr uint64_t MACHINE_SHARE = UINT64_MAX; // a quarter of the physical memory
    uint64_t vertexMemory = MACHINE_SHARE;

    static constexpr uint32_t MIN_PATCH_TRIANGLES = 16;
    static constexpr uint32_t MAX_PATCH_TRIANGLES = 65535;
};

} // namespace cn
