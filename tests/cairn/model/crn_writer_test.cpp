// The .crn writer: file layout (header, aligned patches, tables) and the
// patches and indexes it must refuse rather than write a broken file.
#include "cairn/cairn.h"
#include "cairn/crn_writer.h"
#include "tests/cairn/model/model_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test writes into a fresh temporary directory.
class CrnWriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CrnWriterTest, LaysOutHeaderAlignedPatchesThenTables)
{
    const QString path = dir.filePath("layout.crn");
    cn::CrnWriter writer(path);
    ASSERT_TRUE(writer.begin(cn::CrnWriter::Options()));
    // addPatch returns the new patch's index in write order.
    EXPECT_EQ(writer.addPatch(testsupport::gridPatch(3, 3, 0, true, true)), 0);
    EXPECT_EQ(writer.addPatch(testsupport::gridPatch(20, 20, 5, true, true)), 1);
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;
    testsupport::threeLevelIndex(2, nodes, links);
    ASSERT_TRUE(writer.finish(nodes, links)) << writer.errorString().toStdString();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    cn::Header header;
    ASSERT_TRUE(cn::parseHeader(bytes.constData(), bytes.size(), header, nullptr));
    std::vector<cn::PatchRecord> patches;
    ASSERT_TRUE(cn::parsePatchTable(bytes.constData() + header.patch_table_offset, 72, 2, patches, nullptr));
    // The 3x3 patch is 4 + 22*9 + 6*8 = 250 bytes and starts at 256; it ends at 506, so the next
    // patch starts at the next 256-byte boundary, 512.
    EXPECT_EQ(patches[0].byteOffset(), 256u);
    EXPECT_EQ(patches[0].size, 4u + 22 * 9 + 6 * 8);
    EXPECT_EQ(patches[1].byteOffset(), 512u) << "the next 256-byte boundary";
    // The table of 2 * 36 = 72 bytes follows the last patch with no padding, then the index, which
    // ends the file.
    EXPECT_EQ(header.patch_table_offset, patches[1].byteOffset() + patches[1].size);
    EXPECT_EQ(header.index_offset, header.patch_table_offset + 72);
    EXPECT_EQ(header.index_offset + header.index_size, uint64_t(bytes.size()));
    // 9 + 400 vertices in totals[0], and 8 + 2*19*19 = 722 triangles in totals[1].
    EXPECT_EQ(header.totals[0], 409u);
    EXPECT_EQ(header.totals[1], 8u + 722u);
    EXPECT_NEAR(header.sphere.center[0], 12.0f, 1e-5);
    EXPECT_GE(header.sphere.radius, patches[1].sphere.radius);
}

TEST_F(CrnWriterTest, RefusesPatchesThatDoNotMatchTheModel)
{
    cn::CrnWriter writer(dir.filePath("refused.crn"));
    // Before begin, every patch is refused.
    EXPECT_EQ(writer.addPatch(testsupport::gridPatch(3, 3, 0, true, true)), -1) << "not begun";
    ASSERT_TRUE(writer.begin(cn::CrnWriter::Options()));

    cn::PatchData patch = testsupport::gridPatch(3, 3, 0, false, true);
    EXPECT_EQ(writer.addPatch(patch), -1) << "no normals";
    patch = testsupport::gridPatch(3, 3, 0, true, true);
    // A 3x3 grid has vertices 0 to 8, so index 9 is out of range.
    patch.faces[4] = 9;
    EXPECT_EQ(writer.addPatch(patch), -1) << "index 9 of 9 vertices";
    EXPECT_FALSE(writer.errorString().isEmpty());
    patch = testsupport::gridPatch(3, 3, 0, true, true);
    patch.positions.pop_back();
    EXPECT_EQ(writer.addPatch(patch), -1) << "a partial position";
    // A 300x300 grid has 90000 vertices, more than 16-bit indices can address.
    EXPECT_EQ(writer.addPatch(testsupport::gridPatch(300, 300, 0, true, true)), -1) << "90000 vertices";

    // Refused patches take no index, so the first accepted patch is still 0.
    EXPECT_EQ(writer.addPatch(testsupport::gridPatch(3, 3, 0, true, true)), 0);
    std::vector<cn::NodeRecord> nodes;
    std::vector<cn::LinkRecord> links;
    // The index names patch 1, but only patch 0 was written, so finish refuses it.
    testsupport::threeLevelIndex(2, nodes, links); // names patch 1, never written
    EXPECT_FALSE(writer.finish(nodes, links));
}

// A point cloud, raw or compressed, loads as patches of points.
TEST_F(CrnWriterTest, PointCloudsRawAndCompressed)
{
    // With options.faces false the faces are cleared, and patch 1 must load with the grid's vertex
    // count and no faces.
    cn::PatchData points = testsupport::gridPatch(20, 20, 5, true, true);
    points.faces.clear();
    for (bool compressed : {false, true}) {
        cn::CrnWriter::Options options;
        options.faces = false;
        options.compressed = compressed;
        const QString path = dir.filePath(compressed ? "compressed.crn" : "raw.crn");
        ASSERT_TRUE(testsupport::writeModel(path, {points, points}, options));
        cn::Cairn model;
        ASSERT_TRUE(model.open(path, true));
        ASSERT_EQ(model.phase(), 3);
        const cn::PatchView view = model.loadPatch(1);
        ASSERT_TRUE(view.valid()) << "compressed " << compressed;
        EXPECT_EQ(view.nvert, points.vertexCount());
        EXPECT_EQ(view.nface, 0);
        model.releasePatch(1, view.mem);
    }
}
