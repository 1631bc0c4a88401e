#pragma once
// One fuzz input for the tcomp decoder: the first byte chooses the vertex
// and face signatures, the rest is the stream.

#include <cstddef>
#include <cstdint>

namespace tcomp_fuzz {

// Decodes the input and checks what a decoded patch promises (size from its
// counts, face indices below the vertex count), trapping when it breaks.
// Returns whether the stream decoded.
bool decodeAndCheck(const uint8_t *data, size_t size);

}  // namespace tcomp_fuzz
