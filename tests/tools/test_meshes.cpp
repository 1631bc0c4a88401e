/*
 * Builds three procedural test meshes (a bumpy sphere grown from an octahedron, a bumpy torus and
 * a height field) and writes a mesh as binary PLY or binary STL. Each generator fills the flat
 * positions array (x, y, z per vertex) and the triangles array (three vertex indices per
 * triangle). paint fills colours from the positions, so it must run after a generator and before
 * writePly for colours to be written. writePly writes colours and normals only when their arrays
 * are non-empty, and writeStl never writes them.
 */
#include "tests/tools/test_meshes.h"

#include <QFile>

#include <array>
#include <cmath>
#include <map>

namespace buildtest {

namespace {

// Smooth bumps so that simplification has something to weigh.
float bump(float x, float y, float z)
{
    // sin·cos and sin each lie in [-1, 1], so the radius stays within 1 ± 0.09, between 0.91 and
    // 1.09.
    return 1.0f + 0.06f * std::sin(7.0f * x) * std::cos(5.0f * y) + 0.03f * std::sin(11.0f * z + 1.0f);
}

} // namespace

// Each face gives n(n+1)/2 upward and n(n-1)/2 downward triangles, n² in all, so 8n² triangles;
// with n = 1 that is 8 triangles over 6 vertices.
TestMesh bumpySphere(int n)
{
    TestMesh mesh;
    // Lattice points (x, y, z) with |x| + |y| + |z| = n are shared exactly
    // between neighbouring octahedron faces.
    std::map<std::array<int, 3>, uint32_t> index;
    // Deduplicates lattice points so that shared edges and corners get one index. Each new point
    // is scaled to length bump(direction); for example, (n, 0, 0) has length n, so it lands at x =
    // bump(1, 0, 0).
    const auto vertex = [&](const std::array<int, 3> &p) {
        // The value is index.size() taken before the insertion, which equals the count of
        // positions already pushed, so a point's index always matches its slot in positions.
        auto [it, added] = index.emplace(p, uint32_t(index.size()));
        if (added) {
            const float x = float(p[0]), y = float(p[1]), z = float(p[2]);
            const float length = std::sqrt(x * x + y * y + z * z);
            const float r = bump(x / length, y / length, z / length) / length;
            mesh.positions.insert(mesh.positions.end(), {x * r, y * r, z * r});
        }
        return it->second;
    };
    // One row per octant, with the octahedron's three corner directions. Their order sets the
    // winding: for the first face the edges (-1, 1, 0) and (-1, 0, 1) cross to (1, 1, 1), which
    // points outward.
    const int corners[8][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
                                  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                                  {{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (const auto &face : corners) {
        const auto point = [&](int i, int j) {
            std::array<int, 3> p;
            for (int a = 0; a < 3; ++a)
                p[size_t(a)] = face[0][a] * (n - i - j) + face[1][a] * i + face[2][a] * j;
            return vertex(p);
        };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n - i; ++j) {
                mesh.triangles.insert(mesh.triangles.end(), {point(i, j), point(i + 1, j), point(i, j + 1)});
                // The downward triangle uses point(i+1, j+1), which stays on the face only while
                // i+j+2 ≤ n.
                if (i + j < n - 1)
                    mesh.triangles.insert(mesh.triangles.end(), {point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)});
            }
    }
    return mesh;
}

// Makes a grid of nu × nv vertices, stored with u outer and v inner so that index u·nv + v matches
// at(); this gives 2·nu·nv triangles.
TestMesh torus(int nu, int nv)
{
    TestMesh mesh;
    const float pi = 3.14159265f;
    for (int u = 0; u < nu; ++u)
        for (int v = 0; v < nv; ++v) {
            const float a = 2 * pi * float(u) / float(nu), b = 2 * pi * float(v) / float(nv);
            // The tube radius is 0.35 ± 0.03, which stays well below the ring radius 1, so the
            // surface never meets itself.
            const float r = 0.35f + 0.03f * std::sin(5.0f * a + 3.0f * b);
            mesh.positions.insert(mesh.positions.end(),
                                  {(1.0f + r * std::cos(b)) * std::cos(a), (1.0f + r * std::cos(b)) * std::sin(a),
                                   r * std::sin(b)});
        }
    // The modulo wraps u = nu and v = nv back to 0, which joins the last row and column to the
    // first and closes the surface.
    const auto at = [&](int u, int v) { return uint32_t((u % nu) * nv + (v % nv)); };
    for (int u = 0; u < nu; ++u)
        for (int v = 0; v < nv; ++v) {
            mesh.triangles.insert(mesh.triangles.end(), {at(u, v), at(u + 1, v), at(u + 1, v + 1)});
            mesh.triangles.insert(mesh.triangles.end(), {at(u, v), at(u + 1, v + 1), at(u, v + 1)});
        }
    return mesh;
}

// Places (n+1)² vertices on the unit square with heights of at most ±0.07 and makes 2n² triangles;
// the border is left open.
TestMesh terrain(int n)
{
    TestMesh mesh;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float fx = float(x) / float(n), fy = float(y) / float(n);
            mesh.positions.insert(mesh.positions.end(),
                                  {fx, fy, 0.05f * std::sin(9.0f * fx) * std::cos(7.0f * fy) + 0.02f * std::sin(31.0f * fx * fy)});
        }
    const auto at = [n](int x, int y) { return uint32_t(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The edges (1, 0) and (1, 1) cross to +z, so the triangles wind counter-clockwise
            // seen from above.
            mesh.triangles.insert(mesh.triangles.end(), {at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            mesh.triangles.insert(mesh.triangles.end(), {at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    return mesh;
}

// Each vertex takes channel c from coordinate c: 127.5 + 127·sin lies in [0.5, 254.5], so it
// truncates to 0…254. Alpha is always 255.
void paint(TestMesh &mesh)
{
    mesh.colours.clear();
    for (size_t v = 0; v < mesh.positions.size(); v += 3) {
        for (int c = 0; c < 3; ++c)
            mesh.colours.push_back(uint8_t(127.5f + 127.0f * std::sin(3.0f * mesh.positions[v + size_t(c)] + float(c))));
        mesh.colours.push_back(255);
    }
}

bool writePly(const TestMesh &mesh, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // colours must hold 4 bytes per vertex whenever it is non-empty, because the vertex loop
    // indexes it as 4·v.
    const bool coloured = !mesh.colours.empty();
    QByteArray header = "ply\nformat binary_little_endian 1.0\n";
    header += "element vertex " + QByteArray::number(qulonglong(mesh.positions.size() / 3)) + "\n";
    header += "property float x\nproperty float y\nproperty float z\n";
    if (coloured)
        header += "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n";
    if (!mesh.normals.empty())
        header += "property float nx\nproperty float ny\nproperty float nz\n";
    header += "element face " + QByteArray::number(qulonglong(mesh.triangleCount())) + "\n";
    header += "property list uchar int vertex_indices\nend_header\n";
    QByteArray body;
    // Writes each vertex's bytes in the same order as the header's properties: 12 bytes of
    // position, then 4 of RGBA, then 12 of normal. The values are copied in the host's byte order.
    for (size_t v = 0; v < mesh.positions.size() / 3; ++v) {
        body.append(reinterpret_cast<const char *>(&mesh.positions[3 * v]), 12);
        if (coloured)
            body.append(reinterpret_cast<const char *>(&mesh.colours[4 * v]), 4);
        if (!mesh.normals.empty())
            body.append(reinterpret_cast<const char *>(&mesh.normals[3 * v]), 12);
    }
    for (size_t t = 0; t < mesh.triangleCount(); ++t) {
        // Writes each face as a count byte of 3 followed by three int32 indices, matching
        // "property list uchar int".
        body.append(char(3));
        for (int k = 0; k < 3; ++k) {
            const int32_t i = int32_t(mesh.triangles[3 * t + size_t(k)]);
            body.append(reinterpret_cast<const char *>(&i), 4);
        }
    }
    // Returns true only when both the header and the body are written in full; the QFile closes
    // when it goes out of scope.
    return file.write(header) == header.size() && file.write(body) == body.size();
}

// Writes an 80-byte header of spaces and a uint32 triangle count, then 50 bytes per triangle: a
// 12-byte normal, 36 bytes for the three corners, and a zero 2-byte attribute.
bool writeStl(const TestMesh &mesh, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes(80, ' ');
    const uint32_t count = uint32_t(mesh.triangleCount());
    bytes.append(reinterpret_cast<const char *>(&count), 4);
    for (size_t t = 0; t < mesh.triangleCount(); ++t) {
        const float *p[3];
        for (int k = 0; k < 3; ++k)
            p[k] = &mesh.positions[3 * size_t(mesh.triangles[3 * t + size_t(k)])];
        const float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        // The cross product of the two edges: for (0,0,0), (1,0,0), (0,1,0) it is (0, 0, 1).
        float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        for (float &c : normal)
            c = length > 0 ? c / length : 0.0f;
        bytes.append(reinterpret_cast<const char *>(normal), 12);
        for (int k = 0; k < 3; ++k)
            bytes.append(reinterpret_cast<const char *>(p[k]), 12);
        bytes.append(2, '\0');
    }
    return file.write(bytes) == bytes.size();
}

} // namespace buildtest
