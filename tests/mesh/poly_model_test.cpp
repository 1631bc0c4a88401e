// PolyModel3D loading: reader dispatch by file ending, the bounding box and
// what a failed or repeated load leaves behind.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/mesh_reader.h"
#include "mesh/vmi_format.h"
#include "tests/mesh/mesh_test_helpers.h"

using meshtest::loadModel;
using meshtest::testModel;
using qvx::Point3f;

namespace {

class PolyModelTest : public ::testing::Test
{
protected:
    // Any earlier copy is removed first because QFile::copy does not overwrite. A failed copy is
    // recorded as a test failure, but the target path is still returned.
    QString copyAs(const QString &model, const QString &name)
    {
        const QString target = m_dir.filePath(name);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(testModel(model), target));
        return target;
    }

    QTemporaryDir m_dir;
};

TEST_F(PolyModelTest, EndingSelectsReaderWithoutRegardToCase)
{
    // Each spelling of the ending must select the PLY reader and give the cube's 12 faces without
    // messages.
    for (const char *name : {"cube.ply", "cube.PLY", "cube.Ply"}) {
        SCOPED_TRACE(name);
        const meshtest::Loaded loaded = loadModel(copyAs("PLY/cube_binary.ply", name));
        EXPECT_TRUE(loaded.result);
        EXPECT_EQ(loaded.model->mesh().faces.size(), 12u);
        EXPECT_TRUE(loaded.debugLines.isEmpty());
    }
    // An ending no reader serves: logged, still a usable (empty) model.
    const meshtest::Loaded xyz = loadModel(copyAs("PLY/cube_binary.ply", "cube.xyz"));
    // An unknown ending still counts as a successful load with one header signal; only the log
    // line shows that nothing was read.
    EXPECT_TRUE(xyz.result);
    EXPECT_EQ(xyz.headerSignals, 1);
    EXPECT_EQ(xyz.debugLines, QStringList{"Unknown type"});
    EXPECT_TRUE(xyz.model->mesh().vertices.empty());
}

TEST_F(PolyModelTest, EmptyModelIsCentredAtOriginWithRadiusOfTheEmptyBox)
{
    const meshtest::Loaded loaded = loadModel(copyAs("invalid/empty.ply", "empty.ply"));
    ASSERT_TRUE(loaded.result);
    // An empty file and a model never loaded both report centre at the origin and radius sqrt(3).
    EXPECT_EQ(loaded.model->center(), Point3f(0, 0, 0));
    EXPECT_FLOAT_EQ(loaded.model->radius(), std::sqrt(3.0f));
    PolyModel3D fresh;
    EXPECT_FLOAT_EQ(fresh.radius(), std::sqrt(3.0f));
}

TEST_F(PolyModelTest, MissingFileFailsAndChangesNothing)
{
    meshtest::Loaded loaded = loadModel(testModel("OFF/Cube.off"));
    ASSERT_EQ(loaded.model->mesh().faces.size(), 12u);
    int emitted = 0;
    // Connected after the first load, so this counter sees only the failed load that follows.
    QObject::connect(loaded.model.get(), &Model3D::headerLoaded, [&] { ++emitted; });
    // load may change the working directory during an import, so the test records it to show a
    // failed load leaves it unchanged.
    const QString before = QDir::currentPath();
    EXPECT_FALSE(loaded.model->load(m_dir.filePath("missing.ply")));
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(loaded.model->mesh().faces.size(), 12u);
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(PolyModelTest, SecondLoadReplacesTheMeshAndRestoresTheDirectory)
{
    QDir(m_dir.path()).mkdir("models");
    copyAs("OFF/Cube.off", "models/cube.off");
    const QString before = QDir::currentPath();
    // Entering the temporary folder makes "models/cube.off" relative to it; load must still find
    // the file.
    QDir::setCurrent(m_dir.path());
    // A relative name still finds the file although the import runs in its folder.
    meshtest::Loaded loaded = loadModel("models/cube.off");
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.model->mesh().faces.size(), 12u);
    // During the import the working directory points at the resolved path of the temporary folder,
    // so it is compared with canonicalPath.
    EXPECT_EQ(QDir::currentPath(), QDir(m_dir.path()).canonicalPath());
    // Restored before the second load, which must then leave the original directory in place.
    QDir::setCurrent(before);

    EXPECT_TRUE(loaded.model->load(testModel("STL/triangle.stl")));
    EXPECT_EQ(loaded.model->mesh().faces.size(), 1u);
    EXPECT_EQ(loaded.model->mesh().vertices.size(), 3u);
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST_F(PolyModelTest, DeletedVerticesDoNotEnlargeTheBox)
{
    PolyMesh mesh;
    meshtest::makeGrid(mesh, 2, 0.0f);
    // The deleted vertex at (100, 100, 100) stays in the file, but the box must span only the
    // grid: (0,0,0) to (1,1,0), centre (0.5, 0.5, 0), radius half of sqrt(2).
    MeshVertex far;
    far.position = Point3f(100, 100, 100);
    far.flags = MeshDeleted;
    mesh.vertices.push_back(far);
    const QString path = m_dir.filePath("grid.vmi");
    ASSERT_TRUE(vmi::write(mesh, path));

    const meshtest::Loaded loaded = loadModel(path);
    ASSERT_TRUE(loaded.result);
    EXPECT_EQ(loaded.model->mesh().box.min, Point3f(0, 0, 0));
    EXPECT_EQ(loaded.model->mesh().box.max, Point3f(1, 1, 0));
    EXPECT_EQ(loaded.model->center(), Point3f(0.5f, 0.5f, 0));
    EXPECT_FLOAT_EQ(loaded.model->radius(), std::sqrt(2.0f) / 2);
}

TEST_F(PolyModelTest, ForgedHeaderCountsAreRefusedBeforeParsing)
{
    // Returns the name even when opening failed; that failure is recorded by the expectation.
    const auto write = [this](const QString &name, const QByteArray &text) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    };
    // The header claims 2,000,000,000 vertices of 12 bytes, about 24 GB, while only 64 zero bytes
    // follow. The count must be refused from the header alone.
    const QByteArray plyHeader = "ply\nformat binary_little_endian 1.0\ncomment made by hand\n"
                                 "element vertex 2000000000\nproperty float x\nproperty float y\n"
                                 "property float z\nelement face 1\n"
                                 "property list uchar int vertex_indices\nend_header\n";
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {write("forged.ply", plyHeader + QByteArray(64, '\0')), "PLY element counts exceed the file or the memory"},
        // Named .obj but a PLY inside: the contents decide which header is checked.
        {write("forged-ply.obj", plyHeader), "OBJ element counts exceed the file or the memory"},
        {write("forged.off", "COFF # coloured\n# comment line\n99999999999999999999999 1 0\n0 0 0\n"),
         "OFF vertex or face count exceeds the file or the memory"},
        // A face line without its corners made Assimp read out of bounds.
        {write("cornerless.off", "OFF\n3 1 0\n0 03 1 0\n0 0 0\n1 0 0\n0 1 0\n$m 0 1"), "Malformed OFF header or data"},
        // Assimp reads it as a PLY, header and all, though "ply" runs on.
        {write("run-on.ply", "ply" + QByteArray(79, 'F')
                                 + QByteArray("\nformat binary_little_endiaerty float \xff\xff_0\0\0S\x0by\np\x01\0\0\x02\0\0\0", 56)),
         "Malformed PLY header or data"},
    };
    // Each forged file still loads, as an empty model with exactly its own message.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const meshtest::Loaded loaded = loadModel(c.path);
        EXPECT_TRUE(loaded.result);
        EXPECT_EQ(loaded.debugLines, QStringList{c.message});
        EXPECT_TRUE(loaded.model->mesh().vertices.empty());
    }

    // Counts the file can hold pass, comments and all.
    const QString honest = write("honest.off", "OFF\n# a triangle\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    // A comment line between the keyword and the counts must be skipped without any message, and
    // the one face read.
    const meshtest::Loaded loaded = loadModel(honest);
    EXPECT_TRUE(loaded.debugLines.isEmpty()) << loaded.debugLines.join('|').toStdString();
    EXPECT_EQ(loaded.model->mesh().faces.size(), 1u);
}

TEST(MeshReaders, CodesOutsideATableAreUnknownErrors)
{
    for (const MeshReader *reader : {&plyReader, &stlReader, &offReader, &objReader, &vmiReader}) {
        SCOPED_TRACE(reader->ending);
        // -1 and messageCount lie outside each reader's message table and give "Unknown error";
        // code 1 lies inside it.
        EXPECT_EQ(reader->errorMessage(-1), QString("Unknown error"));
        EXPECT_EQ(reader->errorMessage(reader->messageCount), QString("Unknown error"));
        EXPECT_NE(reader->errorMessage(1), QString("Unknown error"));
        EXPECT_EQ(readerForFile(QString("a.") + reader->ending), reader);
    }
    // Only the last ending decides the reader, and an ending no reader serves gives nullptr.
    EXPECT_EQ(readerForFile("a.ply.obj"), &objReader);
    EXPECT_EQ(readerForFile("a.3ds"), nullptr);
}

TEST(PolyModel, MetaObjectSeesTheInterface)
{
    PolyModel3D model;
    // The meta-object reports the Model3D class name, and a default-constructed model has no
    // parent.
    EXPECT_STREQ(model.metaObject()->className(), "Model3D");
    EXPECT_EQ(model.parent(), nullptr);
}

} // namespace
