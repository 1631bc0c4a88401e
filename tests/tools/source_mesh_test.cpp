// Preparing the read mesh: welding, what is left out, attribute detection.
#include "tools/source_mesh.h"

#include "mesh/mesh_reader.h"
#include "mesh/poly_mesh.h"
#include "tests/tools/test_meshes.h"
#include "tools/ply_source_reader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

MeshVertex vertex(float x, float y, float z)
{
    MeshVertex v;
    v.position = qvx::Point3f(x, y, z);
    v.normal = qvx::Point3f(0, 0, 1);
    return v;
}

void addFace(PolyMesh &mesh, uint32_t a, uint32_t b, uint32_t c)
{
    MeshFace f;
    f.vertex[0] = a;
    f.vertex[1] = b;
    f.vertex[2] = c;
    mesh.faces.push_back(f);
}

// Two triangles of a unit square, each with its own three vertices (as STL stores them).
PolyMesh separateSquare()
{
    PolyMesh mesh;
    for (auto p : {std::array<float, 3>{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}})
        mesh.vertices.push_back(vertex(p[0], p[1], p[2]));
    addFace(mesh, 0, 1, 2);
    addFace(mesh, 3, 4, 5);
    return mesh;
}

} // namespace

TEST(SourceMesh, RepeatedPositionsBecomeOneVertexWithAveragedAttributes)
{
    PolyMesh mesh = separateSquare();
    mesh.vertices[0].normal = qvx::Point3f(1, 0, 0);
    mesh.vertices[3].normal = qvx::Point3f(0, 1, 0);
    mesh.vertices[0].color[0] = 100;
    mesh.vertices[3].color[0] = 201;
    // Negative zero is the same position.
    mesh.vertices[5].position = qvx::Point3f(-0.0f, 1, 0);
    cn::SourceMesh source;
    ASSERT_TRUE(cn::makeSourceMesh(mesh, cn::BuildOptions(), source, nullptr));
    ASSERT_EQ(source.vertexCount(), 4u);
    ASSERT_EQ(source.triangleCount(), 2u);
    // The shared diagonal is one edge now.
    EXPECT_EQ(source.triangles[0], source.triangles[3]);
    EXPECT_EQ(source.triangles[2], source.triangles[4]);
    const uint32_t corner = source.triangles[0];
    const int16_t half = int16_t(std::lround(32767 * std::sqrt(0.5)));
    EXPECT_EQ(source.normals[3 * corner], half);
    EXPECT_EQ(source.normals[3 * corner + 1], half);
    EXPECT_EQ(source.normals[3 * corner + 2], 0);
    ASSERT_EQ(source.colours.size(), 16u);
    EXPECT_EQ(source.colours[4 * corner], 151); // (100 + 201) / 2 rounded
    EXPECT_EQ(source.colours[4 * corner + 1], 255);
}

TEST(SourceMesh, UnusableFacesAndUnusedVerticesAreLeftOut)
{
    PolyMesh mesh = separateSquare();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    mesh.vertices.push_back(vertex(nan, 0, 0));  // 6
    mesh.vertices.push_back(vertex(5, 5, 5));    // 7, deleted
    mesh.vertices.back().flags = MeshDeleted;
    mesh.vertices.push_back(vertex(9, 9, 9));    // 8, used by nothing usable
    mesh.vertices.push_back(vertex(1, 0, 0));    // 9, same position as 1
    addFace(mesh, 0, 1, 6);  // non-finite corner
    addFace(mesh, 0, 1, 7);  // deleted corner
    addFace(mesh, 0, 1, 99); // no such vertex
    addFace(mesh, 8, 1, 9);  // collapses once 1 and 9 are one
    addFace(mesh, 0, 1, 8);
    mesh.faces.back().flags = MeshDeleted;
    cn::SourceMesh source;
    ASSERT_TRUE(cn::makeSourceMesh(mesh, cn::BuildOptions(), source, nullptr));
    EXPECT_EQ(source.triangleCount(), 2u);
    EXPECT_EQ(source.vertexCount(), 4u);
    for (uint32_t v : source.triangles)
        EXPECT_LT(v, source.vertexCount());
    for (float p : source.positions)
        EXPECT_LE(std::fabs(p), 1.0f);
}

TEST(SourceMesh, WhiteColoursAndZeroNormalsMeanNone)
{
    PolyMesh mesh = separateSquare();
    for (MeshVertex &v : mesh.vertices)
        v.normal = qvx::Point3f();
    cn::SourceMesh source;
    ASSERT_TRUE(cn::makeSourceMesh(mesh, cn::BuildOptions(), source, nullptr));
    EXPECT_TRUE(source.colours.empty());
    EXPECT_TRUE(source.normals.empty());

    PolyMesh coloured = separateSquare();
    coloured.vertices[2].color[3] = 128;
    cn::BuildOptions refuse;
    refuse.normals = cn::BuildOptions::Attribute::Off;
    ASSERT_TRUE(cn::makeSourceMesh(coloured, refuse, source, nullptr));
    EXPECT_EQ(source.colours.size(), 16u);
    EXPECT_TRUE(source.normals.empty());
    refuse.colours = cn::BuildOptions::Attribute::Off;
    ASSERT_TRUE(cn::makeSourceMesh(coloured, refuse, source, nullptr));
    EXPECT_TRUE(source.colours.empty());
}

TEST(SourceMesh, NoTriangleIsAnError)
{
    PolyMesh mesh;
    mesh.vertices.push_back(vertex(0, 0, 0));
    mesh.vertices.push_back(vertex(1, 0, 0));
    addFace(mesh, 0, 1, 1);
    cn::SourceMesh source;
    QString why;
    EXPECT_FALSE(cn::makeSourceMesh(mesh, cn::BuildOptions(), source, &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(source.vertexCount(), 0u);

    // Without any face the mesh is a point cloud of its distinct positions.
    mesh.faces.clear();
    mesh.vertices.push_back(vertex(1, 0, 0));
    mesh.vertices.push_back(vertex(NAN, 0, 0));
    ASSERT_TRUE(cn::makeSourceMesh(mesh, cn::BuildOptions(), source, &why));
    EXPECT_TRUE(source.pointCloud());
    EXPECT_EQ(source.vertexCount(), 2u);
}

// A binary PLY read directly gives, corner by corner, the mesh of the generic
// reader: welded positions, computed normals, colours, the faces left out.
TEST(SourceMesh, DirectPlyReadMatchesTheGenericReader)
{
    buildtest::TestMesh mesh = buildtest::terrain(12);
    buildtest::paint(mesh);
    const size_t vertices = mesh.positions.size() / 3;
    // A face with a non-finite corner (its other corners unused elsewhere),
    // one that collapses, one with a position repeated.
    mesh.positions.insert(mesh.positions.end(), {NAN, 0, 0, 5, 5, 5, 6, 5, 5, mesh.positions[0], mesh.positions[1], mesh.positions[2]});
    mesh.colours.insert(mesh.colours.end(), {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 9, 9, 9, 9});
    const uint32_t v = uint32_t(vertices);
    mesh.triangles.insert(mesh.triangles.end(), {v, v + 1, v + 2, 0, 1, 1, v + 3, 2, 1});
    QTemporaryDir dir;
    const QString path = dir.filePath("mesh.ply");
    ASSERT_TRUE(buildtest::writePly(mesh, path));

    PolyMesh poly;
    ASSERT_EQ(plyReader.open(poly, path), 0);
    cn::SourceMesh generic, direct;
    ASSERT_TRUE(cn::makeSourceMesh(poly, cn::BuildOptions(), generic, nullptr));
    cn::PlySourceReader reader{cn::BuildOptions()};
    ASSERT_EQ(reader.open(path), cn::PlySourceReader::Result::Read);
    ASSERT_EQ(reader.read(direct), cn::PlySourceReader::Result::Read) << reader.errorString().toStdString();
    ASSERT_EQ(direct.triangleCount(), generic.triangleCount());
    ASSERT_FALSE(direct.normals.empty());
    ASSERT_FALSE(direct.colours.empty());
    for (size_t c = 0; c < generic.triangles.size(); ++c) {
        const size_t g = generic.triangles[c], d = direct.triangles[c];
        // A welded vertex's normal weighs all its faces by area here, not
        // its input vertices' normals alike.
        const bool welded = direct.positions[3 * d] == mesh.positions[0] && direct.positions[3 * d + 1] == mesh.positions[1];
        for (size_t a = 0; a < 3; ++a) {
            EXPECT_EQ(direct.positions[3 * d + a], generic.positions[3 * g + a]) << c;
            EXPECT_TRUE(welded || direct.normals[3 * d + a] == generic.normals[3 * g + a]) << c;
        }
        for (size_t a = 0; a < 4; ++a)
            EXPECT_EQ(direct.colours[4 * d + a], generic.colours[4 * g + a]) << c;
    }
    // A polygon is left to the generic reader.
    mesh.triangles.resize(3 * mesh.triangleCount() - 6);
    ASSERT_TRUE(buildtest::writePly(mesh, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    bytes[bytes.size() - 13] = 4;
    bytes.append(QByteArray(4, 0));
    ASSERT_TRUE(file.seek(0) && file.write(bytes) == bytes.size());
    file.close();
    ASSERT_EQ(reader.open(path), cn::PlySourceReader::Result::Read);
    EXPECT_EQ(reader.read(direct), cn::PlySourceReader::Result::Unsupported);
}
