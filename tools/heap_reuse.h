#pragma once
// A build allocates and frees arrays of tens to hundreds of megabytes over and
// over (parts, groups, patches). Mapped afresh each time, every page of them
// is faulted in and zeroed again: about a tenth of the processor time.
// Kept in the heap instead, freed memory is reused as it is. Only for builds
// whose vertices stay in memory: one that sends them to disk is one that
// memory barely holds, and there the heap's own adaptive policy, which hands
// the largest blocks back at once, bounds the peak.
#include <malloc.h>

namespace cn {

// Call before the build's large arrays are made; it holds for the process.
inline void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace cn
