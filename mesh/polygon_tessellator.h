#pragma once
// Splits polygons of four or more corners into triangles with the GLU
// tessellator, so concave polygons come out right.
#include <cstdint>
#include <vector>

struct MeshVertex;
struct MeshFace;

class PolygonTessellator
{
public:
    PolygonTessellator();
    ~PolygonTessellator();
    PolygonTessellator(const PolygonTessellator &) = delete;
    PolygonTessellator &operator=(const PolygonTessellator &) = delete;

    // Appends the triangles of the polygon with the given corner indices to
    // faces, wound like the polygon. Where edges cross, new vertices are
    // appended to vertices. Returns false when the polygon yields nothing.
    bool tessellate(std::vector<MeshVertex> &vertices, const uint32_t *corners, unsigned count,
                    std::vector<MeshFace> &faces);

private:
    void *m_tess; // GLUtesselator
};
