#pragma once
// Large arrays read at random (the position table, the vertices) spend much
// of their time on address translation with small pages.
#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace cn {

// Asks for huge pages over the whole 2 MB pages within [data, data + bytes).
// Call it before the memory is first touched; without effect where the
// system has none.
inline void adviseHugePages(const void *data, size_t bytes)
{
    const uintptr_t page = uintptr_t(2) << 20;
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace cn
