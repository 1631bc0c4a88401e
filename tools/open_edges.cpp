#include "tools/open_edges.h"

#include "tools/half_edge_table.h"

#include <algorithm>

namespace cn {

namespace {

// For indices spread far beyond the triangle count: sorted edges and a
// search for each one's opposite.
std::vector<uint64_t> openHalfEdgesBySorting(const uint32_t *triangles, size_t triangleCount)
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

} // namespace

std::vector<uint64_t> openHalfEdges(const uint32_t *triangles, size_t triangleCount)
{
    const size_t corners = 3 * triangleCount;
    const uint32_t highest = corners == 0 ? 0 : *std::max_element(triangles, triangles + corners);
    // The table takes a slot per vertex number up to the highest.
    if (corners >= UINT32_MAX || uint64_t(highest) > 4 * uint64_t(corners) + 1024)
        return openHalfEdgesBySorting(triangles, triangleCount);
    HalfEdgeTable table;
    table.build(triangles, triangleCount, highest + 1);
    std::vector<uint64_t> open;
    table.openHalfEdges(open);
    return open;
}

} // namespace cn
