#pragma once
// Draws a PolyMesh afresh every frame: flat-shaded triangles, or the vertices
// as points when the mesh has no faces.
#include <cstdint>
#include <vector>

struct PolyMesh;

class MeshDrawer
{
public:
    void attach(const PolyMesh *mesh) { m_mesh = mesh; }
    // Refreshes cached drawing data; there is none to refresh: the arrays
    // below are gathered again at every draw.
    void update() {}

    void drawFaces() const;
    void drawPoints() const;

    // Fixed settings of the plain-mesh view.
    static constexpr float pointSize = 1.0f;
    static constexpr bool pointSmoothing = false;
    static constexpr bool pointAttenuation = true;

private:
    void drawFacesOneByOne() const;
    void drawFaceArray() const;
    void collectLiveCorners() const;
    void convertColours() const;
    void setPointParameters() const;
    void drawPointArray() const;
    void drawLivePoints() const;

    const PolyMesh *m_mesh = nullptr;
    // Vertex indices of the live faces, gathered again each frame (flags may
    // change between frames); kept to reuse the allocation.
    mutable std::vector<uint32_t> m_corners;
    mutable std::vector<float> m_colours; // RGBA of each vertex
};
