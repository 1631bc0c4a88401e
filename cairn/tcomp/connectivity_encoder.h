#pragma once
// Connectivity coder of the tcomp encoder: runs the decoder's edge front over
// the patch's faces and writes, for every front edge, how the face across it
// continues the front. Faces the front does not reach open new components,
// so any triangle soup encodes.

#include "cairn/tcomp/range_encoder.h"

#include <cstdint>
#include <vector>

namespace cn {
namespace tcomp {

class ConnectivityEncoder {
public:
    // faces: 3 indices per face, all below vertexCount.
    ConnectivityEncoder(const std::vector<uint16_t> &faces, uint32_t vertexCount);

    // Writes the connectivity; returns the faces in the order and rotation
    // the decoder reproduces them.
    std::vector<uint16_t> encode(RangeEncoder &encoder);

private:
    // Unwritten face holding the directed edge from -> to; -1 when none.
    int64_t faceAcross(uint32_t from, uint32_t to, uint32_t &opposite) const;
    uint32_t nextSeed();

    const std::vector<uint16_t> &m_faces;
    std::vector<uint32_t> m_cornerStart;  // per vertex, into m_corners
    std::vector<uint32_t> m_corners;      // face * 3 + corner, grouped by vertex
    std::vector<bool> m_written;
    uint32_t m_seed = 0;
};

}  // namespace tcomp
}  // namespace cn
