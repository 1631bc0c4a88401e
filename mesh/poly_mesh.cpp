/*
 * Maintains the derived data of a PolyMesh: the bounding box of vertices not flagged deleted,
 * per-face unit normals, and per-vertex normals accumulated from faces. Callers fill vertices and
 * faces first. The normal updates index vertices by the faces' corner numbers without checking, so
 * referencesValid must hold before they run.
 */
#include "mesh/poly_mesh.h"

#include <algorithm>

using qvx::Point3f;

void BoundingBox::setEmpty()
{
    // Any min above max reads as empty, so the first add replaces both corners instead of growing
    // from these values.
    min = Point3f(1.0f, 1.0f, 1.0f);
    max = Point3f(-1.0f, -1.0f, -1.0f);
}

void BoundingBox::add(const Point3f &p)
{
    if (isEmpty()) {
        min = max = p;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], p[i]);
        max[i] = std::max(max[i], p[i]);
    }
}

void PolyMesh::clear()
{
    vertices.clear();
    // shrink_to_fit also asks the vector to give back its capacity, so clearing a large mesh can
    // release its memory.
    vertices.shrink_to_fit();
    faces.clear();
    faces.shrink_to_fit();
    box.setEmpty();
}

void PolyMesh::updateBoundingBox()
{
    box.setEmpty();
    for (const MeshVertex &v : vertices)
        if (!v.isDeleted())
            box.add(v.position);
}

void PolyMesh::updateFaceNormals()
{
    for (MeshFace &f : faces) {
        const Point3f &a = vertices[f.vertex[0]].position;
        const Point3f &b = vertices[f.vertex[1]].position;
        const Point3f &c = vertices[f.vertex[2]].position;
        const Point3f n = qvx::cross(b - a, c - a);
        const float length = n.norm();
        // A degenerate face gets a zero normal instead of a division by zero.
        f.normal = length > 0.0f ? n / length : Point3f();
    }
}

void PolyMesh::updateVertexNormals()
{
    for (MeshVertex &v : vertices)
        v.normal = Point3f();
    // The unnormalized cross product weighs each face by its area.
    for (const MeshFace &f : faces) {
        // Unlike updateFaceNormals, this skips faces flagged deleted, so they add nothing to any
        // vertex.
        if (f.isDeleted())
            continue;
        const Point3f &a = vertices[f.vertex[0]].position;
        const Point3f &b = vertices[f.vertex[1]].position;
        const Point3f &c = vertices[f.vertex[2]].position;
        // For corners (0,0,0), (1,0,0) and (0,1,0) this is (0,0,1), of length 1, twice the
        // triangle's area of 0.5.
        const Point3f n = qvx::cross(b - a, c - a);
        for (uint32_t index : f.vertex)
            vertices[index].normal += n;
    }
    for (MeshVertex &v : vertices) {
        const float length = v.normal.norm();
        // A vertex touched by no live face keeps a zero normal.
        if (length > 0.0f)
            v.normal = v.normal / length;
    }
}

bool PolyMesh::allVerticesLive() const
{
    return std::none_of(vertices.begin(), vertices.end(),
                        [](const MeshVertex &v) { return v.isDeleted(); });
}

bool PolyMesh::referencesValid() const
{
    const size_t count = vertices.size();
    return std::all_of(faces.begin(), faces.end(), [count](const MeshFace &f) {
        // An empty face array passes.
        return f.vertex[0] < count && f.vertex[1] < count && f.vertex[2] < count;
    });
}
