#pragma once
// The plain triangle mesh: a vertex array, a face array referring to it by
// index, and the bounding box of the live vertices.
#include <cstdint>
#include <vector>

#include "math/point3f.h"

enum MeshFlag : uint32_t { MeshDeleted = 1u };

struct MeshVertex
{
    qvx::Point3f position;
    qvx::Point3f normal;
    uint32_t flags = 0;
    uint8_t color[4] = {255, 255, 255, 255}; // R, G, B, A

    bool isDeleted() const { return flags & MeshDeleted; }
};
// The point drawer hands this array to GL with a 32-byte stride.
static_assert(sizeof(MeshVertex) == 32, "vertex layout");

struct MeshFace
{
    uint32_t vertex[3] = {0, 0, 0};
    qvx::Point3f normal;
    uint32_t flags = 0;

    bool isDeleted() const { return flags & MeshDeleted; }
};
static_assert(sizeof(MeshFace) == 28, "face layout");

// Axis-aligned box; "empty" while min exceeds max, as after setEmpty().
struct BoundingBox
{
    qvx::Point3f min{1.0f, 1.0f, 1.0f};
    qvx::Point3f max{-1.0f, -1.0f, -1.0f};

    void setEmpty();
    bool isEmpty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
    void add(const qvx::Point3f &p);
    qvx::Point3f center() const { return (min + max) * 0.5f; }
    float diagonal() const { return (max - min).norm(); }
};

struct PolyMesh
{
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
    BoundingBox box;

    void clear();
    // Box of every vertex that is not flagged deleted.
    void updateBoundingBox();
    // Unit normal of every face from its corners (zero for a degenerate face).
    void updateFaceNormals();
    // Area-weighted average of the normals of the faces around each vertex.
    void updateVertexNormals();
    bool allVerticesLive() const;
    // Whether every face refers to existing vertices.
    bool referencesValid() const;
};
