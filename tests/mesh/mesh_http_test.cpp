// Plain meshes at "http://" locations, served by a real nginx on loopback.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/mesh/mesh_test_helpers.h"
#include "tests/support/nginx_server.h"

using meshtest::loadModel;
using meshtest::testModel;
using testsupport::NginxServer;

namespace {

// Comparing this list before and after a test shows whether a load left a downloaded copy behind
// in the temp directory.
QStringList downloadCopies()
{
    return QDir::temp().entryList({"veduta-mesh-*"}, QDir::Files);
}

class MeshHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each model is copied flat into the served root under its bare file name. The server then
        // serves it as, for example, WusonOBJ.obj.
        for (const char *name : {"OBJ/WusonOBJ.obj", "STL/Spider_binary.stl", "PLY/cube_binary.ply"})
            ASSERT_TRUE(QFile::copy(testModel(name), m_root.filePath(QFileInfo(name).fileName())));
        // This creates a zero-length file for the empty-body test. The temporary QFile closes it
        // when the statement ends.
        QFile(m_root.filePath("empty.off")).open(QIODevice::WriteOnly);
        ASSERT_TRUE(m_server.start(m_root.path())) << m_server.errorString().toStdString();
        // The snapshot is taken after the server has started, so only files left by the test's own
        // loads show up as a difference in TearDown.
        m_copiesBefore = downloadCopies();
    }

    void TearDown() override
    {
        EXPECT_EQ(downloadCopies(), m_copiesBefore) << "the downloaded copy must be removed";
    }

    QTemporaryDir m_root;
    NginxServer m_server;
    QStringList m_copiesBefore;
};

TEST_F(MeshHttpTest, RemoteMeshesReadLikeLocalOnesWhateverTheirFormat)
{
    // Loading from a URL must leave the process's working directory exactly as it found it.
    const QString cwdBefore = QDir::currentPath();
    for (const char *name : {"WusonOBJ.obj", "Spider_binary.stl", "cube_binary.ply"}) {
        SCOPED_TRACE(name);
        const meshtest::Loaded remote = loadModel(m_server.url(name));
        const meshtest::Loaded local = loadModel(m_root.filePath(name));
        ASSERT_TRUE(remote.result);
        EXPECT_EQ(remote.headerSignals, 1);
        EXPECT_TRUE(remote.debugLines.isEmpty()) << remote.debugLines.join('|').toStdString();
        // The remote load must match the same file read locally, with equal face counts and equal
        // bounding box corners.
        EXPECT_EQ(remote.model->mesh().faces.size(), local.model->mesh().faces.size());
        EXPECT_GT(remote.model->mesh().faces.size(), 0u);
        EXPECT_EQ(remote.model->mesh().box.min, local.model->mesh().box.min);
        EXPECT_EQ(remote.model->mesh().box.max, local.model->mesh().box.max);
    }
    EXPECT_EQ(QDir::currentPath(), cwdBefore);
    EXPECT_FALSE(QFile::exists("temp.ply"));
    // Only remote URLs reach the server. Three formats, each fetched once, give exactly three log
    // lines; the local loads add none.
    EXPECT_EQ(m_server.accessLog().size(), 3) << "one GET per remote mesh";
}

TEST_F(MeshHttpTest, FailedTransferFailsTheLoad)
{
    const meshtest::Loaded missing = loadModel(m_server.url("missing.ply"));
    EXPECT_FALSE(missing.result);
    EXPECT_EQ(missing.headerSignals, 0);

    // A port with nothing listening makes the transfer fail at connection, rather than with an
    // HTTP error status like the missing file.
    const meshtest::Loaded unreachable =
        loadModel(QStringLiteral("http://127.0.0.1:%1/cube_binary.ply").arg(NginxServer::unusedPort()));
    EXPECT_FALSE(unreachable.result);
    EXPECT_EQ(unreachable.headerSignals, 0);
    // Both kinds of failure must report through the same message prefix on standard error.
    EXPECT_TRUE(missing.standardError.startsWith("Error while loading data from "));
    EXPECT_TRUE(unreachable.standardError.startsWith("Error while loading data from "));
}

TEST_F(MeshHttpTest, EmptyBodyGivesTheReadersMessageAndAnEmptyModel)
{
    // An empty body still counts as a successful load: the format reader's own message is the only
    // debug line, and the model has no vertices.
    const meshtest::Loaded empty = loadModel(m_server.url("empty.off"));
    EXPECT_TRUE(empty.result);
    EXPECT_EQ(empty.debugLines, QStringList{"OFF file is empty or too short"});
    EXPECT_TRUE(empty.model->mesh().vertices.empty());
}

} // namespace
