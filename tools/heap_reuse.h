#pragma once
// A build allocates and frees arrays of tens to hundreds of megabytes over and
// over (parts, groups, patches). Mapped afresh each time, every page of them
// is faulted in and zeroed again: about a tenth of the processor time.
// Kept in the heap instead, freed memory is reused as it is. A build whose
// vertices go to disk is one that memory barely holds: there the heap's
// default, which hands large blocks back at once, bounds the peak instead.
#include <malloc.h>

namespace cn {

// Call once at the start of a process that builds models.
inline void keepFreedMemoryForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Back to handing large freed blocks to the system (the heap's defaults).
inline void returnFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

} // namespace cn
