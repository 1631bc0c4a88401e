// Real meshes from Debian's assimp-testmodels, read through every reader.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include "mesh/assimp_import.h"
#include "mesh/ply_binary_reader.h"
#include "tests/mesh/mesh_test_helpers.h"

using meshtest::loadModel;
using meshtest::testModel;
using qvx::Point3f;

namespace {

// Half the length of the cross product of two edges from corner 0. For example, (0,0,0), (1,0,0),
// (0,1,0) gives 0.5, and a degenerate face gives 0.
double triangleArea(const PolyMesh &mesh, const MeshFace &f)
{
    const Point3f &a = mesh.vertices[f.vertex[0]].position;
    const Point3f &b = mesh.vertices[f.vertex[1]].position;
    const Point3f &c = mesh.vertices[f.vertex[2]].position;
    return 0.5 * qvx::cross(b - a, c - a).norm();
}

TEST(ModelFiles, SameModelInFourFormatsGivesSameFacesAndBox)
{
    // The OFF file is the reference; the OBJ, PLY and STL versions must match its face count, box,
    // centre and radius within 1e-5.
    const meshtest::Loaded reference = loadModel(testModel("OFF/Wuson.off"));
    ASSERT_TRUE(reference.result);
    const PolyMesh &ref = reference.model->mesh();
    // Requires a real mesh, so the equal counts below cannot pass trivially with zero faces.
    ASSERT_GT(ref.faces.size(), 1000u);
    EXPECT_TRUE(reference.debugLines.isEmpty()) << reference.debugLines.join('|').toStdString();

    for (const char *name : {"OBJ/WusonOBJ.obj", "PLY/Wuson.ply", "STL/Wuson.stl"}) {
        SCOPED_TRACE(name);
        const meshtest::Loaded other = loadModel(testModel(name));
        ASSERT_TRUE(other.result);
        // Each reader emits the header signal exactly once per load.
        EXPECT_EQ(other.headerSignals, 1);
        EXPECT_TRUE(other.debugLines.isEmpty()) << other.debugLines.join('|').toStdString();
        const PolyMesh &mesh = other.model->mesh();
        EXPECT_EQ(mesh.faces.size(), ref.faces.size());
        EXPECT_TRUE(meshtest::near(mesh.box.min, ref.box.min, 1e-5f));
        EXPECT_TRUE(meshtest::near(mesh.box.max, ref.box.max, 1e-5f));
        EXPECT_TRUE(meshtest::near(other.model->center(), reference.model->center(), 1e-5f));
        EXPECT_NEAR(other.model->radius(), reference.model->radius(), 1e-5f);
        EXPECT_TRUE(mesh.referencesValid());
    }
}

TEST(ModelFiles, AsciiAndBinaryStlAgreeFaceByFace)
{
    // Corners are compared by face index and corner index, so both STL readers must keep the
    // file's face order and corner order, not merely the same set of triangles.
    const meshtest::Loaded ascii = loadModel(testModel("STL/Spider_ascii.stl"));
    const meshtest::Loaded binary = loadModel(testModel("STL/Spider_binary.stl"));
    const PolyMesh &a = ascii.model->mesh();
    const PolyMesh &b = binary.model->mesh();
    ASSERT_EQ(a.faces.size(), b.faces.size());
    ASSERT_GT(a.faces.size(), 0u);
    for (size_t f = 0; f < a.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(meshtest::near(a.vertices[a.faces[f].vertex[k]].position,
                                       b.vertices[b.faces[f].vertex[k]].position, 1e-4f))
                << "face " << f << " corner " << k;
    EXPECT_TRUE(meshtest::near(a.box.min, b.box.min, 1e-4f));
    EXPECT_TRUE(meshtest::near(a.box.max, b.box.max, 1e-4f));
}

TEST(ModelFiles, VertexColoursAreKept)
{
    // Colours are four RGBA bytes; every vertex of this file must read as opaque blue, 0 0 255
    // 255.
    const meshtest::Loaded ply = loadModel(testModel("PLY/float-color.ply"));
    ASSERT_EQ(ply.model->mesh().vertices.size(), 3u);
    ASSERT_EQ(ply.model->mesh().faces.size(), 1u);
    for (const MeshVertex &v : ply.model->mesh().vertices) {
        EXPECT_EQ(v.color[0], 0);
        EXPECT_EQ(v.color[1], 0);
        EXPECT_EQ(v.color[2], 255);
        EXPECT_EQ(v.color[3], 255);
    }

    // "v 0.0 0.0 0.0 0.48627 0.43137 0.47059": components as bytes, opaque.
    const meshtest::Loaded obj = loadModel(testModel("OBJ/cube_with_vertexcolors.obj"));
    // Worked colour: 0.48627 x 255 = 124.0, 0.43137 x 255 = 110.0 and 0.47059 x 255 = 120.0; alpha
    // is not in the line and becomes 255.
    ASSERT_EQ(obj.model->mesh().faces.size(), 12u);
    int seen = 0;
    for (const MeshVertex &v : obj.model->mesh().vertices) {
        // Every vertex at the origin is checked, however many there are, and seen makes sure at
        // least one was found.
        if (!(v.position == Point3f(0, 0, 0)))
            continue;
        ++seen;
        EXPECT_EQ(v.color[0], 124);
        EXPECT_EQ(v.color[1], 110);
        EXPECT_EQ(v.color[2], 120);
        EXPECT_EQ(v.color[3], 255);
    }
    EXPECT_GT(seen, 0);
}

TEST(ModelFiles, PointOnlyFilesKeepVerticesWithoutFaces)
{
    // A PLY with no faces still loads and keeps each point's position, colour and normal.
    const meshtest::Loaded points = loadModel(testModel("PLY/points.ply"));
    ASSERT_TRUE(points.result);
    const PolyMesh &mesh = points.model->mesh();
    EXPECT_TRUE(mesh.faces.empty());
    ASSERT_EQ(mesh.vertices.size(), 4u);
    // Second point: "0.0 0.0 1.0 255 0 255 0.0 0.0 1.0".
    EXPECT_EQ(mesh.vertices[1].position, Point3f(0, 0, 1));
    EXPECT_EQ(mesh.vertices[1].color[0], 255);
    EXPECT_EQ(mesh.vertices[1].color[1], 0);
    EXPECT_EQ(mesh.vertices[1].color[2], 255);
    EXPECT_EQ(mesh.vertices[1].normal, Point3f(0, 0, 1));

    for (const char *name : {"OBJ/point_cloud.obj", "OBJ/testpoints.obj", "PLY/pond.0.ply"}) {
        SCOPED_TRACE(name);
        const meshtest::Loaded cloud = loadModel(testModel(name));
        EXPECT_TRUE(cloud.result);
        EXPECT_TRUE(cloud.model->mesh().faces.empty());
        EXPECT_GT(cloud.model->mesh().vertices.size(), 2u);
        // The box is non-empty with no faces at all, so it must be built from the vertices.
        EXPECT_FALSE(cloud.model->mesh().box.isEmpty());
    }
}

TEST(ModelFiles, PolygonsAreTessellatedKeepingTheirArea)
{
    // One concave 66-gon: a fan would cover area outside the outline.
    const meshtest::Loaded concave = loadModel(testModel("OBJ/concave_polygon.obj"));
    const PolyMesh &mesh = concave.model->mesh();
    // A simple polygon of n corners splits into n - 2 triangles: 66 - 2 = 64.
    ASSERT_EQ(mesh.faces.size(), 64u);
    double area = 0;
    for (const MeshFace &f : mesh.faces)
        area += triangleArea(mesh, f);
    // The outline as read: the vertices in file order form the polygon.
    Point3f newell;
    // Summing cross(v_i, v_(i+1)) around the closed outline gives a vector whose length is twice
    // the polygon's area and whose direction is its normal. This assumes the first 66 vertices are
    // the outline in order.
    const size_t n = 66;
    for (size_t i = 0; i < n; ++i) {
        const Point3f &a = mesh.vertices[i].position;
        const Point3f &b = mesh.vertices[(i + 1) % n].position;
        newell += qvx::cross(a, b);
    }
    // The tolerance is 0.1 % of the summed area; triangles covering area outside the outline would
    // raise the sum above the outline's area.
    EXPECT_NEAR(area, 0.5 * newell.norm(), 1e-3 * area);
    const Point3f up = newell / newell.norm();
    for (const MeshFace &f : mesh.faces) {
        // Near-zero-area triangles are skipped because their normal has no meaningful direction.
        if (triangleArea(mesh, f) > 1e-9) {
            // A dot product above 0.99 keeps each face normal within about 8 degrees of the
            // polygon's normal.
            EXPECT_GT(qvx::dot(f.normal, up), 0.99f) << "every triangle wound like the polygon";
        }
    }

    const meshtest::Loaded cube = loadModel(testModel("OFF/Cube.off"));
    // 12 triangles, two for each of the cube's six sides.
    EXPECT_EQ(cube.model->mesh().faces.size(), 12u);
}

TEST(ModelFiles, EveryInvalidFileLoadsLogsItsMessageAndStaysUsable)
{
    // Any file not listed here must log exactly "Unknown type", so a new file that needs another
    // message fails until it is added.
    const std::map<QString, QString> expected = {
        {"OutOfMemory.off", "OFF vertex or face count exceeds the file or the memory"},
        {"empty.off", "OFF file is empty or too short"},
        {"empty.obj", "OBJ file is empty or too short"},
        {"empty.ply", "PLY file is empty or too short"},
        {"malformed.obj", "OBJ face refers to a missing vertex"},
        {"malformed2.obj", "OBJ file has defects that were skipped"},
    };
    const QFileInfoList files = QDir(testModel("invalid")).entryInfoList(QDir::Files);
    // The minimum count keeps a wrong or empty folder from turning the loop into a pass with no
    // checks.
    ASSERT_GE(files.size(), 15);
    for (const QFileInfo &file : files) {
        SCOPED_TRACE(file.fileName().toStdString());
        const meshtest::Loaded loaded = loadModel(file.absoluteFilePath());
        // A broken file still makes load return true and emit the header once; the failure shows
        // only as the single debug line.
        EXPECT_TRUE(loaded.result);
        EXPECT_EQ(loaded.headerSignals, 1);
        const auto known = expected.find(file.fileName());
        const QString message = known != expected.end() ? known->second : QString("Unknown type");
        // Comparing whole lists demands exactly one line, so a missing or extra message fails.
        EXPECT_EQ(loaded.debugLines, QStringList{message});
        EXPECT_TRUE(loaded.model->mesh().referencesValid());
        // Finite radius and centre mean that a model left empty or partial can still be framed.
        EXPECT_TRUE(std::isfinite(loaded.model->radius()));
        EXPECT_TRUE(std::isfinite(loaded.model->center()[0]));
    }
}

TEST(ModelFiles, SkippedFaceLeavesTheOthers)
{
    // malformed2.obj: one empty face line among six quads.
    const meshtest::Loaded loaded = loadModel(testModel("invalid/malformed2.obj"));
    // Ten faces are five quads at two triangles each.
    EXPECT_EQ(loaded.model->mesh().faces.size(), 10u) << "five quads left after the empty face";
}

// A binary PLY of a 3 x 3 vertex grid whose vertex records carry `properties`
// (float x y z [nx ny nz], uchar colours), filled with varied values, and
// whose faces have `corners` corners each.
QString writeBinaryPly(const QString &path, const QStringList &properties, int corners)
{
    QByteArray bytes = "ply\nformat binary_little_endian 1.0\ncomment made by a test\nelement vertex 9\n";
    for (const QString &p : properties)
        bytes += "property " + QByteArray(p.startsWith("n") || p.size() == 1 ? "float " : "uchar ") + p.toLatin1() + "\n";
    // A 3 x 3 vertex grid has four cells, so it holds 8 triangles or 4 quads.
    const int faces = corners == 3 ? 8 : 4;
    bytes += "element face " + QByteArray::number(faces) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (int v = 0; v < 9; ++v)
        for (const QString &p : properties) {
            if (p.startsWith("n") || p.size() == 1) {
                // x and y place vertex v at column v % 3 and row v / 3. Other floats are 0.1 *
                // (v*v % 7), plus 1 for nz. For v = 4: x = 1, y = 1, z = 0.1 * 2 = 0.2, nz = 1.2.
                const float value = p == "x" ? v % 3 : p == "y" ? v / 3 : 0.1f * float(v * v % 7) + (p == "nz");
                bytes.append(reinterpret_cast<const char *>(&value), 4);
            } else {
                // Each colour channel gets its own byte per vertex. For v = 2 and green (5
                // letters): 74 + 55 = 129.
                bytes.append(char(37 * v + p.size() * 11));
            }
        }
    for (int cell = 0; cell < 4; ++cell) {
        // a is the cell's lower-left vertex, so cells 0 to 3 give a = 0, 1, 3, 4. With a row width
        // of 3, the quad a, a+1, a+4, a+3 goes round the cell.
        const int a = cell % 2 + 3 * (cell / 2);
        const std::vector<int> quad = {a, a + 1, a + 4, a + 3};
        const std::vector<std::vector<int>> shapes =
            corners == 3 ? std::vector<std::vector<int>>{{a, a + 1, a + 4}, {a, a + 4, a + 3}} : std::vector<std::vector<int>>{quad};
        for (const std::vector<int> &shape : shapes) {
            // Each face record is a uchar corner count followed by that many 4-byte ints, matching
            // the list property in the header.
            bytes.append(char(shape.size()));
            for (int index : shape)
                bytes.append(reinterpret_cast<const char *>(&index), 4);
        }
    }
    QFile file(path);
    // An empty string means the file could not be opened or not all bytes were written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

TEST(ModelFiles, DirectPlyReadGivesAssimpsMesh)
{
    QTemporaryDir dir;
    const QList<QStringList> layouts = {{"x", "y", "z", "red", "green", "blue", "alpha"},
                                        {"x", "y", "z", "red", "green", "blue"},
                                        {"x", "y", "z", "nx", "ny", "nz"},
                                        {"z", "y", "x"}};
    // Every layout is written with triangles and with quads. The same file name is reused, and
    // opening it for writing truncates the earlier file.
    for (int corners : {3, 4}) {
        for (const QStringList &layout : layouts) {
            SCOPED_TRACE((layout.join(' ') + " corners " + QString::number(corners)).toStdString());
            const QString path = writeBinaryPly(dir.filePath("grid.ply"), layout, corners);
            PolyMesh direct, assimp, fallback;
            // Only triangles are read directly; polygons are Assimp's.
            EXPECT_EQ(readBinaryTrianglePly(direct, path), corners == 3);
            ASSERT_EQ(readPlyFile(corners == 3 ? direct : fallback, path), AssimpNoError);
            ASSERT_EQ(readWithAssimp(assimp, path), AssimpNoError);
            const PolyMesh &read = corners == 3 ? direct : fallback;
            ASSERT_EQ(read.vertices.size(), assimp.vertices.size());
            ASSERT_EQ(read.faces.size(), assimp.faces.size());
            for (size_t i = 0; i < read.vertices.size(); ++i) {
                const MeshVertex &a = read.vertices[i], &b = assimp.vertices[i];
                // The comparison is exact: both routes must produce identical floats and colour
                // bytes.
                EXPECT_TRUE(a.position == b.position && a.normal == b.normal) << "vertex " << i;
                EXPECT_EQ(std::memcmp(a.color, b.color, 4), 0) << "vertex " << i;
            }
            for (size_t i = 0; i < read.faces.size(); ++i) {
                // The 12 bytes are the three 32-bit corner indices.
                EXPECT_EQ(std::memcmp(read.faces[i].vertex, assimp.faces[i].vertex, 12), 0) << "face " << i;
                EXPECT_TRUE(read.faces[i].normal == assimp.faces[i].normal) << "face " << i;
            }
        }
    }
}

} // namespace
