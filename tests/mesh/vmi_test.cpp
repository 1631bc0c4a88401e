// The VMI dump: a round trip keeps every byte of the mesh, and damaged files
// give their message without reading beyond what the file holds.
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

#include "mesh/mesh_reader.h"
#include "mesh/vmi_format.h"
#include "tests/mesh/mesh_test_helpers.h"

namespace {

class VmiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from a real mesh, then sets a deleted flag, an alpha of 17 and a face flag with
        // the top bit set, so the round trip must keep unusual bits too.
        const meshtest::Loaded wuson = meshtest::loadModel(meshtest::testModel("PLY/Wuson.ply"));
        m_mesh = wuson.model->mesh();
        m_mesh.vertices[5].flags = MeshDeleted;
        m_mesh.vertices[6].color[3] = 17;
        m_mesh.faces[7].flags = MeshDeleted | 0x80000000u;
        m_path = m_dir.filePath("wuson.vmi");
        ASSERT_TRUE(vmi::write(m_mesh, m_path));
    }

    QByteArray fileBytes() const
    {
        QFile file(m_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QString writeBytes(const QByteArray &bytes, const QString &name = "damaged.vmi")
    {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    static void putWord(QByteArray &bytes, int offset, uint32_t value)
    {
        // Writes value as four little-endian bytes at offset; offset + 4 must lie within bytes.
        qToLittleEndian<uint32_t>(value, bytes.data() + offset);
    }

    QTemporaryDir m_dir;
    QString m_path;
    PolyMesh m_mesh;
};

TEST_F(VmiTest, RoundTripKeepsEveryField)
{
    PolyMesh read;
    ASSERT_EQ(vmi::read(read, m_path), int(vmi::NoError));
    ASSERT_EQ(read.vertices.size(), m_mesh.vertices.size());
    ASSERT_EQ(read.faces.size(), m_mesh.faces.size());
    EXPECT_EQ(std::memcmp(read.vertices.data(), m_mesh.vertices.data(),
                          m_mesh.vertices.size() * sizeof(MeshVertex)), 0);
    EXPECT_EQ(std::memcmp(read.faces.data(), m_mesh.faces.data(), m_mesh.faces.size() * sizeof(MeshFace)), 0);

    const QByteArray bytes = fileBytes();
    // A 16-byte header, 32 bytes per vertex and 28 per face. For example, 100 vertices and 200
    // faces give 16 + 3200 + 5600 = 8816 bytes.
    EXPECT_EQ(bytes.size(), 16 + 32 * int(m_mesh.vertices.size()) + 28 * int(m_mesh.faces.size()));
    EXPECT_EQ(bytes.left(4), QByteArray("VMIM"));

    // Loaded as a model it frames the same box as the source file.
    const meshtest::Loaded model = meshtest::loadModel(m_path);
    m_mesh.updateBoundingBox();
    EXPECT_TRUE(model.debugLines.isEmpty());
    EXPECT_EQ(model.model->mesh().box.min, m_mesh.box.min);
    EXPECT_EQ(model.model->mesh().box.max, m_mesh.box.max);
}

TEST_F(VmiTest, DamagedHeadersAreRejectedBeforeAllocating)
{
    const QByteArray good = fileBytes();
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray newer = good;
    // Version word 2 is not accepted and gives UnsupportedVersion.
    putWord(newer, 4, 2);
    QByteArray forged = good.left(16);
    // With both counts at 0xFFFFFFFF and no body, the expected size is far beyond 16 bytes, so the
    // size check must fail before anything is reserved.
    putWord(forged, 8, 0xFFFFFFFFu);
    putWord(forged, 12, 0xFFFFFFFFu);

    const struct {
        QByteArray bytes;
        int code;
    } cases[] = {
        {QByteArray(), vmi::NotVmi},
        {good.left(10), vmi::NotVmi},
        {wrongMagic, vmi::NotVmi},
        {newer, vmi::UnsupportedVersion},
        {good.left(good.size() - 1), vmi::WrongSize},
        {good + "x", vmi::WrongSize},
        {forged, vmi::WrongSize},
    };
    for (const auto &c : cases) {
        PolyMesh mesh;
        // The target starts non-empty so the test shows that a failed read clears it.
        meshtest::makeGrid(mesh, 1, 0.0f);
        EXPECT_EQ(vmi::read(mesh, writeBytes(c.bytes)), c.code);
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_TRUE(mesh.faces.empty());
    }
    PolyMesh mesh;
    EXPECT_EQ(vmi::read(mesh, m_dir.filePath("absent.vmi")), int(vmi::CannotOpen));
}

TEST_F(VmiTest, FacesBeyondTheVerticesAreDroppedAndReported)
{
    QByteArray bytes = fileBytes();
    const int faceStart = 16 + 32 * int(m_mesh.vertices.size());
    // The word 4 bytes into face 3's record becomes the vertex count, one past the last valid
    // index. Only that face is dropped, with one message.
    putWord(bytes, faceStart + 28 * 3 + 4, uint32_t(m_mesh.vertices.size()));
    const meshtest::Loaded loaded = meshtest::loadModel(writeBytes(bytes));
    EXPECT_TRUE(loaded.result);
    EXPECT_EQ(loaded.debugLines, QStringList{"VMI face refers to a missing vertex"});
    EXPECT_EQ(loaded.model->mesh().faces.size(), m_mesh.faces.size() - 1);
    EXPECT_TRUE(loaded.model->mesh().referencesValid());
}

TEST_F(VmiTest, UnwritablePathFails)
{
    // write fails when the folder does not exist; it does not create it.
    EXPECT_FALSE(vmi::write(m_mesh, m_dir.filePath("no/such/folder/x.vmi")));
}

} // namespace
