#pragma once
// A build allocates and frees arrays of tens to hundreds of megabytes over and
// over (parts, groups, patches). Mapped afresh each time, every page of them
// is faulted in and zeroed again: about a tenth of the processor time.
// Kept in the heap instead, freed memory is reused as it is.
#include <malloc.h>

namespace cn {

// Call once at the start of a process that builds models.
inline void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace cn
