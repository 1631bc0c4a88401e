#include "tools/open_edges.h"

#include <algorithm>

namespace cn {

std::vector<uint64_t> openHalfEdges(const uint32_t *triangles, size_t triangleCount)
{
    std::vector<uint64_t> edges(3 * triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
        for (int k = 0; k < 3; ++k) {
            const uint64_t a = triangles[3 * t + size_t(k)], b = triangles[3 * t + size_t((k + 1) % 3)];
            edges[3 * t + size_t(k)] = a << 32 | b;
        }
    std::sort(edges.begin(), edges.end());
    std::vector<uint64_t> open;
    for (uint64_t e : edges) {
        const uint64_t reverse = e << 32 | e >> 32;
        if (!std::binary_search(edges.begin(), edges.end(), reverse))
            open.push_back(e);
    }
    return open;
}

} // namespace cn
