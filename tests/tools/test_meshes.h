#pragma once
// Meshes for the builder's tests, made here, and writers for the file
// formats the builder reads.
#include <QString>

#include <cstdint>
#include <vector>

namespace buildtest {

struct TestMesh
{
    std::vector<float> positions;    // 3 per vertex, all distinct
    std::vector<uint32_t> triangles; // 3 per triangle, consistently oriented
    std::vector<uint8_t> colours;    // 4 per vertex, or empty
    std::vector<float> normals;      // 3 per vertex, or empty

    size_t triangleCount() const { return triangles.size() / 3; }
};

// A closed sphere-like surface: an octahedron with every face cut into
// n x n triangles, pushed out to a bumpy sphere (8 n^2 triangles).
TestMesh bumpySphere(int n);
// A closed torus of nu x nv quads (2 nu nv triangles), genus one.
TestMesh torus(int nu, int nv);
// An open height field of n x n quads with one border loop.
TestMesh terrain(int n);
// Gives every vertex a colour that varies over the surface.
void paint(TestMesh &mesh);

bool writePly(const TestMesh &mesh, const QString &path);        // binary, colours when present
bool writeStl(const TestMesh &mesh, const QString &path);        // binary, three vertices per triangle

} // namespace buildtest
