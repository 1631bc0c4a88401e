#pragma once
// Draws a PolyMesh: flat-shaded triangles (unlit, from arrays gathered once),
// or the vertices as points when the mesh has no faces.
#include <cstddef>
#include <cstdint>
#include <vector>

struct PolyMesh;

class MeshDrawer
{
public:
    MeshDrawer() = default;
    MeshDrawer(const MeshDrawer &) = delete;
    MeshDrawer &operator=(const MeshDrawer &) = delete;
    // Frees the buffer objects: the context they were made in (or one
    // sharing with it) must be current.
    ~MeshDrawer();

    void attach(const PolyMesh *mesh);
    // The mesh changed: the faces' arrays are gathered again at the next draw.
    void update();

    void drawFaces() const;
    void drawPoints() const;

    // Fixed settings of the plain-mesh view.
    static constexpr float pointSize = 1.0f;
    static constexpr bool pointSmoothing = false;
    static constexpr bool pointAttenuation = true;

private:
    void drawFacesOneByOne() const;
    void drawFaceArray() const;
    void gatherFaceArrays() const;
    // Puts the faces' arrays into buffer objects; false where GL offers none
    // (the arrays then stay in memory).
    bool fillFaceBuffers() const;
    void releaseFaceBuffers() const;
    size_t countLiveCorners() const;
    void writeLiveCorners(uint32_t *out) const;
    void writePackedVertices(float *out) const;
    void setPointParameters() const;
    void drawPointArray() const;
    void drawLivePoints() const;

    const PolyMesh *m_mesh = nullptr;
    // The vertex indices of the live faces and each vertex's position and
    // RGBA, gathered at the first draw after update(): in buffer objects, or
    // in memory where GL has none.
    mutable bool m_gathered = false;
    mutable size_t m_cornerCount = 0;
    mutable unsigned m_vertexBuffer = 0;
    mutable unsigned m_cornerBuffer = 0;
    mutable std::vector<uint32_t> m_corners;
    mutable std::vector<float> m_packed;
};
